#pragma once
#include "platform/Poster.h"

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace torvex {

// Queues posted calls until Drain runs them on the calling thread: the
// message loop of a front end that has no window, and of the tests.
class ManualPoster : public Poster {
public:
    void Post(std::function<void()> call) override;
    // Runs every call queued so far, including calls posted while draining;
    // returns how many ran.
    int Drain();
    size_t Pending() const;

private:
    mutable std::mutex mutex_;
    std::deque<std::function<void()>> calls_;
};

}  // namespace torvex
