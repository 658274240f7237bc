// The tuner device over LibusbTransport over the real libusb, the emulated
// board on the other side of usbfs, through the receive path into the
// engine: what the board sends is what tap 0 puts out.
#include "EmulatedFx2Board.h"
#include "TsFixtures.h"
#include "UsbReceiver.h"

#include <gtest/gtest.h>

#include <thread>

using namespace torvex;

namespace {

using namespace std::chrono_literals;
using Kind = BoardStep::Kind;

class Fx2OverLibusb : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!UsbTestbed::Preloaded())
            GTEST_SKIP() << "needs LD_PRELOAD=libumockdev-preload.so.0";
    }
    UsbTestbed bed_;
};

TEST_F(Fx2OverLibusb, EveryByteReachesTapZeroOnceAndInOrderAfterTheStartCommands)
{
    const Bytes stream = NumberedStream(6000);  // about 1.1 MB: the pool goes round more than once
    EmulatedFx2Board board(bed_, {}, stream);
    UsbReceiver rx;
    ASSERT_TRUE(rx.Start(true));
    EXPECT_TRUE(board.WaitSourceSent(20s));
    EXPECT_TRUE(WaitFor([&] { return rx.device.GetTotalBytes() == stream.size(); }, 5s));
    // Read before the stop, which ends the requests still waiting for data.
    EXPECT_EQ(rx.device.GetFailedTransfers(), 0u);
    rx.Finish();

    EXPECT_EQ(board.Commands(), (std::vector<Bytes>{{0x80, 0x00}, {0x8B}, {0x80}}));
    EXPECT_EQ(rx.stats.continuityErrors, 0u);
    const Bytes delivered = rx.Tap0();
    ASSERT_EQ(delivered.size(), stream.size());
    EXPECT_TRUE(delivered == stream);
}

TEST_F(Fx2OverLibusb, FailedStalledAndShortTransfersAreCountedAndLoseNoByteTheBoardSent)
{
    const Bytes stream = NumberedStream(3000);
    const BoardScript script = {{Kind::Data, 3},  {Kind::Fail, 1},        {Kind::Data, 2}, {Kind::Stall, 2},
                                {Kind::Short, 1, 1000}, {Kind::Short, 2, 5}, {Kind::Fail, 1}};
    EmulatedFx2Board board(bed_, {}, stream, script);
    UsbReceiver rx;
    ASSERT_TRUE(rx.Start());
    EXPECT_TRUE(board.WaitSourceSent(20s));
    EXPECT_TRUE(WaitFor([&] { return rx.device.GetTotalBytes() == stream.size(); }, 5s));
    const uint32_t failed = rx.device.GetFailedTransfers();
    const uint32_t completed = rx.device.GetSuccessfulTransfers();
    rx.Finish();

    EXPECT_EQ(failed, 4u);
    EXPECT_EQ(board.GetCounters().failed, 4u);
    // Every transfer that carried data, the short ones among them, counts as one success.
    const uint32_t fullTransfers = static_cast<uint32_t>((stream.size() - 1010 + 32767) / 32768);
    EXPECT_EQ(completed, fullTransfers + 3);
    const Bytes delivered = rx.Tap0();
    ASSERT_EQ(delivered.size(), stream.size());
    EXPECT_TRUE(delivered == stream);
}

TEST_F(Fx2OverLibusb, StopLeavesNoTransferWithTheBoardAndNoCallbackAfterItAndRestartStreamsOn)
{
    const Bytes stream = NumberedStream(40000);
    EmulatedFx2Board::Config paced;
    paced.bytesPerSecond = 2e6;  // 16 Mbit/s
    EmulatedFx2Board board(bed_, paced, stream);
    UsbReceiver rx;
    ASSERT_TRUE(rx.Start());
    ASSERT_TRUE(WaitFor([&] { return rx.device.GetSuccessfulTransfers() >= 5; }, 5s));
    ASSERT_EQ(rx.device.StopTransfer(), 1);
    EXPECT_EQ(board.GetCounters().inFlight, 0u);
    const uint32_t atStop = rx.callbacks;
    // An absence: a late callback would show in this time.
    EXPECT_TRUE(StaysFalse([&] { return rx.callbacks != atStop; }, 100ms));

    ASSERT_EQ(rx.device.StartTransfer(0, 0x86, kNoEndpoint), 1);
    EXPECT_TRUE(WaitFor([&] { return rx.device.GetSuccessfulTransfers() >= 5; }, 5s));
    rx.Finish();
    EXPECT_EQ(board.GetCounters().inFlight, 0u);
}

TEST_F(Fx2OverLibusb, ASilentBoardCountsAFailurePerSecondAndStreamingResumes)
{
    const Bytes stream = NumberedStream(2000);
    EmulatedFx2Board board(bed_, {}, stream, {{Kind::Data, 2}, {Kind::Silence, 0, 0, 2500}});
    UsbReceiver rx;
    ASSERT_TRUE(rx.Start());
    ASSERT_TRUE(board.WaitSourceSent(10s));
    ASSERT_TRUE(WaitFor([&] { return rx.device.GetTotalBytes() == stream.size(); }, 5s));
    const uint32_t failed = rx.device.GetFailedTransfers();
    rx.Finish();
    // Waits of one second each, one after the other, over 2.5 s of silence.
    EXPECT_GE(failed, 2u);
    EXPECT_LE(failed, 3u);
    EXPECT_GT(board.GetCounters().cancelled, 0u);
}

TEST_F(Fx2OverLibusb, AnUnpluggedBoardEndsTheStreamWithAMessageAndConnectsAgainWhenBack)
{
    const Bytes stream = NumberedStream(40000);
    EmulatedFx2Board::Config paced;
    paced.bytesPerSecond = 2e6;
    EmulatedFx2Board board(bed_, paced, stream);
    UsbReceiver rx;
    ASSERT_TRUE(rx.Start());
    ASSERT_TRUE(WaitFor([&] { return rx.device.GetSuccessfulTransfers() >= 3; }, 5s));
    const uint32_t failedBefore = rx.device.GetFailedTransfers();
    board.Unplug();
    char text[128] = {};
    EXPECT_TRUE(WaitFor([&] { return std::string(rx.device.GetStatusText(text, sizeof text)).find("unplugged") !=
                                     std::string::npos; },
                        5s));
    // The requests the board held come back as gone, each counted once; a
    // request refused as the board went is not waited for.
    ASSERT_TRUE(board.WaitIdle(5s));
    const uint32_t held = board.GetCounters().gone;
    EXPECT_GT(held, 0u) << "the board went with requests in hand";
    const uint32_t failedAfter = failedBefore + held;
    EXPECT_TRUE(WaitFor([&] { return rx.device.GetFailedTransfers() >= failedAfter; }));
    // An absence: a device still issuing requests would fail one a second,
    // each after its one-second wait, so this is a little longer than that.
    EXPECT_TRUE(StaysFalse([&] { return rx.device.GetFailedTransfers() != failedAfter; }, 1200ms));
    EXPECT_EQ(rx.device.StopTransfer(), 1);

    // Connecting again, as the user does once the board is back, streams again.
    board.Replug();
    ASSERT_EQ(rx.device.StartTransfer(0, 0x86, kNoEndpoint), 1);
    EXPECT_TRUE(WaitFor([&] { return rx.device.GetSuccessfulTransfers() >= 3; }, 5s));
    EXPECT_STREQ(rx.device.GetStatusText(text, sizeof text), "");
    rx.Finish();
}

}  // namespace
