/*
 * Converts the reservation editor's duration and event id texts, checks the recording path and
 * finds a reservation again in a list that has changed meanwhile. Nothing is kept between calls.
 * Both parsers trim the text first and write their result only on success, so a refused text
 * leaves the caller's value as it was. The duration parser moves one position through hours,
 * minutes and seconds, and each part must end with its unit.
 */
#include "schedule/ScheduleEditing.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace torvex {

namespace {

const char kUndetermined[] = "未定";

std::string Trim(const std::string& text)
{
    // A text of blanks alone has no first character to keep and gives an empty string, which both
    // parsers then refuse.
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return std::string();
    const size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// Reads decimal digits at text[at...] followed by unit; at most maxDigits
// digits. Advances at past the unit.
bool ReadPart(const std::string& text, size_t& at, size_t maxDigits, const char* unit, uint32_t* value)
{
    size_t digits = 0;
    uint32_t v = 0;
    while (at + digits < text.size() && text[at + digits] >= '0' && text[at + digits] <= '9') {
        // Refusing the digit past the limit also bounds v: with at most 4 digits it stays at or
        // below 9999 and cannot overflow.
        if (++digits > maxDigits)
            return false;
        v = v * 10 + static_cast<uint32_t>(text[at + digits - 1] - '0');
    }
    const std::string u(unit);
    // At this point at has not moved. A text that ends before the unit compares as different, so
    // it fails here too.
    if (digits == 0 || text.compare(at + digits, u.size(), u) != 0)
        return false;
    at += digits + u.size();
    *value = v;
    return true;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The fields that only the user sets (the runner changes the state, and it
// copies the times, kind, version and name of the event into an event-type
// entry).
bool SameUserFields(const ScheduleEntry& a, const ScheduleEntry& b)
{
    if ((a.Flag & ~SCHS_MASK) != (b.Flag & ~SCHS_MASK))
        return false;
    // The times of an event-type entry may move with its event, so only other entries must match
    // in start and length.
    if (!IsEventType(a) &&
        (a.StartDateMJD != b.StartDateMJD || a.StartTimeSec != b.StartTimeSec || a.RecordSec != b.RecordSec))
        return false;
    return a.NetworkID == b.NetworkID && a.StreamID == b.StreamID && a.ServiceID == b.ServiceID &&
           a.EventID == b.EventID && a.Dir == b.Dir && a.File == b.File && a.Ext == b.Ext && a.ChVal == b.ChVal &&
           a.ChStr == b.ChStr && a.EnableServiceID == b.EnableServiceID;
}

}  // namespace

std::string FormatDurationText(uint32_t seconds)
{
    if (seconds == SCH_UNDETERMINED)
        return kUndetermined;
    char text[64];
    // Hours are not reduced to days: 90061 seconds reads "25時間01分01秒".
    std::snprintf(text, sizeof text, "%02u時間%02u分%02u秒", seconds / 3600, seconds / 60 % 60, seconds % 60);
    return text;
}

bool ParseDurationText(const std::string& text, uint32_t* seconds)
{
    const std::string t = Trim(text);
    if (t == kUndetermined) {
        *seconds = SCH_UNDETERMINED;
        return true;
    }
    size_t at = 0;
    uint32_t h = 0, m = 0, s = 0;
    // The order matters, as each part starts where the one before it stopped, and the first
    // failure skips the rest.
    if (!ReadPart(t, at, 4, "時間", &h) || !ReadPart(t, at, 2, "分", &m) || !ReadPart(t, at, 2, "秒", &s))
        return false;
    if (at != t.size() || h > kMaxDurationHours || m > 59 || s > 59)
        return false;
    *seconds = h * 3600 + m * 60 + s;
    return true;
}

bool ParseEventIdText(const std::string& text, uint16_t* eventId)
{
    const std::string t = Trim(text);
    size_t at = 0;
    if (t.size() >= 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X'))
        at = 2;
    // Catches an empty text as well as a bare "0x".
    if (at == t.size())
        return false;
    uint32_t value = 0;
    for (; at < t.size(); ++at) {
        const int d = HexDigit(t[at]);
        if (d < 0)
            return false;
        value = value * 16 + static_cast<uint32_t>(d);
        // Checked after each digit, so a long text cannot wrap round to a small id: "10000"
        // reaches 65536 at its fifth digit and is refused.
        if (value > 0xFFFF)
            return false;
    }
    *eventId = static_cast<uint16_t>(value);
    return true;
}

const char* CheckReservationPath(const ScheduleEntry& entry)
{
    if (entry.Ext.size() + entry.File.size() + entry.Dir.size() > 258)
        return "パス名が長すぎます";
    // A file where the folder should be would only fail when the recording
    // starts; it is no folder to record into.
    std::error_code error;
    // With the error argument, a folder that cannot be queried counts as invalid instead of
    // throwing.
    if (entry.Dir.empty() || !std::filesystem::is_directory(std::filesystem::path(entry.Dir), error))
        return "無効なパスです。";
    return nullptr;
}

bool IsRunEntry(const ScheduleEntry& run, const ScheduleEntry& e)
{
    const uint32_t state = GetState(run);
    return (state == SCHS_PREPARING || state == SCHS_RECORDING) && run.StartDateMJD == e.StartDateMJD &&
           run.StartTimeSec == e.StartTimeSec;
}

int FindSameReservation(const std::vector<ScheduleEntry>& list, const ScheduleEntry& original)
{
    // Of several equal reservations the first in list order is returned.
    for (size_t i = 0; i < list.size(); ++i) {
        if (SameUserFields(list[i], original))
            return static_cast<int>(i);
    }
    return -1;
}

}  // namespace torvex
