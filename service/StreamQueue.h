#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

namespace torvex {

// The bounded queue between a tuner's processing thread and one HTTP client.
// The tuner side never waits: a packet that does not fit is dropped whole and
// counted, so a slow reader loses packets of its own stream and slows nobody
// else. The reader waits for data on a condition that Push and Close signal.
class StreamQueue {
public:
    static constexpr size_t kPacketSize = 188;
    // A read waits for this much (or what it asked for, if less), or for
    // kGatherTime after the first bytes came.
    static constexpr size_t kGatherBytes = 188 * 348;
    static constexpr std::chrono::milliseconds kGatherTime{50};

    explicit StreamQueue(size_t capacityBytes);

    // Tuner side: appends whole packets (a block of them at a time, so that
    // the reader is woken once a block), as many as fit; the rest are
    // counted as dropped, as is everything once the queue is closed.
    void Push(const uint8_t* packets, size_t length);
    // Client side: copies up to max bytes (whole packets when max allows);
    // waits until there is data or the queue is closed. 0 only when closed
    // and empty.
    size_t Read(uint8_t* out, size_t max);
    // Ends the stream: the reader gets what is queued, then 0.
    void Close();
    bool Closed() const { return closed_; }

    uint64_t DroppedPackets() const { return dropped_; }
    uint64_t DeliveredBytes() const { return delivered_; }
    size_t Capacity() const { return capacity_; }

private:
    mutable std::mutex lock_;
    std::condition_variable ready_;
    // The ring, left uninitialised: a fresh allocation of this size is pages
    // the system hands out only as they are first written, so a queue costs
    // memory for the backlog it has had, not for its capacity.
    const size_t capacity_;
    std::unique_ptr<uint8_t[]> buffer_;
    size_t head_ = 0;              // next byte to read
    size_t size_ = 0;
    size_t waitingFor_ = 0;  // the bytes a waiting reader wants; 0 when none waits
    std::atomic<bool> closed_{false};
    std::atomic<uint64_t> dropped_{0};
    std::atomic<uint64_t> delivered_{0};
};

}  // namespace torvex
