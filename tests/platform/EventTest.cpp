#include "platform/Event.h"
#include "platform/ManualPoster.h"

#include <gtest/gtest.h>

#include <thread>

using namespace torvex;

TEST(Event, AutoResetReleasesOneWaitThenClears)
{
    Event e(false, false);
    EXPECT_FALSE(e.Wait(0));
    e.Set();
    EXPECT_TRUE(e.Wait(0));
    EXPECT_FALSE(e.Wait(0));
}

TEST(Event, ManualResetStaysSetUntilReset)
{
    Event e(true, false);
    std::thread t([&] { e.Set(); });
    EXPECT_TRUE(e.Wait(5000));
    EXPECT_TRUE(e.Wait(0));
    t.join();
    e.Reset();
    EXPECT_FALSE(e.Wait(10));
}

TEST(ManualPoster, DrainRunsCallsPostedWhileDraining)
{
    ManualPoster poster;
    int order = 0;
    poster.Post([&] {
        order = order * 10 + 1;
        poster.Post([&] { order = order * 10 + 2; });
    });
    EXPECT_EQ(poster.Drain(), 2);
    EXPECT_EQ(order, 12);
}
