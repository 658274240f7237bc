#pragma once
#include <cstdint>

namespace torvex {

// CRC-32/MPEG-2 (polynomial 0x04C11DB7, MSB first, initial 0xFFFFFFFF, no
// reflection, no final inversion) continued from register crc over data.
uint32_t Crc32Mpeg2(const uint8_t* data, uint32_t length, uint32_t crc = 0xFFFFFFFFu);

}  // namespace torvex
