/*
 * Keeps what is known of the configured channels, with the networks and services learned on them,
 * and a separate event store for each network. SetChannels comes first, since what is learned for
 * a channel not in the list is dropped; events are filed by network and need no channel. Writers
 * and readers lock the same mutex, directly or through another method. Readers return copies, so a
 * caller can keep a result while the catalog changes.
 */
#include "service/CCatalog.h"

#include "ts/CEventStore.h"

#include <algorithm>

namespace torvex {

CCatalog::CCatalog() = default;
// Defined here, where CEventStore is a complete type, as destroying the stores in guides_
// requires.
CCatalog::~CCatalog() = default;

// Builds the new list beside the old one and swaps it in at the end. A channel that several tuners
// share is entered once, at its first place. A channel gone from the configuration loses its
// services and names, while stored events are untouched.
void CCatalog::SetChannels(const std::vector<TunerConfig>& tuners)
{
    std::lock_guard lock(lock_);
    std::vector<Channel> channels;
    for (const TunerConfig& t : tuners) {
        for (const ChannelConfig& c : t.channels) {
            const bool known = std::any_of(channels.begin(), channels.end(), [&](const Channel& k) {
                return k.info.type == c.type && k.info.channel == c.channel;
            });
            if (known)
                continue;
            // Find searches the member channels_, still the old list at this point, not the local
            // one being built.
            Channel k;
            // What was already learned of a channel survives a reload.
            if (const Channel* old = Find(c.type, c.channel))
                k = *old;
            k.info.type = c.type;
            k.info.channel = c.channel;
            channels.push_back(k);
        }
    }
    channels_ = std::move(channels);
}

// Takes no lock; the caller must hold it. The pointer leads into channels_ and is void once
// SetChannels replaces the list.
CCatalog::Channel* CCatalog::Find(const std::string& type, const std::string& channel)
{
    for (Channel& c : channels_) {
        if (c.info.type == type && c.info.channel == channel)
            return &c;
    }
    return nullptr;
}

const CCatalog::Channel* CCatalog::Find(const std::string& type, const std::string& channel) const
{
    return const_cast<CCatalog*>(this)->Find(type, channel);
}

void CCatalog::SetNetwork(const std::string& type, const std::string& channel, uint16_t networkId,
                          const std::string& name)
{
    std::lock_guard lock(lock_);
    Channel* c = Find(type, channel);
    if (!c)
        return;
    c->info.networkId = networkId;
    // An empty name keeps the one learned before, while the network id is replaced each time.
    if (!name.empty())
        c->info.name = name;
    // Services carry their own copy of the network id, and FindService matches on it, so those
    // learned earlier must be updated too.
    for (auto& [sid, s] : c->services)
        s.networkId = networkId;
}

void CCatalog::SetPrograms(const std::string& type, const std::string& channel,
                           const std::vector<uint16_t>& serviceIds)
{
    std::lock_guard lock(lock_);
    Channel* c = Find(type, channel);
    if (!c)
        return;
    for (uint16_t sid : serviceIds) {
        // Creates the entry or refreshes an existing one, leaving its name alone. Services missing
        // from the new list are not removed.
        CatalogService& s = c->services[sid];
        s.serviceId = sid;
        s.networkId = c->info.networkId;
        s.type = type;
        s.channel = channel;
    }
}

void CCatalog::SetServiceName(const std::string& type, const std::string& channel, uint16_t serviceId,
                              const std::string& name)
{
    std::lock_guard lock(lock_);
    Channel* c = Find(type, channel);
    if (!c)
        return;
    // Creates the service if its name arrives before the programme list, so this and SetPrograms
    // can run in either order.
    CatalogService& s = c->services[serviceId];
    s.serviceId = serviceId;
    s.networkId = c->info.networkId;
    s.name = name;
    s.type = type;
    s.channel = channel;
}

void CCatalog::AddEvent(uint16_t networkId, const EventRecord& record)
{
    std::lock_guard lock(lock_);
    // The first event of a network creates an empty slot here, which then gets its store.
    std::unique_ptr<CEventStore>& store = guides_[networkId];
    if (!store)
        store = std::make_unique<CEventStore>();
    store->Insert(record.serviceId, record);
}

void CCatalog::PurgeEnded(const MjdTime& now)
{
    std::lock_guard lock(lock_);
    for (auto& [nid, store] : guides_)
        store->PurgeEnded(&now, CEventStore::kAllServices);
}

std::vector<CatalogChannel> CCatalog::Channels() const
{
    std::lock_guard lock(lock_);
    std::vector<CatalogChannel> out;
    for (const Channel& c : channels_) {
        CatalogChannel info = c.info;
        // Services are kept in a map beside info, so the list is filled in on the copy.
        for (const auto& [sid, s] : c.services)
            info.services.push_back(s);
        out.push_back(info);
    }
    return out;
}

std::optional<CatalogChannel> CCatalog::FindChannel(const std::string& type, const std::string& channel) const
{
    // Channels takes the lock itself, so none is taken here; the match is copied out of its
    // temporary list.
    for (CatalogChannel& c : Channels()) {
        if (c.type == type && c.channel == channel)
            return c;
    }
    return std::nullopt;
}

std::vector<CatalogService> CCatalog::Services() const
{
    std::vector<CatalogService> out;
    for (const CatalogChannel& c : Channels())
        out.insert(out.end(), c.services.begin(), c.services.end());
    return out;
}

std::optional<CatalogService> CCatalog::FindService(uint16_t networkId, uint16_t serviceId) const
{
    // If two channels carry the same service, the one configured first wins.
    for (const CatalogService& s : Services()) {
        if (s.networkId == networkId && s.serviceId == serviceId)
            return s;
    }
    return std::nullopt;
}

// A network or service of 0 means any, and so does a negative event id. That one is wider than 16
// bits so that -1 can't collide with a real id.
std::vector<CatalogEvent> CCatalog::Events(uint16_t networkId, uint16_t serviceId, int32_t eventId) const
{
    std::lock_guard lock(lock_);
    std::vector<CatalogEvent> out;
    for (const auto& [nid, store] : guides_) {
        if (networkId && nid != networkId)
            continue;
        for (uint16_t sid : store->ServiceIds()) {
            if (serviceId && sid != serviceId)
                continue;
            EventRecord* events = nullptr;
            uint32_t count = 0;
            // A successful export hands over an array that must be given back with FreeEventArray
            // below, so nothing in between may leave the loop early.
            if (!store->ExportSorted(store->FindServiceTable(sid, 0), &events, &count))
                continue;
            for (uint32_t i = 0; i < count; ++i) {
                if (eventId < 0 || events[i].eventId == eventId)
                    out.push_back({nid, events[i]});
            }
            CEventStore::FreeEventArray(events, count);
        }
    }
    return out;
}

std::optional<CatalogEvent> CCatalog::FindEvent(uint16_t networkId, uint16_t serviceId, uint16_t eventId) const
{
    std::lock_guard lock(lock_);
    auto it = guides_.find(networkId);
    if (it == guides_.end())
        return std::nullopt;
    EventRecord* e = it->second->GetEventById(serviceId, eventId);
    if (!e)
        return std::nullopt;
    // The record is copied before FreeEvent releases the one the store handed out.
    CatalogEvent out{networkId, *e};
    CEventStore::FreeEvent(e);
    return out;
}

uint32_t CCatalog::EventCount() const
{
    std::lock_guard lock(lock_);
    uint32_t n = 0;
    for (const auto& [nid, store] : guides_)
        n += store->EventCount();
    return n;
}

std::vector<uint16_t> CCatalog::NetworkIds() const
{
    std::lock_guard lock(lock_);
    std::vector<uint16_t> out;
    for (const Channel& c : channels_) {
        // Id 0 stands for a network not learned yet and is skipped. Channels sharing a network
        // give one entry, in the order first met.
        if (c.info.networkId && std::find(out.begin(), out.end(), c.info.networkId) == out.end())
            out.push_back(c.info.networkId);
    }
    return out;
}

}  // namespace torvex
