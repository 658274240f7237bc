#include "service/StreamQueue.h"

#include <algorithm>
#include <cstring>

namespace torvex {

StreamQueue::StreamQueue(size_t capacityBytes)
    : capacity_(std::max(capacityBytes, kPacketSize)), buffer_(new uint8_t[capacity_])
{
}

void StreamQueue::Push(const uint8_t* packets, size_t length)
{
    {
        std::lock_guard lock(lock_);
        const size_t room = closed_ ? 0 : capacity_ - size_;
        // Whole packets only; a lone piece shorter than a packet is one.
        const size_t fits = length <= room ? length : room - room % kPacketSize;
        const size_t lost = length - fits;
        dropped_ += (lost + kPacketSize - 1) / kPacketSize;
        if (fits == 0)
            return;
        const size_t tail = (head_ + size_) % capacity_;
        const size_t first = std::min(fits, capacity_ - tail);
        std::memcpy(buffer_.get() + tail, packets, first);
        std::memcpy(buffer_.get(), packets + first, fits - first);
        size_ += fits;
        // The reader is woken only once there is what it waits for.
        if (waitingFor_ == 0 || size_ < waitingFor_)
            return;
    }
    ready_.notify_one();
}

size_t StreamQueue::Read(uint8_t* out, size_t max)
{
    std::unique_lock lock(lock_);
    waitingFor_ = 1;
    ready_.wait(lock, [&] { return size_ > 0 || closed_; });
    // Then a little more gathers, so that the reply goes out in larger
    // writes and the reader wakes a few times a second rather than once a
    // block; never for longer than a stream may lag.
    const size_t want = std::max(std::min(max, kGatherBytes), kPacketSize);
    if (size_ < want && !closed_) {
        waitingFor_ = want;
        ready_.wait_for(lock, kGatherTime, [&] { return size_ >= want || closed_; });
    }
    waitingFor_ = 0;
    size_t n = std::min(max, size_);
    if (n >= kPacketSize)
        n -= n % kPacketSize;
    const size_t first = std::min(n, capacity_ - head_);
    std::memcpy(out, buffer_.get() + head_, first);
    std::memcpy(out + first, buffer_.get(), n - first);
    head_ = (head_ + n) % capacity_;
    size_ -= n;
    // An emptied ring starts again at its front: a reader that keeps up then
    // touches only the first few blocks of its queue, and the rest of the
    // buffer never takes memory.
    if (size_ == 0)
        head_ = 0;
    delivered_ += n;
    return n;
}

void StreamQueue::Close()
{
    {
        std::lock_guard lock(lock_);
        closed_ = true;
    }
    ready_.notify_all();
}

}  // namespace torvex
