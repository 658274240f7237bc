#include "app/CReceivePath.h"
#include "WaitFor.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

using namespace torvex;

namespace {

using namespace std::chrono_literals;

struct Blocks {
    std::mutex mutex;
    std::vector<std::vector<uint8_t>> seen;
    CReceivePath::BlockProc Proc()
    {
        return [this](const uint8_t* d, uint32_t n) {
            std::lock_guard lock(mutex);
            seen.emplace_back(d, d + n);
        };
    }
    size_t Count()
    {
        std::lock_guard lock(mutex);
        return seen.size();
    }
};

// Holds the processing thread in its first block until opened, and tells
// when a given number of blocks have been processed.
struct GatedBlocks {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    size_t entered = 0;
    size_t count = 0;
    long switchesAtLast = 0;  // the processing thread's sleeps so far

    CReceivePath::BlockProc Proc()
    {
        return [this](const uint8_t*, uint32_t) {
            rusage usage{};
            getrusage(RUSAGE_THREAD, &usage);
            std::unique_lock lock(mutex);
            ++entered;
            changed.notify_all();
            changed.wait(lock, [this] { return open; });
            ++count;
            switchesAtLast = usage.ru_nvcsw;
            changed.notify_all();
        };
    }
    void Open()
    {
        std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }
    bool WaitForCount(size_t n)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 60s, [&] { return count >= n; });
    }
    bool WaitForEntered(size_t n)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 60s, [&] { return entered >= n; });
    }
    long Switches()
    {
        std::lock_guard lock(mutex);
        return switchesAtLast;
    }
};

std::vector<uint8_t> Counting(size_t n)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<uint8_t>(i * 7 + i / 251);
    return v;
}

TEST(ReceivePathTest, ProcessesWholeBlocksInOrderAndLeavesTheRestForMoreData)
{
    Blocks blocks;
    CReceivePath path(blocks.Proc());
    ASSERT_TRUE(path.Start());
    EXPECT_FALSE(path.Start());
    const std::vector<uint8_t> data = Counting(100000);
    // Transfers of odd sizes: the blocks still come out 32768 bytes long.
    for (size_t at = 0; at < data.size(); at += 7000) {
        const auto n = static_cast<uint32_t>(std::min<size_t>(7000, data.size() - at));
        CReceivePath::OnReceive(data.data() + at, n, static_cast<uint32_t>(at + n), 0, &path);
    }
    ASSERT_TRUE(WaitFor([&] { return blocks.Count() >= 3; }));
    // Asleep until a whole block comes, it has looked at the part block and
    // left it.
    ASSERT_TRUE(WaitFor([&] { return path.IsPaused(); }));
    ASSERT_EQ(blocks.Count(), 3u);
    EXPECT_EQ(path.QueuedBytes(), 1696u);

    // A stop with drain processes the remainder.
    path.Stop(true);
    ASSERT_EQ(blocks.seen.size(), 4u);
    std::vector<uint8_t> joined;
    for (const auto& b : blocks.seen)
        joined.insert(joined.end(), b.begin(), b.end());
    EXPECT_EQ(blocks.seen[0].size(), 32768u);
    EXPECT_EQ(blocks.seen[3].size(), 1696u);
    EXPECT_EQ(joined, data);
    EXPECT_EQ(path.ProcessedBytes(), 100000u);
    EXPECT_EQ(path.Overflows(), 0u);
}

TEST(ReceivePathTest, ATransferThatDoesNotFitEmptiesTheQueueAndIsCounted)
{
    Blocks blocks;
    CReceivePath path(blocks.Proc());  // not started: nothing drains the queue
    const std::vector<uint8_t> piece(32768, 0x47);
    const uint32_t fits = CReceivePath::kQueueSize / 32768;
    for (uint32_t i = 0; i < fits; ++i)
        CReceivePath::OnReceive(piece.data(), 32768, 0, 0, &path);
    EXPECT_EQ(path.QueuedBytes(), CReceivePath::kQueueSize);
    EXPECT_EQ(path.Overflows(), 0u);
    CReceivePath::OnReceive(piece.data(), 32768, 0, 0, &path);
    EXPECT_EQ(path.QueuedBytes(), 0u) << "the whole queue is dropped, not just the refused piece";
    EXPECT_EQ(path.Overflows(), 1u);
    CReceivePath::OnReceive(piece.data(), 1000, 0, 0, &path);
    EXPECT_EQ(path.QueuedBytes(), 1000u);
}

