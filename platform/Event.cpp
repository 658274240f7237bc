#include "platform/Event.h"

#include <chrono>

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
    std::unique_lock lock(mutex_);
    auto ready = [this] { return set_; };
    if (timeoutMs == kInfinite)
        cond_.wait(lock, ready);
    else if (!cond_.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready))
        return false;
    if (!manualReset_)
        set_ = false;
    return true;
}

}  // namespace torvex
