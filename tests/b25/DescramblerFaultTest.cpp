// A descrambler that gives nothing back for a while (waiting for its key, say)
// and then hands over everything it held at once.
#include "ts/CB25Host.h"
#include "TestLibrary.h"
#include "TsFixtures.h"

#include <gtest/gtest.h>

using namespace torvex;

namespace {

constexpr uint16_t kPmtPid = 0x1FC8;
constexpr uint16_t kVideoPid = 0x0111;

// PAT, PMT, then count scrambled video packets with a running continuity
// counter and a numbered payload.
std::vector<Bytes> ScrambledProgramme(size_t count)
{
    std::vector<Bytes> packets;
    uint8_t patCc = 0, pmtCc = 0;
    for (Bytes& p : Packetize(0x0000, DvbpsiPat(0x7FE0, 1, {{0x0400, kPmtPid}}), patCc))
        packets.push_back(p);
    for (Bytes& p : Packetize(kPmtPid, DvbpsiPmt(0x0400, 1, kVideoPid, {{0x02, kVideoPid}}), pmtCc))
        packets.push_back(p);
    for (size_t i = 0; i < count; ++i) {
        const Bytes payload = {static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i >> 16)};
        packets.push_back(Packet(kVideoPid, static_cast<uint8_t>(i & 0x0F), payload, true, 2));
    }
    return packets;
}

TEST(DescramblerFault, SilenceThenABurstLosesNothingAndKeepsTheOrder)
{
    TestLibrary lib(B25TEST_PASS);
    ASSERT_TRUE(lib.Ok());
    CB25Host host;
    ASSERT_EQ(host.Load(B25TEST_PASS), 1);
    ASSERT_EQ(host.Initialize(), 1);

    const std::vector<Bytes> in = ScrambledProgramme(20000);  // 3.6 MiB
    std::vector<Bytes> expected;
    for (Bytes p : in) {
        p[3] &= 0x3F;
        expected.push_back(p);
    }
    // Packets held back before each burst: a few, a few hundred, and more
    // than a megabyte's worth (longer than the engine's own packet queue).
    for (const unsigned held : {3u, 700u, 6000u, 12000u}) {
        SCOPED_TRACE(held);
        lib.Configure(held, 1, 0);
        NotifyRecorder rec;
        TsStats stats{};
        {
            CTsProcessor engine(&host);
            engine.SetDecodePsi(1);
            rec.Attach(engine);
            // In the pieces the receive path hands over.
            const Bytes all = Concat(in);
            for (size_t off = 0; off < all.size(); off += 32768) {
                const uint32_t n = static_cast<uint32_t>(std::min<size_t>(32768, all.size() - off));
                engine.ProcessBlock(all.data() + off, n, &stats);
            }
            engine.Finish(&stats);
        }
        EXPECT_EQ(stats.streamBufferOverflows, 0u);
        EXPECT_EQ(stats.continuityErrors, 0u);
        EXPECT_EQ(stats.scrambledPackets, 0u);
        EXPECT_EQ(rec.Of(TSN_PMT).size(), 1u);
        const std::vector<Bytes> out = rec.PacketsOfTap(0);
        ASSERT_EQ(out.size(), expected.size());
        size_t firstBad = 0;
        while (firstBad < out.size() && out[firstBad] == expected[firstBad])
            ++firstBad;
        EXPECT_EQ(firstBad, out.size()) << "first packet out of place";
    }
}

}  // namespace
