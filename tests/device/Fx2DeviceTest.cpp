#include "device/CDTV_EzUSBFX2_Direct_Quorvin.h"
#include "platform/Tick.h"
#include "support/FakeUsbTransport.h"
#include "WaitFor.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

using namespace torvex;

namespace {

using Reply = FakeUsbTransport::Reply;
using namespace std::chrono_literals;

// What the data callback saw.
struct Received {
    std::mutex mutex;
    std::vector<std::vector<uint8_t>> blocks;
    std::vector<uint64_t> totals;

    static int32_t Callback(const uint8_t* data, uint32_t length, uint32_t low, uint32_t high, void* context)
    {
        auto* self = static_cast<Received*>(context);
        std::lock_guard lock(self->mutex);
        self->blocks.emplace_back(data, data + length);
        self->totals.push_back((uint64_t{high} << 32) | low);
        return 0;
    }
    size_t Count()
    {
        std::lock_guard lock(mutex);
        return blocks.size();
    }
};

long ProcessVoluntarySwitches()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_nvcsw;
}

class Fx2DeviceTest : public ::testing::Test {
protected:
    Fx2DeviceTest()
    {
        auto t = std::make_unique<FakeUsbTransport>();
        fake = t.get();
        device = std::make_unique<CDTV_EzUSBFX2_Direct_Quorvin>(std::move(t));
        device->SetDataCallback(&Received::Callback, &received);
    }

    void OpenAndStart(uint16_t out = kNoEndpoint)
    {
        ASSERT_EQ(device->Open("", nullptr, nullptr), 1);
        ASSERT_EQ(device->StartTransfer(0, 0x86, out), 1);
    }

    FakeUsbTransport* fake;
    std::unique_ptr<CDTV_EzUSBFX2_Direct_Quorvin> device;
    Received received;
};

TEST_F(Fx2DeviceTest, NoBoardLeavesTheDeviceClosedWithNothingToList)
{
    fake->SetPresent(false);
    EXPECT_EQ(device->Open("", nullptr, nullptr), 0);
    EXPECT_EQ(device->IsOpen(), 0);
    EXPECT_EQ(device->GetDeviceCount(), 0u);
    char name[80] = "x";
    EXPECT_EQ(device->GetDeviceName(0, name, sizeof name), 0);
    EXPECT_EQ(device->GetEndpointCount(0), 0u);
    EndpointInfo info{};
    EXPECT_EQ(device->GetEndpointInfo(0, 0, &info), 0);
    EXPECT_EQ(device->StartTransfer(0, 0x86, kNoEndpoint), 0);
    EXPECT_EQ(device->StopTransfer(), 0);
}

TEST_F(Fx2DeviceTest, OpensByTheFx2IdsOrTheGivenOnesAndOnlyOnce)
{
    ASSERT_EQ(device->Open("", nullptr, nullptr), 1);
    EXPECT_EQ(fake->OpenedWith(), (std::vector<UsbId>{{0x04B4, 0x8613}, {0x04B4, 0x1004}}));
    EXPECT_EQ(device->Open("", nullptr, "1234:abcd"), 0) << "second Open must fail";
    EXPECT_EQ(device->IsOpen(), 1);
    EXPECT_EQ(device->GetDeviceCount(), 1u);
    char name[4];
    EXPECT_EQ(device->GetDeviceName(0, name, sizeof name), 1);
    EXPECT_STREQ(name, "Tor");
    char status[128] = "stale";
    EXPECT_STREQ(device->GetStatusText(status, sizeof status), "") << "the board has no status line";
    device->Close();
    EXPECT_EQ(device->IsOpen(), 0);

    ASSERT_EQ(device->Open("", nullptr, "1234:abcd,0547:1002"), 1);
    EXPECT_EQ(fake->OpenedWith(), (std::vector<UsbId>{{0x1234, 0xABCD}, {0x0547, 0x1002}}));
    device->Close();
    EXPECT_EQ(device->Open("", nullptr, "1234-abcd"), 0);
}

