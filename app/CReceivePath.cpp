#include "app/CReceivePath.h"

#include "platform/Tick.h"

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
    run_->stop.Set();
    processing_ = false;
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
    run_->stop.Set();
    processing_ = false;
    const bool ended = run_->done.Wait(waitMs);
    if (ended)
        thread_.join();
    else
        thread_.detach();
    run_.reset();
    return ended;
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
    if (waitForRoom_)
        WaitForRoom(length);
    if (length > 0) {
        std::lock_guard lock(queueLock_);
        if (queue_.PutData(data, length) < length) {
            ++overflows_;
            queue_.Clear();
            result.overflowed = true;
        }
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

void CReceivePath::WaitForRoom(uint32_t length) const
{
    while (processing_ && length <= kQueueSize && QueuedBytes() + length > kQueueSize)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
}

uint32_t CReceivePath::QueuedBytes() const
{
    std::lock_guard lock(queueLock_);
    return queue_.GetDataSize();
}

bool CReceivePath::ProcessOne(bool wholeBlockOnly, uint8_t* block, const BlockProc& process)
{
    uint32_t n = 0;
    {
        std::lock_guard lock(queueLock_);
        if (!wholeBlockOnly || queue_.GetDataSize() >= kBlockSize)
            n = queue_.GetData(block, kBlockSize, 1);
    }
    if (n == 0)
        return false;
    if (process)
        process(block, n);
    processed_ += n;
    return true;
}

void CReceivePath::ProcessLoop(const std::shared_ptr<Run>& run, const Work& work)
{
    if (work.begin)
        work.begin();
    while (!run->stop.IsSet()) {
        // A backlog is drained at full speed before the next pause; the stop
        // request ends the pause at once.
        while (!run->stop.IsSet() && ProcessOne(true, run->block.get(), work.process)) {
        }
        run->stop.Wait(1);
    }
    if (work.end)
        work.end();
    run->done.Set();
}

}  // namespace torvex
