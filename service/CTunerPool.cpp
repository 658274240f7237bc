/*
 * Lends tuners to streams and recordings and lets the idle ones visit channels. Acquire and
 * AcquireRecorder both go through WithTuner, which tunes under lock_ and offers the tuner to a
 * callback that adds the client or recorder before the lock is let go. Release and ReleaseRecorder
 * note in states_ when a tuner fell idle, and the Housekeeping thread stops it once its grace is
 * over and starts visits. Both sides decide under lock_, so housekeeping cannot retune a tuner
 * between its choice for a client and the client's arrival.
 */
#include "service/CTunerPool.h"

#include "service/CCatalog.h"
#include "service/ServiceLog.h"
#include "service/StreamQueue.h"

namespace torvex {

namespace {
// How long the guide of a channel counts as fresh after a visit.
constexpr std::chrono::minutes kGatherInterval{30};
// Failed visits wait 5, 10, 20, 40, 80, 160 and then 300 seconds, as 320 is cut to this.
constexpr std::chrono::seconds kMaxBackoff{300};

std::string Key(const std::string& type, const std::string& channel) { return type + "/" + channel; }
}  // namespace

CTunerPool::CTunerPool(const ServiceConfig& config, CCatalog& catalog) : config_(config), catalog_(catalog)
{
    // A tuner's index is its position here, and states_ runs parallel to tuners_; Release and
    // ReleaseRecorder rely on both to find a tuner's state.
    for (size_t i = 0; i < config_.tuners.size(); ++i)
        tuners_.push_back(std::make_unique<CTuner>(static_cast<int>(i), config_.tuners[i], catalog_));
    states_.resize(tuners_.size());
}

CTunerPool::~CTunerPool() { Stop(); }

void CTunerPool::Start()
{
    std::lock_guard lock(lock_);
    if (thread_.joinable())
        return;
    stop_ = false;
    thread_ = std::thread(&CTunerPool::Housekeeping, this);
}

void CTunerPool::Stop()
{
    {
        std::lock_guard lock(lock_);
        stop_ = true;
    }
    wake_.notify_all();
    // Joined with lock_ released, since Housekeeping must take it again to leave its wait. With
    // stop_ set, WithTuner refuses requests, so no tuner is tuned again behind the loop below.
    if (thread_.joinable())
        thread_.join();
    for (auto& t : tuners_)
        t->Stop();
}

bool CTunerPool::InUse(size_t i) const { return tuners_[i]->ClientCount() > 0 || tuners_[i]->HasRecorder(); }

bool CTunerPool::AnyReceives(const std::string& type, const std::string& channel) const
{
    for (const auto& t : tuners_) {
        if (t->Receives(type, channel))
            return true;
    }
    return false;
}

bool CTunerPool::WithTuner(const std::string& type, const std::string& channel,
                           const std::function<bool(CTuner&)>& use, std::string& error)
{
    if (stop_) {
        error = "the service is stopping";
        return false;
    }
    // A tuner already on the channel serves every client of it.
    for (size_t i = 0; i < tuners_.size(); ++i) {
        if (tuners_[i]->IsTunedTo(type, channel)) {
            // Ends the visit, so that after this client leaves the tuner gets the release grace
            // instead of being stopped at gatherUntil.
            states_[i].gathering = false;
            if (use(*tuners_[i]))
                return true;
        }
    }
    // Else a tuner nobody uses; one that is only visiting for the guide counts as free.
    for (size_t i = 0; i < tuners_.size(); ++i) {
        // A visit adds no client, so InUse is false for it and for a tuner in its release grace;
        // both may be retuned. retryAt is not looked at: a request tries even a tuner whose visits
        // are being held back.
        if (!tuners_[i]->Receives(type, channel) || InUse(i))
            continue;
        if (!tuners_[i]->Tune(type, channel, error)) {
            Log(LogLevel::Warning, "tuner %zu: %s", i, error.c_str());
            continue;
        }
        states_[i].gathering = false;
        // A client's stream counts as a visit, so idle tuners leave this channel alone for
        // kGatherInterval.
        gathered_[Key(type, channel)] = Clock::now();
        if (use(*tuners_[i]))
            return true;
    }
    error = "no free tuner can receive " + type + "/" + channel;
    return false;
}

std::optional<TunerLease> CTunerPool::Acquire(const std::string& type, const std::string& channel,
                                              uint16_t serviceId, std::shared_ptr<StreamQueue> queue,
                                              const std::string& agent, std::string& error)
{
    std::lock_guard lock(lock_);
    TunerLease lease;
    const bool ok = WithTuner(
        type, channel,
        [&](CTuner& t) {
            lease = TunerLease{&t, t.AddClient(queue, serviceId, agent)};
            return lease.client != 0;
        },
        error);
    if (!ok)
        return std::nullopt;
    return lease;
}

CTuner* CTunerPool::AcquireRecorder(const std::string& type, const std::string& channel, TunerRecorder* recorder,
                                    std::string& error)
{
    std::lock_guard lock(lock_);
    CTuner* taken = nullptr;
    WithTuner(
        type, channel,
        [&](CTuner& t) {
            if (t.AttachRecorder(recorder))
                taken = &t;
            return taken != nullptr;
        },
        error);
    return taken;
}

void CTunerPool::ReleaseRecorder(CTuner* tuner)
{
    if (!tuner)
        return;
    tuner->DetachRecorder();
    std::lock_guard lock(lock_);
    if (!InUse(static_cast<size_t>(tuner->Index())))
        states_[static_cast<size_t>(tuner->Index())].idleSince = Clock::now();
    wake_.notify_all();
}

std::vector<ChannelConfig> CTunerPool::Channels() const
{
    std::vector<ChannelConfig> out;
    for (const auto& t : tuners_)
        out.insert(out.end(), t->Config().channels.begin(), t->Config().channels.end());
    return out;
}

void CTunerPool::Release(const TunerLease& lease)
{
    if (!lease.tuner)
        return;
    // Removed before the count is read, or the last client would still count itself and idleSince
    // would stay old, letting Tend stop the tuner without a grace.
    lease.tuner->RemoveClient(lease.client);
    std::lock_guard lock(lock_);
    State& s = states_[static_cast<size_t>(lease.tuner->Index())];
    if (lease.tuner->ClientCount() == 0)
        s.idleSince = Clock::now();
    wake_.notify_all();
}

std::vector<TunerInfo> CTunerPool::Info() const
{
    std::vector<TunerInfo> out;
    for (const auto& t : tuners_)
        out.push_back(t->Info());
    return out;
}

void CTunerPool::StartGathering(size_t i, Clock::time_point now)
{
    State& s = states_[i];
    if (now < s.retryAt)
        return;
    // Takes the first channel in configuration order that gathered_ does not show within the last
    // 30 minutes, and starts at most one visit per call. gathered_ is shared, so tuners with the
    // same channels divide them.
    for (const ChannelConfig& c : tuners_[i]->Config().channels) {
        auto it = gathered_.find(Key(c.type, c.channel));
        if (it != gathered_.end() && now - it->second < kGatherInterval)
            continue;
        std::string error;
        gathered_[Key(c.type, c.channel)] = now;
        if (!tuners_[i]->Tune(c.type, c.channel, error)) {
            Log(LogLevel::Warning, "tuner %zu: %s; retrying in %lld s", i, error.c_str(),
                static_cast<long long>(s.backoff.count()));
            s.retryAt = now + s.backoff;
            s.backoff = std::min(s.backoff * 2, kMaxBackoff);
            // Forgets the visit so that the channel stays due, for this tuner after retryAt or for
            // another one before that.
            gathered_.erase(Key(c.type, c.channel));
            return;
        }
        s.backoff = std::chrono::seconds(5);
        s.gathering = true;
        s.gatherUntil = now + std::chrono::seconds(config_.gatherSeconds);
        return;
    }
}

void CTunerPool::Tend(size_t i, Clock::time_point now)
{
    State& s = states_[i];
    if (InUse(i))
        return;
    if (s.gathering) {
        if (now < s.gatherUntil)
            return;
        s.gathering = false;
        const TunerInfo info = tuners_[i]->Info();
        if (const auto channel = catalog_.FindChannel(info.type, info.channel))
            Log(LogLevel::Info, "tuner %zu: visited %s/%s: network %u, %zu services, %u events in the guide", i,
                info.type.c_str(), info.channel.c_str(), channel->networkId, channel->services.size(),
                catalog_.EventCount());
        tuners_[i]->Stop();
        s.idleSince = now - std::chrono::seconds(config_.releaseSeconds);
    } else if (tuners_[i]->Running()) {
        if (now - s.idleSince < std::chrono::seconds(config_.releaseSeconds))
            return;
        tuners_[i]->Stop();
    }
    // Reached only by a tuner that is stopped, so a visit does not cut into a client's stream or
    // its grace.
    StartGathering(i, now);
}

void CTunerPool::Housekeeping()
{
    std::unique_lock lock(lock_);
    while (!stop_) {
        // One time serves the whole pass. lock_ is held while tuners are tended, tuning included,
        // and given up only in the wait, so requests queue behind a pass.
        const Clock::time_point now = Clock::now();
        for (size_t i = 0; i < tuners_.size(); ++i)
            Tend(i, now);
        // Released tuners, visits and retries are due on whole seconds;
        // Release wakes the loop at once.
        wake_.wait_for(lock, std::chrono::seconds(1), [&] { return stop_; });
    }
}

}  // namespace torvex
