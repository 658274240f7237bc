// The SI handlers through ProcessBlock. Random bytes would almost never pass
// the CRC check of section assembly, so the input is cut into sections whose
// length field and CRC the harness makes consistent; everything inside them
// (loop and descriptor lengths, texts, BCD fields) is the input's.
//
// Input: records of [PID choice][length high][length low][section bytes].
#include "base/CBuffer.h"
#include "ts/CTsProcessor.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

using namespace torvex;

namespace {

void Ignore(uint32_t, uint32_t, const void*, uint32_t, void*) {}

constexpr uint16_t kPids[] = {0x0010, 0x0011, 0x0012, 0x0014, 0x0026, 0x0027, 0x0030, 0x0031};

struct Muxer {
    std::vector<uint8_t> out;
    uint8_t cc[8192] = {};

    void Section(uint16_t pid, std::vector<uint8_t> s)
    {
        const size_t length = s.size() + 4 - 3;
        s[1] = static_cast<uint8_t>((s[1] & 0xF0) | ((length >> 8) & 0x0F));
        s[2] = static_cast<uint8_t>(length);
        const uint32_t crc = Crc32Mpeg2(s.data(), static_cast<uint32_t>(s.size()));
        for (int shift = 24; shift >= 0; shift -= 8)
            s.push_back(static_cast<uint8_t>(crc >> shift));
        s.insert(s.begin(), 0x00);  // pointer_field
        for (size_t at = 0; at < s.size(); at += 184) {
            uint8_t p[188];
            std::memset(p, 0xFF, sizeof p);
            p[0] = 0x47;
            p[1] = static_cast<uint8_t>((at == 0 ? 0x40 : 0) | (pid >> 8));
            p[2] = static_cast<uint8_t>(pid);
            p[3] = static_cast<uint8_t>(0x10 | (cc[pid]++ & 0x0F));
            std::memcpy(p + 4, s.data() + at, std::min<size_t>(184, s.size() - at));
            out.insert(out.end(), p, p + sizeof p);
        }
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Muxer m;
    // A PAT naming the network PID, and a PMT that makes 0x0030 and 0x0031
    // carousel PIDs.
    m.Section(0x0000, {0x00, 0xB0, 0, 0x7F, 0xE0, 0xC1, 0, 0, 0x00, 0x00, 0xE0, 0x10, 0x04, 0x00, 0xE1, 0x00});
    m.Section(0x0100, {0x02, 0xB0, 0, 0x04, 0x00, 0xC1, 0, 0, 0xE1, 0x01, 0xF0, 0x00, 0x0D, 0xE0, 0x30, 0xF0, 0x03,
                       0x52, 0x01, 0x40, 0x0D, 0xE0, 0x31, 0xF0, 0x00});
    size_t pos = 0;
    while (pos + 3 <= size) {
        const uint16_t pid = kPids[data[pos] % std::size(kPids)];
        const size_t want = static_cast<size_t>(data[pos + 1] << 8 | data[pos + 2]) % 4000;
        pos += 3;
        const size_t n = std::min(want, size - pos);
        std::vector<uint8_t> section(data + pos, data + pos + n);
        pos += n;
        if (section.size() < 3)
            section.resize(3, 0);
        m.Section(pid, std::move(section));
    }
    CTsProcessor engine;
    engine.SetDecodePsi(1);
    engine.SetProcessEpg(1);
    engine.SetNotify(&Ignore, nullptr);
    TsStats stats;
    for (size_t at = 0; at < m.out.size(); at += 32768)
        engine.ProcessBlock(m.out.data() + at, static_cast<uint32_t>(std::min<size_t>(32768, m.out.size() - at)),
                            &stats);
    engine.Finish(&stats);
    return 0;
}