TEST_F(Fx2DeviceTest, DescribesItsFixedBulkEndpoints)
{
    ASSERT_EQ(device->Open("", nullptr, nullptr), 1);
    ASSERT_EQ(device->GetEndpointCount(0), 2u);
    for (uint32_t index : {0u, 1u, 5u}) {
        EndpointInfo info{};
        ASSERT_EQ(device->GetEndpointInfo(0, index, &info), 1);
        EXPECT_EQ(info.address, index == 0 ? 0x86 : 0x04);
        EXPECT_EQ(info.length, 7);
        EXPECT_EQ(info.descriptorType, 5);
        EXPECT_EQ(info.attributes, 2);
        EXPECT_EQ(info.maxPacketSize, 512);
        EXPECT_EQ(info.reserved1, 0xBAAD);
        EXPECT_EQ(info.timeout, 10000u);
        EXPECT_EQ(info.reserved2[0], 0xBAADF00Du);
        EXPECT_EQ(info.reserved2[1], 0xBAADF00Du);
    }
    EXPECT_EQ(device->GetCaps(), 0u);
    EXPECT_EQ(device->CheckEndpoint(0, 0x55), 1);
}

TEST_F(Fx2DeviceTest, DeliversTransfersInIssueOrderEvenWhenTheyFinishOutOfOrder)
{
    // Later requests come back first; the callback must still see 1, 2, 3, 4.
    for (uint8_t i = 1; i <= 4; ++i)
        fake->QueueReply({Reply::Data, std::vector<uint8_t>(100u * i, i), static_cast<uint32_t>(250 - 50 * i)});
    OpenAndStart();
    ASSERT_TRUE(WaitFor([&] { return received.Count() >= 4; }));
    device->StopTransfer();
    std::lock_guard lock(received.mutex);
    for (uint8_t i = 1; i <= 4; ++i) {
        ASSERT_EQ(received.blocks[i - 1].size(), 100u * i);
        EXPECT_EQ(received.blocks[i - 1].front(), i);
    }
    EXPECT_EQ(received.totals, (std::vector<uint64_t>{100, 300, 600, 1000}));
    EXPECT_EQ(device->GetTotalBytes(), 1000u);
    EXPECT_EQ(device->GetSuccessfulTransfers(), 4u);
}

TEST_F(Fx2DeviceTest, KeepsAtMost32TransfersOf32KiBOutstanding)
{
    // Every request hangs and the stack keeps what it holds, even past the
    // time-outs: no record ever comes back, however slow the machine.
    fake->SetHonourCancel(false);
    OpenAndStart();
    ASSERT_TRUE(WaitFor([&] { return fake->Submitted() >= 32; }));
    // An absence: a larger pool would issue its 33rd request in this time.
    EXPECT_TRUE(StaysFalse([&] { return fake->Submitted() > 32; }, 100ms));
    EXPECT_EQ(fake->Submitted(), 32u);
    EXPECT_EQ(fake->MaxOutstanding(), 32u);
    EXPECT_EQ(fake->TransferSizes(), (std::vector<std::pair<uint8_t, uint32_t>>{{0x86, 32768}}));
    // The stack gives them back, so that the stop need not wait them out.
    fake->SetHonourCancel(true);
    fake->AbortPipe(0x86);
}

// Regression: both device threads looked at their lists every millisecond,
// two thousand wake-ups a second with nothing to do. Now they sleep until a
// transfer completes, a record comes free or the stop.
TEST_F(Fx2DeviceTest, WhileEveryTransferIsOutstandingNeitherThreadWakes)
{
    OpenAndStart();  // every request hangs, well inside its one-second wait
    ASSERT_TRUE(WaitFor([&] { return fake->Submitted() >= 32; }));
    const long before = ProcessVoluntarySwitches();
    // An absence: threads that looked every millisecond would wake two
    // hundred times in this time. Short, so that it ends long before the
    // first transfer times out. One plain sleep, not a wait that looks:
    // the count is the whole process's, and this thread's looks would count.
    std::this_thread::sleep_for(100ms);
    EXPECT_LT(ProcessVoluntarySwitches() - before, 20);
    EXPECT_EQ(device->GetFailedTransfers(), 0u);
}

