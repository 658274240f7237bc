#pragma once
#include <cstdint>

// Decodes ARIB STD-B24 8-unit text into zero-terminated Shift-JIS. Only
// full-width characters come out: Kanji converted from JIS, the alphanumeric,
// hiragana and katakana sets through their full-width tables; controls,
// spaces, mosaic, proportional, JIS X 0201, additional symbols and DRCS give
// nothing. Never reads beyond srcLength; dst always ends up terminated (when
// dstSize is not 0) and text that does not fit is cut at a character.
void AribToSjis(const uint8_t* src, uint32_t srcLength, char* dst, uint32_t dstSize);

// The Shift-JIS code of the JIS X 0208 code j1 j2 (both 0x21-0x7E).
uint16_t JisToShiftJis(uint8_t j1, uint8_t j2);
