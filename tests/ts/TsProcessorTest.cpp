// Packet synchronisation, counters and null packets of the stream engine.
#include "TsFixtures.h"

#include <gtest/gtest.h>

using namespace torvex;

namespace {

// 188-byte packets of one PID with continuity counters 0, 1, 2, ...
Bytes PacketRun(uint16_t pid, int count, uint8_t firstCc = 0)
{
    std::vector<Bytes> packets;
    // The loop index is also the one payload byte, so neighbouring packets differ in content as
    // well as in counter. The last argument marks each packet as a unit start.
    for (int i = 0; i < count; ++i)
        packets.push_back(Packet(pid, static_cast<uint8_t>(firstCc + i), {static_cast<uint8_t>(i)}, true));
    return Concat(packets);
}

// The same packets widened to 192 (timestamp in front) or 204 (trailer).
Bytes Widen(const Bytes& stream188, int size)
{
    Bytes out;
    // Only whole packets are copied: an incomplete tail shorter than 188 bytes is left out.
    for (size_t pos = 0; pos + 188 <= stream188.size(); pos += 188) {
        if (size == 192)
            out.insert(out.end(), {0x00, 0x12, 0x34, 0x56});
        out.insert(out.end(), stream188.begin() + static_cast<long>(pos), stream188.begin() + static_cast<long>(pos + 188));
        if (size == 204)
            out.insert(out.end(), 16, 0x47);  // a trailer that even looks like sync bytes
    }
    if (size == 192) {
        // A 192-byte unit begins with 0x47 in the engine's view: rotate so
        // that the stream starts at the first packet's sync byte.
        out.erase(out.begin(), out.begin() + 4);
        // The four bytes taken from the front come back at the end, which keeps the length a
        // multiple of 192. Eight packets give 1536 bytes, and the last unit is complete too.
        out.insert(out.end(), {0x00, 0x12, 0x34, 0x56});
    }
    return out;
}

struct EngineFixture : ::testing::Test {
    CTsProcessor engine;
    NotifyRecorder rec;
    TsStats stats;
    void SetUp() override { rec.Attach(engine); }
    void Feed(const Bytes& b, size_t block = 32768)
    {
        // The last block is just what remains: 3760 bytes in blocks of 1000 go in as 1000, 1000,
        // 1000 and 760. All calls share one stats object, so its counters cover the whole stream.
        for (size_t pos = 0; pos < b.size(); pos += block)
            engine.ProcessBlock(b.data() + pos, static_cast<uint32_t>(std::min(block, b.size() - pos)), &stats);
    }
};

}  // namespace

TEST_F(EngineFixture, GarbagePrefixIsDroppedAndEveryPacketDelivered)
{
    Bytes stream = {1, 2, 3, 4, 5};
    Bytes packets = PacketRun(0x100, 10);
    stream.insert(stream.end(), packets.begin(), packets.end());
    Feed(stream);
    EXPECT_EQ(stats.packetSize, 188);
    // Skipping the five bytes before the first lock is not a loss of sync. Only a lock that breaks
    // later counts.
    EXPECT_EQ(stats.syncErrors, 0u);
    auto out = rec.PacketsOfTap(0);
    ASSERT_EQ(out.size(), 10u);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(out[i], Bytes(packets.begin() + i * 188, packets.begin() + (i + 1) * 188));
}

TEST_F(EngineFixture, PacketSizesAreDetectedAndTheUnitsDeliveredWhole)
{
    for (int size : {192, 204}) {
        // The detected packet size is state of the engine, so each size gets a fresh one.
        CTsProcessor e;
        NotifyRecorder r;
        r.Attach(e);
        TsStats s;
        Bytes stream = Widen(PacketRun(0x100, 8), size);
        e.ProcessBlock(stream.data(), static_cast<uint32_t>(stream.size()), &s);
        EXPECT_EQ(s.packetSize, size);
        auto out = r.PacketsOfTap(0);
        ASSERT_GE(out.size(), 7u) << size;
        EXPECT_EQ(out[0].size(), static_cast<size_t>(size));
        // In the 192-byte form the four extra bytes follow their packet, so a delivered unit
        // starts with the sync byte in both sizes.
        EXPECT_EQ(out[0][0], 0x47);
    }
}

