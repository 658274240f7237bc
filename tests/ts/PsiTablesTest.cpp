// PAT and PMT handling: notifications, their order, PID kinds and a change
// of transport stream.
#include "TsFixtures.h"

#include <gtest/gtest.h>

using namespace torvex;

namespace {

// The notice holds raw bytes while its length counts entries, so the end pointer is reached in
// steps of a whole PatEntry. The list returned is a copy.
std::vector<PatEntry> PatList(const Notice& n)
{
    const auto* e = reinterpret_cast<const PatEntry*>(n.data.data());
    return {e, e + n.length};
}

struct PsiFixture : ::testing::Test {
    CTsProcessor engine;
    NotifyRecorder rec;
    TsStats stats;
    // Kept across calls so that successive tables on one PID carry on the count, with one counter
    // each for the PAT and the PMT PID.
    uint8_t patCc = 0, pmtCc = 0;
    void SetUp() override
    {
        rec.Attach(engine);
        engine.SetDecodePsi(1);
        PrimeSync(engine, stats);
    }
    // Each packet goes in as a block of its own, which relies on SetUp having primed the sync.
    void Feed(const std::vector<Bytes>& packets)
    {
        for (const Bytes& p : packets)
            engine.ProcessBlock(p.data(), static_cast<uint32_t>(p.size()), &stats);
    }
    void Pat(uint16_t tsid, uint8_t version, const std::vector<PatEntry>& programs)
    {
        Feed(Packetize(0, DvbpsiPat(tsid, version, programs), patCc));
    }
};

}  // namespace

// The reset has to come before the list, or a consumer that clears its state on the reset would
// lose the programmes just given. TableCodes leaves packet notices out, so the order of the tables
// can be compared alone.
TEST_F(PsiFixture, FirstPatResetsThenListsTheProgrammes)
{
    Pat(0x7FE0, 0, {{0x0400, 0x1FC8}, {0x0408, 0x1FC9}});
    ASSERT_EQ(rec.TableCodes(), (std::vector<uint32_t>{TSN_STREAM_RESET, TSN_PAT}));
    auto reset = rec.Of(TSN_STREAM_RESET)[0];
    EXPECT_EQ(reset.value, 0x7FE0u);
    EXPECT_EQ(reset.length, 0u);
    auto pat = rec.Of(TSN_PAT)[0];
    EXPECT_EQ(pat.value, 0x7FE0u);
    auto list = PatList(pat);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].programNumber, 0x0400);
    EXPECT_EQ(list[0].pmtPid, 0x1FC8);
    EXPECT_EQ(list[1].programNumber, 0x0408);
    EXPECT_EQ(list[1].pmtPid, 0x1FC9);
    // The PAT packet itself leaves after the notifications it caused.
    EXPECT_EQ(rec.notices.back().code, TSN_PACKET);
    EXPECT_EQ(engine.CurrentTsid(), 0x7FE0);
}

// Version 0 sent twice gives one notice. Version 1 gives a second list but no second reset,
// because the reset follows the transport stream id and not the version.
TEST_F(PsiFixture, RepeatedPatIsSilentAndANewVersionIsReported)
{
    Pat(0x7FE0, 0, {{0x0400, 0x1FC8}});
    Pat(0x7FE0, 0, {{0x0400, 0x1FC8}});
    EXPECT_EQ(rec.Of(TSN_PAT).size(), 1u);
    Pat(0x7FE0, 1, {{0x0400, 0x1FC8}, {0x0401, 0x1FC9}});
    EXPECT_EQ(rec.TableCodes(), (std::vector<uint32_t>{TSN_STREAM_RESET, TSN_PAT, TSN_PAT}));
    EXPECT_EQ(PatList(rec.Of(TSN_PAT)[1]).size(), 2u);
}

// The new transport stream is still announced, but a consumer gets no TSN_PAT with zero entries.
TEST_F(PsiFixture, PatWithOnlyTheNetworkPidSendsNoList)
{
    Pat(0x7FE0, 0, {});
    EXPECT_EQ(rec.TableCodes(), (std::vector<uint32_t>{TSN_STREAM_RESET}));
}

