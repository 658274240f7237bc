#pragma once
// libaribb24's decoding of ARIB text into UTF-8: the independent decoder the
// cross-checks compare with.
#include <cstdint>
#include <string>
#include <vector>

extern "C" {
#include <aribb24/aribb24.h>
#include <aribb24/decoder.h>
}

inline std::string Libaribb24Decode(const std::vector<uint8_t>& src)
{
    arib_instance_t* instance = arib_instance_new(nullptr);
    arib_decoder_t* decoder = arib_get_decoder(instance);
    arib_initialize_decoder(decoder);
    std::string out(4096, '\0');
    const size_t n = arib_decode_buffer(decoder, src.data(), src.size(), out.data(), out.size());
    arib_finalize_decoder(decoder);
    arib_instance_destroy(instance);
    out.resize(n);
    return out;
}