TEST_F(Fx2DeviceTest, SendsTheInitialisationOnlyWhenAskedAndAnOutEndpointMatched)
{
    struct Case {
        int flag;
        uint16_t out;
        bool sent;
        uint8_t abortedOut;
    };
    const Case cases[] = {
        {1, 0x04, true, 0x04},
        {0, 0x04, false, 0x04},
        {1, kNoEndpoint, false, 0},
        {1, 0x02, false, 0},  // not one of the board's endpoints
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "flag " << c.flag << " out " << c.out);
        auto t = std::make_unique<FakeUsbTransport>();
        FakeUsbTransport* f = t.get();
        CDTV_EzUSBFX2_Direct_Quorvin dev(std::move(t));
        dev.SetFirmwareInit(c.flag);
        ASSERT_EQ(dev.Open("", nullptr, nullptr), 1);
        ASSERT_EQ(dev.StartTransfer(0, 0x86, c.out), 1);
        ASSERT_TRUE(WaitFor([&] { return f->Submitted() > 0; }));
        ASSERT_EQ(dev.StopTransfer(), 1);
        const auto writes = f->Writes();
        if (c.sent) {
            ASSERT_EQ(writes.size(), 3u);
            EXPECT_EQ(writes[0].bytes, (std::vector<uint8_t>{0x80, 0x00}));
            EXPECT_EQ(writes[1].bytes, (std::vector<uint8_t>{0x8B}));
            EXPECT_EQ(writes[2].bytes, (std::vector<uint8_t>{0x80}));
            for (const auto& w : writes)
                EXPECT_EQ(w.endpoint, 0x04);
        } else {
            EXPECT_TRUE(writes.empty());
        }
        EXPECT_EQ(f->AbortedPipes(), (std::vector<uint8_t>{0x86, c.abortedOut}));
    }
}

TEST_F(Fx2DeviceTest, WithNoDataEachOutstandingTransferFailsAfterASecondAndIsNeverReissuedWhileHeld)
{
    // The stack ignores cancels too: timed-out records must stay out of use.
    fake->SetHonourCancel(false);
    const auto start = std::chrono::steady_clock::now();
    OpenAndStart();
    ASSERT_TRUE(WaitFor([&] { return device->GetFailedTransfers() >= 1; }));
    // A time-out that fires early would fail transfers the board was still filling.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 900ms);
    ASSERT_TRUE(WaitFor([&] { return device->GetFailedTransfers() >= 3; }));
    const uint32_t failed = device->GetFailedTransfers();
    EXPECT_EQ(device->GetSuccessfulTransfers(), 0u);
    EXPECT_GE(fake->Cancels(), failed);
    EXPECT_EQ(fake->Submitted(), 32u);
    EXPECT_EQ(fake->ResubmitsWhileHeld(), 0u);
}

TEST_F(Fx2DeviceTest, TimedOutTransfersComeBackIntoUseOnceReleased)
{
    OpenAndStart();  // hangs, but cancels are honoured
    ASSERT_TRUE(WaitFor([&] { return device->GetFailedTransfers() >= 2; }, 4000ms));
    ASSERT_TRUE(WaitFor([&] { return fake->Submitted() >= 34; }));
    EXPECT_LE(fake->MaxOutstanding(), 32u);
    EXPECT_EQ(fake->ResubmitsWhileHeld(), 0u);
}

