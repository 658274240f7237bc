#pragma once
#include "base/CBuffer.h"
#include "device/CDTV_Base.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

// The road from a device to a consumer of 32 KiB blocks: the device's data
// callback (OnReceive) puts every transfer into a 10 MiB receive queue and
// measures the rate; a processing thread takes the queue's contents in 32 KiB
// blocks while that much is waiting and hands them on. When a transfer does
// not fit, the whole queue is dropped and counted, so that the consumer
// resynchronises on fresh data instead of a torn backlog.
class CReceivePath {
public:
    static constexpr uint32_t kQueueSize = 0xA00000;
    static constexpr uint32_t kBlockSize = 32768;
    using BlockProc = std::function<void(const uint8_t* data, uint32_t length)>;

    explicit CReceivePath(BlockProc process);
    ~CReceivePath();
    CReceivePath(const CReceivePath&) = delete;
    CReceivePath& operator=(const CReceivePath&) = delete;

    // Clears the queue and starts the processing thread; false when it runs.
    bool Start();
    // Stops the processing thread. With drain, what is left in the queue
    // (less than a block, unless the stop came during a burst) is processed
    // too; without, it stays queued until the next Start clears it.
    void Stop(bool drain);
    bool Running() const { return thread_.joinable(); }

    // The device's DataCallback; context is the CReceivePath.
    static int32_t OnReceive(const uint8_t* data, uint32_t length, uint32_t totalLow, uint32_t totalHigh,
                             void* context);
    // For sources that can wait, a simulation or a file played unpaced:
    // OnReceive then waits while the processing thread makes room, instead
    // of dropping the queue. Set before the device starts.
    void SetWaitForRoom(bool on) { waitForRoom_ = on; }
    // Registers OnReceive with the device.
    void Attach(CDTV_Base& device) { device.SetDataCallback(&CReceivePath::OnReceive, this); }

    // Bytes per second over the last measuring window (at least 600 ms).
    double Rate() const { return rate_; }
    uint32_t Overflows() const { return overflows_; }
    uint64_t ProcessedBytes() const { return processed_; }
    uint32_t QueuedBytes() const;
    uint32_t QueueCapacity() const { return queue_.GetMaxSize(); }

private:
    void ProcessLoop();
    // Takes one block (only a whole one when wholeBlockOnly) and processes it;
    // false when there was none to take.
    bool ProcessOne(bool wholeBlockOnly);
    void MeasureRate(uint64_t total);
    void WaitForRoom(uint32_t length) const;

    BlockProc process_;
    // Taken around every use of the queue, the size checks included, so that
    // the size the processing loop acts on is never a torn or stale read.
    mutable std::mutex queueLock_;
    CBufferMT queue_{kQueueSize};
    std::unique_ptr<uint8_t[]> block_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> processing_{false};
    std::atomic<bool> waitForRoom_{false};
    std::atomic<uint32_t> overflows_{0};
    std::atomic<uint64_t> processed_{0};
    std::atomic<double> rate_{0.0};
    // Measuring state, completion thread only.
    uint32_t lastMeasureTick_ = 0;
    uint64_t lastMeasureTotal_ = 0;
};
