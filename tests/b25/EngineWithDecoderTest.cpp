// The stream engine with a descrambler library in its path.
#include "ts/CB25Host.h"
#include "TestLibrary.h"
#include "TsFixtures.h"

#include <gtest/gtest.h>

using namespace torvex;

namespace {

using Calls = std::vector<std::string>;

constexpr uint16_t kPmtPid = 0x1FC8;
constexpr uint16_t kVideoPid = 0x0111;

// PAT and PMT of one programme, then scrambled video packets: count packets
// in all.
std::vector<Bytes> ScrambledStream(int count, uint16_t tsid = 0x7FE0)
{
    std::vector<Bytes> packets;
    uint8_t patCc = 0, pmtCc = 0;
    for (Bytes& p : Packetize(0x0000, DvbpsiPat(tsid, 1, {{0x0400, kPmtPid}}), patCc))
        packets.push_back(p);
    for (Bytes& p : Packetize(kPmtPid, DvbpsiPmt(0x0400, 1, kVideoPid, {{0x02, kVideoPid}}), pmtCc))
        packets.push_back(p);
    for (int i = 0; packets.size() < static_cast<size_t>(count); ++i)
        packets.push_back(Packet(kVideoPid, static_cast<uint8_t>(i), {static_cast<uint8_t>(i), 0xAB}, i % 4 == 0, 2));
    return packets;
}

// Packets compared one by one, so that a failure names the first bad one
// instead of printing whole streams.
::testing::AssertionResult SamePackets(const std::vector<Bytes>& got, const std::vector<Bytes>& want)
{
    for (size_t i = 0; i < std::min(got.size(), want.size()); ++i) {
        if (got[i] != want[i])
            return ::testing::AssertionFailure() << "packet " << i << " differs";
    }
    if (got.size() != want.size())
        return ::testing::AssertionFailure() << got.size() << " packets, expected " << want.size();
    return ::testing::AssertionSuccess();
}

Bytes Descrambled(Bytes p)
{
    p[3] &= 0x3F;
    return p;
}

struct EngineWithDecoder : ::testing::Test {
    TestLibrary lib{B25TEST_PASS};
    CB25Host host;
    NotifyRecorder rec;
    TsStats stats;