TEST_F(PsiFixture, PmtReportsStreamsAndTheCarouselStreamIsDispatched)
{
    Pat(0x7FE0, 0, {{0x0400, 0x1FC8}});
    // The PAT must go first, as it is what makes 0x1FC8 a PMT PID.
    Feed(Packetize(0x1FC8, DvbpsiPmt(0x0400, 0, 0x0111, {{0x02, 0x0111}, {0x0F, 0x0112}, {0x0D, 0x0740, 0x40}}), pmtCc));
    auto pmt = rec.Of(TSN_PMT);
    ASSERT_EQ(pmt.size(), 1u);
    EXPECT_EQ(pmt[0].value, 0x0400u);
    // Stops the test here on a wrong count, since the third entry is read straight from the raw
    // bytes below.
    ASSERT_EQ(pmt[0].length, 3u);
    const auto* es = reinterpret_cast<const PmtEntry*>(pmt[0].data.data());
    EXPECT_EQ(es[2].streamType, 0x0D);
    EXPECT_EQ(es[2].pid, 0x0740);
}

TEST_F(PsiFixture, NewTransportStreamForgetsEverything)
{
    Pat(0x7FE0, 0, {{0x0400, 0x1FC8}});
    const Bytes pmt = DvbpsiPmt(0x0400, 0, 0x0111, {{0x02, 0x0111}});
    Feed(Packetize(0x1FC8, pmt, pmtCc));
    // Only the transport stream id differs; version and programme list are the same as before, so
    // the reset can't be owed to either of them.
    Pat(0x7FE1, 0, {{0x0400, 0x1FC8}});
    // Same PMT version again: after the reset the version memory is empty.
    Feed(Packetize(0x1FC8, pmt, pmtCc));
    EXPECT_EQ(rec.TableCodes(), (std::vector<uint32_t>{TSN_STREAM_RESET, TSN_PAT, TSN_PMT, TSN_STREAM_RESET, TSN_PAT,
                                                       TSN_PMT}));
    EXPECT_EQ(rec.Of(TSN_STREAM_RESET)[1].value, 0x7FE1u);
    EXPECT_EQ(engine.CurrentTsid(), 0x7FE1);
}

TEST_F(PsiFixture, PmtPidsAreOnlyParsedWhenThePatListsThem)
{
    // A well-formed PMT, but no PAT has named its PID yet, so it passes without a notice.
    Feed(Packetize(0x1FC8, DvbpsiPmt(0x0400, 0, 0x0111, {{0x02, 0x0111}}), pmtCc));
    EXPECT_TRUE(rec.Of(TSN_PMT).empty());
}

TEST_F(PsiFixture, RealIsdbtSectionsOfNhkAkita)
{
    // The sample holds complete sections back to back; packetize the PAT and
    // PMTs the way a multiplexer would.
    TORVEX_SAMPLE(path, "isdbt-nhk-akita-sections.bin");
    const Bytes all = ReadFile(path);
    std::vector<Bytes> pmts;
    uint8_t cc0 = 0;
    for (size_t pos = 0; pos + 3 <= all.size();) {
        // The section_length is 12 bits wide and doesn't count the 3 bytes up to its own end. The
        // loop condition makes sure those 3 bytes can be read; the assertion after it stops on a
        // section cut short.
        size_t len = 3 + ((all[pos + 1] & 0x0F) << 8 | all[pos + 2]);
        ASSERT_LE(pos + len, all.size());
        Bytes sec(all.begin() + static_cast<long>(pos), all.begin() + static_cast<long>(pos + len));
        // A PAT is fed at once while PMTs are put aside, because their PIDs are known only from
        // the parsed PAT. This way the order of sections in the sample doesn't matter, and other
        // tables are skipped.
        if (sec[0] == 0x00)
            Feed(Packetize(0, sec, cc0));
        else if (sec[0] == 0x02)
            pmts.push_back(sec);
        pos += len;
    }
    auto pat = rec.Of(TSN_PAT);
    ASSERT_EQ(pat.size(), 1u);
    EXPECT_EQ(pat[0].value, 32464u);
    // Each PMT goes to the PID the PAT gave its programme.
    for (const Bytes& sec : pmts) {
        // Bytes 3 and 4 of a PMT section hold its programme number, the key to the PAT entry.
        uint16_t program = static_cast<uint16_t>(sec[3] << 8 | sec[4]);
        for (const PatEntry& e : PatList(pat[0]))
            if (e.programNumber == program) {
                uint8_t cc = 0;
                Feed(Packetize(e.pmtPid, sec, cc));
            }
    }
    // A PMT whose programme the PAT doesn't list is never fed, so it would show here as a missing
    // notice.
    EXPECT_EQ(rec.Of(TSN_PMT).size(), pmts.size());
    // Without a fixed count, a sample with no PMTs would pass the comparison above as 0 equal to
    // 0.
    EXPECT_EQ(pmts.size(), 4u);
}
