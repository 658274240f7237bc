/*
 * Assembles a section in one byte vector. A Begin call comes first and discards earlier contents;
 * the fields are then appended in order. Length fields go in as placeholders, and their offsets
 * are used to fill them once the content is known. Finish completes the header, appends the CRC
 * and gives the vector away.
 */
#include "device/sim/SectionWriter.h"

#include "base/CBuffer.h"

namespace torvex {

void SectionWriter::BeginLong(uint8_t tableId, uint16_t extension, uint8_t version, uint8_t sectionNumber,
                              uint8_t lastSectionNumber, bool si)
{
    bytes_ = {tableId, static_cast<uint8_t>(si ? 0xF0 : 0xB0), 0};
    U16(extension);
    // The version is cut to 5 bits: version 3 gives 0xC7.
    U8(static_cast<uint8_t>(0xC1 | (version & 0x1F) << 1));
    U8(sectionNumber);
    U8(lastSectionNumber);
}

void SectionWriter::BeginShort(uint8_t tableId) { bytes_ = {tableId, 0x70, 0}; }

void SectionWriter::U16(uint16_t v)
{
    bytes_.push_back(static_cast<uint8_t>(v >> 8));
    bytes_.push_back(static_cast<uint8_t>(v));
}

// Keeps the last two decimal digits: 59 gives 0x59, 123 gives 0x23.
uint8_t ToBcd(uint32_t v) { return static_cast<uint8_t>((v / 10 % 10) << 4 | v % 10); }

void SectionWriter::MjdTime(int64_t jstSeconds)
{
    // 90061 seconds is day 1 at 01:01:01, written as 00 01 01 01 01.
    const auto day = static_cast<uint32_t>(jstSeconds / 86400);
    const auto s = static_cast<uint32_t>(jstSeconds % 86400);
    U16(static_cast<uint16_t>(day));
    U8(ToBcd(s / 3600));
    U8(ToBcd(s / 60 % 60));
    U8(ToBcd(s % 60));
}

void SectionWriter::BcdDuration(int32_t seconds)
{
    if (seconds < 0) {
        U8(0xFF), U8(0xFF), U8(0xFF);
        return;
    }
    const auto s = static_cast<uint32_t>(seconds);
    U8(ToBcd(s / 3600));
    U8(ToBcd(s / 60 % 60));
    U8(ToBcd(s % 60));
}

size_t SectionWriter::BeginLength(uint8_t topBits)
{
    // An offset stays valid when the vector reallocates, and lets length fields nest.
    const size_t at = bytes_.size();
    bytes_.push_back(topBits & 0xF0);
    bytes_.push_back(0);
    return at;
}

void SectionWriter::EndLength(size_t at)
{
    const size_t n = bytes_.size() - at - 2;
    bytes_[at] = static_cast<uint8_t>((bytes_[at] & 0xF0) | (n >> 8 & 0x0F));
    bytes_[at + 1] = static_cast<uint8_t>(n);
}

size_t SectionWriter::BeginDescriptor(uint8_t tag)
{
    bytes_.push_back(tag);
    bytes_.push_back(0);
    return bytes_.size() - 2;
}

void SectionWriter::EndDescriptor(size_t at) { bytes_[at + 1] = static_cast<uint8_t>(bytes_.size() - at - 2); }

std::vector<uint8_t> SectionWriter::Finish()
{
    // section_length counts everything after its own field, CRC included.
    const size_t length = bytes_.size() - 3 + 4;
    // The length must be in place before the CRC is taken over it. A long section without a body
    // holds 8 bytes here, giving 8 - 3 + 4 = 9.
    bytes_[1] = static_cast<uint8_t>((bytes_[1] & 0xF0) | (length >> 8 & 0x0F));
    bytes_[2] = static_cast<uint8_t>(length);
    const uint32_t crc = Crc32Mpeg2(bytes_.data(), static_cast<uint32_t>(bytes_.size()));
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes_.push_back(static_cast<uint8_t>(crc >> shift));
    // The bytes are moved out, so start the next section with a Begin call.
    return std::move(bytes_);
}

}  // namespace torvex
