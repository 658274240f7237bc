#include "device/CDTV_SimTuner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <set>
#include <thread>

using namespace torvex;

namespace {

using namespace std::chrono_literals;

struct Sink {
    std::mutex mutex;
    uint64_t bytes = 0;
    std::set<uint32_t> pieceSizes;
    std::vector<uint8_t> tail;  // the latest bytes, for a look at the stream

    static int32_t Callback(const uint8_t* data, uint32_t length, uint32_t, uint32_t, void* context)
    {
        auto* self = static_cast<Sink*>(context);
        std::lock_guard lock(self->mutex);
        self->bytes += length;
        self->pieceSizes.insert(length);
        self->tail.assign(data, data + length);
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
    ASSERT_EQ(tuner.StartTransfer(0, 0x86, kNoEndpoint), 1);
    EXPECT_EQ(tuner.StartTransfer(0, 0x86, kNoEndpoint), 0);
    std::this_thread::sleep_for(1500ms);
    ASSERT_EQ(tuner.StopTransfer(), 1);
    // 2,000,000 bytes a second; generous bounds for a loaded machine.
    EXPECT_GT(sink.Bytes(), 1'500'000u);
    EXPECT_LT(sink.Bytes(), 3'300'000u);
    EXPECT_EQ(sink.pieceSizes, (std::set<uint32_t>{32768}));
    EXPECT_EQ(tuner.GetSuccessfulTransfers() * uint64_t{32768}, sink.Bytes());
    EXPECT_EQ(tuner.StopTransfer(), 0);
}

TEST(SimTunerTest, ItsClockRunsAtTheGivenSpeed)
{
    CDTV_SimTuner tuner(kStart, 600.0);
    std::this_thread::sleep_for(200ms);
    const JstSeconds now = tuner.ClockNow();
    EXPECT_GE(now, kStart + 100);
    EXPECT_LT(now, kStart + 600);
}

TEST(SimTunerTest, AChannelChangeSwitchesTheStreamWhileStreaming)
{
    CDTV_SimTuner tuner(kStart, 0);  // unpaced
    Sink sink;
    tuner.SetDataCallback(&Sink::Callback, &sink);
    ASSERT_EQ(tuner.Open("", nullptr, nullptr), 1);
    ASSERT_EQ(tuner.StartTransfer(0, 0x86, kNoEndpoint), 1);
    auto waitForTsid = [&](int tsid) {
        for (int i = 0; i < 500; ++i) {
            if (sink.PatTsid() == tsid)
                return true;
            std::this_thread::sleep_for(2ms);
        }
        return false;
    };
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
