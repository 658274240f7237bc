#pragma once
#include "ts/CEventStore.h"
#include "ts/CTsProcessor.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace torvex {

struct GuideOptions {
    bool fullWidth = false;  // keep letters and digits sent full-width as sent
};

// An event as the guide shows it: with the end the store knows for it.
struct GuideEvent {
    EventRecord record;
    std::optional<MjdTime> end;  // empty while the event is still open
};

// Every service's guide events, by service id.
using GuideEvents = std::map<uint16_t, std::vector<GuideEvent>>;

// The programme guide of a store, taken once, in the forms it is exported in.
class GuideExport {
public:
    // Every service's events, by service, then start, with their effective
    // ends; channelNumbers are the three-digit numbers by service id.
    GuideExport(CEventStore& store, std::vector<ServiceNameEntry> names, GuideOptions options,
                std::map<uint16_t, uint16_t> channelNumbers = {});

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
    std::vector<ServiceNameEntry> names_;
    GuideOptions options_;
    std::map<uint16_t, uint16_t> channelNumbers_;
};

}  // namespace torvex
