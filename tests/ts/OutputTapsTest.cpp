// Output taps: PID filters, programme filters with the rewritten PAT, and
// filter management.
#include "TsFixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace torvex;

namespace {

struct TapFixture : ::testing::Test {
    CTsProcessor engine;
    NotifyRecorder rec;
    TsStats stats;
    uint8_t patCc = 0;
    void SetUp() override
    {
        rec.Attach(engine);
        engine.SetDecodePsi(1);
        engine.AddTap(1);
        PrimeSync(engine, stats);
    }
    void Feed(const std::vector<Bytes>& packets)
    {
        for (const Bytes& p : packets)
            engine.ProcessBlock(p.data(), static_cast<uint32_t>(p.size()), &stats);
    }
    std::vector<uint16_t> PidsOfTap(uint16_t tap) const
    {
        std::vector<uint16_t> pids;
        for (const Bytes& p : rec.PacketsOfTap(tap))
            pids.push_back(static_cast<uint16_t>((p[1] & 0x1F) << 8 | p[2]));
        return pids;
    }
    std::vector<Bytes> Mixed() const
    {
        return {Packet(0x0100, 0, {}, true), Packet(0x0200, 0, {}, true), Packet(0x0100, 1, {}, true)};
    }
};

}  // namespace

TEST_F(TapFixture, PidFilterPassesOrDropsTheListedPids)
{
    const uint16_t pid = 0x0100;
    engine.SetTapFilter(0, 0, nullptr, 0, 0, &pid, 1);
    engine.SetTapFilter(1, 0, nullptr, 0, 1, &pid, 1);
    Feed(Mixed());
    EXPECT_EQ(PidsOfTap(0), (std::vector<uint16_t>{0x0100, 0x0100}));
    EXPECT_EQ(PidsOfTap(1), (std::vector<uint16_t>{0x0200}));
}

TEST_F(TapFixture, TapsReceiveEachPacketInAscendingIdOrder)
{
    engine.AddTap(7);
    Feed({Packet(0x0100, 0, {}, true)});
    std::vector<uint32_t> taps;
    for (const Notice& n : rec.Of(TSN_PACKET))
        taps.push_back(n.value);
    EXPECT_EQ(taps, (std::vector<uint32_t>{0, 1, 7}));
}

TEST_F(TapFixture, ProgrammeFilterRewritesTheTapsPat)
{
    const uint16_t drop = 0x0401;
    engine.SetTapFilter(1, 1, &drop, 1, 1, nullptr, 0);
    const Bytes pat = DvbpsiPat(0x7FE0, 0, {{0x0400, 0x1FC8}, {0x0401, 0x1FC9}});
    Feed(Packetize(0, pat, patCc));
    Feed(Packetize(0, pat, patCc));  // the second copy is rewritten from the parsed list too

    auto original = rec.PacketsOfTap(0);
    ASSERT_EQ(original.size(), 2u);
    EXPECT_TRUE(std::equal(pat.begin(), pat.end(), original[1].begin() + 5));

    for (const Bytes& p : rec.PacketsOfTap(1)) {
        const uint8_t* s = p.data() + 5;
        const uint32_t sectionLength = (s[1] & 0x0F) << 8 | s[2];
        EXPECT_EQ(sectionLength, 13u);
        EXPECT_EQ(s[1] & 0xF0, 0xB0);
        EXPECT_EQ(s[8] << 8 | s[9], 0x0400);
        EXPECT_EQ((s[10] & 0x1F) << 8 | s[11], 0x1FC8);
        EXPECT_EQ(s[10] & 0xE0, 0xE0);
        // An independent CRC over the whole section, CRC included, is zero.
        EXPECT_EQ(ReferenceCrc32(s, sectionLength + 3), 0u);
        // The transport_stream_id and version stay as broadcast.
        EXPECT_EQ(s[3] << 8 | s[4], 0x7FE0);
    }
}

TEST_F(TapFixture, KeepModeWithAnEmptyListPassesThePatUnchanged)
{
    engine.SetTapFilter(1, 0, nullptr, 0, 1, nullptr, 0);
    const Bytes pat = DvbpsiPat(0x7FE0, 0, {{0x0400, 0x1FC8}});
    Feed(Packetize(0, pat, patCc));
    EXPECT_EQ(rec.PacketsOfTap(1), rec.PacketsOfTap(0));
}