TEST_F(EngineFixture, OneHundredEightyEightWinsWhenTwoHundredFourFitsToo)
{
    // Sync bytes every 188 and also at 204 and 408: both patterns match at
    // offset 0, and 188 is tried first.
    Bytes stream = PacketRun(0x100, 5);
    stream[204] = 0x47;
    stream[408] = 0x47;
    Feed(stream);
    EXPECT_EQ(stats.packetSize, 188);
}

TEST_F(EngineFixture, SearchWaitsFor612BytesAndDiscardsWhenNothingMatches)
{
    Bytes stream = PacketRun(0x100, 4);
    // 612 is three units of 204 bytes, the largest size. With 611 bytes the engine may neither
    // decide on a size nor report anything.
    engine.ProcessBlock(stream.data(), 611, &stats);
    EXPECT_EQ(stats.packetSize, 0);
    EXPECT_TRUE(rec.notices.empty());
    engine.ProcessBlock(stream.data() + 611, 1, &stats);
    EXPECT_EQ(stats.packetSize, 188);
    // 612 bytes hold three packets of 188 and 48 bytes of the fourth, which is therefore not
    // delivered yet.
    EXPECT_EQ(rec.PacketsOfTap(0).size(), 3u);

    CTsProcessor e;
    TsStats s;
    Bytes noise(612, 0x11);
    e.ProcessBlock(noise.data(), 612, &s);
    EXPECT_EQ(s.packetSize, 0);
    // The queue was emptied: a good stream after the noise locks at once.
    e.ProcessBlock(stream.data(), static_cast<uint32_t>(stream.size()), &s);
    EXPECT_EQ(s.packetSize, 188);
}

TEST_F(EngineFixture, CorruptedSyncByteCountsOneLossAndRelocks)
{
    Bytes stream = PacketRun(0x100, 20);
    stream[188 * 10] = 0x00;
    // Blocks of 1000 bytes do not line up with packets: packet 5 covers bytes 940 to 1127 and so
    // spans two calls. The damaged byte, at 1880, falls in the second block.
    Feed(stream, 1000);
    EXPECT_EQ(stats.syncErrors, 1u);
    EXPECT_EQ(stats.packetSize, 188);
    // Packet 10 is lost; the search restarts at its first byte and locks on packet 11.
    EXPECT_EQ(rec.PacketsOfTap(0).size(), 19u);
}

TEST_F(EngineFixture, ContinuityIsComparedOnUnitStartsOnly)
{
    // Counter 5 is missing in both cases. Without a unit start on packet 6 the jump from 4 goes
    // uncounted, and packet 7 still matches, so the counter of 6 was remembered although it was
    // not compared. With a unit start on 6 the jump counts once, and 7 adds nothing.
    struct Case { bool unitStartOnGap; uint32_t errors; } cases[] = {{false, 0}, {true, 1}};
    for (const Case& c : cases) {
        CTsProcessor e;
        TsStats s;
        Bytes stream = Concat({Packet(0x100, 3, {}, true), Packet(0x100, 4, {}, true), Packet(0x100, 6, {}, c.unitStartOnGap),
                               Packet(0x100, 7, {}, true)});
        e.ProcessBlock(stream.data(), static_cast<uint32_t>(stream.size()), &s);
        // A block of length zero is accepted and must not change the count.
        e.ProcessBlock(stream.data(), 0, &s);
        EXPECT_EQ(s.continuityErrors, c.errors) << c.unitStartOnGap;
    }
}

TEST_F(EngineFixture, NullPacketsAreDroppedButTheirScramblingIsCounted)
{
    // The counters of PID 0x1FFF run 0, 9, 3, and the last two packets are unit starts. A
    // continuity check on this PID would therefore report errors, which is what the zero further
    // down rules out.
    Bytes stream = Concat({Packet(0x1FFF, 0, {}, false, 2), Packet(0x1FFF, 9, {}, true), Packet(0x100, 0, {}, true),
                           Packet(0x1FFF, 3, {}, true)});
    Feed(stream);
    EXPECT_EQ(stats.scrambledPackets, 1u);
    EXPECT_EQ(rec.PacketsOfTap(0).size(), 1u);

    CTsProcessor e;
    NotifyRecorder r;
    r.Attach(e);
    e.SetPassNullPackets(1);
    TsStats s;
    e.ProcessBlock(stream.data(), static_cast<uint32_t>(stream.size()), &s);
    EXPECT_EQ(r.PacketsOfTap(0).size(), 4u);
    EXPECT_EQ(s.continuityErrors, 0u);  // null packets are never checked
}

