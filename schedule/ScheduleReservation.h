#pragma once
#include <cstdint>

#include "base/MjdTime.h"
#include "schedule/ScheduleEntry.h"

namespace torvex {

// The entries that the reservation editor opens with. The window shows them,
// lets the user change them and stores the result with PutEntry.

// A date-type reservation. With useGiven and a start: limited to serviceId,
// from start for duration seconds; otherwise from now for 1800 seconds. File
// is "YYYYMMDD-HHMM" of the start; a programme name (from the broadcast, so
// made safe as a file name) is appended after "-" and selects SCHF_FILE.
ScheduleEntry MakeTimeReservation(const std::string& folder, int useGiven, uint16_t serviceId, const MjdTime* start,
                                  uint32_t duration, const char* name, const MjdTime& now);

// An event-type reservation for a programme, limited to its service; its start
// stays unknown until the runner finds the event. File is only shown: the
// programme name, or "YYYYMMDD-HHMM" of now.
ScheduleEntry MakeEventReservation(const std::string& folder, uint16_t networkId, uint16_t streamId,
                                   uint16_t serviceId, uint16_t eventId, const char* name, const MjdTime& now);

}  // namespace torvex
