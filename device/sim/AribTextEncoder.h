#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace torvex {

// Encodes UTF-8 text in the ARIB 8-unit code as a receiver's default state
// reads it (G0 Kanji invoked into GL, G1 alphanumeric): JIS X 0208 characters
// go out as two-byte Kanji-set codes, printable ASCII through LS1 as the
// alphanumeric set (which receivers show full-width), and an ASCII space as
// 0x20, and the guide's additional symbols ([字] [デ] [二] [再] [新] [終]) by a
// single shift from G3. Other characters outside JIS X 0208 are dropped.
std::vector<uint8_t> EncodeAribText(const std::string& utf8);

}  // namespace torvex
