#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "schedule/ScheduleEntry.h"

namespace torvex {

// The parts of the reservation editor and the schedule window that need no
// widgets: the duration text, the event id field, the path check on OK, and
// finding a reservation again after the list changed under an open editor.

// The editor's duration text, "HH時間mm分ss秒"; hours go past 99 when needed
// (a duration of a day or more is a duration all the same). An undetermined
// duration reads "未定".
std::string FormatDurationText(uint32_t seconds);
// The inverse of FormatDurationText, with at most kMaxDurationHours hours and
// minutes and seconds below 60; "未定" gives SCH_UNDETERMINED. False for any
// other text.
bool ParseDurationText(const std::string& text, uint32_t* seconds);
constexpr uint32_t kMaxDurationHours = 9999;

// The event id field: hexadecimal, with or without "0x", spaces around it
// allowed. False when there are no digits, anything else follows them, or
// the value does not fit 16 bits: a wrong id would reserve another programme.
bool ParseEventIdText(const std::string& text, uint16_t* eventId);

// The path check on OK: null when Dir, File and Ext are usable, else the
// message for the user ("パス名が長すぎます" when the three together are longer
// than 258 bytes, "無効なパスです。" when Dir is no existing folder).
const char* CheckReservationPath(const ScheduleEntry& entry);

// Whether the runner has taken e up: run is the run's entry, prepared or
// recording, and starts when e does. Such an entry is not edited.
bool IsRunEntry(const ScheduleEntry& run, const ScheduleEntry& e);

// The index in list of the reservation that was once original, or -1. Ticks
// change an entry's state, and the times and name of an event-type entry;
// everything the user set stays, and that is what is compared.
int FindSameReservation(const std::vector<ScheduleEntry>& list, const ScheduleEntry& original);

}  // namespace torvex
