#pragma once
#include "service/ServiceConfig.h"
#include "ts/EventRecord.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace torvex {

class CEventStore;

struct CatalogService {
    uint16_t serviceId = 0;
    uint16_t networkId = 0;
    std::string name;
    std::string type, channel;  // the channel it is broadcast on
};

struct CatalogChannel {
    std::string type, channel, name;
    uint16_t networkId = 0;  // 0 until the channel was received
    std::vector<CatalogService> services;
};

struct CatalogEvent {
    uint16_t networkId = 0;
    EventRecord record{};
};

// What the service knows of the broadcasts: every configured channel, the
// services and network seen on it, and one programme guide per network, fed
// by whichever tuner receives it. Every call takes the catalog's lock, so
// tuners and HTTP threads use it at once; queries return copies.
class CCatalog {
public:
    CCatalog();
    ~CCatalog();

    // The configured channels, in the configuration's order, each once.
    void SetChannels(const std::vector<TunerConfig>& tuners);

    void SetNetwork(const std::string& type, const std::string& channel, uint16_t networkId, const std::string& name);
    // The programmes of the channel's PAT: services on it, names to come.
    void SetPrograms(const std::string& type, const std::string& channel, const std::vector<uint16_t>& serviceIds);
    void SetServiceName(const std::string& type, const std::string& channel, uint16_t serviceId,
                        const std::string& name);
    void AddEvent(uint16_t networkId, const EventRecord& record);
    // Drops events that ended before now (JST, as broadcast).
    void PurgeEnded(const MjdTime& now);

    std::vector<CatalogChannel> Channels() const;
    std::optional<CatalogChannel> FindChannel(const std::string& type, const std::string& channel) const;
    std::vector<CatalogService> Services() const;
    std::optional<CatalogService> FindService(uint16_t networkId, uint16_t serviceId) const;
    // Every event, by network, service, then start; filters of 0 match all.
    std::vector<CatalogEvent> Events(uint16_t networkId, uint16_t serviceId, int32_t eventId) const;
    std::optional<CatalogEvent> FindEvent(uint16_t networkId, uint16_t serviceId, uint16_t eventId) const;
    uint32_t EventCount() const;
    std::vector<uint16_t> NetworkIds() const;

private:
    struct Channel {
        CatalogChannel info;
        std::map<uint16_t, CatalogService> services;
    };
    Channel* Find(const std::string& type, const std::string& channel);
    const Channel* Find(const std::string& type, const std::string& channel) const;

    mutable std::mutex lock_;
    std::vector<Channel> channels_;
    std::map<uint16_t, std::unique_ptr<CEventStore>> guides_;  // by network id
};

}  // namespace torvex
