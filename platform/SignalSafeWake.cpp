/*
 * Sleeps and wakes threads through a process-private semaphore whose count is the number of posts
 * not yet waited for.
 */
#include "platform/SignalSafeWake.h"

#include <semaphore.h>
#include <time.h>

#include <cerrno>
#include <system_error>

namespace torvex {

struct SignalSafeWake::Semaphore {
    sem_t sem;
};

SignalSafeWake::SignalSafeWake() : semaphore_(new Semaphore)
{
    if (sem_init(&semaphore_->sem, 0, 0) != 0) {
        // Kept before delete can change errno; the destructor does not run when the constructor
        // throws, so the memory is freed here.
        const int error = errno;
        delete semaphore_;
        throw std::system_error(error, std::generic_category(), "sem_init");
    }
}

SignalSafeWake::~SignalSafeWake()
{
    sem_destroy(&semaphore_->sem);
    delete semaphore_;
}

void SignalSafeWake::Post() { sem_post(&semaphore_->sem); }

bool SignalSafeWake::Wait(uint32_t timeoutMs)
{
    if (timeoutMs == kInfinite)
        return sem_wait(&semaphore_->sem) == 0;
    // On the monotonic clock, so that a change of the wall clock neither
    // stretches nor cuts the wait.
    timespec due{};
    clock_gettime(CLOCK_MONOTONIC, &due);
    due.tv_sec += static_cast<time_t>(timeoutMs / 1000);
    due.tv_nsec += static_cast<long>(timeoutMs % 1000) * 1000000L;
    // Nanoseconds of a full second or more are refused as invalid, so they carry over: 1500 ms
    // added to 10.7 s makes 11 s and 1200000000 ns, then 12.2 s.
    if (due.tv_nsec >= 1000000000L) {
        due.tv_nsec -= 1000000000L;
        ++due.tv_sec;
    }
    return sem_clockwait(&semaphore_->sem, CLOCK_MONOTONIC, &due) == 0;
}

void SignalSafeWake::Drain()
{
    while (sem_trywait(&semaphore_->sem) == 0) {
    }
}

}  // namespace torvex
