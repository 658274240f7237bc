#pragma once
#include <cstdint>

namespace torvex {

// Background of a programme box by its level-1 genre (content_nibble_level_1
// 0..15; 0xFF or anything else when unknown), as 0xRRGGBB. Pale, so that
// black text stays readable on every one.
uint32_t GenreColour(uint8_t genre);

}  // namespace torvex
