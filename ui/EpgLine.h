#pragma once
#include <string>

namespace torvex {

struct EventRecord;

// One line of the provisional programme guide: start date with weekday, start
// and end time of day ("未定 " for an open end), event id and name.
std::string FormatEpgLine(const EventRecord& event);

}  // namespace torvex
