/*
 * Keeps a flag under mutex_ and wakes waiters through cond_. Both kinds of wait end in Consume,
 * which clears an auto-reset flag under the same lock, so one Set releases at most one waiter.
 */
#include "platform/Event.h"

namespace torvex {

Event::Event(bool manualReset, bool initiallySet) : manualReset_(manualReset), set_(initiallySet) {}

void Event::Set()
{
    {
        std::lock_guard lock(mutex_);
        set_ = true;
    }
    if (manualReset_)
        cond_.notify_all();
    else
        cond_.notify_one();
    // mutex_ is free again here, so the watcher may call IsSet or Reset, but not Set or
    // SetWatcher, which would lock watcherLock_ twice.
    std::lock_guard lock(watcherLock_);
    if (watcher_)
        watcher_();
}

void Event::Reset()
{
    std::lock_guard lock(mutex_);
    set_ = false;
}

bool Event::IsSet() const
{
    std::lock_guard lock(mutex_);
    return set_;
}

bool Event::Wait(uint32_t timeoutMs)
{
    if (timeoutMs == kInfinite) {
        std::unique_lock lock(mutex_);
        cond_.wait(lock, [this] { return set_; });
        return Consume();
    }
    return WaitUntil(std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs));
}

bool Event::WaitUntil(Deadline deadline)
{
    std::unique_lock lock(mutex_);
    // The flag is tested before sleeping, so a timeout of 0 polls.
    if (!cond_.wait_until(lock, deadline, [this] { return set_; }))
        return false;
    return Consume();
}

// With mutex_ held and the event set.
bool Event::Consume()
{
    if (!manualReset_)
        set_ = false;
    return true;
}

void Event::SetWatcher(std::function<void()> watcher)
{
    std::lock_guard lock(watcherLock_);
    watcher_ = std::move(watcher);
}

}  // namespace torvex
