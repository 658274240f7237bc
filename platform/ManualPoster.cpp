/*
 * Runs posted calls in the order they came, whichever threads posted them.
 */
#include "platform/ManualPoster.h"

namespace torvex {

void ManualPoster::Post(std::function<void()> call)
{
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
}

int ManualPoster::Drain()
{
    int ran = 0;
    for (;;) {
        std::function<void()> call;
        {
            std::lock_guard lock(mutex_);
            if (calls_.empty())
                return ran;
            call = std::move(calls_.front());
            calls_.pop_front();
        }
        // Called with the mutex released, so it may Post again or ask Pending without deadlock.
        call();
        ++ran;
    }
}

size_t ManualPoster::Pending() const
{
    std::lock_guard lock(mutex_);
    return calls_.size();
}

}  // namespace torvex
