#include "platform/SjisToUtf8.h"

#include "platform/CharsetConverter.h"

#include <cerrno>
#include <cstring>

namespace torvex {

namespace {

// Opening a converter is costly and SI handlers convert every name, so each
// thread keeps one.
CharsetConverter& Cp932Converter()
{
    static thread_local CharsetConverter converter("UTF-8", "CP932");
    return converter;
}

constexpr char kGeta[] = "\xE3\x80\x93";  // 〓, what receivers show for a code they cannot draw

bool IsLeadByte(unsigned char c)
{
    return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

}  // namespace

size_t SjisToUtf8(const char* sjis, char* out, size_t outSize)
{
    if (outSize == 0)
        return 0;
    CharsetConverter& converter = Cp932Converter();
    size_t inLeft = sjis ? std::strlen(sjis) : 0;
    char* in = const_cast<char*>(sjis);
    char* o = out;
    size_t outLeft = outSize - 1;
    if (converter.Ok()) {
        converter.Reset();
        while (inLeft > 0) {
            if (converter.Convert(in, inLeft, o, outLeft))
                break;
            if (errno != EILSEQ)
                break;  // E2BIG: iconv writes whole characters only; EINVAL: a lead byte at the end
            const bool twoByte = IsLeadByte(static_cast<unsigned char>(*in)) && inLeft >= 2;
            if (twoByte) {
                if (outLeft < 3)
                    break;
                std::memcpy(o, kGeta, 3);
                o += 3;
                outLeft -= 3;
            }
            const size_t skip = twoByte ? 2 : 1;
            in += skip;
            inLeft -= skip;
        }
    }
    *o = '\0';
    return static_cast<size_t>(o - out);
}

}  // namespace torvex
