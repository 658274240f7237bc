/*
 * Tells the time as unix milliseconds or JST seconds, from the system clock or from steady time
 * scaled by the speed the constructor found.
 */
#include "service/ServiceClock.h"

namespace torvex {

namespace {

// MJD 40587 is 1970-01-01; JST is nine hours ahead of UTC.
constexpr int64_t kUnixEpochJstSeconds = 40587LL * 86400 + 9 * 3600;

int64_t SystemMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

ServiceClock::ServiceClock(const ServiceConfig& config) : created_(std::chrono::steady_clock::now())
{
    for (const TunerConfig& t : config.tuners) {
        if (t.device != "sim" || t.simSpeed <= 0 || (t.simStart == 0 && t.simSpeed == 1.0))
            continue;
        speed_ = t.simSpeed;
        startMs_ = t.simStart ? (t.simStart - kUnixEpochJstSeconds) * 1000 : SystemMs();
        return;
    }
}

int64_t ServiceClock::NowMs() const
{
    if (!Simulated())
        return SystemMs();
    // Steady time keeps a simulated clock clear of system clock changes; 10 s at speed 2 add 20000
    // ms.
    const std::chrono::duration<double, std::milli> wall = std::chrono::steady_clock::now() - created_;
    return startMs_ + static_cast<int64_t>(wall.count() * speed_);
}

int64_t ServiceClock::NowJstSeconds() const
{
    const int64_t ms = NowMs();
    // Rounds down before 1970 too: -1 ms gives (-1 - 999) / 1000 = -1, where plain division gives
    // 0.
    return (ms >= 0 ? ms / 1000 : (ms - 999) / 1000) + kUnixEpochJstSeconds;
}

}  // namespace torvex
