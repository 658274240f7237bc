// Narrowing a tap to some services from the PATs and PMTs seen.
#include "ts/ProgramFilter.h"
#include "TsFixtures.h"

#include <gtest/gtest.h>

#include <set>

using namespace torvex;

namespace {

using Pids = std::vector<uint16_t>;

// The excluded list holds the PIDs found under services not kept, less those a kept service also
// uses, in ascending order without repeats. Keeping 1025, for instance, spares 0x0112 and 0x0121
// although 1024 and 1026 carry them, which leaves 0x0111 and 0x0131.
TEST(ComputeExcludedPidsTest, DropsOnlyWhatNoKeptServiceUses)
{
    // 1025 lists 0x0122 before 0x0121 on purpose: the expected results put 0x0121 first, so the
    // order must come from the PID value, not from the map.
    const ServiceStreamMap map = {
        {1024, {{0x02, 0x0111}, {0x0F, 0x0112}}},
        {1025, {{0x02, 0x0122}, {0x0F, 0x0112}, {0x02, 0x0121}}},
        {1026, {{0x02, 0x0131}, {0x0F, 0x0121}}},
    };
    struct Case {
        Pids keep;
        Pids excluded;
    };
    const Case cases[] = {
        {{1024}, {0x0121, 0x0122, 0x0131}},  // 0x0112 is shared with 1024; 0x0121 appears twice, listed once
        {{1025}, {0x0111, 0x0131}},
        {{1024, 1026}, {0x0122}},
        {{999}, {0x0111, 0x0112, 0x0121, 0x0122, 0x0131}},  // a service without a PMT keeps nothing
        {{1024, 1025, 1026}, {}},
    };
    // The failure text reads the front of the keep list, so a case added here needs at least one
    // service in it.
    for (const Case& c : cases)
        EXPECT_EQ(ComputeExcludedPids(c.keep, map), c.excluded) << "keeping " << c.keep.front();
    // With no PMT known there is nothing to exclude, even though a service is asked for.
    EXPECT_EQ(ComputeExcludedPids({1024}, {}), Pids{});
}

TEST(ProgramFilterTest, StreamChangeForgetsOnlyAnotherStream)
{
    ProgramFilter filter({1024}, 1);
    const PatEntry pat[] = {{1024, 0x1FC8}, {1025, 0x1FC9}};
    const PmtEntry other[] = {{0x02, 0x0121}};
    filter.OnProgramList(0x7FE0, pat, 2);
    // Only the streams of 1025 are given, so one of the two listed programmes is still without a
    // PMT and the filter can't claim to know them all. It excludes 0x0121 all the same, without
    // waiting for 1024.
    filter.OnServiceStreams(1025, other, 1);
    EXPECT_FALSE(filter.KnowsAllPrograms());
    EXPECT_EQ(filter.ExcludedPids(), Pids{0x0121});

    filter.OnStreamChange(0x7FE0);  // the engine's reset at the first PAT of the same stream
    EXPECT_EQ(filter.ExcludedPids(), Pids{0x0121});
    filter.OnStreamChange(0x7FE1);
    EXPECT_EQ(filter.ExcludedPids(), Pids{});
    // An empty programme list counts as not known yet, rather than as complete because nothing is
    // missing.
    EXPECT_FALSE(filter.KnowsAllPrograms());
}

// Two programmes: 0x0400 (PMT 0x1FC8, video 0x0111, shared audio 0x0112)
// and 0x0401 (PMT 0x1FC9, video 0x0121, the shared audio); SDT on 0x0011.
std::vector<Bytes> TwoProgrammeStream()
{
    std::vector<Bytes> out;
    // Continuity counters run per PID, so each PID has its own and they live outside the round
    // loop.
    uint8_t patCc = 0, pmt1Cc = 0, pmt2Cc = 0, cc[3] = {};
    const Bytes pat = DvbpsiPat(0x7FE0, 1, {{0x0400, 0x1FC8}, {0x0401, 0x1FC9}});
    const Bytes pmt1 = DvbpsiPmt(0x0400, 1, 0x0111, {{0x02, 0x0111}, {0x0F, 0x0112}});
    const Bytes pmt2 = DvbpsiPmt(0x0401, 1, 0x0121, {{0x02, 0x0121}, {0x0F, 0x0112}});
    for (int round = 0; round < 3; ++round) {
        for (auto* list : {&pat, &pmt1, &pmt2}) {
            // The address of the table in the loop picks both its PID and its counter, so the two
            // choices must stay in step when a table is added.
            const uint16_t pid = list == &pat ? 0 : list == &pmt1 ? 0x1FC8 : 0x1FC9;
            uint8_t& c = list == &pat ? patCc : list == &pmt1 ? pmt1Cc : pmt2Cc;
            for (Bytes& p : Packetize(pid, *list, c))
                out.push_back(p);
        }
        const uint16_t es[] = {0x0111, 0x0112, 0x0121};
        for (int i = 0; i < 3; ++i)
            out.push_back(Packet(es[i], cc[i]++, {0x00, 0x00, 0x01}, true));
        // The round number, 0 to 2, serves as the continuity counter, as this PID has one packet a
        // round.
        out.push_back(Packet(0x0011, static_cast<uint8_t>(round), {0x00}, false));
    }
    return out;
}

// Closes the loop between engine and filter: table notices feed the filter, which sets the tap of
// the same engine from inside the callback. The engine keeps a pointer to this object, so it must
// stay at its address while the engine runs.
struct FilteredRun {
    explicit FilteredRun(bool dropOtherPmts) : filter({0x0400}, 0, dropOtherPmts)
    {
        engine.SetDecodePsi(1);
        engine.SetNotify(&FilteredRun::Notify, this);
    }
    // What value and length mean depends on the code. For a packet they are the tap and a byte
    // count; for a PAT or PMT they are the transport stream or service id and a number of entries.
    static void Notify(uint32_t code, uint32_t value, const void* data, uint32_t length, void* context)
    {
        auto* self = static_cast<FilteredRun*>(context);
        switch (code) {
        case TSN_PACKET:
            if (value == 0)
                self->tap0.emplace_back(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + length);
            break;
        case TSN_STREAM_RESET:
            self->filter.OnStreamChange(static_cast<uint16_t>(value));
            break;
        case TSN_PAT:
            self->filter.OnProgramList(static_cast<uint16_t>(value), static_cast<const PatEntry*>(data), length);
            self->filter.Apply(self->engine);
            break;
        case TSN_PMT:
            self->filter.OnServiceStreams(static_cast<uint16_t>(value), static_cast<const PmtEntry*>(data), length);
            self->filter.Apply(self->engine);
            // Recorded at PMT notices only, so after a run it shows the state at the last PMT
            // reported.
            self->applied = self->filter.ExcludedPids();
            self->knewAll = self->filter.KnowsAllPrograms();
            break;
        }
    }
    std::set<uint16_t> PidsOut() const
    {
        std::set<uint16_t> pids;
        for (const Bytes& p : tap0)
            pids.insert(static_cast<uint16_t>((p[1] & 0x1F) << 8 | p[2]));
        return pids;
    }
    void Run()
    {
        const Bytes all = Concat(TwoProgrammeStream());
        engine.ProcessBlock(all.data(), static_cast<uint32_t>(all.size()), &stats);
        engine.Finish(&stats);
    }

