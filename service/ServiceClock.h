#pragma once
#include "service/ServiceConfig.h"

#include <chrono>
#include <cstdint>

namespace torvex {

// The service's idea of now, for programmes, reservations and streams. It is
// the system clock, unless a simulated tuner sets a clock of its own
// (SimStart, or a SimSpeed other than 1): then the first such tuner's clock
// is the service's, and every simulated tuner is started on it, so that the
// guide the tuners send and the times the service acts on agree.
class ServiceClock {
public:
    explicit ServiceClock(const ServiceConfig& config);

    bool Simulated() const { return speed_ > 0; }
    int64_t NowMs() const;
    // JST seconds since MJD 0, as the simulated tuner counts.
    int64_t NowJstSeconds() const;

private:
    int64_t startMs_ = 0;  // unix ms at created_, when simulated
    double speed_ = 0;     // 0: the system clock
    std::chrono::steady_clock::time_point created_;
};

}  // namespace torvex
