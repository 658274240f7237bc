#pragma once
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace torvex {

// A waitable flag in the manner of a kernel event: manual-reset events stay set
// until Reset, auto-reset events release one waiter and clear themselves.
class Event {
public:
    explicit Event(bool manualReset = false, bool initiallySet = false);
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void Set();
    void Reset();
    bool IsSet() const;
    // Waits up to timeoutMs (UINT32_MAX waits forever); true when the event was set.
    bool Wait(uint32_t timeoutMs);

    static constexpr uint32_t kInfinite = UINT32_MAX;

private:
    mutable std::mutex mutex_;
    std::condition_variable cond_;
    const bool manualReset_;
    bool set_;
};

}  // namespace torvex
