/*
 * Builds 188-byte transport packets: PutSection appends a whole table section to a growing buffer,
 * while PutPacket fills one packet in place and may take only part of the payload. Both draw on
 * the same continuity counters, so the packets of a PID must go out in the order they were made.
 */
#include "device/sim/TsPacketizer.h"

#include <algorithm>
#include <cstring>

namespace torvex {

void TsPacketizer::PutSection(uint16_t pid, const std::vector<uint8_t>& section, std::vector<uint8_t>& out)
{
    size_t done = 0;
    bool first = true;
    // Testing first gives even an empty section one packet. A 200-byte section takes two: 183
    // bytes after the pointer byte, then 17 followed by stuffing.
    while (done < section.size() || first) {
        uint8_t packet[kTsPacketSize];
        std::memset(packet, 0xFF, sizeof packet);
        packet[0] = 0x47;
        packet[1] = static_cast<uint8_t>((first ? 0x40 : 0) | (pid >> 8 & 0x1F));
        packet[2] = static_cast<uint8_t>(pid);
        packet[3] = static_cast<uint8_t>(0x10 | NextCc(pid));
        size_t at = 4;
        if (first)
            packet[at++] = 0;  // pointer_field
        const size_t n = std::min(section.size() - done, kTsPacketSize - at);
        std::memcpy(packet + at, section.data() + done, n);
        done += n;
        first = false;
        out.insert(out.end(), packet, packet + kTsPacketSize);
    }
}

uint32_t TsPacketizer::PutPacket(uint8_t* out, uint16_t pid, bool unitStart, const int64_t* pcr27,
                                 const uint8_t* payload, uint32_t payloadLength)
{
    out[0] = 0x47;
    out[1] = static_cast<uint8_t>((unitStart ? 0x40 : 0) | (pid >> 8 & 0x1F));
    out[2] = static_cast<uint8_t>(pid);
    uint32_t adaptation = pcr27 ? 8 : 0;  // length byte, flags, six PCR bytes
    uint32_t room = kTsPacketSize - 4 - adaptation;
    // With no PCR, 100 payload bytes leave 84 for the adaptation field, so the payload starts at
    // byte 88.
    if (payloadLength < room) {
        // Stuff the adaptation field so that the payload ends the packet.
        adaptation += room - payloadLength;
        room = payloadLength;
    }
    out[3] = static_cast<uint8_t>((adaptation ? 0x30 : 0x10) | NextCc(pid));
    if (adaptation) {
        uint8_t* af = out + 4;
        af[0] = static_cast<uint8_t>(adaptation - 1);
        // A one-byte field is only a length of 0, without flags: the case of 183 payload bytes and
        // no PCR.
        if (adaptation > 1) {
            af[1] = pcr27 ? 0x10 : 0x00;
            uint32_t at = 2;
            if (pcr27) {
                // The base counts 90 kHz ticks modulo 2^33 and the extension the remainder:
                // 27,000,090 gives 90000 and 90.
                const auto base = static_cast<uint64_t>(*pcr27 / 300) & 0x1FFFFFFFFull;
                const auto ext = static_cast<uint32_t>(*pcr27 % 300);
                af[2] = static_cast<uint8_t>(base >> 25);
                af[3] = static_cast<uint8_t>(base >> 17);
                af[4] = static_cast<uint8_t>(base >> 9);
                af[5] = static_cast<uint8_t>(base >> 1);
                af[6] = static_cast<uint8_t>((base & 1) << 7 | 0x7E | (ext >> 8 & 1));
                af[7] = static_cast<uint8_t>(ext);
                at = 8;
            }
            std::memset(af + at, 0xFF, adaptation - at);
        }
    }
    if (payload)
        std::memcpy(out + 4 + adaptation, payload, room);
    return room;
}

}  // namespace torvex
