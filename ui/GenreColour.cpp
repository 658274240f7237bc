#include "ui/GenreColour.h"

namespace torvex {

namespace {

constexpr uint32_t kUnknown = 0xF4F4F4;

// News, sports, information, drama, music, variety, film, animation,
// documentary, theatre, hobby and education, welfare, two reserved, the
// extension and "other".
constexpr uint32_t kColours[16] = {
    0xFFF4C8, 0xD8F0D0, 0xFFE4CC, 0xFFD8E4, 0xE4DCFF, 0xFFFFC8, 0xF0D8C8, 0xD8ECFF,
    0xD0ECE4, 0xF0DCF0, 0xE0F0C8, 0xE8E8D8, kUnknown, kUnknown, kUnknown, 0xE8E8E8,
};

}  // namespace

uint32_t GenreColour(uint8_t genre) { return genre < 16 ? kColours[genre] : kUnknown; }

}  // namespace torvex
