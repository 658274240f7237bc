// LibusbTransport against the emulated board: the real libusb, usbfs ioctls
// answered by the board's model.
#include "EmulatedFx2Board.h"
#include "TsFixtures.h"
#include "platform/LibusbTransport.h"

#include <gtest/gtest.h>

using namespace torvex;

namespace {

using namespace std::chrono_literals;

class LibusbOverBoard : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!UsbTestbed::Preloaded())
            GTEST_SKIP() << "needs LD_PRELOAD=libumockdev-preload.so.0";
    }
    UsbTestbed bed_;
};

TEST_F(LibusbOverBoard, OpensWritesAndReadsInIssueOrder)
{
    const Bytes stream = NumberedStream(400);
    EmulatedFx2Board board(bed_, {}, stream);
    LibusbTransport usb;
    ASSERT_TRUE(usb.Open(DefaultFx2Ids()));
    const uint8_t command[] = {0x80, 0x00};
    EXPECT_EQ(usb.BulkWrite(0x04, command, sizeof command, 1000), 2);

    std::vector<std::shared_ptr<UsbRequest>> requests;
    for (int i = 0; i < 3; ++i) {
        auto r = std::make_shared<UsbRequest>(32768);
        r->endpoint = 0x86;
        r->requestedLength = 32768;
        r->done.Reset();
        ASSERT_TRUE(usb.SubmitBulkIn(r));
        requests.push_back(r);
    }
    Bytes got;
    for (auto& r : requests) {
        ASSERT_TRUE(r->done.Wait(2000));
        ASSERT_EQ(r->status, UsbStatus::Completed);
        got.insert(got.end(), r->buffer.get(), r->buffer.get() + r->actualLength);
    }
    usb.Close();
    ASSERT_EQ(got.size(), stream.size());
    EXPECT_TRUE(got == stream);
    ASSERT_EQ(board.Commands().size(), 1u);
    EXPECT_EQ(board.Commands()[0], (Bytes{0x80, 0x00}));
}

// Regression: a board that went while no transfer was in flight was never
// noticed, since only a transfer's ending said so, and a run went on for ever.
TEST_F(LibusbOverBoard, ABoardGoneBetweenTransfersIsNoticedAtTheNextSubmit)
{
    EmulatedFx2Board board(bed_, {}, {});
    LibusbTransport usb;
    ASSERT_TRUE(usb.Open(DefaultFx2Ids()));
    board.Unplug();
    auto r = std::make_shared<UsbRequest>(32768);
    r->endpoint = 0x86;
    r->requestedLength = 32768;
    EXPECT_FALSE(usb.SubmitBulkIn(r));
    EXPECT_TRUE(usb.DeviceGone());
    usb.Close();
}

}  // namespace
