// The FX2 board's transfers going wrong in the middle of a stream: failed,
// stalled past their time-out, and short ones. Each failure is counted,
// streaming goes on, and every byte that did arrive reaches the engine's
// main output once and in order.
#include "TsFixtures.h"
#include "WaitFor.h"
#include "device/CDTV_EzUSBFX2_Direct_Quorvin.h"
#include "app/CReceivePath.h"
#include "support/FakeUsbTransport.h"
#include "ts/CTsProcessor.h"
#include "ts/TsNotify.h"
#include "WaitFor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace torvex;

namespace {

using Reply = FakeUsbTransport::Reply;
using namespace std::chrono_literals;

struct Script {
    std::vector<Reply> replies;
    size_t dataReplies = 0;  // the ones whose bytes must arrive
    size_t failures = 0;     // failed or timed out
};

// Cuts the stream into transfers of awkward sizes (full, short, a few bytes,
// empty) and puts the faults between them. Only transfers that complete in
// time carry stream bytes; a late one carries bytes that must never be seen.
Script MakeScript(const Bytes& stream)
{
    const uint32_t sizes[] = {32768, 1000, 188 * 3, 5, 0, 32767, 20000, 7, 32768, 188};
    Script s;
    size_t off = 0;
    for (size_t i = 0; off < stream.size(); ++i) {
        switch (i) {
        case 3:
        case 9:
            s.replies.push_back({Reply::Fail, {}, 0});
            ++s.failures;
            continue;
        case 6:
            s.replies.push_back({Reply::Hang, {}, 0});  // stalls until the device gives up on it
            ++s.failures;
            continue;
        case 12:
            // Comes back only after the device has waited its second for it
            // (the wait starts once the stalled one before it has timed out).
            s.replies.push_back({Reply::Data, Bytes(4000, 0xEE), 3000});
            ++s.failures;
            continue;
        default:
            break;
        }
        const size_t n = std::min<size_t>(sizes[i % std::size(sizes)], stream.size() - off);
        // A short stall that ends before the time-out is only a delay.
        const uint32_t delay = i == 15 ? 300 : 0;
        s.replies.push_back({Reply::Data, Bytes(stream.begin() + off, stream.begin() + off + n), delay});
        ++s.dataReplies;
        off += n;
    }
    return s;
}

TEST(TransferFault, FailedStalledAndShortTransfersLoseNoArrivedByte)
{
    const Bytes stream = NumberedStream(2400);  // about 440 KiB
    const Script script = MakeScript(stream);
    // A stack that lets go of a cancelled transfer at once, and one that
    // holds it (and its late bytes) until it completes on its own.
    for (const bool honourCancel : {true, false}) {
        SCOPED_TRACE(honourCancel ? "cancels honoured" : "cancels ignored");
        auto transport = std::make_unique<FakeUsbTransport>();
        FakeUsbTransport* fake = transport.get();
        fake->SetHonourCancel(honourCancel);
        for (const Reply& r : script.replies)
            fake->QueueReply(r);
        fake->SetDefaultReply({Reply::Hang, {}, 0});  // then the board goes quiet
        CDTV_EzUSBFX2_Direct_Quorvin device(std::move(transport));

        CTsProcessor engine;
        NotifyRecorder out;
        out.Attach(engine);
        TsStats stats{};
        CReceivePath path([&](const uint8_t* d, uint32_t n) { engine.ProcessBlock(d, n, &stats); });
        path.Attach(device);
        ASSERT_TRUE(path.Start());
        ASSERT_EQ(device.Open("", nullptr, nullptr), 1);
        ASSERT_EQ(device.StartTransfer(0, 0x86, kNoEndpoint), 1);

        const bool arrived = WaitFor([&] { return device.GetSuccessfulTransfers() >= script.dataReplies; }, 20s);
        device.StopTransfer();
        path.Stop(true);
        engine.Finish(&stats);
        device.Close();
        ASSERT_TRUE(arrived) << device.GetSuccessfulTransfers() << " of " << script.dataReplies;

        // Every fault is counted; quiet requests after the script may add more.
        EXPECT_EQ(device.GetSuccessfulTransfers(), script.dataReplies);
        EXPECT_GE(device.GetFailedTransfers(), script.failures);
        EXPECT_EQ(fake->ResubmitsWhileHeld(), 0u);
        EXPECT_EQ(path.Overflows(), 0u);
        EXPECT_EQ(path.ProcessedBytes(), stream.size());
        EXPECT_EQ(stats.syncErrors, 0u);
        EXPECT_EQ(stats.continuityErrors, 0u);

        const Bytes delivered = Concat(out.PacketsOfTap(0));
        ASSERT_EQ(delivered.size(), stream.size());
        EXPECT_TRUE(delivered == stream);
    }
}

}  // namespace
