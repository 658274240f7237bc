#pragma once
#include "service/CTuner.h"
#include "service/ServiceConfig.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace torvex {

class CCatalog;
class StreamQueue;

// A client's hold on a tuner.
struct TunerLease {
    CTuner* tuner = nullptr;
    uint64_t client = 0;
};

// The service's tuners. A stream request shares a tuner already on its
// channel, or takes a free one that can receive it; a tuner is released a
// few seconds after its last client. Idle tuners visit their channels in
// turn to keep the guide and the service lists fresh, and a tuner that
// fails is retried later with growing pauses, never taking the rest down.
class CTunerPool {
public:
    using Clock = std::chrono::steady_clock;

    CTunerPool(const ServiceConfig& config, CCatalog& catalog);
    ~CTunerPool();
    CTunerPool(const CTunerPool&) = delete;
    CTunerPool& operator=(const CTunerPool&) = delete;

    void Start();
    // Stops the housekeeping and every tuner; every stream ends.
    void Stop();

    // A client queue on the channel (serviceId 0 for the whole stream);
    // nothing, with the reason in error, when no tuner can take it now.
    std::optional<TunerLease> Acquire(const std::string& type, const std::string& channel, uint16_t serviceId,
                                      std::shared_ptr<StreamQueue> queue, const std::string& agent,
                                      std::string& error);
    void Release(const TunerLease& lease);
    // The schedule's recording on a tuner of the channel; null with the
    // reason when none can take it.
    CTuner* AcquireRecorder(const std::string& type, const std::string& channel, TunerRecorder* recorder,
                            std::string& error);
    void ReleaseRecorder(CTuner* tuner);
    // The channels of the tuners, for finding a reservation's.
    std::vector<ChannelConfig> Channels() const;

    std::vector<TunerInfo> Info() const;
    bool AnyReceives(const std::string& type, const std::string& channel) const;

private:
    struct State {
        Clock::time_point idleSince{};
        bool gathering = false;
        Clock::time_point gatherUntil{};
        Clock::time_point retryAt{};
        std::chrono::seconds backoff{5};
    };

    // A tuner on the channel, shared or newly tuned, offered to use (true
    // when it took it); with lock_ held.
    bool WithTuner(const std::string& type, const std::string& channel, const std::function<bool(CTuner&)>& use,
                   std::string& error);
    void Housekeeping();
    void Tend(size_t i, Clock::time_point now);
    void StartGathering(size_t i, Clock::time_point now);
    bool InUse(size_t i) const;

    const ServiceConfig config_;
    CCatalog& catalog_;
    std::vector<std::unique_ptr<CTuner>> tuners_;

    mutable std::mutex lock_;  // guards states_, gathered_, stop_; held while tuning
    std::condition_variable wake_;
    std::vector<State> states_;
    std::map<std::string, Clock::time_point> gathered_;  // "type/channel" -> last visit
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace torvex
