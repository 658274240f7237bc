#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace torvex {

// Builds one PSI/SI section: the header, the body written field by field, and
// on Finish the section_length and the CRC-32/MPEG-2.
class SectionWriter {
public:
    // Long form: table_id_extension, version, current_next 1, section numbers.
    // si selects the SI form of the header (reserved_future_use bit set).
    void BeginLong(uint8_t tableId, uint16_t extension, uint8_t version, uint8_t sectionNumber,
                   uint8_t lastSectionNumber, bool si = true);
    // Short form (section_syntax_indicator 0), as the TOT uses.
    void BeginShort(uint8_t tableId);

    void U8(uint8_t v) { bytes_.push_back(v); }
    void U16(uint16_t v);
    void Bytes(const std::vector<uint8_t>& v) { bytes_.insert(bytes_.end(), v.begin(), v.end()); }
    void Text(const std::string& ascii) { bytes_.insert(bytes_.end(), ascii.begin(), ascii.end()); }
    // MJD and BCD hh mm ss of a JST time in seconds since MJD 0.
    void MjdTime(int64_t jstSeconds);
    // BCD hh mm ss of a duration, or FF FF FF when it is undefined (< 0).
    void BcdDuration(int32_t seconds);

    // A 12-bit length field with the given top four bits; EndLength fills it
    // with the number of bytes written since.
    size_t BeginLength(uint8_t topBits = 0xF0);
    void EndLength(size_t at);
    // A descriptor: tag, then its 8-bit length filled by EndDescriptor.
    size_t BeginDescriptor(uint8_t tag);
    void EndDescriptor(size_t at);

    size_t Size() const { return bytes_.size(); }
    std::vector<uint8_t> Finish();

private:
    std::vector<uint8_t> bytes_;
};

uint8_t ToBcd(uint32_t v);

}  // namespace torvex
