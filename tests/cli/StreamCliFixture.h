#pragma once
// Runs torvex-cli on small hand-built streams in a scratch folder.
#include "CliRunner.h"
#include "TsFixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <sys/wait.h>

namespace torvex {

class StreamCliTest : public ProgramTest {
protected:
    static void WriteBytes(const std::string& path, const Bytes& bytes)
    {
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                     static_cast<std::streamsize>(bytes.size()));
    }
    static std::set<uint16_t> PidsOf(const Bytes& stream)
    {
        std::set<uint16_t> pids;
        for (size_t at = 0; at + 188 <= stream.size(); at += 188)
            pids.insert(static_cast<uint16_t>((stream[at + 1] & 0x1F) << 8 | stream[at + 2]));
        return pids;
    }
};

// Two programmes, in rounds of PSI and one packet per elementary stream:
// 0x0400 (PMT 0x1FC8; video 0x0111 carrying a PCR every round, audio 0x0112
// shared with the other) and 0x0401 (PMT 0x1FC9; video 0x0121, the shared
// audio), an SDT packet on 0x0011. The other programme's video starts
// before any PMT, as in a recording that begins mid-stream. A round spans
// pcrStep ticks of the 27 MHz clock.
inline Bytes TwoProgrammeStream(int rounds, uint64_t pcrStep = 27000)
{
    std::vector<Bytes> out;
    uint8_t patCc = 0, pmt1Cc = 0, pmt2Cc = 0, cc[3] = {};
    const Bytes pat = DvbpsiPat(0x7FE0, 1, {{0x0400, 0x1FC8}, {0x0401, 0x1FC9}});
    const Bytes pmt1 = DvbpsiPmt(0x0400, 1, 0x0111, {{0x02, 0x0111}, {0x0F, 0x0112}});
    const Bytes pmt2 = DvbpsiPmt(0x0401, 1, 0x0121, {{0x02, 0x0121}, {0x0F, 0x0112}});
    out.push_back(Packet(0x0121, cc[2]++, {0x00, 0x00, 0x01, 0xE0}, true));
    for (int round = 0; round < rounds; ++round) {
        for (Bytes& p : Packetize(0x0000, pat, patCc))
            out.push_back(p);
        for (Bytes& p : Packetize(0x1FC8, pmt1, pmt1Cc))
            out.push_back(p);
        for (Bytes& p : Packetize(0x1FC9, pmt2, pmt2Cc))
            out.push_back(p);
        // Video with an adaptation field holding the PCR (ISO/IEC 13818-1 2.4.3.4).
        Bytes video = Packet(0x0111, cc[0]++, {}, true);
        const uint64_t pcr = 1000000 + static_cast<uint64_t>(round) * pcrStep;
        const uint64_t base = pcr / 300, ext = pcr % 300;
        video[3] = static_cast<uint8_t>(0x30 | (video[3] & 0x0F));
        const uint8_t af[] = {7, 0x10, static_cast<uint8_t>(base >> 25), static_cast<uint8_t>(base >> 17),
                              static_cast<uint8_t>(base >> 9), static_cast<uint8_t>(base >> 1),
                              static_cast<uint8_t>((base & 1) << 7 | 0x7E | ext >> 8), static_cast<uint8_t>(ext)};
        std::copy(std::begin(af), std::end(af), video.begin() + 4);
        out.push_back(video);
        out.push_back(Packet(0x0112, cc[1]++, {0x00, 0x00, 0x01, 0xC0}, true));
        out.push_back(Packet(0x0121, cc[2]++, {0x00, 0x00, 0x01, 0xE0}, true));
        out.push_back(Packet(0x0011, static_cast<uint8_t>(round), {0x00}, false));
    }
    return Concat(out);
}

}  // namespace torvex
