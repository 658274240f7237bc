#include "device/CDTV_SimTuner.h"
#include "WaitFor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <set>

using namespace torvex;

namespace {

using Clock = std::chrono::steady_clock;

struct Sink {
    std::mutex mutex;
    uint64_t bytes = 0;
    std::set<uint32_t> pieceSizes;
    std::vector<uint8_t> tail;  // the latest bytes, for a look at the stream
    // The byte count after each piece, and when the piece came.
    std::vector<std::pair<uint64_t, Clock::time_point>> arrivals;

    static int32_t Callback(const uint8_t* data, uint32_t length, uint32_t, uint32_t, void* context)
    {
        auto* self = static_cast<Sink*>(context);
        std::lock_guard lock(self->mutex);
        self->bytes += length;
        self->pieceSizes.insert(length);
        self->tail.assign(data, data + length);
        self->arrivals.emplace_back(self->bytes, Clock::now());
        return 0;
    }
    uint64_t Bytes()
    {
        std::lock_guard lock(mutex);
        return bytes;
    }
    // transport_stream_id of a PAT in the latest piece, or -1.
    int PatTsid()
    {
        std::lock_guard lock(mutex);
        for (size_t i = 0; i + 188 <= tail.size(); ++i) {
            const uint8_t* p = tail.data() + i;
            if (p[0] == 0x47 && (p[1] & 0x5F) == 0x40 && p[2] == 0 && p[5] == 0x00)
                return p[8] << 8 | p[9];
        }
        return -1;
    }
};

constexpr JstSeconds kStart = 61396LL * 86400 + 21 * 3600;

TEST(SimTunerTest, OffersItsChannelsAndTextCommands)
{
    CDTV_SimTuner tuner(kStart);
    ASSERT_EQ(tuner.Open("", nullptr, nullptr), 1);
    EXPECT_EQ(tuner.Open("", nullptr, nullptr), 0);
    EXPECT_EQ(tuner.GetCaps(), 3u);
    EXPECT_EQ(tuner.GetDeviceCount(), 1u);
    ASSERT_EQ(tuner.GetChannelCount(), 3u);
    char name[64];
    EXPECT_EQ(tuner.GetChannelName(0, name, sizeof name), 20);
    EXPECT_STREQ(name, "みなと放送");
    EXPECT_EQ(tuner.GetChannelName(2, name, sizeof name), 24);
    EXPECT_EQ(tuner.GetChannelName(3, name, sizeof name), -1);
    EXPECT_EQ(tuner.SetChannel(99), 0);
    EXPECT_EQ(tuner.CurrentChannel(), 20);
    EXPECT_EQ(tuner.SendString("CH 22"), 1);
    EXPECT_EQ(tuner.CurrentChannel(), 22);
    for (const char* bad : {"CH", "CH 23", "CH 22x", "VOL 3", ""})
        EXPECT_EQ(tuner.SendString(bad), 0) << bad;
    EXPECT_STREQ(tuner.GetStatusText(name, sizeof name), "CH22 さくらテレビ");
}

TEST(SimTunerTest, DeliversAtRealTimePaceIn32KiBPieces)
{
    CDTV_SimTuner tuner(kStart, 1.0);
    Sink sink;
    tuner.SetDataCallback(&Sink::Callback, &sink);
    ASSERT_EQ(tuner.Open("", nullptr, nullptr), 1);
    const Clock::time_point started = Clock::now();
    ASSERT_EQ(tuner.StartTransfer(0, 0x86, kNoEndpoint), 1);
    EXPECT_EQ(tuner.StartTransfer(0, 0x86, kNoEndpoint), 0);
    // A second of stream at 16 Mbit/s: 2,000,000 bytes.
    constexpr double kBytesPerSecond = 2'000'000;
    ASSERT_TRUE(WaitFor([&] { return sink.Bytes() >= 2'000'000u; }));
    ASSERT_EQ(tuner.StopTransfer(), 1);
    std::lock_guard lock(sink.mutex);
    // No piece comes before its last byte would have arrived over the air:
    // a slow machine can only make them later.
    for (const auto& [total, at] : sink.arrivals) {
        const double due = static_cast<double>(total) / kBytesPerSecond;
        EXPECT_GE(std::chrono::duration<double>(at - started).count(), due) << "after " << total << " bytes";
    }
    EXPECT_EQ(sink.pieceSizes, (std::set<uint32_t>{32768}));
    EXPECT_EQ(tuner.GetSuccessfulTransfers() * uint64_t{32768}, sink.bytes);
    EXPECT_EQ(tuner.StopTransfer(), 0);
}

// The clock read between two wall-clock readings lies between what the
// given speed makes of the shortest and the longest time the tuner can have
// existed by then, whatever the machine's load.
TEST(SimTunerTest, ItsClockRunsAtTheGivenSpeed)
{
    constexpr double kSpeed = 600.0;
    const Clock::time_point beforeMade = Clock::now();
    CDTV_SimTuner tuner(kStart, kSpeed);
    const Clock::time_point made = Clock::now();
    ASSERT_TRUE(WaitFor([&] { return tuner.ClockNow() >= kStart + 120; }));
    const Clock::time_point beforeRead = Clock::now();
    const JstSeconds now = tuner.ClockNow();
    const Clock::time_point read = Clock::now();
    const auto simulated = [&](Clock::duration wall) {
        return static_cast<JstSeconds>(std::chrono::duration<double>(wall).count() * kSpeed);
    };
    // A second either way for the whole seconds the clock counts in.
    EXPECT_GE(now, kStart + simulated(beforeRead - made) - 1);
    EXPECT_LE(now, kStart + simulated(read - beforeMade) + 1);
}

TEST(SimTunerTest, AChannelChangeSwitchesTheStreamWhileStreaming)
{
    CDTV_SimTuner tuner(kStart, 0);  // unpaced
    Sink sink;
    tuner.SetDataCallback(&Sink::Callback, &sink);
    ASSERT_EQ(tuner.Open("", nullptr, nullptr), 1);
    ASSERT_EQ(tuner.StartTransfer(0, 0x86, kNoEndpoint), 1);
    auto waitForTsid = [&](int tsid) { return WaitFor([&] { return sink.PatTsid() == tsid; }); };
    EXPECT_TRUE(waitForTsid(0x7FE0));
    ASSERT_EQ(tuner.SetChannel(24), 1);
    EXPECT_TRUE(waitForTsid(0x7FE2));
    tuner.StopTransfer();

    // A restart carries on with the channel last chosen.
    ASSERT_EQ(tuner.StartTransfer(0, 0x86, kNoEndpoint), 1);
    EXPECT_TRUE(waitForTsid(0x7FE2));
    tuner.Close();
    EXPECT_EQ(tuner.IsTransferring(), 0);
    EXPECT_EQ(tuner.IsOpen(), 0);
}

}  // namespace