    CTsProcessor engine;
    ProgramFilter filter;
    TsStats stats;
    std::vector<Bytes> tap0;
    Pids applied;  // the excluded PIDs last set on the tap
    bool knewAll = false;
};

// 0x0121 belongs to the dropped service alone and 0x1FC9 is its PMT PID, so both go. 0x0112 stays
// because the kept service uses it too.
TEST(ProgramFilterTest, TapKeepsOneServiceWithItsPatRewritten)
{
    FilteredRun run(true);
    run.Run();
    EXPECT_TRUE(run.knewAll);
    EXPECT_EQ(run.applied, (Pids{0x0121, 0x1FC9}));
    // The first round's packets of 0x0401 pass: its PMT had not come yet.
    // From the second round on only the kept service and shared tables remain.
    std::set<uint16_t> later;
    int pats = 0;
    // A filtered round is five packets, one for each PID expected below, so this half covers at
    // least one whole round and each of them turns up.
    for (size_t i = run.tap0.size() / 2; i < run.tap0.size(); ++i)
        later.insert(static_cast<uint16_t>((run.tap0[i][1] & 0x1F) << 8 | run.tap0[i][2]));
    EXPECT_EQ(later, (std::set<uint16_t>{0x0000, 0x0011, 0x0111, 0x0112, 0x1FC8}));
    for (const Bytes& p : run.tap0) {
        // 0x40 followed by 0x00 is a packet on PID 0 with the unit start flag set, which is where
        // a PAT section begins.
        if (p[1] != 0x40 || p[2] != 0x00)
            continue;
        ++pats;
        // pointer_field 0, then a PAT of one programme: section_length 13.
        const uint8_t* s = p.data() + 5;
        // 13 is 5 bytes from the transport_stream_id to the last section number, 4 for one
        // programme and 4 for the CRC. Adding the 3 bytes before the count ends gives the 16 used
        // for the CRC check.
        EXPECT_EQ((s[1] & 0x0F) << 8 | s[2], 13);
        EXPECT_EQ(s[8] << 8 | s[9], 0x0400);
        EXPECT_EQ((s[10] & 0x1F) << 8 | s[11], 0x1FC8);
        EXPECT_EQ(ReferenceCrc32(s, 16), 0u) << "CRC over the section including its CRC_32";
    }
    // One PAT a round, and even the first is already rewritten, since the filter is applied in the
    // notice that precedes the packet.
    EXPECT_EQ(pats, 3);
}

TEST(ProgramFilterTest, ExactModeLeavesOtherPmtsInTheStream)
{
    FilteredRun run(false);
    run.Run();
    EXPECT_EQ(run.applied, Pids{0x0121});
    // Counting in a set gives 0 or 1, so this says the PID came through at some time in the run,
    // not how often.
    EXPECT_EQ(run.PidsOut().count(0x1FC9), 1u);
    EXPECT_EQ(run.PidsOut().count(0x0112), 1u);
}

}  // namespace
