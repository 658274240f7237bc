#include "platform/SignalSafeWake.h"

#include <gtest/gtest.h>

#include <csignal>
#include <future>

using namespace torvex;

namespace {

SignalSafeWake* g_handlerWake = nullptr;

extern "C" void PostFromHandler(int) { g_handlerWake->Post(); }

TEST(SignalSafeWake, EachPostEndsOneWaitAndDrainForgetsThem)
{
    SignalSafeWake wake;
    EXPECT_FALSE(wake.Wait(10)) << "nothing posted: the wait times out";
    wake.Post();
    wake.Post();
    EXPECT_TRUE(wake.Wait(0));
    EXPECT_TRUE(wake.Wait(0));
    EXPECT_FALSE(wake.Wait(0));
    wake.Post();
    wake.Post();
    wake.Drain();
    EXPECT_FALSE(wake.Wait(0));
}

// The reason it exists: an interrupt ends a long sleep of another thread.
TEST(SignalSafeWake, APostFromASignalHandlerWakesAWaitingThread)
{
    SignalSafeWake wake;
    g_handlerWake = &wake;
    auto old = std::signal(SIGUSR1, PostFromHandler);
    auto waiter = std::async(std::launch::async, [&] { return wake.Wait(60000); });
    std::raise(SIGUSR1);  // handled on this thread, not the waiting one
    ASSERT_EQ(waiter.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_TRUE(waiter.get());
    std::signal(SIGUSR1, old);
    g_handlerWake = nullptr;
}

}  // namespace
