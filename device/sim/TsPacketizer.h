#pragma once
#include <array>
#include <cstdint>
#include <vector>

namespace torvex {

constexpr uint32_t kTsPacketSize = 188;

// Cuts sections and payloads into 188-byte transport packets, keeping one
// continuity counter per PID.
class TsPacketizer {
public:
    TsPacketizer() { cc_.fill(0); }

    // Appends the packets of one section: it starts a packet (pointer_field 0)
    // and the last packet is stuffed with 0xFF.
    void PutSection(uint16_t pid, const std::vector<uint8_t>& section, std::vector<uint8_t>& out);
    // Writes one packet at out: header, then an adaptation field when pcr27
    // is given (PCR in 27 MHz units) or when the payload is short (stuffing),
    // then payloadLength bytes of payload (at most the room left, which the
    // return value reports). payload may be null: the caller fills it.
    uint32_t PutPacket(uint8_t* out, uint16_t pid, bool unitStart, const int64_t* pcr27, const uint8_t* payload,
                       uint32_t payloadLength);

private:
    uint8_t NextCc(uint16_t pid) { return cc_[pid & 0x1FFF]++ & 0x0F; }

    std::array<uint8_t, 8192> cc_;
};

}  // namespace torvex
