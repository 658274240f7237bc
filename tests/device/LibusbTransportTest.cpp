#include "device/CDTV_EzUSBFX2_Direct_Quorvin.h"
#include "platform/LibusbTransport.h"

#include <gtest/gtest.h>

using namespace torvex;

namespace {

// An id no board carries, so that these hold on a machine with a tuner too.
const std::vector<UsbId> kAbsent{{0xFFFF, 0xFFFE}};

TEST(LibusbTransportTest, WithoutABoardNothingOpensAndEveryOperationFails)
{
    LibusbTransport usb;
    EXPECT_FALSE(usb.Open(kAbsent));
    EXPECT_FALSE(usb.IsOpen());
    const uint8_t cmd[] = {0x80, 0x00};
    EXPECT_EQ(usb.BulkWrite(0x04, cmd, sizeof cmd, 100), -1);
    EXPECT_EQ(usb.SetTransferSize(0x86, 32768), -1);
    auto request = std::make_shared<UsbRequest>(32768);
    request->endpoint = 0x86;
    request->requestedLength = 32768;
    EXPECT_FALSE(usb.SubmitBulkIn(request));
    usb.Cancel(request);
    usb.AbortPipe(0x86);
    EXPECT_FALSE(request->done.IsSet());
    usb.Close();
    // A failed open leaves nothing behind that a second attempt trips over.
    EXPECT_FALSE(usb.Open(kAbsent));
}

TEST(LibusbTransportTest, TheTunerReportsNoDeviceWhenNoBoardIsPresent)
{
    CDTV_EzUSBFX2_Direct_Quorvin device(std::make_unique<LibusbTransport>());
    EXPECT_EQ(device.Open("", nullptr, "ffff:fffe"), 0);
    EXPECT_EQ(device.GetDeviceCount(), 0u);
    EXPECT_EQ(device.StartTransfer(0, 0x86, kNoEndpoint), 0);
}

}  // namespace