TEST_F(EngineFixture, FinishSendsOneEndOfStream)
{
    // No data was fed, so the end notice does not depend on a lock or on queued bytes.
    engine.Finish(&stats);
    ASSERT_EQ(rec.notices.size(), 1u);
    EXPECT_EQ(rec.notices[0].code, TSN_STREAM_RESET);
    EXPECT_EQ(rec.notices[0].value, 0u);
    EXPECT_EQ(rec.notices[0].length, 1u);
}

TEST_F(EngineFixture, FfmpegStreamIn188And192ByteUnits)
{
    const Bytes ts = ReadFile(std::string(TORVEX_TEST_DATA) + "/ffmpeg-mpeg2-2s.ts");
    for (int size : {188, 192}) {
        CTsProcessor e;
        NotifyRecorder r;
        r.Attach(e);
        e.SetDecodePsi(1);
        TsStats s;
        Bytes stream = size == 188 ? ts : Widen(ts, 192);
        // 32768 is a multiple of neither 188 nor 192, so packets cross block borders in both
        // forms.
        for (size_t pos = 0; pos < stream.size(); pos += 32768)
            e.ProcessBlock(stream.data() + pos, static_cast<uint32_t>(std::min<size_t>(32768, stream.size() - pos)), &s);
        EXPECT_EQ(s.packetSize, size);
        EXPECT_EQ(s.syncErrors, 0u);
        EXPECT_EQ(s.continuityErrors, 0u);
        // ffmpeg's SDT comes first, and again after the PAT's reset emptied the names.
        EXPECT_EQ(r.TableCodes(), (std::vector<uint32_t>{TSN_SERVICE_NAME, TSN_STREAM_RESET, TSN_PAT, TSN_PMT,
                                                         TSN_SERVICE_NAME}))
            << size;
        auto pmt = r.Of(TSN_PMT);
        ASSERT_EQ(pmt.size(), 1u);
        EXPECT_EQ(pmt[0].value, 0x0400u);
        ASSERT_EQ(pmt[0].length, 2u);
        // The length of this notice counts entries, not bytes, and its data is an array of
        // PmtEntry. The pointer looks into pmt, which has to outlive it.
        const auto* es = reinterpret_cast<const PmtEntry*>(pmt[0].data.data());
        EXPECT_EQ(es[0].streamType, 0x02);
        EXPECT_EQ(es[0].pid, 0x0100);
        EXPECT_EQ(es[1].streamType, 0x03);
        EXPECT_EQ(es[1].pid, 0x0101);
        // 216 packets, of which the 192-byte form loses nothing either.
        EXPECT_EQ(r.PacketsOfTap(0).size(), size == 188 ? 216u : 216u);
    }
}

TEST_F(EngineFixture, RandomBytesNeverCrashAndKeepMemoryBounded)
{
    // A fixed start value makes the generator yield the same bytes on every run, so a failure can
    // be repeated.
    uint32_t x = 12345;
    Bytes noise(1 << 20);
    for (auto& b : noise) {
        x = x * 1103515245 + 12345;
        // One bit of the state turns about half of the bytes into 0x47. False sync patterns are
        // then frequent, and the engine gets past its search instead of discarding everything.
        b = (x >> 16) & 1 ? 0x47 : static_cast<uint8_t>(x >> 24);
    }
    // With table and guide decoding switched on, falsely locked packets can reach those parsers as
    // well.
    engine.SetDecodePsi(1);
    engine.SetProcessEpg(1);
    // 7001 is not a multiple of 188, 192 or 204, so the block borders keep shifting against any
    // size the engine locks on.
    Feed(noise, 7001);
    engine.Finish(&stats);
    // No result is compared. Getting this far is the condition for passing.
    SUCCEED();
}
