#include "app/CReceivePath.h"

#include "platform/Tick.h"

#include <algorithm>
#include <chrono>
#include <system_error>

namespace torvex {

CReceivePath::CReceivePath(BlockProc process) : process_(std::move(process)), tick_(&GetTickCount) {}

CReceivePath::~CReceivePath() { Stop(false); }

bool CReceivePath::Start() { return Start(Work{{}, process_, {}}); }

bool CReceivePath::Start(Work work)
{
    if (thread_.joinable())
        return false;
    {
        std::lock_guard lock(queueLock_);
        queue_.Clear();
        paused_ = true;
    }
    auto run = std::make_shared<Run>();
    runProcess_ = work.process;
    processing_ = true;
    try {
        thread_ = std::thread([this, run, work = std::move(work)] { ProcessLoop(run, work); });
    } catch (const std::system_error&) {
        processing_ = false;
        return false;
    }
    run_ = std::move(run);
    return true;
}

void CReceivePath::Stop(bool drain)
{
    if (!thread_.joinable())
        return;
    AskStop();
    thread_.join();
    if (drain) {
        while (ProcessOne(false, run_->block.get(), runProcess_)) {
        }
    }
    run_.reset();
}

bool CReceivePath::StopWithin(uint32_t waitMs)
{
    if (!thread_.joinable())
        return true;
    AskStop();
    const bool ended = run_->done.Wait(waitMs);
    if (ended)
        thread_.join();
    else
        thread_.detach();
    run_.reset();
    return ended;
}

void CReceivePath::AskStop()
{
    run_->stop.Set();
    {
        // Under the lock, so that neither waiter can miss it between its
        // look and its sleep.
        std::lock_guard lock(queueLock_);
        processing_ = false;
    }
    blockQueued_.notify_all();
    roomMade_.notify_all();
}

int32_t CReceivePath::OnReceive(const uint8_t* data, uint32_t length, uint32_t totalLow, uint32_t totalHigh,
                                void* context)
{
    static_cast<CReceivePath*>(context)->Receive(data, length, uint64_t{totalHigh} << 32 | totalLow);
    return 0;
}

CReceivePath::Received CReceivePath::Receive(const uint8_t* data, uint32_t length, uint64_t total)
{
    Received result;
    if (length > 0) {
        std::unique_lock lock(queueLock_);
        if (waitForRoom_)
            WaitForRoom(lock, length);
        if (queue_.PutData(data, length) < length) {
            ++overflows_;
            queue_.Clear();
            result.overflowed = true;
        }
        const bool wake = queue_.GetDataSize() >= WakeMark();
        lock.unlock();
        if (wake)
            blockQueued_.notify_one();
    }
    result.measured = MeasureRate(total);
    return result;
}

bool CReceivePath::MeasureRate(uint64_t total)
{
    const uint32_t now = tick_();
    const uint32_t elapsed = now - lastMeasureTick_;
    if (elapsed <= kMeasureMs)
        return false;
    rate_ = total > lastMeasureTotal_ ? static_cast<double>(total - lastMeasureTotal_) * (1000.0 / elapsed) : 0.0;
    lastMeasureTotal_ = total;
    lastMeasureTick_ = now;
    return true;
}

// A transfer larger than the whole queue could never fit: it overflows at
// once. Once held back, the source waits until the queue is down to the
// mark (or would take a transfer too big for the mark), which is when the
// processing thread wakes it.
void CReceivePath::WaitForRoom(std::unique_lock<std::mutex>& lock, uint32_t length)
{
    if (length > kQueueSize || queue_.GetDataSize() + length <= kQueueSize)
        return;
    const uint32_t mark = std::min(kRoomMark, kQueueSize - length);
    roomMade_.wait(lock, [&] { return !processing_ || queue_.GetDataSize() <= mark; });
}

bool CReceivePath::IsPaused() const
{
    std::lock_guard lock(queueLock_);
    return paused_;
}

uint32_t CReceivePath::QueuedBytes() const
{
    std::lock_guard lock(queueLock_);
    return queue_.GetDataSize();
}

bool CReceivePath::ProcessOne(bool wholeBlockOnly, uint8_t* block, const BlockProc& process)
{
    uint32_t n = 0;
    uint32_t queued = 0;
    {
        std::lock_guard lock(queueLock_);
        if (!wholeBlockOnly || queue_.GetDataSize() >= kBlockSize)
            n = queue_.GetData(block, kBlockSize, 1);
        queued = queue_.GetDataSize();
    }
    if (n == 0)
        return false;
    if (waitForRoom_ && queued <= kRoomMark)
        roomMade_.notify_one();
    if (process)
        process(block, n);
    processed_ += n;
    return true;
}

void CReceivePath::ProcessLoop(const std::shared_ptr<Run>& run, const Work& work)
{
    if (work.begin)
        work.begin();
    std::unique_lock lock(queueLock_);
    while (WaitForBlock(lock, *run)) {
        lock.unlock();
        // Every whole block waiting is taken in this one wake-up, so a
        // backlog is drained at full speed.
        while (!run->stop.IsSet() && ProcessOne(true, run->block.get(), work.process)) {
        }
        lock.lock();
    }
    lock.unlock();
    if (work.end)
        work.end();
    run->done.Set();
}

uint32_t CReceivePath::WakeMark() const
{
    if (waitForRoom_)
        return kUnpacedWakeMark;
    return paused_ ? kBlockSize : kPacedWakeMark;
}

bool CReceivePath::WaitForBlock(std::unique_lock<std::mutex>& lock, const Run& run)
{
    const auto reached = [&] { return run.stop.IsSet() || queue_.GetDataSize() >= WakeMark(); };
    if (!paused_ && !waitForRoom_ &&
        !blockQueued_.wait_for(lock, std::chrono::milliseconds(kBatchWaitMs), reached)) {
        // The batch did not fill in time: what whole blocks there are go on
        // their own, and with none at all the stream has paused.
        ++wakeups_;
        if (queue_.GetDataSize() >= kBlockSize)
            return true;
        paused_ = true;
    }
    blockQueued_.wait(lock, reached);
    if (!waitForRoom_)
        paused_ = false;
    ++wakeups_;
    return !run.stop.IsSet();
}

}  // namespace torvex
