#pragma once
#include <deque>
#include <functional>
#include <mutex>

// Hands a call from any thread to the user-interface thread. The GUI maps Post
// to a queued invocation on the Qt main thread; tests use ManualPoster and
// drain the queue when they choose.
class Poster {
public:
    virtual ~Poster() = default;
    virtual void Post(std::function<void()> call) = 0;
};

// Queues posted calls until Drain runs them on the calling thread.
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
