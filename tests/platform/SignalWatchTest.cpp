#include "platform/SignalWatch.h"

#include "platform/SignalSafeWake.h"

#include <gtest/gtest.h>

#include <csignal>
#include <future>
#include <pthread.h>
#include <unistd.h>

using namespace torvex;

namespace {

bool HandlerIs(int signal, void (*handler)(int))
{
    struct sigaction now {};
    sigaction(signal, nullptr, &now);
    return now.sa_handler == handler;
}

bool BlockedHere(int signal)
{
    sigset_t mask;
    pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    return sigismember(&mask, signal) == 1;
}

// Each signal is told as itself, in the order it came, once; and the wake-up
// a sleeping loop waits on is posted for each.
TEST(SignalWatchTest, TellsEachSignalInOrderAndPostsTheWake)
{
    SignalSafeWake wake;
    SignalWatch::Setup setup;
    setup.wake = &wake;
    SignalWatch watch(setup);
    ASSERT_TRUE(watch.IsInstalled());
    EXPECT_FALSE(watch.Take());
    std::raise(SIGHUP);
    std::raise(SIGTERM);
    std::raise(SIGINT);
    EXPECT_EQ(watch.Take(), SignalWatch::kHangUp);
    EXPECT_EQ(watch.Take(), SignalWatch::kTerminate);
    EXPECT_EQ(watch.Wait(0), SignalWatch::kInterrupt);
    EXPECT_FALSE(watch.Wait(20)) << "nothing more came";
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(wake.Wait(0));
    EXPECT_FALSE(wake.Wait(0));
}

TEST(SignalWatchTest, AWaitOnAnotherThreadEndsWhenASignalComes)
{
    SignalWatch watch(SignalWatch::Setup{});
    auto waiter = std::async(std::launch::async, [&] { return watch.Wait(SignalWatch::kInfinite); });
    EXPECT_EQ(waiter.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    std::raise(SIGTERM);  // handled on this thread; the pipe carries it over
    ASSERT_EQ(waiter.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_EQ(waiter.get(), SignalWatch::kTerminate);
}

// The dispositions a watch replaced come back when it goes; a signal the
// program was started to ignore stays ignored when the setup says so, and is
// taken over otherwise.
TEST(SignalWatchTest, KeepsWhatItIsToldToKeepAndPutsEverythingBack)
{
    std::signal(SIGHUP, SIG_IGN);
    std::signal(SIGINT, SIG_IGN);
    {
        SignalWatch::Setup setup;
        setup.caught = SignalWatch::kInterrupt | SignalWatch::kHangUp;
        setup.keepIgnored = SignalWatch::kHangUp;
        SignalWatch watch(setup);
        ASSERT_TRUE(watch.IsInstalled());
        EXPECT_TRUE(HandlerIs(SIGHUP, SIG_IGN));
        EXPECT_FALSE(HandlerIs(SIGINT, SIG_IGN));
        EXPECT_TRUE(HandlerIs(SIGTERM, SIG_DFL)) << "not asked for";
        std::raise(SIGHUP);
        std::raise(SIGINT);
        EXPECT_EQ(watch.Take(), SignalWatch::kInterrupt);
        EXPECT_FALSE(watch.Take());

        SignalWatch second(SignalWatch::Setup{});
        EXPECT_FALSE(second.IsInstalled()) << "the handler can serve one watch";
        EXPECT_FALSE(second.Take());
    }
    EXPECT_TRUE(HandlerIs(SIGHUP, SIG_IGN));
    EXPECT_TRUE(HandlerIs(SIGINT, SIG_IGN));
    std::signal(SIGHUP, SIG_DFL);
    std::signal(SIGINT, SIG_DFL);
    SignalWatch again(SignalWatch::Setup{});
    EXPECT_TRUE(again.IsInstalled()) << "a watch can follow one that went";
}

// Blocked in the thread that made it and in the threads that thread starts,
// so a signal interrupts nobody's system call; it comes in only while a
// thread waits on the watch.
TEST(SignalWatchTest, OnlyWhileWaitingKeepsSignalsFromOtherThreads)
{
    SignalWatch::Setup setup;
    setup.onlyWhileWaiting = true;
    {
        SignalWatch watch(setup);
        ASSERT_TRUE(watch.IsInstalled());
        EXPECT_TRUE(BlockedHere(SIGTERM));
        EXPECT_TRUE(std::async(std::launch::async, [] { return BlockedHere(SIGHUP); }).get());
        ::kill(::getpid(), SIGHUP);  // pending: no thread lets it in
        ::kill(::getpid(), SIGTERM);
        // Pending signals come in the system's order, not the order sent.
        const auto first = watch.Wait(SignalWatch::kInfinite);
        const auto second = watch.Take();
        ASSERT_TRUE(first && second);
        EXPECT_EQ(*first | *second, SignalWatch::kHangUp | SignalWatch::kTerminate);
        EXPECT_TRUE(BlockedHere(SIGTERM)) << "blocked again after the wait";
        EXPECT_FALSE(watch.Take());
    }
    EXPECT_FALSE(BlockedHere(SIGTERM));
}

}  // namespace
