#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace torvex {

// How much stream the receivers have processed, for a benchmark run to wait
// on instead of a clock: the sources deliver at the broadcast rate, so a byte
// count is a stretch of stream time. Only the waited-for mark wakes the
// waiter, so the count costs the processing threads no extra wake-ups.
class StreamProgress {
public:
    void Add(uint64_t n)
    {
        std::lock_guard lock(lock_);
        bytes_ += n;
        if (bytes_ >= mark_)
            reached_.notify_all();
    }
    // Waits until mark bytes have been processed in all; false when a
    // source stalled and the generous time-out ran out first.
    bool WaitForTotal(uint64_t mark, std::chrono::seconds limit = std::chrono::seconds(120))
    {
        std::unique_lock lock(lock_);
        mark_ = mark;
        const bool reached = reached_.wait_for(lock, limit, [&] { return bytes_ >= mark_; });
        mark_ = UINT64_MAX;
        return reached;
    }

private:
    std::mutex lock_;
    std::condition_variable reached_;
    uint64_t bytes_ = 0;
    uint64_t mark_ = UINT64_MAX;
};

}  // namespace torvex
