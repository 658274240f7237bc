#include "device/CReceivePath.h"

#include "platform/Tick.h"

#include <algorithm>

CReceivePath::CReceivePath(BlockProc process) : process_(std::move(process)), block_(new uint8_t[kBlockSize]) {}

CReceivePath::~CReceivePath() { Stop(false); }

bool CReceivePath::Start()
{
    if (thread_.joinable())
        return false;
    {
        std::lock_guard lock(queueLock_);
        queue_.Clear();
    }
    stop_ = false;
    processing_ = true;
    thread_ = std::thread([this] { ProcessLoop(); });
    return true;
}

void CReceivePath::Stop(bool drain)
{
    if (!thread_.joinable())
        return;
    {
        // Under the lock, so that neither waiter can miss it between its
        // look and its sleep.
        std::lock_guard lock(queueLock_);
        stop_ = true;
        processing_ = false;
    }
    blockQueued_.notify_one();
    roomMade_.notify_all();
    thread_.join();
    if (drain) {
        while (ProcessOne(false)) {
        }
    }
}

int32_t CReceivePath::OnReceive(const uint8_t* data, uint32_t length, uint32_t totalLow, uint32_t totalHigh,
                                void* context)
{
    auto* self = static_cast<CReceivePath*>(context);
    if (length > 0) {
        std::unique_lock lock(self->queueLock_);
        if (self->waitForRoom_)
            self->WaitForRoom(lock, length);
        if (self->queue_.PutData(data, length) < length) {
            ++self->overflows_;
            self->queue_.Clear();
        }
        const bool wake = self->queue_.GetDataSize() >= self->WakeMark();
        lock.unlock();
        if (wake)
            self->blockQueued_.notify_one();
    }
    self->MeasureRate(uint64_t{totalHigh} << 32 | totalLow);
    return 0;
}

void CReceivePath::MeasureRate(uint64_t total)
{
    const uint32_t now = GetTickCount();
    const uint32_t elapsed = now - lastMeasureTick_;
    if (elapsed <= 600)
        return;
    rate_ = total > lastMeasureTotal_ ? static_cast<double>(total - lastMeasureTotal_) * (1000.0 / elapsed) : 0.0;
    lastMeasureTotal_ = total;
    lastMeasureTick_ = now;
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

uint32_t CReceivePath::QueuedBytes() const
{
    std::lock_guard lock(queueLock_);
    return queue_.GetDataSize();
}

bool CReceivePath::ProcessOne(bool wholeBlockOnly)
{
    uint32_t n = 0;
    uint32_t queued = 0;
    {
        std::lock_guard lock(queueLock_);
        if (!wholeBlockOnly || queue_.GetDataSize() >= kBlockSize)
            n = queue_.GetData(block_.get(), kBlockSize, 1);
        queued = queue_.GetDataSize();
    }
    if (n == 0)
        return false;
    if (waitForRoom_ && queued <= kRoomMark)
        roomMade_.notify_one();
    process_(block_.get(), n);
    processed_ += n;
    return true;
}

// False when stopped.
bool CReceivePath::WaitForBlock(std::unique_lock<std::mutex>& lock)
{
    const uint32_t mark = WakeMark();
    blockQueued_.wait(lock, [&] { return stop_ || queue_.GetDataSize() >= mark; });
    ++wakeups_;
    return !stop_;
}

void CReceivePath::ProcessLoop()
{
    std::unique_lock lock(queueLock_);
    while (WaitForBlock(lock)) {
        lock.unlock();
        // Every whole block waiting is taken in this one wake-up, so a
        // backlog is drained at full speed.
        while (!stop_ && ProcessOne(true)) {
        }
        lock.lock();
    }
}
