#include "platform/SjisToUtf8.h"

#include <cerrno>
#include <cstring>
#include <iconv.h>

namespace {

// Opening a converter is costly and SI handlers convert every name, so each
// thread keeps one.
class Cp932Converter {
public:
    Cp932Converter() : cd_(iconv_open("UTF-8", "CP932")) {}
    ~Cp932Converter()
    {
        if (Ok())
            iconv_close(cd_);
    }
    Cp932Converter(const Cp932Converter&) = delete;
    Cp932Converter& operator=(const Cp932Converter&) = delete;

    bool Ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t Handle() const { return cd_; }

private:
    iconv_t cd_;
};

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
    static thread_local Cp932Converter converter;
    size_t inLeft = sjis ? std::strlen(sjis) : 0;
    char* in = const_cast<char*>(sjis);
    char* o = out;
    size_t outLeft = outSize - 1;
    if (converter.Ok()) {
        iconv(converter.Handle(), nullptr, nullptr, nullptr, nullptr);
        while (inLeft > 0) {
            if (iconv(converter.Handle(), &in, &inLeft, &o, &outLeft) != static_cast<size_t>(-1))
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
