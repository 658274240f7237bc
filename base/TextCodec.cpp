#include "base/TextCodec.h"

#include <cstring>

size_t CopyUtf8(const char* src, char* out, size_t outSize)
{
    if (outSize == 0)
        return 0;
    const size_t n = src ? Utf8FitLength(src, strnlen(src, outSize), outSize - 1) : 0;
    std::memcpy(out, src ? src : "", n);
    out[n] = '\0';
    return n;
}

size_t Utf8FitLength(const char* text, size_t length, size_t maxBytes)
{
    if (length <= maxBytes)
        return length;
    size_t n = maxBytes;
    // Back up to the first byte of the character that does not fit.
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
        --n;
    return n;
}

std::string CutUtf8(const std::string& text, size_t maxBytes)
{
    return text.substr(0, Utf8FitLength(text.data(), text.size(), maxBytes));
}