    void SetUp() override
    {
        ASSERT_TRUE(lib.Ok());
        ASSERT_EQ(host.Load(B25TEST_PASS), 1);
        ASSERT_EQ(host.Initialize(), 1);
        lib.ClearCalls();
    }
    // Runs a whole stream through a fresh engine, one block per packet so
    // that every packet goes to the decoder on its own call.
    void Run(const std::vector<Bytes>& packets, int decodePsi = 1)
    {
        CTsProcessor engine(&host);
        engine.SetDecodePsi(decodePsi);
        rec.Attach(engine);
        const Bytes all = Concat(packets);
        engine.ProcessBlock(all.data(), static_cast<uint32_t>(all.size()), &stats);
        engine.Finish(&stats);
    }
};

TEST_F(EngineWithDecoder, BatchedOutputIsProcessedWholeAndInOrder)
{
    // Seven packets held back at a time; the last three come from Flush.
    lib.Configure(7, 1, 0);
    const std::vector<Bytes> in = ScrambledStream(24);
    Run(in);
    std::vector<Bytes> expected;
    for (const Bytes& p : in)
        expected.push_back(Descrambled(p));
    EXPECT_TRUE(SamePackets(rec.PacketsOfTap(0), expected));
    EXPECT_EQ(stats.scrambledPackets, 0u);  // counted after descrambling
    EXPECT_EQ(stats.continuityErrors, 0u);
    EXPECT_EQ(stats.streamBufferOverflows, 0u);
    EXPECT_EQ(rec.Of(TSN_PMT).size(), 1u);  // the tables inside the batches were parsed
}

TEST_F(EngineWithDecoder, FlushedPacketsComeBeforeTheFinalStreamReset)
{
    lib.Configure(100, 0, 0);  // nothing leaves before Flush
    const std::vector<Bytes> in = ScrambledStream(10);
    Run(in, 0);
    ASSERT_EQ(rec.notices.size(), 11u);
    for (size_t i = 0; i < 10; ++i) {
        EXPECT_EQ(rec.notices[i].code, TSN_PACKET);
        EXPECT_EQ(rec.notices[i].data, in[i]);
    }
    EXPECT_EQ(rec.notices.back().code, TSN_STREAM_RESET);
    EXPECT_EQ(rec.notices.back().length, 1u);
    EXPECT_EQ(stats.scrambledPackets, 8u);  // passed through without descrambling
}

TEST_F(EngineWithDecoder, ResetOnConstructionStreamChangeAndDestruction)
{
    std::vector<Bytes> in = ScrambledStream(6, 0x0001);
    const std::vector<Bytes> second = ScrambledStream(6, 0x0002);
    in.insert(in.end(), second.begin(), second.end());
    Run(in);
    // Construction, the first PAT, the PAT with a new stream id, Finish's
    // flush, destruction.
    EXPECT_EQ(lib.Calls(), (Calls{"reset", "reset", "reset", "flush", "reset"}));
    EXPECT_EQ(lib.Count("decode"), in.size());
}

TEST_F(EngineWithDecoder, StreamChangeInsideABatchLosesNothing)
{
    // The PAT that changes the stream resets the decoder, which frees the
    // very output the engine is still working through.
    lib.Configure(12, 1, 0);
    std::vector<Bytes> in = ScrambledStream(6, 0x0001);
    const std::vector<Bytes> second = ScrambledStream(6, 0x0002);
    in.insert(in.end(), second.begin(), second.end());
    Run(in);
    std::vector<Bytes> expected;
    for (const Bytes& p : in)
        expected.push_back(Descrambled(p));
    EXPECT_TRUE(SamePackets(rec.PacketsOfTap(0), expected));
    EXPECT_EQ(rec.Of(TSN_STREAM_RESET).size(), 3u);  // two stream changes and the end
}

TEST_F(EngineWithDecoder, FailedDecodesAreSkippedWithoutCounting)
{
    lib.Configure(1, 0, 3);  // every third decode fails
    const std::vector<Bytes> in = ScrambledStream(12);
    Run(in, 0);
    std::vector<Bytes> expected;
    for (size_t i = 0; i < in.size(); ++i) {
        if ((i + 1) % 3 != 0)
            expected.push_back(in[i]);
    }
    EXPECT_TRUE(SamePackets(rec.PacketsOfTap(0), expected));
    uint32_t scrambled = 0;
    for (const Bytes& p : expected)
        scrambled += (p[3] & 0xC0) != 0;
    EXPECT_EQ(stats.scrambledPackets, scrambled);
}

TEST_F(EngineWithDecoder, UnitsOf192BytesPassThroughWhole)
{
    lib.Configure(5, 0, 0);
    std::vector<Bytes> units;
    for (int i = 0; i < 9; ++i) {
        Bytes u = Packet(kVideoPid, static_cast<uint8_t>(i), {static_cast<uint8_t>(i)}, true);
        u.insert(u.end(), {0x00, 0x11, 0x22, static_cast<uint8_t>(i)});
        units.push_back(u);
    }
    Run(units, 0);
    EXPECT_EQ(stats.packetSize, 192);
    EXPECT_TRUE(SamePackets(rec.PacketsOfTap(0), units));
}

TEST_F(EngineWithDecoder, FlushWithoutSynchronisationDeliversNothing)
{
    lib.Configure(100, 0, 0);
    const Bytes garbage(100, 0x47);  // too short to lock onto
    {
        CTsProcessor engine(&host);
        rec.Attach(engine);
        engine.ProcessBlock(garbage.data(), static_cast<uint32_t>(garbage.size()), &stats);
        engine.Finish(&stats);
    }
    ASSERT_EQ(rec.notices.size(), 1u);
    EXPECT_EQ(rec.notices[0].code, TSN_STREAM_RESET);
}

}  // namespace