TEST_F(TapFixture, ClearingAndUnknownTaps)
{
    const uint16_t pid = 0x0100;
    engine.SetTapFilter(5, 0, nullptr, 0, 0, &pid, 1);  // no such tap: nothing changes
    engine.SetTapFilter(0, 0, nullptr, 0, 0, &pid, 1);
    engine.ClearTapFilter(0, 0);
    Feed(Mixed());
    EXPECT_EQ(PidsOfTap(0).size(), 3u);
    EXPECT_EQ(PidsOfTap(5).size(), 0u);

    rec.notices.clear();
    engine.ClearTapFilter(0, 1);  // only tap 0 is left, unfiltered
    Feed(Mixed());
    EXPECT_EQ(PidsOfTap(0).size(), 3u);
    EXPECT_EQ(PidsOfTap(1).size(), 0u);
    EXPECT_EQ(engine.AddTap(1), 1);
    EXPECT_EQ(engine.AddTap(1), 0);
}

// A tap made closed passes nothing of the whole stream before its filter is
// set; from the filter on, it passes what the filter lets through.
TEST_F(TapFixture, AClosedTapPassesNothingUntilItsFilterIsSet)
{
    ASSERT_EQ(engine.AddTap(2, true), 1);
    Feed(Mixed());
    EXPECT_TRUE(PidsOfTap(2).empty());
    const uint16_t kept = 0x0100;
    engine.SetTapFilter(2, 0, nullptr, 0, 0, &kept, 1);
    Feed(Mixed());
    EXPECT_EQ(PidsOfTap(2), (std::vector<uint16_t>{kept, kept}));
}

TEST_F(TapFixture, FiltersAreSafeToChangeFromAnotherThread)
{
    std::atomic<bool> stop{false};
    std::thread ui([&] {
        const uint16_t pids[] = {0x0100, 0x0200};
        while (!stop)
            engine.SetTapFilter(1, 1, pids, 2, 1, pids, 2), engine.ClearTapFilter(1, 0);
    });
    for (int i = 0; i < 2000; ++i)
        Feed(Mixed());
    stop = true;
    ui.join();
    EXPECT_EQ(PidsOfTap(0).size(), 6000u);
}

// A consumer changes a filter while holding a lock its own packet callback
// needs (the schedule, the recorder and the service do). The packet the
// engine had already decided on is then delivered after the change returned,
// to every tap that would have had it, and the engine cannot hold it back
// without waiting on the consumer's lock. It comes with the old filter's
// generation, older than the one the change returned, so that the consumer
// can drop it under that lock; from the next packet on, the change holds for
// every tap. The stand-in for the consumer's lock here is a gate the
// callback waits on.
TEST_F(TapFixture, AFilterChangeHoldsFromTheNextPacketOnAndThePacketInHandIsOlder)
{
    struct Delivery {
        uint32_t tap;
        bool excludedPid;
        bool older;  // its generation is older than the change's
        bool operator==(const Delivery&) const = default;
    };
    struct Consumer {
        CTsProcessor* engine = nullptr;
        std::mutex m;
        std::condition_variable cv;
        bool inCallback = false, changed = false;
        uint32_t generation[2] = {0, 0};
        std::vector<Delivery> afterChange;
    } c;
    c.engine = &engine;
    engine.SetNotify(
        [](uint32_t code, uint32_t tap, const void* data, uint32_t, void* context) {
            if (code != TSN_PACKET)
                return;
            auto& self = *static_cast<Consumer*>(context);
            const auto* p = static_cast<const uint8_t*>(data);
            const uint32_t generation = self.engine->DeliveryGeneration();
            std::unique_lock lock(self.m);
            self.inCallback = true;
            self.cv.notify_all();
            self.cv.wait(lock, [&] { return self.changed; });
            self.afterChange.push_back(
                {tap, ((p[1] & 0x1F) << 8 | p[2]) == 0x0100, generation < self.generation[tap]});
        },
        &c);
    std::thread changer([&] {
        std::unique_lock lock(c.m);
        c.cv.wait(lock, [&] { return c.inCallback; });
        const uint16_t excluded = 0x0100;
        c.generation[0] = engine.SetTapFilter(0, 0, nullptr, 0, 1, &excluded, 1);
        c.generation[1] = engine.SetTapFilter(1, 0, nullptr, 0, 1, &excluded, 1);
        c.changed = true;
        c.cv.notify_all();
    });
    Feed({Packet(0x0100, 0, {}, true), Packet(0x0100, 1, {}, true), Packet(0x0200, 0, {}, true)});
    changer.join();
    EXPECT_GT(c.generation[1], c.generation[0]);
    EXPECT_EQ(c.afterChange, (std::vector<Delivery>{
                                 {0, true, true}, {1, true, true}, {0, false, false}, {1, false, false}}));
}

