#pragma once
#include <cstdint>

namespace torvex {

// A wake-up that a signal handler may give: Post is async-signal-safe (a
// POSIX semaphore), so a thread can sleep until its next due time and still
// see an interrupt at once instead of looking for it every few milliseconds.
// Posts are counted; each one ends one wait.
class SignalSafeWake {
public:
    SignalSafeWake();
    ~SignalSafeWake();
    SignalSafeWake(const SignalSafeWake&) = delete;
    SignalSafeWake& operator=(const SignalSafeWake&) = delete;

    // Safe in a signal handler and on any thread.
    void Post();
    // Waits up to timeoutMs for a post (kInfinite: without end); true when
    // one came. An interrupted wait returns false, as a time-out does.
    bool Wait(uint32_t timeoutMs);
    // Takes away the posts not yet waited for.
    void Drain();

    static constexpr uint32_t kInfinite = UINT32_MAX;

private:
    struct Semaphore;
    Semaphore* semaphore_;
};

}  // namespace torvex
