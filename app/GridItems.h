#pragma once
// What the main window hands the programme grid window: the grid's model
// in ui/ lays them out.
#include <cstdint>
#include <string>

namespace torvex {

// A service shown as one column of the programme grid.
struct GridService {
    uint16_t serviceId = 0;
    std::string name;
};

// A reservation as the grid marks it: an event by its ids, or a time span of
// one service (serviceId kAnyService when it records the whole stream).
struct GridReservation {
    static constexpr uint16_t kAnyService = 0xFFFF;
    bool byEvent = false;
    uint16_t serviceId = kAnyService;
    uint16_t eventId = 0;
    int64_t startSeconds = 0;  // day * 86400 + seconds of day
    int64_t endSeconds = 0;
};

}  // namespace torvex
