#pragma once
#include <cstdint>
#include <memory>
#include <optional>

namespace torvex {

class SignalSafeWake;

// Tells a front end when SIGINT, SIGTERM or SIGHUP arrives, without doing any
// of its work in a signal handler: the handler only writes the signal into a
// pipe (and may post a wake-up), both async-signal-safe, and the program
// takes it from there on a thread of its choosing: an event loop watching
// Fd(), a loop sleeping on a SignalSafeWake, or a thread blocked in Wait.
//
// The handler can reach only globals, so one watch exists at a time; the
// dispositions it replaced are put back when it goes.
class SignalWatch {
public:
    enum Signal : unsigned { kInterrupt = 1, kTerminate = 2, kHangUp = 4 };
    static constexpr uint32_t kInfinite = UINT32_MAX;

    struct Setup {
        unsigned caught = kInterrupt | kTerminate | kHangUp;
        // Of those, the ones left alone when the program was started ignoring
        // them (nohup ignores SIGHUP, a script's background job SIGINT).
        unsigned keepIgnored = 0;
        // Blocked in this thread and in every thread it starts from now on,
        // and taken only inside Wait and Take on a thread that called them:
        // no other thread's system call is ever cut short by one. Make the
        // watch before the first thread starts.
        bool onlyWhileWaiting = false;
        // Also posted at every signal, for a thread that sleeps on it.
        SignalSafeWake* wake = nullptr;
    };

    explicit SignalWatch(const Setup& setup);
    ~SignalWatch();
    SignalWatch(const SignalWatch&) = delete;
    SignalWatch& operator=(const SignalWatch&) = delete;

    // False when the pipe could not be made or another watch exists: the
    // signals keep what they had.
    bool IsInstalled() const { return readFd_ >= 0; }
    // Readable while a signal waits to be taken.
    int Fd() const { return readFd_; }
    // The oldest signal not yet taken, without waiting.
    std::optional<Signal> Take();
    // The oldest signal not yet taken, waiting up to timeoutMs (kInfinite:
    // without end) for one to come.
    std::optional<Signal> Wait(uint32_t timeoutMs);

    // A write to a closed socket or pipe then fails with EPIPE instead of
    // ending the process; for programs that serve peers which may go away.
    static void IgnoreBrokenPipe();

private:
    void BlockUntilWait(unsigned caught);
    void Install(unsigned caught, unsigned keepIgnored);
    std::optional<Signal> ReadOne();
    void Restore();

    struct Saved;
    std::unique_ptr<Saved> saved_;
    int readFd_ = -1;
    int writeFd_ = -1;
};

}  // namespace torvex