TEST(ReceivePathTest, ASourceThatCanWaitIsHeldBackInsteadOfOverflowing)
{
    // The consumer is held in its first block until the queue is full, so
    // that the source must wait for room, then lets everything through.
    GatedBlocks gate;
    const CReceivePath::BlockProc gated = gate.Proc();
    uint64_t seen = 0;
    uint8_t expected = 0;
    bool inOrder = true;
    CReceivePath path([&](const uint8_t* d, uint32_t n) {
        for (uint32_t i = 0; i < n; ++i)
            inOrder &= d[i] == expected++;
        seen += n;
        gated(d, n);
    });
    path.SetWaitForRoom(true);
    ASSERT_TRUE(path.Start());
    const std::vector<uint8_t> piece = [] {
        std::vector<uint8_t> v(32768);
        std::iota(v.begin(), v.end(), uint8_t{0});
        return v;
    }();
    const uint32_t pieces = 2 * CReceivePath::kQueueSize / 32768;
    auto source = std::async(std::launch::async, [&] {
        for (uint32_t i = 0; i < pieces; ++i)
            CReceivePath::OnReceive(piece.data(), 32768, 0, 0, &path);
    });
    // Full, or a block short of it when the consumer took its first block
    // from a full queue: either way the source is at the brim.
    const bool atBrim = gate.WaitForEntered(1) && WaitFor([&] {
        return path.QueuedBytes() >= CReceivePath::kQueueSize - CReceivePath::kBlockSize;
    });
    gate.Open();  // before any assertion, so that a failure cannot leave the source waiting
    ASSERT_TRUE(atBrim);
    source.get();
    path.Stop(true);
    EXPECT_EQ(path.Overflows(), 0u);
    EXPECT_EQ(seen, uint64_t{pieces} * 32768);
    EXPECT_TRUE(inOrder);
}

// Regression: the processing thread looked at the queue every millisecond,
// a thousand wake-ups a second whether data came or not. It sleeps until a
// whole block is queued: half a block does not wake it, and while nothing
// comes it does not wake at all.
TEST(ReceivePathTest, ABlockIsTakenWhenItArrivesAndAnIdleQueueCostsNoWakeups)
{
    GatedBlocks blocks;
    blocks.Open();
    CReceivePath path(blocks.Proc());
    ASSERT_TRUE(path.Start());
    const std::vector<uint8_t> data = Counting(CReceivePath::kBlockSize);
    const uint32_t half = CReceivePath::kBlockSize / 2;
    CReceivePath::OnReceive(data.data(), CReceivePath::kBlockSize, 0, 0, &path);
    ASSERT_TRUE(blocks.WaitForCount(1));
    const long before = blocks.Switches();
    CReceivePath::OnReceive(data.data(), half, 0, 0, &path);
    // Once it has found no whole block, the thread sleeps with half a block
    // waiting and does not wake: one that looked every millisecond would
    // wake a hundred times in the window.
    ASSERT_TRUE(WaitFor([&] { return path.IsPaused(); }));
    const uint64_t asleep = path.Wakeups();
    EXPECT_TRUE(StaysFalse([&] { return path.Wakeups() > asleep; }, 100ms));
    CReceivePath::OnReceive(data.data() + half, half, 0, 0, &path);
    ASSERT_TRUE(blocks.WaitForCount(2));
    // One sleep after the first block; a little slack for the scheduler.
    EXPECT_LE(blocks.Switches() - before, 3);
    path.Stop(false);
}

// Everything that piled up while a block was being processed is taken in
// the same wake-up, in order.
TEST(ReceivePathTest, ABacklogIsDrainedInOneWakeup)
{
    GatedBlocks blocks;
    CReceivePath path(blocks.Proc());
    ASSERT_TRUE(path.Start());
    const std::vector<uint8_t> data = Counting(CReceivePath::kBlockSize);
    for (int i = 0; i < 5; ++i)
        CReceivePath::OnReceive(data.data(), CReceivePath::kBlockSize, 0, 0, &path);
    blocks.Open();
    ASSERT_TRUE(blocks.WaitForCount(5));
    EXPECT_LE(path.Wakeups(), 2u) << "one for the first block, at most one more if it came before the rest";
    path.Stop(false);
    EXPECT_EQ(path.ProcessedBytes(), 5u * CReceivePath::kBlockSize);
}

