#pragma once
#include <cstdint>

namespace torvex {

// Decodes ARIB STD-B24 8-unit text into zero-terminated Shift-JIS. Only
// full-width characters come out: Kanji converted from JIS, the alphanumeric,
// hiragana and katakana sets through their full-width tables; controls,
// spaces, mosaic, proportional, JIS X 0201, additional symbols and DRCS give
// nothing. Never reads beyond srcLength; dst always ends up terminated (when
// dstSize is not 0) and text that does not fit is cut at a character.
void AribToSjis(const uint8_t* src, uint32_t srcLength, char* dst, uint32_t dstSize);

// The Shift-JIS code of the JIS X 0208 code j1 j2 (both 0x21-0x7E). Inline:
// both text outputs run it for every Kanji.
inline uint16_t JisToShiftJis(uint8_t j1, uint8_t j2)
{
    const uint8_t s1 = static_cast<uint8_t>((j1 + 1) / 2 + (j1 < 0x5F ? 0x70 : 0xB0));
    uint8_t s2 = static_cast<uint8_t>(j1 & 1 ? j2 + 0x1F : j2 + 0x7D);
    if (s2 > 0x7E)
        ++s2;
    return static_cast<uint16_t>(s1 << 8 | s2);
}

}  // namespace torvex
