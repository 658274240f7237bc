#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace torvex {

// Decodes ARIB STD-B24 8-unit text into UTF-8 for everything that leaves the
// program (JSON, XMLTV). Unlike the windows' Shift-JIS it keeps spaces, the
// alphanumeric set as ASCII, half-width katakana, the additional symbols as
// the Unicode characters assigned to them and line breaks (APR) as "\n";
// characters sent in the full-width set stay as sent. DRCS, mosaic and
// control functions give nothing. Never reads beyond srcLength.
std::string AribToUtf8(const uint8_t* src, uint32_t srcLength);

// SjisToUtf8 for the Shift-JIS that AribToSjis writes: the same bytes, cut
// at the same character, from a table of the same codec. A text with
// anything but two-byte codes goes through the codec itself.
size_t AribSjisToUtf8(const char* sjis, char* out, size_t outSize);

// text with the full-width letters and digits (U+FF10-FF19, FF21-FF3A,
// FF41-FF5A) as their ASCII forms; everything else unchanged.
std::string FoldFullWidthAlphanumerics(const std::string& text);

}  // namespace torvex
