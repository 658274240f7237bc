#pragma once
#include "ts/CEventStore.h"
#include "ts/CTsProcessor.h"

#include <cstdint>
#include <map>
#include <compare>
#include <optional>
#include <string>
#include <vector>

namespace torvex {
// How XMLTV channels are named: "SID.torvex" for one stream's guide, or the
// tuner-server API's service id (network id x 100000 + service id), which is
// what the playlist's tvg-id carries, for a guide of several networks.
enum class GuideChannelIds { Torvex, ServiceItem };

struct GuideOptions {
    bool fullWidth = false;  // keep letters and digits sent full-width as sent
    GuideChannelIds channelIds = GuideChannelIds::Torvex;
};

// One network's part of a guide: its event store (may be null when only
// names are known), its service names and three-digit channel numbers, both
// by service id.
struct GuideNetwork {
    uint16_t networkId = 0;
    CEventStore* store = nullptr;
    std::map<uint16_t, std::string> names;
    std::map<uint16_t, uint16_t> channelNumbers;
};

// A service of a guide: services of different networks may share an id.
struct GuideService {
    uint16_t networkId = 0;
    uint16_t serviceId = 0;
    auto operator<=>(const GuideService&) const = default;
};

// An event as the guide shows it: with the end the store knows for it.
struct GuideEvent {
    EventRecord record;
    std::optional<MjdTime> end;  // empty while the event is still open
};

// Every service's guide events, by network and service id.
using GuideEvents = std::map<GuideService, std::vector<GuideEvent>>;

// The programme guide of a store, taken once, in the forms it is exported in.
class GuideExport {
public:
    // Every service's events, by service, then start, with their effective
    // ends; channelNumbers are the three-digit numbers by service id.
    GuideExport(CEventStore& store, std::vector<ServiceNameEntry> names, GuideOptions options,
                std::map<uint16_t, uint16_t> channelNumbers = {});
    // The guides of several networks as one.
    GuideExport(const std::vector<GuideNetwork>& networks, GuideOptions options);

    // True when there is neither an event nor a service name: no SI at all.
    bool Empty() const;
    // One JSON array of every event.
    std::string Json() const;
    // XMLTV: every channel, and every programme whose end is known.
    std::string Xmltv() const;
    // A heading per service and day, then a line a programme.
    std::string Text() const;

private:
    GuideEvents guide_;
    std::map<GuideService, std::string> names_;
    std::map<GuideService, uint16_t> channelNumbers_;
    GuideOptions options_;
};

}  // namespace torvex