// A source that waits for room must not be left waiting by a stop, even
// when the processing thread is stuck in a block.
TEST(ReceivePathTest, StopReleasesASourceWaitingForRoom)
{
    GatedBlocks blocks;
    CReceivePath path(blocks.Proc());
    path.SetWaitForRoom(true);
    ASSERT_TRUE(path.Start());
    const std::vector<uint8_t> piece = Counting(CReceivePath::kBlockSize);
    // A queue's worth: the processing thread takes one block, once a batch
    // is there, and holds it; one more fills the queue to the brim.
    const uint32_t fits = CReceivePath::kQueueSize / CReceivePath::kBlockSize;
    for (uint32_t i = 0; i < fits; ++i)
        CReceivePath::OnReceive(piece.data(), CReceivePath::kBlockSize, 0, 0, &path);
    ASSERT_TRUE(blocks.WaitForEntered(1));
    CReceivePath::OnReceive(piece.data(), CReceivePath::kBlockSize, 0, 0, &path);
    ASSERT_EQ(path.QueuedBytes(), CReceivePath::kQueueSize);
    auto source = std::async(std::launch::async, [&] {
        CReceivePath::OnReceive(piece.data(), CReceivePath::kBlockSize, 0, 0, &path);
    });
    auto stop = std::async(std::launch::async, [&] { path.Stop(false); });
    EXPECT_EQ(source.wait_for(60s), std::future_status::ready);
    blocks.Open();
    stop.get();
    source.get();
    EXPECT_EQ(path.Overflows(), 1u) << "what does not fit once stopped overflows as before";
}

// The clock the rate is measured on, moved by the test.
std::atomic<uint32_t> testTick{100000};
uint32_t TestTick() { return testTick; }

TEST(ReceivePathTest, MeasuresTheRateFromTheDevicesTotals)
{
    CReceivePath path([](const uint8_t*, uint32_t) {});
    path.SetTickSource(&TestTick);
    // The first call measures against the start (tick 0 long ago).
    uint8_t byte = 0;
    CReceivePath::OnReceive(&byte, 1, 1000, 0, &path);
    testTick += 700;
    // 2 MiB more, with the total's high word in use.
    const uint64_t total = (uint64_t{1} << 32) + 1000 + 2 * 1048576;
    CReceivePath::OnReceive(&byte, 1, static_cast<uint32_t>(total), static_cast<uint32_t>(total >> 32), &path);
    const double expected = (static_cast<double>(total) - 1000) / 0.7;
    EXPECT_GT(path.Rate(), expected * 0.5);
    EXPECT_LT(path.Rate(), expected * 1.1);
}

}  // namespace

// The desktop's work: begin and end on the processing thread, around the
// blocks. A thread stuck in its work is given up on; the next run gets a
// thread and a block of its own, and the stuck one still ends its run.
TEST(ReceivePathTest, AThreadThatDoesNotStopInTimeIsLeftToEndItsOwnRun)
{
    struct Log {
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<std::string> events;
        bool release = false;
        void Add(std::string e)
        {
            std::lock_guard lock(mutex);
            events.push_back(std::move(e));
            changed.notify_all();
        }
        bool WaitFor(const std::string& e)
        {
            std::unique_lock lock(mutex);
            return changed.wait_for(lock, 30s, [&] { return std::find(events.begin(), events.end(), e) != events.end(); });
        }
    } log;
    auto work = [&](const std::string& name, bool stuck) {
        return CReceivePath::Work{
            [&log, name] { log.Add(name + " begin"); },
            [&log, name, stuck](const uint8_t* d, uint32_t) {
                log.Add(name + " block " + std::to_string(d[0]));
                std::unique_lock lock(log.mutex);
                log.changed.wait(lock, [&] { return !stuck || log.release; });
            },
            [&log, name] { log.Add(name + " end"); },
        };
    };
    CReceivePath path;
    ASSERT_TRUE(path.Start(work("first", true)));
    const std::vector<uint8_t> ones(CReceivePath::kBlockSize, 1), twos(CReceivePath::kBlockSize, 2);
    path.Receive(ones.data(), CReceivePath::kBlockSize, CReceivePath::kBlockSize);
    ASSERT_TRUE(log.WaitFor("first block 1"));
    EXPECT_FALSE(path.StopWithin(50));
    EXPECT_FALSE(path.Running());

    ASSERT_TRUE(path.Start(work("second", false)));
    ASSERT_TRUE(log.WaitFor("second begin"));
    path.Receive(twos.data(), CReceivePath::kBlockSize, 2 * CReceivePath::kBlockSize);
    ASSERT_TRUE(log.WaitFor("second block 2"));
    EXPECT_TRUE(path.StopWithin(30000));
    EXPECT_TRUE(log.WaitFor("second end"));

    {
        std::lock_guard lock(log.mutex);
        log.release = true;
    }
    log.changed.notify_all();
    EXPECT_TRUE(log.WaitFor("first end"));
    std::lock_guard lock(log.mutex);
    EXPECT_EQ(std::count(log.events.begin(), log.events.end(), "first block 1"), 1);
}