// Generations only grow, across engines too: the generation a consumer kept
// from an engine gone must not hold back the packets of the next one.
TEST_F(TapFixture, ANewEngineStartsAtTheGenerationsHandedOut)
{
    const uint32_t set = engine.SetTapFilter(1, 0, nullptr, 0, 0, nullptr, 0);
    const uint32_t cleared = engine.ClearTapFilter(1, 0);
    EXPECT_GT(cleared, set);
    EXPECT_EQ(engine.SetTapFilter(7, 0, nullptr, 0, 0, nullptr, 0), 0u) << "no such tap";

    struct Probe {
        CTsProcessor engine;
        uint32_t generation = 0;
        int packets = 0;
    } next;
    next.engine.SetNotify(
        [](uint32_t code, uint32_t, const void*, uint32_t, void* context) {
            auto& self = *static_cast<Probe*>(context);
            if (code == TSN_PACKET) {
                self.generation = self.engine.DeliveryGeneration();
                ++self.packets;
            }
        },
        &next);
    TsStats nextStats{};
    PrimeSync(next.engine, nextStats);
    const Bytes packet = Packet(0x0200, 0, {}, true);
    next.engine.ProcessBlock(packet.data(), static_cast<uint32_t>(packet.size()), &nextStats);
    ASSERT_GT(next.packets, 0);
    EXPECT_GE(next.generation, cleared);
}

// The PAT of transport stream 0x7FE0, version 0, written out by hand:
//   00 B0 15 | 7F E0 | C1 | 00 | 00      table_id, section_length 21, tsid, version 0, section 0 of 0
//   00 00 E0 10                          NIT on PID 0x0010
//   04 00 FF C8 | 04 01 FF C9            programmes 0x0400 (PMT 0x1FC8) and 0x0401 (PMT 0x1FC9)
// followed by its CRC_32. With one bit of it flipped the CRC fails, and the
// tap must pass it on as damaged as it came rather than re-sign it. A PAT of
// fifty programmes spans two packets: neither may lose its programmes.
TEST_F(TapFixture, ProgrammeFilterPassesDamagedAndMultiPacketPatsAsTheyCame)
{
    Bytes handWritten = {0x00, 0xB0, 0x15, 0x7F, 0xE0, 0xC1, 0x00, 0x00, 0x00, 0x00, 0xE0, 0x10,
                         0x04, 0x00, 0xFF, 0xC8, 0x04, 0x01, 0xFF, 0xC9};
    const uint32_t crc = ReferenceCrc32(handWritten.data(), static_cast<uint32_t>(handWritten.size()));
    for (int shift = 24; shift >= 0; shift -= 8)
        handWritten.push_back(static_cast<uint8_t>(crc >> shift));
    Bytes flipped = handWritten;
    flipped[13] ^= 0x01;  // programme 0x0400 becomes 0x0401 for a decoder that trusts it

    std::vector<PatEntry> fifty;
    for (uint16_t i = 0; i < 50; ++i)
        fifty.push_back({static_cast<uint16_t>(0x0400 + i), static_cast<uint16_t>(0x1000 + i)});
    const Bytes large = DvbpsiPat(0x7FE0, 1, fifty);
    ASSERT_GT(large.size(), 183u);

    const struct {
        const char* name;
        Bytes section;
    } cases[] = {
        {"bit flipped", flipped},
        {"spans two packets", large},
    };
    const uint16_t keep = 0x0400;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        rec.notices.clear();
        engine.SetTapFilter(1, 0, &keep, 1, 0, nullptr, 0);
        Feed(Packetize(0, handWritten, patCc));  // a good PAT first, so the programmes are known
        const size_t before = rec.PacketsOfTap(1).size();
        Feed(Packetize(0, c.section, patCc));
        const auto original = rec.PacketsOfTap(0);
        const auto tapped = rec.PacketsOfTap(1);
        ASSERT_EQ(tapped.size(), original.size());
        EXPECT_NE(tapped[0], original[0]) << "the good PAT is rewritten";
        EXPECT_EQ(std::vector<Bytes>(tapped.begin() + static_cast<long>(before), tapped.end()),
                  std::vector<Bytes>(original.begin() + static_cast<long>(before), original.end()));
    }
}
