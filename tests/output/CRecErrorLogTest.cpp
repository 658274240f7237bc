/*
 * Feeds hand-made 188-byte transport stream packets to CRecErrorLog and compares its counts,
 * bursts and reports with values worked out apart from it. The large case damages a faultless
 * stream at chosen packet indexes and derives the expectation from those same indexes. The smaller
 * ones cover the continuity rules and the text and JSON files, which are written after End and
 * then searched for single lines.
 */
#include "output/CRecErrorLog.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <vector>

#include "ScratchDirTest.h"

using namespace torvex;

namespace {

using Packet = std::vector<uint8_t>;

// A plain stream written out by hand: each PID's continuity counter counts
// its payload packets from 0; 0x0111 also has an adaptation-only packet now
// and then (no payload, the counter stays), and null packets carry any counter.
std::vector<Packet> CleanStream(size_t count)
{
    const uint16_t pids[] = {0x0000, 0x0111, 0x0112, 0x1FFF};
    std::map<uint16_t, int> cc;
    std::vector<Packet> out;
    for (size_t i = 0; i < count; ++i) {
        const uint16_t pid = pids[i % 4];
        Packet p(188, 0xFF);
        p[0] = 0x47;
        p[1] = static_cast<uint8_t>(pid >> 8);
        p[2] = static_cast<uint8_t>(pid & 0xFF);
        // i % 40 == 1 implies i % 4 == 1, so every tenth packet of 0x0111 is of this kind.
        const bool adaptationOnly = pid == 0x0111 && i % 40 == 1;
        if (adaptationOnly) {
            // Repeats the counter of the last payload packet. At i = 1 there has been none, so the
            // value is (0 - 1) & 0x0F = 15, the one just before the first payload packet's 0.
            p[3] = static_cast<uint8_t>(0x20 | ((cc[pid] - 1) & 0x0F));
            // The adaptation field fills the packet: 188 bytes less the 4 of the header and this
            // length byte leave 183.
            p[4] = 183;
            p[5] = 0x00;
        } else {
            p[3] = static_cast<uint8_t>(0x10 | ((pid == 0x1FFF ? i * 7 : cc[pid]++) & 0x0F));
        }
        out.push_back(p);
    }
    return out;
}

// The PID has 13 bits; the mask drops the three flag bits at the top of the second byte.
uint16_t PidOf(const Packet& p) { return static_cast<uint16_t>((p[1] & 0x1F) << 8 | p[2]); }

class CRecErrorLogTest : public ScratchDirTest {};

TEST_F(CRecErrorLogTest, CountsOfAHandDamagedStreamMatchTheDamage)
{
    const std::vector<Packet> clean = CleanStream(600);
    // Indexes 102 and 402 belong to PID 0x0112, 104 to 0x0000 and 105 to 0x0111. Each loss is
    // isolated within its PID, so each makes exactly one gap in a counter.
    const std::set<size_t> lost = {102, 104, 105, 402};  // payload packets only, never of the null PID
    // Packet 201 is adaptation-only (201 % 40 is 1), so the scrambled count has to include packets
    // without payload too.
    const std::set<size_t> scrambled = {200, 201};
    const size_t syncBreak = 302;
    const size_t perSecond = 50;
    const MjdTime base{60000, 3600};

    // The expectation, from the damage and the clean bytes alone.
    std::map<uint16_t, CRecErrorLog::PidCounts> want;
    std::set<uint32_t> burstSeconds;
    for (size_t i = 0; i < clean.size(); ++i) {
        const uint16_t pid = PidOf(clean[i]);
        if (lost.count(i)) {
            ++want[pid].continuity;
            // A gap can be noticed only at the PID's next payload packet, four indexes later here:
            // 102 shows at 106. Both lie in second 2, so the index of the lost packet gives the
            // right second.
            burstSeconds.insert(base.seconds + static_cast<uint32_t>(i / perSecond));
            continue;
        }
        // The packet with the broken sync byte still counts as a packet of its PID, and scrambled
        // packets add no burst. The expected seconds are therefore 3602, 3606 and 3608.
        ++want[pid].packets;
        want[pid].scrambled += scrambled.count(i);
        if (i == syncBreak) {
            ++want[pid].sync;
            burstSeconds.insert(base.seconds + static_cast<uint32_t>(i / perSecond));
        }
    }

    CRecErrorLog log(Path("a.ts"));
    log.Begin({base, 1700000000}, {1024});
    for (size_t i = 0; i < clean.size(); ++i) {
        // The time moves on before the first packet of each second goes in, so an error in that
        // second is logged under it.
        if (i % perSecond == 0)
            log.SetBroadcastTime({base.mjd, base.seconds + static_cast<uint32_t>(i / perSecond)});
        if (lost.count(i))
            continue;
        Packet p = clean[i];
        if (scrambled.count(i))
            p[3] |= 0x80;
        if (i == syncBreak)
            p[0] = 0x46;
        log.AddPackets(p.data(), p.size());
    }

    // Comparing the sizes as well catches a PID the log has invented; at() below would only find
    // the expected ones.
    ASSERT_EQ(log.Pids().size(), want.size());
    for (const auto& [pid, w] : want) {
        const CRecErrorLog::PidCounts& got = log.Pids().at(pid);
        EXPECT_EQ(got.packets, w.packets) << pid;
        EXPECT_EQ(got.continuity, w.continuity) << pid;
        EXPECT_EQ(got.scrambled, w.scrambled) << pid;
        EXPECT_EQ(got.sync, w.sync) << pid;
    }
    std::set<uint32_t> gotBursts;
    for (const MjdTime& t : log.Bursts())
        gotBursts.insert(t.seconds);
    EXPECT_EQ(gotBursts, burstSeconds);
    // The set above hides repeated seconds, so the plain count has to match too.
    EXPECT_EQ(log.Bursts().size(), burstSeconds.size());  // 102, 104 and 105 are one burst
    EXPECT_EQ(log.ErrorCount(), lost.size() + scrambled.size() + 1);
}

TEST_F(CRecErrorLogTest, DuplicateIsAllowedOnceAndDiscontinuityRestartsTheCount)
{
    // Builds a payload packet on PID 0x0100. With the flag it gains an adaptation field of one
    // byte, whose 0x80 bit is the discontinuity indicator.
    auto packet = [](int cc, bool discontinuity = false) {
        Packet p(188, 0xFF);
        p[0] = 0x47;
        p[1] = 0x01;
        p[2] = 0x00;
        p[3] = static_cast<uint8_t>((discontinuity ? 0x30 : 0x10) | cc);
        if (discontinuity) {
            p[4] = 1;
            p[5] = 0x80;
        }
        return p;
    };
    CRecErrorLog log(Path("b.ts"));
    // 0 1 1 (duplicate) 1 (second repeat: an error) 2, then a marked jump to 9.
    for (const Packet& p : {packet(0), packet(1), packet(1), packet(1), packet(2), packet(9, true), packet(10)})
        log.AddPackets(p.data(), p.size());
    EXPECT_EQ(log.Pids().at(0x0100).continuity, 1u);
    // A piece that is not a whole packet is a sync loss.
    const Packet half(94, 0x47);
    // The piece begins with the sync byte 0x47, so its length of 94 alone makes it an error, added
    // to the one continuity error.
    log.AddPackets(half.data(), half.size());
    EXPECT_EQ(log.ErrorCount(), 2u);
}

TEST_F(CRecErrorLogTest, WritesTextAndJsonBesideTheRecording)
{
    const uint32_t kDay = static_cast<uint32_t>(YMDtoMJD(2026, 12, 24));
    CRecErrorLog log(Path("c.ts"));
    log.Begin({MjdTime{kDay, 3600}, 0}, {1024});
    Packet p(188, 0xFF);
    p[0] = 0x47;
    p[1] = p[2] = 0x00;
    p[3] = 0x90;  // scrambled, payload
    log.AddPackets(p.data(), p.size());
    log.SetDescrambler("off");
    log.AddQueueOverflows(2);
    // The quotes in the reason must be escaped in the JSON file but stand as they are in the text
    // file.
    log.End({{kDay, 7200}, 0}, "エラー", "disk \"full\"");
    ASSERT_TRUE(log.Write());
    std::ifstream text(Path("c.ts.err")), json(Path("c.ts.err.json"));
    std::stringstream t, j;
    t << text.rdbuf();
    j << json.rdbuf();
    EXPECT_NE(t.str().find("status: エラー (disk \"full\")"), std::string::npos) << t.str();
    EXPECT_NE(t.str().find("start: broadcast 2026-12-24 01:00:00"), std::string::npos);
    EXPECT_NE(t.str().find("receive queue overflows: 2"), std::string::npos);
    // Only the scrambled packet counts as an error; the two queue overflows have a line of their
    // own and stay out of this total.
    EXPECT_NE(t.str().find("errors: 1"), std::string::npos);
    EXPECT_NE(j.str().find("\"reason\": \"disk \\\"full\\\"\""), std::string::npos) << j.str();
    EXPECT_NE(j.str().find("{\"pid\": 0, \"packets\": 1, \"continuity\": 0, \"scrambled\": 1, \"sync\": 0}"),
              std::string::npos);
}

}  // namespace
