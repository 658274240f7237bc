/*
 * Brings the whole service up on one configuration and takes it down again. Start builds the pool,
 * the schedule on top of it and the HTTP server, then lets the server listen before the tuners and
 * the schedule run; Stop halts them in the order server, schedule, pool. API requests go through
 * router_, and a stream order becomes a session whose tuner is taken and given back through the
 * pool.
 */
#include "service/CTorvexDaemon.h"

#include "device/CDTV_SimTuner.h"
#include "service/CHttpServer.h"
#include "service/CScheduleRunner.h"
#include "service/CTunerPool.h"
#include "service/ServiceLog.h"
#include "service/StreamQueue.h"
#include "service/StreamSession.h"

#include <chrono>

namespace torvex {

// Defined here because the header only declares the pool, schedule and server classes, and
// unique_ptr needs their full types to delete them.
CTorvexDaemon::CTorvexDaemon() = default;
CTorvexDaemon::~CTorvexDaemon() { Stop(); }

void CompleteTunerChannels(ServiceConfig& config)
{
    for (TunerConfig& t : config.tuners) {
        if (!t.channels.empty() || t.device != "sim")
            continue;
        // Made just to read its channel list; it is not opened here. A channel numbered 27 becomes
        // {"GR", "27", 27}, and one with a negative number is skipped.
        CDTV_SimTuner sim;
        for (uint32_t i = 0; i < sim.GetChannelCount(); ++i) {
            char name[64];
            const int32_t number = sim.GetChannelName(i, name, sizeof name);
            if (number >= 0)
                t.channels.push_back({"GR", std::to_string(number), number});
        }
    }
}

bool CTorvexDaemon::Start(const ServiceConfig& config, std::string& error)
{
    config_ = config;
    CompleteTunerChannels(config_);
    catalog_.SetChannels(config_.tuners);
    pool_ = std::make_unique<CTunerPool>(config_, catalog_);
    schedule_ = std::make_unique<CScheduleRunner>(config_, *pool_, catalog_);
    server_ = std::make_unique<CHttpServer>(
        config_, [this](const ApiRequest& r) { return router_.Route(r); },
        [this](const StreamOrder& o, const std::string& agent, ApiReply& e) { return StartStream(o, agent, e); });
    // Neither the pool nor the schedule has been started when listening fails, so they are just
    // dropped, the schedule before the pool it refers to.
    if (!server_->Start(error)) {
        server_.reset();
        schedule_.reset();
        pool_.reset();
        return false;
    }
    pool_->Start();
    schedule_->Start();
    Log(LogLevel::Info, "started with %zu tuner(s)", config_.tuners.size());
    return true;
}

void CTorvexDaemon::Stop()
{
    // The server first: its streams end and give their tuners back before
    // the tuners stop.
    if (server_)
        server_->Stop();
    // The recording ends with its file whole before its tuner stops.
    if (schedule_)
        schedule_->Stop();
    if (pool_)
        pool_->Stop();
    server_.reset();
    schedule_.reset();
    pool_.reset();
}

bool CTorvexDaemon::Reload(const ServiceConfig& config, std::string& error)
{
    // A copy, since Start overwrites config_. The caller gets false and the new configuration's
    // error even when the old one runs again.
    const ServiceConfig old = config_;
    Stop();
    if (Start(config, error))
        return true;
    std::string again;
    Start(old, again);
    return false;
}

uint16_t CTorvexDaemon::Port() const { return server_ ? server_->Port() : 0; }

ApiRouter::ScheduleApi* CTorvexDaemon::Schedule() const { return schedule_.get(); }

std::vector<TunerInfo> CTorvexDaemon::Tuners() const { return pool_->Info(); }

bool CTorvexDaemon::Receivable(const std::string& type, const std::string& channel) const
{
    return pool_->AnyReceives(type, channel);
}

int64_t CTorvexDaemon::NowMs() const
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::shared_ptr<StreamSession> CTorvexDaemon::StartStream(const StreamOrder& order, const std::string& agent,
                                                          ApiReply& error)
{
    auto queue = std::make_shared<StreamQueue>(config_.clientQueueBytes);
    // Shared by both closures, so that detach releases the lease attach stored last. They hold the
    // pool by plain pointer, so sessions must let go before pool_ is reset.
    auto lease = std::make_shared<TunerLease>();
    CTunerPool* pool = pool_.get();
    auto attach = [pool, order, agent, lease](std::shared_ptr<StreamQueue> q) {
        std::string why;
        std::optional<TunerLease> l = pool->Acquire(order.type, order.channel, order.serviceId, q, agent, why);
        if (!l) {
            Log(LogLevel::Warning, "stream of %s/%s refused: %s", order.type.c_str(), order.channel.c_str(),
                why.c_str());
            return false;
        }
        *lease = *l;
        return true;
    };
    auto detach = [pool, lease] { pool->Release(*lease); };
    auto session = std::make_shared<StreamSession>(queue, order, [this] { return NowMs(); }, attach, detach);
    if (!session->AttachNow()) {
        error = ApiRouter::Error(503, "no free tuner can receive " + order.type + "/" + order.channel);
        return nullptr;
    }
    return session;
}

}  // namespace torvex
