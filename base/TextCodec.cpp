/*
 * Cuts and escapes UTF-8 text at byte level. The cutting functions share one rule that steps back
 * over continuation bytes and doesn't check that the text is well formed. Escaping does check,
 * character by character, and after a bad byte it moves on by just that one byte, so valid text
 * behind it survives.
 */
#include "base/TextCodec.h"

#include <cstdio>
#include <cstring>

namespace torvex {

namespace {

// The length of the well-formed UTF-8 character at p (overlong forms and
// surrogates excluded), or 0 when none starts there.
size_t Utf8CharLength(const unsigned char* p, size_t left)
{
    const unsigned char c = p[0];
    size_t n = 0;
    unsigned char low = 0x80, high = 0xBF;  // bounds of the second byte
    // C0 and C1 could only start overlong forms, so they fall through with n still 0, as do stray
    // continuation bytes and F5 to FF.
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        low = c == 0xE0 ? 0xA0 : 0x80;
        high = c == 0xED ? 0x9F : 0xBF;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        low = c == 0xF0 ? 0x90 : 0x80;
        high = c == 0xF4 ? 0x8F : 0xBF;
    }
    // The length test comes before p[1] is read, so a lead byte that ends the text is rejected
    // without reading past it.
    if (n == 0 || left < n || p[1] < low || p[1] > high)
        return 0;
    for (size_t i = 2; i < n; ++i)
        if ((p[i] & 0xC0) != 0x80)
            return 0;
    return n;
}

void AppendEscape(std::string& out, const char* format, unsigned value)
{
    char code[8];
    std::snprintf(code, sizeof code, format, value);
    out += code;
}

}  // namespace

size_t CopyUtf8(const char* src, char* out, size_t outSize)
{
    if (outSize == 0)
        return 0;
    // strnlen stops at outSize, so src needs no terminator within reach; a result of outSize
    // already means that the text must be cut.
    const size_t n = src ? Utf8FitLength(src, strnlen(src, outSize), outSize - 1) : 0;
    std::memcpy(out, src ? src : "", n);
    out[n] = '\0';
    return n;
}

size_t Utf8FitLength(const char* text, size_t length, size_t maxBytes)
{
    if (length <= maxBytes)
        return length;
    // text[n] is readable because length exceeds maxBytes. With the bytes 61 E3 81 82 and maxBytes
    // 3, n goes from 3 to 1 and only the 61 is kept.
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

std::string EscapeControls(std::string_view text, bool keepLineFeeds)
{
    std::string out;
    out.reserve(text.size());
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            if ((c < 0x20 && !(keepLineFeeds && c == '\n')) || c == 0x7F)
                AppendEscape(out, "\\x%02x", c);
            else
                out += static_cast<char>(c);
            ++i;
            continue;
        }
        const size_t n = Utf8CharLength(p + i, text.size() - i);
        if (n == 0) {
            AppendEscape(out, "\\x%02x", c);
            ++i;
        } else if (c == 0xC2 && p[i + 1] < 0xA0) {
            AppendEscape(out, "\\u%04x", p[i + 1]);
            i += n;
        } else {
            out.append(text.data() + i, n);
            i += n;
        }
    }
    return out;
}

}  // namespace torvex
