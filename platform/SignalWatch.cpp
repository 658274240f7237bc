/*
 * Turns signals into bytes in a pipe that Wait and Take read back in order of arrival. The
 * constructor claims the single global slot, makes the pipe, publishes it to the handler,
 * optionally blocks the signals and only then installs the handler. The destructor undoes this in
 * reverse, so the handler never runs without an open pipe. With the signals blocked, they are let
 * in only while Wait sits in ppoll.
 */
#include "platform/SignalWatch.h"

#include "platform/SignalSafeWake.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <ctime>
#include <iterator>

namespace torvex {

namespace {

struct Watched {
    SignalWatch::Signal signal;
    int number;
};
constexpr Watched kWatched[] = {
    {SignalWatch::kInterrupt, SIGINT}, {SignalWatch::kTerminate, SIGTERM}, {SignalWatch::kHangUp, SIGHUP}};

std::atomic<bool> g_taken{false};
std::atomic<int> g_writeFd{-1};
std::atomic<SignalSafeWake*> g_wake{nullptr};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<SignalSafeWake*>::is_always_lock_free,
              "the handler may touch only lock-free atomics");

extern "C" void OnWatchedSignal(int number)
{
    // The handler can interrupt code between a failed call and its look at errno, so write must
    // not leave its own value there.
    const int saved = errno;
    for (const Watched& w : kWatched) {
        if (w.number == number) {
            const auto byte = static_cast<unsigned char>(w.signal);
            // A full pipe holds plenty of signals not yet taken: dropping
            // this one loses nothing the program still has to act on.
            [[maybe_unused]] const ssize_t n = ::write(g_writeFd.load(), &byte, 1);
        }
    }
    if (SignalSafeWake* wake = g_wake.load())
        wake->Post();
    errno = saved;
}

sigset_t SetOf(unsigned signals)
{
    sigset_t set;
    sigemptyset(&set);
    for (const Watched& w : kWatched) {
        if (signals & w.signal)
            sigaddset(&set, w.number);
    }
    return set;
}

}  // namespace

// What Restore puts back; entry i of both arrays belongs to kWatched[i].
struct SignalWatch::Saved {
    struct sigaction old[std::size(kWatched)] {};
    bool replaced[std::size(kWatched)] {};
    bool blocked = false;
    sigset_t oldMask{};
    sigset_t waitMask{};  // the thread's mask while it waits: ours let through
};

SignalWatch::SignalWatch(const Setup& setup)
{
    // A second watch stops here with readFd_ still -1, so its destructor returns early and leaves
    // the first one's globals alone.
    if (g_taken.exchange(true))
        return;
    int fds[2];
    // Non-blocking at both ends: the handler must not hang on a full pipe, nor ReadOne on an empty
    // one.
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        g_taken = false;
        return;
    }
    readFd_ = fds[0];
    writeFd_ = fds[1];
    saved_ = std::make_unique<Saved>();
    g_writeFd = writeFd_;
    g_wake = setup.wake;
    if (setup.onlyWhileWaiting)
        BlockUntilWait(setup.caught);
    Install(setup.caught, setup.keepIgnored);
}

void SignalWatch::BlockUntilWait(unsigned caught)
{
    const sigset_t ours = SetOf(caught);
    pthread_sigmask(SIG_BLOCK, &ours, &saved_->oldMask);
    saved_->blocked = true;
    // Read after the blocking, so it keeps whatever else the thread blocks; the loop then takes
    // out only the caught signals.
    pthread_sigmask(SIG_SETMASK, nullptr, &saved_->waitMask);
    for (const Watched& w : kWatched) {
        if (caught & w.signal)
            sigdelset(&saved_->waitMask, w.number);
    }
}

void SignalWatch::Install(unsigned caught, unsigned keepIgnored)
{
    struct sigaction action {};
    action.sa_handler = OnWatchedSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < std::size(kWatched); ++i) {
        const Watched& w = kWatched[i];
        if (!(caught & w.signal) || ::sigaction(w.number, nullptr, &saved_->old[i]) != 0)
            continue;
        // replaced[i] stays false, so the signal remains ignored and Restore does not touch it.
        if ((keepIgnored & w.signal) && saved_->old[i].sa_handler == SIG_IGN)
            continue;
        saved_->replaced[i] = ::sigaction(w.number, &action, nullptr) == 0;
    }
}

SignalWatch::~SignalWatch()
{
    if (!IsInstalled())
        return;
    // The handler must be gone before the descriptors close, or a late signal could write into an
    // unrelated file that got the same number.
    Restore();
    g_wake = nullptr;
    g_writeFd = -1;
    ::close(readFd_);
    ::close(writeFd_);
    // Released last, so a new watch cannot start while this one is still clearing the globals.
    g_taken = false;
}

void SignalWatch::Restore()
{
    // A signal still pending behind the mask reaches our handler, not the
    // default action, before the old dispositions return.
    if (saved_->blocked)
        pthread_sigmask(SIG_SETMASK, &saved_->oldMask, nullptr);
    for (size_t i = 0; i < std::size(kWatched); ++i) {
        if (saved_->replaced[i])
            ::sigaction(kWatched[i].number, &saved_->old[i], nullptr);
    }
}

std::optional<SignalWatch::Signal> SignalWatch::ReadOne()
{
    unsigned char byte = 0;
    ssize_t n;
    do {
        n = ::read(readFd_, &byte, 1);
    } while (n < 0 && errno == EINTR);
    if (n != 1)
        return std::nullopt;
    // The byte is the enum value the handler wrote: SIGTERM went in as 2 and comes out as
    // kTerminate.
    return static_cast<Signal>(byte);
}

std::optional<SignalWatch::Signal> SignalWatch::Take() { return Wait(0); }

std::optional<SignalWatch::Signal> SignalWatch::Wait(uint32_t timeoutMs)
{
    if (!IsInstalled())
        return std::nullopt;
    using Clock = std::chrono::steady_clock;
    const Clock::time_point due = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Looked at before the clock, so a signal already in the pipe is returned even with a
        // timeout of 0.
        if (auto s = ReadOne())
            return s;
        timespec left{};
        const bool endless = timeoutMs == kInfinite;
        if (!endless) {
            // Worked out anew each round, so an interruption does not restart the full wait:
            // 1500000000 ns left become 1 s and 500000000 ns, and a due time already past becomes
            // zero, a plain poll.
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(due - Clock::now()).count();
            left.tv_sec = ns > 0 ? static_cast<time_t>(ns / 1000000000) : 0;
            left.tv_nsec = ns > 0 ? static_cast<long>(ns % 1000000000) : 0;
        }
        // Blocked signals come in only here, inside ppoll, on this thread.
        pollfd p{readFd_, POLLIN, 0};
        // ppoll changes the mask and starts waiting in one step; with two separate calls a signal
        // could land in between and leave the thread asleep.
        const int ready = ::ppoll(&p, 1, endless ? nullptr : &left, saved_->blocked ? &saved_->waitMask : nullptr);
        // Tried whatever ppoll returned, since a handler that interrupted it has already written
        // its byte.
        if (auto s = ReadOne())
            return s;
        // An interruption that left no byte, such as another signal's, goes round again for the
        // time that remains.
        if (ready == 0 || (ready < 0 && errno != EINTR))
            return std::nullopt;
    }
}

void SignalWatch::IgnoreBrokenPipe() { std::signal(SIGPIPE, SIG_IGN); }

}  // namespace torvex
