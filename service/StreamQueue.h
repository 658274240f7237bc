#pragma once
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace torvex {

// The bounded queue between a tuner's processing thread and one HTTP client.
// The tuner side never waits: a packet that does not fit is dropped whole and
// counted, so a slow reader loses packets of its own stream and slows nobody
// else. The reader waits for data on a condition that Push and Close signal.
class StreamQueue {
public:
    static constexpr size_t kPacketSize = 188;

    explicit StreamQueue(size_t capacityBytes);

    // Tuner side: appends one packet, or counts it as dropped when full or
    // closed.
    void Push(const uint8_t* packet, size_t length);
    // Client side: copies up to max bytes (whole packets when max allows);
    // waits until there is data or the queue is closed. 0 only when closed
    // and empty.
    size_t Read(uint8_t* out, size_t max);
    // Ends the stream: the reader gets what is queued, then 0.
    void Close();
    bool Closed() const { return closed_; }

    uint64_t DroppedPackets() const { return dropped_; }
    uint64_t DeliveredBytes() const { return delivered_; }
    size_t Capacity() const { return buffer_.size(); }

private:
    mutable std::mutex lock_;
    std::condition_variable ready_;
    std::vector<uint8_t> buffer_;  // ring
    size_t head_ = 0;              // next byte to read
    size_t size_ = 0;
    std::atomic<bool> closed_{false};
    std::atomic<uint64_t> dropped_{0};
    std::atomic<uint64_t> delivered_{0};
};

}  // namespace torvex