TEST_F(Fx2DeviceTest, FailedTransfersAreCountedAndStreamingGoesOn)
{
    fake->QueueReply({Reply::Fail, {}, 0});
    fake->QueueReply({Reply::Fail, {}, 0});
    fake->QueueReply({Reply::Data, {7, 8, 9}, 0});
    OpenAndStart();
    ASSERT_TRUE(WaitFor([&] { return received.Count() >= 1; }));
    EXPECT_EQ(device->GetFailedTransfers(), 2u);
    EXPECT_EQ(device->GetSuccessfulTransfers(), 1u);
    std::lock_guard lock(received.mutex);
    EXPECT_EQ(received.blocks[0], (std::vector<uint8_t>{7, 8, 9}));
}

TEST_F(Fx2DeviceTest, RefusedRequestsTimeOutAsFailures)
{
    fake->SetFailSubmit(true);
    OpenAndStart();
    ASSERT_TRUE(WaitFor([&] { return device->GetFailedTransfers() >= 1; }, 3000ms));
    EXPECT_EQ(device->GetSuccessfulTransfers(), 0u);
    EXPECT_EQ(fake->Submitted(), 0u);
}

TEST_F(Fx2DeviceTest, StopReturnsPromptlyWhenTheStackNeverCompletesAnything)
{
    fake->SetHonourCancel(false);
    OpenAndStart();
    ASSERT_TRUE(WaitFor([&] { return fake->Submitted() >= 32; }));
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_EQ(device->StopTransfer(), 1);
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 10s);
    EXPECT_EQ(device->IsTransferring(), 0);
    EXPECT_EQ(device->StopTransfer(), 0);

    // The stack lets go only now, and then writes into what it held: those
    // records must still exist (the sanitizer build catches a freed one).
    EXPECT_EQ(fake->Outstanding(), 32u);
    fake->SetHonourCancel(true);
    fake->AbortPipe(0x86);
    EXPECT_EQ(fake->Outstanding(), 0u);
    ASSERT_EQ(device->StartTransfer(0, 0x86, kNoEndpoint), 1) << "a later start is not held up by them";
    ASSERT_TRUE(WaitFor([&] { return fake->Outstanding() == 32; }));
}

TEST_F(Fx2DeviceTest, StartsOnlyOnceAndRestartsCleanlyAfterStop)
{
    fake->SetDefaultReply({Reply::Data, std::vector<uint8_t>(188, 0x47), 2});
    OpenAndStart();
    EXPECT_EQ(device->StartTransfer(0, 0x86, kNoEndpoint), 0);
    ASSERT_TRUE(WaitFor([&] { return received.Count() >= 50; }));
    EXPECT_EQ(device->IsTransferring(), 1);
    // Clearing while streaming starts the figures again from nothing, and
    // the start tick from now: once the tick count has moved on, a reset
    // start tick is no earlier than the count read just before it.
    const uint32_t tick = device->GetStartTick();
    ASSERT_TRUE(WaitFor([&] { return GetTickCount() != tick; }));
    const uint32_t beforeReset = GetTickCount();
    device->ResetStatistics();
    EXPECT_LT(device->GetSuccessfulTransfers(), 10u);
    EXPECT_LT(device->GetTotalBytes(), 10u * 188);
    EXPECT_GE(device->GetStartTick() - tick, beforeReset - tick);
    ASSERT_EQ(device->StopTransfer(), 1);
    EXPECT_LE(fake->MaxOutstanding(), 32u);
    EXPECT_EQ(fake->TransferSizes().size(), 1u) << "the second start must not have run";

    const size_t before = received.Count();
    ASSERT_EQ(device->StartTransfer(0, 0x86, kNoEndpoint), 1);
    EXPECT_LT(device->GetTotalBytes(), before * 188) << "statistics restart with the transfer";
    ASSERT_TRUE(WaitFor([&] { return received.Count() >= before + 50; }));
    device->Close();
    EXPECT_EQ(device->IsTransferring(), 0);
    EXPECT_EQ(fake->ResubmitsWhileHeld(), 0u);
}

}  // namespace
