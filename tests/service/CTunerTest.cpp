// A tuner's recorder calls against the schedule's lock: the schedule holds
// its lock while it sets the record filter and asks for the tuner's figures,
// and the tuner's processing thread takes that lock for every packet. A
// tuner stopped meanwhile (its processing thread joined) must not close the
// circle.
#include "service/CCatalog.h"
#include "service/CTuner.h"
#include "service/ServiceClock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <mutex>
#include <thread>

using namespace torvex;

namespace {

using namespace std::chrono_literals;

// Stands for the schedule: every call takes its lock, and says when one had
// to wait for it.
class LockingRecorder : public TunerRecorder {
public:
    std::mutex scheduleLock;

    void OnAttached(const CTuner&) override {}
    void OnRecordPacket(const CTuner&, const uint8_t*, uint32_t, uint32_t) override { Enter(); }
    void OnServiceStreams(const CTuner&, uint16_t, const PmtEntry*, uint32_t) override {}
    void OnStreamChange(const CTuner&, uint32_t) override {}
    void OnStreamTime(const CTuner&, const MjdTime&) override {}

    // True once a call waits for the lock (held by the test).
    bool WaitForBlockedCall(std::chrono::seconds limit)
    {
        std::unique_lock lock(stateLock_);
        return changed_.wait_for(lock, limit, [&] { return blocked_; });
    }

private:
    void Enter()
    {
        if (!scheduleLock.try_lock()) {
            {
                std::lock_guard lock(stateLock_);
                blocked_ = true;
            }
            changed_.notify_all();
            scheduleLock.lock();
        }
        scheduleLock.unlock();
    }

    std::mutex stateLock_;
    std::condition_variable changed_;
    bool blocked_ = false;
};

// A deadlock cannot be unwound: a call that does not come back fails the
// whole run at once instead of hanging it.
template <typename F>
void ExpectReturns(const char* what, F call)
{
    auto done = std::async(std::launch::async, call);
    if (done.wait_for(10s) != std::future_status::ready) {
        ADD_FAILURE() << what << " waits for the tuner that is being stopped: a lock cycle";
        std::_Exit(1);
    }
}

TEST(CTuner, ScheduleCallsGoOnWhileTheTunerStopsUnderARecording)
{
    TunerConfig config;
    config.name = "sim";
    config.device = "sim";
    config.types = "GR";
    config.channels = {{"GR", "20", 20}};
    ServiceConfig service;
    service.tuners = {config};
    CCatalog catalog;
    catalog.SetChannels(service.tuners);
    ServiceClock clock(service);
    CTuner tuner(0, config, catalog, clock);
    std::string error;
    ASSERT_TRUE(tuner.Tune("GR", "20", error)) << error;

    LockingRecorder recorder;
    std::unique_lock schedule(recorder.scheduleLock);
    ASSERT_TRUE(tuner.AttachRecorder(&recorder));
    ASSERT_TRUE(recorder.WaitForBlockedCall(10s)) << "no packet reached the recorder";

    // The tuner stops while its processing thread waits for the schedule's
    // lock; the stop holds the tuner's control until that thread is joined.
    std::thread stopper([&] { tuner.Stop(); });
    std::vector<std::future<bool>> probes;
    for (;;) {
        probes.push_back(std::async(std::launch::async, [&] { return tuner.Running(); }));
        if (probes.back().wait_for(200ms) == std::future_status::timeout)
            break;  // the stop holds the control now
    }

    // What the schedule does with its lock held.
    ExpectReturns("the record filter", [&] { tuner.SetRecordFilter(0, nullptr, 0, nullptr, 0); });
    ExpectReturns("the receive overflows", [&] { tuner.ReceiveOverflows(); });
    // Letting go without waiting: the call under way still counts, so the
    // tuner is not taken from under it.
    ExpectReturns("letting go of the recorder", [&] { tuner.DetachRecorder(false); });
    EXPECT_TRUE(tuner.HasRecorder());

    schedule.unlock();
    stopper.join();
    tuner.DetachRecorder(true);
    EXPECT_FALSE(tuner.HasRecorder());
    EXPECT_FALSE(tuner.Running());
}

}  // namespace
