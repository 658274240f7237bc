/*
 * Exercises the Event wait and set rules and the ManualPoster queue. Waits with a zero timeout or
 * a past deadline probe the state without blocking, while a second thread calls Set where a wait
 * has to be woken. The long timeouts only bound a failing run.
 */
#include "platform/Event.h"
#include "platform/ManualPoster.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace torvex;

TEST(Event, AutoResetReleasesOneWaitThenClears)
{
    // The first argument chooses manual reset; with false, a successful wait clears the event
    // again.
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

TEST(Event, WaitUntilEndsAtTheDeadlineOrWhenSet)
{
    using namespace std::chrono_literals;
    Event e(false, false);
    EXPECT_FALSE(e.WaitUntil(std::chrono::steady_clock::now() - 1s)) << "a deadline gone by does not wait";
    EXPECT_FALSE(e.WaitUntil(std::chrono::steady_clock::now() + 5ms));
    e.Set();
    EXPECT_TRUE(e.WaitUntil(std::chrono::steady_clock::now() - 1s)) << "a set event is taken even then";
    EXPECT_FALSE(e.IsSet());
    std::thread t([&] { e.Set(); });
    EXPECT_TRUE(e.WaitUntil(std::chrono::steady_clock::now() + 60s));
    t.join();
}

// A thread that waits on a condition of its own for this event among other
// things: the watcher must see the event already set, or the waiter could
// look, find it clear and sleep through the only wake it gets.
TEST(Event, WatcherRunsAfterEachSetSeeingItSetAndNeverOnceRemoved)
{
    Event e(true, false);
    std::mutex lock;
    std::condition_variable woken;
    int calls = 0;
    bool sawSet = true;
    e.SetWatcher([&] {
        std::lock_guard guard(lock);
        ++calls;
        sawSet = sawSet && e.IsSet();
        woken.notify_all();
    });
    std::thread setter([&] { e.Set(); });
    {
        std::unique_lock guard(lock);
        // The predicate looks at the event and not at calls, so it can hold before the watcher has
        // run; the join below makes sure the first call is counted.
        ASSERT_TRUE(woken.wait_for(guard, std::chrono::seconds(60), [&] { return e.IsSet(); }));
    }
    setter.join();
    e.Set();
    e.SetWatcher(nullptr);
    e.Set();
    std::lock_guard guard(lock);
    // Three sets, but the last comes after the watcher was removed, so two calls.
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(sawSet);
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
    // Each call appends its digit: 0 * 10 + 1 = 1, then 1 * 10 + 2 = 12. The reverse order would
    // give 21.
    EXPECT_EQ(order, 12);
}
