/*
 * Computes the checksum a byte at a time from a 256-entry table built at compile time.
 */
#include "base/Crc32.h"

#include <array>

namespace torvex {

namespace {

constexpr std::array<uint32_t, 256> MakeCrcTable()
{
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        // Entry 1 starts as 0x01000000; seven shifts bring its bit to the top and the eighth
        // leaves 0x04C11DB7.
        uint32_t c = i << 24;
        for (int bit = 0; bit < 8; ++bit)
            c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : (c << 1);
        table[i] = c;
    }
    return table;
}

constexpr std::array<uint32_t, 256> kCrcTable = MakeCrcTable();

}  // namespace

uint32_t Crc32Mpeg2(const uint8_t* data, uint32_t length, uint32_t crc)
{
    for (uint32_t i = 0; i < length; ++i)
        crc = kCrcTable[((crc >> 24) ^ data[i]) & 0xFF] ^ (crc << 8);
    return crc;
}

}  // namespace torvex
