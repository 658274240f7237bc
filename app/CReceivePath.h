#pragma once
#include "base/CBuffer.h"
#include "device/CDTV_Base.h"
#include "platform/Event.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace torvex {

// The road from a device to a consumer of 32 KiB blocks, the same for the
// desktop program, the command line and the service: the device's data
// callback puts every transfer into a 10 MiB receive queue and measures the
// rate over windows of more than 600 ms; a processing thread takes the
// queue's contents in 32 KiB blocks while that much is waiting and hands them
// on. When a transfer does not fit, the whole queue is dropped and counted,
// so that the consumer resynchronises on fresh data instead of a torn backlog.
// Nothing polls: the processing thread sleeps until there is work or it is
// told to stop, and a source that waits for room sleeps until the processing
// thread has made it. While a paced stream flows, the processing thread is
// woken for a batch of blocks (each wake-up costs far more than the blocks
// it handles), and what is queued short of a batch waits no longer than
// kBatchWaitMs; once such a wait ends with no whole block, the stream has
// paused and the next block wakes it on its own.
class CReceivePath {
public:
    static constexpr uint32_t kQueueSize = 0xA00000;
    static constexpr uint32_t kBlockSize = 32768;
    static constexpr uint32_t kMeasureMs = 600;
    // A source held back for room is let go once the queue is down to this:
    // it then puts many transfers in one go instead of one per block taken.
    static constexpr uint32_t kRoomMark = kQueueSize - 32 * kBlockSize;
    // A source that waits for room runs unpaced, where only throughput
    // counts: the processing thread is woken once this much is queued
    // rather than for every block, and Stop with drain takes what is left.
    static constexpr uint32_t kUnpacedWakeMark = 32 * kBlockSize;
    // A paced stream's batch while it flows, and how long blocks short of a
    // batch may wait for the rest: at 16 Mbit/s a batch takes 66 ms. 128 KiB
    // also keeps a UDP receiver's burst within a socket's default buffer.
    static constexpr uint32_t kPacedWakeMark = 4 * kBlockSize;
    static constexpr uint32_t kBatchWaitMs = 150;
    using BlockProc = std::function<void(const uint8_t* data, uint32_t length)>;
    using TickSource = uint32_t (*)();

    // What one run of the processing thread does: begin before the first
    // block and end after the last, both on that thread (an owner whose
    // consumer must be made and destroyed there, the desktop's engine).
    struct Work {
        std::function<void()> begin;
        BlockProc process;
        std::function<void()> end;
    };

    // What one transfer did to the queue and the measurement.
    struct Received {
        bool overflowed = false;
        bool measured = false;
    };

    explicit CReceivePath(BlockProc process = {});
    ~CReceivePath();
    CReceivePath(const CReceivePath&) = delete;
    CReceivePath& operator=(const CReceivePath&) = delete;

    // The clock of the rate measurement; the tick count by default.
    void SetTickSource(TickSource tick) { tick_ = tick; }

    // Clears the queue and starts the processing thread with the block
    // procedure given at construction, or with work; false when it runs or
    // no thread could be had.
    bool Start();
    bool Start(Work work);
    // Stops the processing thread. With drain, what is left in the queue
    // (less than a block, unless the stop came during a burst) is processed
    // too; without, it stays queued until the next Start clears it.
    void Stop(bool drain);
    // Stops the processing thread without draining, waiting at most waitMs
    // for it. A thread cannot be killed safely: one that does not end in time
    // is left to end on its own (its run keeps what it needs) and false is
    // returned.
    bool StopWithin(uint32_t waitMs);
    bool Running() const { return thread_.joinable(); }

    // The device's DataCallback; context is the CReceivePath.
    static int32_t OnReceive(const uint8_t* data, uint32_t length, uint32_t totalLow, uint32_t totalHigh,
                             void* context);
    // The body of OnReceive, for an owner with a callback of its own: total
    // is the device's running byte count.
    Received Receive(const uint8_t* data, uint32_t length, uint64_t total);
    // For sources that can wait, a simulation or a file played unpaced:
    // OnReceive then waits while the processing thread makes room, instead
    // of dropping the queue, and the processing thread is woken for batches
    // of kUnpacedWakeMark. Set before Start.
    void SetWaitForRoom(bool on) { waitForRoom_ = on; }
    // Registers OnReceive with the device.
    void Attach(CDTV_Base& device) { device.SetDataCallback(&CReceivePath::OnReceive, this); }

    // Bytes per second over the last measuring window.
    double Rate() const { return rate_; }
    uint32_t Overflows() const { return overflows_; }
    uint64_t ProcessedBytes() const { return processed_; }
    uint32_t QueuedBytes() const;
    uint32_t QueueCapacity() const { return queue_.GetMaxSize(); }
    // The queue itself, for tests that look at it or empty it by hand; bytes
    // put straight into it wake nobody: the way in is Receive.
    CBufferMT& Queue() { return queue_; }
    // Times the processing thread has woken to look at the queue.
    uint64_t Wakeups() const { return wakeups_; }
    // The processing thread sleeps until a whole block arrives: it has not
    // begun, or it last found the queue without one.
    bool IsPaused() const;

private:
    // One run of the processing thread: its stop request, its end, its block.
    struct Run {
        Event stop{true, false};
        Event done{true, false};
        std::unique_ptr<uint8_t[]> block{new uint8_t[kBlockSize]};
    };

    void ProcessLoop(const std::shared_ptr<Run>& run, const Work& work);
    // Takes one block (only a whole one when wholeBlockOnly) into block and
    // processes it; false when there was none to take.
    bool ProcessOne(bool wholeBlockOnly, uint8_t* block, const BlockProc& process);
    bool MeasureRate(uint64_t total);
    // Tells the running thread, and a source waiting for room, to stop.
    void AskStop();
    // Both with queueLock_ held by lock.
    void WaitForRoom(std::unique_lock<std::mutex>& lock, uint32_t length);
    // False when the run is to stop.
    bool WaitForBlock(std::unique_lock<std::mutex>& lock, const Run& run);
    // How much must be queued to wake the processing thread; with
    // queueLock_ held.
    uint32_t WakeMark() const;

    BlockProc process_;
    TickSource tick_;
    // Taken around every use of the queue, the size checks included, so that
    // the size the processing loop acts on is never a torn or stale read.
    mutable std::mutex queueLock_;
    // With queueLock_: the wake mark is reached or the stop is asked; a source's room has been made or the processing stopped.
    std::condition_variable blockQueued_;
    std::condition_variable roomMade_;
    CBufferMT queue_{kQueueSize};
    std::thread thread_;
    std::shared_ptr<Run> run_;
    BlockProc runProcess_;  // the running work's procedure, for the drain after Stop
    std::atomic<bool> processing_{false};
    std::atomic<bool> waitForRoom_{false};
    // With queueLock_: the processing thread sleeps for the first block after
    // a pause (or the start) rather than for a batch.
    bool paused_ = true;
    std::atomic<uint32_t> overflows_{0};
    std::atomic<uint64_t> processed_{0};
    std::atomic<uint64_t> wakeups_{0};
    std::atomic<double> rate_{0.0};
    // Measuring state, completion thread only.
    uint32_t lastMeasureTick_ = 0;
    uint64_t lastMeasureTotal_ = 0;
};

}  // namespace torvex
