#include "device/CReceivePath.h"

#include "platform/Tick.h"

#include <chrono>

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
    stop_ = true;
    processing_ = false;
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
    if (self->waitForRoom_)
        self->WaitForRoom(length);
    if (length > 0) {
        std::lock_guard lock(self->queueLock_);
        if (self->queue_.PutData(data, length) < length) {
            ++self->overflows_;
            self->queue_.Clear();
        }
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

bool CReceivePath::ProcessOne(bool wholeBlockOnly)
{
    uint32_t n = 0;
    {
        std::lock_guard lock(queueLock_);
        if (!wholeBlockOnly || queue_.GetDataSize() >= kBlockSize)
            n = queue_.GetData(block_.get(), kBlockSize, 1);
    }
    if (n == 0)
        return false;
    process_(block_.get(), n);
    processed_ += n;
    return true;
}

void CReceivePath::ProcessLoop()
{
    while (!stop_) {
        // A backlog is drained at full speed before the next pause.
        while (!stop_ && ProcessOne(true)) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}
