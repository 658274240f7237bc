/*
 * A byte ring of fixed size: Push copies in behind the unread bytes and Read copies out from
 * head_, each splitting its copy where it crosses the end of the buffer.
 */
#include "service/StreamQueue.h"

#include <algorithm>
#include <cstring>

namespace torvex {

StreamQueue::StreamQueue(size_t capacityBytes) : buffer_(std::max(capacityBytes, kPacketSize)) {}

void StreamQueue::Push(const uint8_t* packet, size_t length)
{
    {
        std::lock_guard lock(lock_);
        // size_ never exceeds the capacity, so this unsigned subtraction cannot wrap.
        if (closed_ || buffer_.size() - size_ < length) {
            ++dropped_;
            return;
        }
        size_t tail = (head_ + size_) % buffer_.size();
        const size_t first = std::min(length, buffer_.size() - tail);
        std::memcpy(buffer_.data() + tail, packet, first);
        std::memcpy(buffer_.data(), packet + first, length - first);
        size_ += length;
    }
    ready_.notify_one();
}

size_t StreamQueue::Read(uint8_t* out, size_t max)
{
    std::unique_lock lock(lock_);
    ready_.wait(lock, [&] { return size_ > 0 || closed_; });
    size_t n = std::min(max, size_);
    // With 1000 bytes wanted and more queued, 940 are copied, five whole packets. A max below 188
    // is served as it is.
    if (n >= kPacketSize)
        n -= n % kPacketSize;
    const size_t first = std::min(n, buffer_.size() - head_);
    std::memcpy(out, buffer_.data() + head_, first);
    std::memcpy(out + first, buffer_.data(), n - first);
    head_ = (head_ + n) % buffer_.size();
    size_ -= n;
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
