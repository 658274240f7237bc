#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace torvex {

// A waitable flag in the manner of a kernel event: manual-reset events stay set
// until Reset, auto-reset events release one waiter and clear themselves.
class Event {
public:
    using Deadline = std::chrono::steady_clock::time_point;

    explicit Event(bool manualReset = false, bool initiallySet = false);
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void Set();
    void Reset();
    bool IsSet() const;
    // Waits up to timeoutMs (UINT32_MAX waits forever); true when the event was set.
    bool Wait(uint32_t timeoutMs);
    // Waits until the deadline on the steady clock; true when the event was set.
    bool WaitUntil(Deadline deadline);

    // Runs watcher after every Set, outside the event's lock, on the thread
    // that set it: a thread that waits for this event among other things on
    // a condition of its own is woken this way. An empty function removes it;
    // once SetWatcher returns, the old watcher is not running and never runs
    // again.
    void SetWatcher(std::function<void()> watcher);

    static constexpr uint32_t kInfinite = UINT32_MAX;

private:
    bool Consume();

    mutable std::mutex mutex_;
    std::condition_variable cond_;
    const bool manualReset_;
    bool set_;
    // Its own lock, held while it runs, so that SetWatcher can wait for a
    // watcher that is running without holding up waiters of the event.
    std::mutex watcherLock_;
    std::function<void()> watcher_;
};

}  // namespace torvex
