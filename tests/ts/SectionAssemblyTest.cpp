// Section assembly: sections spread over packets, several per packet, CRC
// failures and the version memory. PMT sections on a PMT PID are the probe:
// every delivered, parsed section shows as one TSN_PMT.
#include "TsFixtures.h"

#include <gtest/gtest.h>

using namespace torvex;

namespace {

constexpr uint16_t kPmtPid = 0x1FC8;

// A PMT section of exactly the given size (padding with private descriptors
// in the programme info loop), hand-built.
Bytes PmtOfSize(uint16_t program, uint8_t version, size_t size)
{
    Bytes s = {0x02, 0, 0, static_cast<uint8_t>(program >> 8), static_cast<uint8_t>(program),
               static_cast<uint8_t>(0xC1 | version << 1), 0, 0, 0xE1, 0x00, 0xF0, 0x00};
    const size_t fixed = s.size() + 5 + 4;  // one stream entry and the CRC
    size_t infoLength = size - fixed;
    s[10] = static_cast<uint8_t>(0xF0 | infoLength >> 8);
    s[11] = static_cast<uint8_t>(infoLength);
    while (infoLength > 0) {
        size_t n = std::min<size_t>(infoLength - 2, 255);
        s.push_back(0x80);
        s.push_back(static_cast<uint8_t>(n));
        s.insert(s.end(), n, 0xAA);
        infoLength -= n + 2;
    }
    s.insert(s.end(), {0x02, 0xE1, 0x11, 0xF0, 0x00});
    const size_t sectionLength = s.size() + 4 - 3;
    s[1] = static_cast<uint8_t>(0xB0 | sectionLength >> 8);
    s[2] = static_cast<uint8_t>(sectionLength);
    AppendCrc(s);
    return s;
}

struct SectionFixture : ::testing::Test {
    CTsProcessor engine;
    NotifyRecorder rec;
    TsStats stats;
    uint8_t patCc = 0;

    void SetUp() override
    {
        rec.Attach(engine);
        engine.SetDecodePsi(1);
        PrimeSync(engine, stats);
        Feed(Packetize(0, DvbpsiPat(0x7FE0, 0, {{0x0400, kPmtPid}}), patCc));
        rec.notices.clear();
    }
    void Feed(const std::vector<Bytes>& packets)
    {
        for (const Bytes& p : packets)
            engine.ProcessBlock(p.data(), static_cast<uint32_t>(p.size()), &stats);
    }
    size_t Pmts() const { return rec.Of(TSN_PMT).size(); }
};

}  // namespace

TEST_F(SectionFixture, SectionAcrossTwoPacketsIsDeliveredOnTheSecond)
{
    uint8_t cc = 0;
    auto packets = Packetize(kPmtPid, PmtOfSize(0x0400, 1, 300), cc);
    ASSERT_EQ(packets.size(), 2u);
    Feed({packets[0]});
    EXPECT_EQ(Pmts(), 0u);
    Feed({packets[1]});
    EXPECT_EQ(Pmts(), 1u);
}

TEST_F(SectionFixture, PointerFieldEndsTheOldSectionBeforeTheNewOneStarts)
{
    const Bytes first = PmtOfSize(0x0400, 1, 200);
    const Bytes second = PmtOfSize(0x0400, 2, 40);
    // Packet 1: pointer 0, the first 183 bytes of the first section.
    Bytes p1 = {0x00};
    p1.insert(p1.end(), first.begin(), first.begin() + 183);
    // Packet 2: pointer 17 (the rest of the first section), then the second.
    Bytes p2 = {17};
    p2.insert(p2.end(), first.begin() + 183, first.end());
    p2.insert(p2.end(), second.begin(), second.end());
    Feed({Packet(kPmtPid, 0, p1, true), Packet(kPmtPid, 1, p2, true)});
    auto pmts = rec.Of(TSN_PMT);
    ASSERT_EQ(pmts.size(), 2u);  // version 1 first, then version 2
}

TEST_F(SectionFixture, SecondSectionOfAPacketWaitsForTheNextPacket)
{
    struct Case { bool nextHasUnitStart; size_t expected; } cases[] = {{false, 2}, {true, 1}};
    for (const Case& c : cases) {
        CTsProcessor e;
        NotifyRecorder r;
        r.Attach(e);
        e.SetDecodePsi(1);
        TsStats s;
        PrimeSync(e, s);
        uint8_t cc = 0;
        for (const Bytes& p : Packetize(0, DvbpsiPat(0x7FE0, 0, {{0x0400, kPmtPid}}), cc))
            e.ProcessBlock(p.data(), 188, &s);
        Bytes both = {0x00};
        for (uint8_t v : {1, 2}) {
            Bytes sec = PmtOfSize(0x0400, v, 30);
            both.insert(both.end(), sec.begin(), sec.end());
        }
        Bytes next = c.nextHasUnitStart ? Bytes{0x00, 0xFF} : Bytes{0xFF};
        for (const Bytes& p : {Packet(kPmtPid, 0, both, true), Packet(kPmtPid, 1, next, c.nextHasUnitStart)})
            e.ProcessBlock(p.data(), 188, &s);
        EXPECT_EQ(r.Of(TSN_PMT).size(), c.expected) << c.nextHasUnitStart;
    }
}

TEST_F(SectionFixture, CorruptedSectionIsDroppedAndCollectingStops)
{
    Bytes bad = PmtOfSize(0x0400, 1, 300);
    bad[100] ^= 0x01;
    uint8_t cc = 0;
    auto packets = Packetize(kPmtPid, bad, cc);
    // A continuation packet after the failure adds nothing: a good section
    // that is not announced by a unit start is never seen.
    Bytes good = PmtOfSize(0x0400, 2, 30);
    packets.push_back(Packet(kPmtPid, cc++, good, false));
    Feed(packets);
    EXPECT_EQ(Pmts(), 0u);
    Feed(Packetize(kPmtPid, good, cc));
    EXPECT_EQ(Pmts(), 1u);
}

TEST_F(SectionFixture, AdaptationOrPointerPastThePayloadAddsNothing)
{
    Bytes p = Packet(kPmtPid, 0, {}, true);
    p[3] = 0x30;  // adaptation field and payload
    p[4] = 183;   // the adaptation field fills the packet
    Bytes q = Packet(kPmtPid, 1, {200}, true);  // pointer_field beyond the payload
    Feed({p, q});
    EXPECT_EQ(Pmts(), 0u);
    uint8_t cc = 2;
    Feed(Packetize(kPmtPid, PmtOfSize(0x0400, 1, 30), cc));
    EXPECT_EQ(Pmts(), 1u);
}

TEST_F(SectionFixture, RepeatedVersionIsProcessedOnce)
{
    EXPECT_EQ(engine.CheckVersion(0x0400, 0x4E, 0, 5), 1);
    EXPECT_EQ(engine.CheckVersion(0x0400, 0x4E, 0, 5), 0);
    EXPECT_EQ(engine.CheckVersion(0x0400, 0x4E, 0, 6), 1);
    EXPECT_EQ(engine.CheckVersion(0x0400, 0x4E, 0, 5), 1);
    EXPECT_EQ(engine.CheckVersion(0x0400, 0x4E, 1, 5), 1);  // another section number is another key

    uint8_t cc = 0;
    const Bytes pmt = PmtOfSize(0x0400, 3, 40);
    Feed(Packetize(kPmtPid, pmt, cc));
    Feed(Packetize(kPmtPid, pmt, cc));
    EXPECT_EQ(Pmts(), 1u);
}
