#pragma once
#include <cstdint>
#include <string>

#include "base/MjdTime.h"

namespace torvex {

// Option and type bits of ScheduleEntry::Flag.
enum : uint32_t {
    SCHF_FILE = 0x00000001,     // the file is Dir, File and Ext, not an automatic name
    SCHF_CHVAL = 0x00000002,    // select channel ChVal when prepared
    SCHF_CHSTR = 0x00000004,    // send ChStr to the device when prepared
    SCHF_SERVICE = 0x00000008,  // record only the service EnableServiceID
    SCHF_EVENT = 0x00040000,    // follows a programme event
    SCHF_DATE = 0x00080000,     // a fixed span
    SCHF_DAILY = 0x00100000,    // reserve again one day later once finished
    SCHF_WEEKLY = 0x00200000,   // reserve again seven days later once finished
};

// States, stored in bits 24 to 30 of Flag.
enum : uint32_t {
    SCHS_NONE = 0,
    SCHS_PREPARING = 1,
    SCHS_RECORDING = 2,
    SCHS_ENDED = 17,
    SCHS_ERROR = 18,
    SCHS_INVALID = 19,
    SCHS_CANCELLED = 20,
};

// The outcome of FinishEntry that keeps no copy in the finished list.
constexpr uint32_t SCH_REMOVE = 0xFFFFFFFF;

constexpr uint32_t SCHS_MASK = 0x7F000000;
// RecordSec of a programme whose duration is not announced.
constexpr uint32_t SCH_UNDETERMINED = 0xFFFFFFFF;

// Byte limits of the texts (UTF-8). A programme name holds up to 80 Shift-JIS
// characters as broadcast; in UTF-8 that takes up to half as many bytes again.
constexpr size_t kEventNameMax = 120;
constexpr size_t kPathTextMax = 259;  // Dir, File, Ext
constexpr size_t kChStrMax = 79;
constexpr size_t kEnableServiceIdMax = 99;

// One reservation. Field names are the keys of schedule.ini.
struct ScheduleEntry {
    uint32_t Flag = 0;
    uint32_t StartDateMJD = 0;  // 0: start not known yet (event type)
    uint32_t StartTimeSec = 0;
    uint32_t RecordSec = 0;     // SCH_UNDETERMINED when not announced
    uint16_t NetworkID = 0;
    uint16_t StreamID = 0;
    uint16_t ServiceID = 0;
    uint16_t EventID = 0;
    uint8_t EventKind = 0;
    uint8_t EventVersion = 0;
    std::string EventName;
    std::string Dir;
    std::string File;
    std::string Ext;
    uint8_t ChVal = 0;
    std::string ChStr;
    std::string EnableServiceID;
    // Seconds recorded before the start and after the end; kMarginDefault
    // takes the options' margins. Stored only when set, so that a file
    // without them reads as it always did.
    int32_t StartMarginSec = -1;
    int32_t EndMarginSec = -1;
    // How a finished recording went: seconds it began after its planned
    // start or ended before its planned end, and why it failed.
    uint32_t LateStartSec = 0;
    uint32_t EarlyEndSec = 0;
    std::string Reason;
    int64_t PacketErrors = -1;  // from the recording's error log; -1 without one
    std::string LogPath;        // that log (NAME.ts.err); empty without one

    bool operator==(const ScheduleEntry&) const = default;
};

inline uint32_t GetState(const ScheduleEntry& e) { return (e.Flag >> 24) & 0x7F; }
inline void SetState(ScheduleEntry& e, uint32_t state) { e.Flag = (e.Flag & ~SCHS_MASK) | ((state & 0x7F) << 24); }
inline bool IsDateType(const ScheduleEntry& e) { return (e.Flag & SCHF_DATE) != 0; }
inline bool IsEventType(const ScheduleEntry& e) { return (e.Flag & SCHF_EVENT) != 0; }
// An event-type entry whose event has not been found yet.
inline bool IsStartUnknown(const ScheduleEntry& e) { return IsEventType(e) && e.StartDateMJD == 0; }
// Date type, or event type with a known start: the runner can time it.
inline bool HasTimedStart(const ScheduleEntry& e) { return IsDateType(e) || (IsEventType(e) && e.StartDateMJD != 0); }

// Forgets how a finished occurrence went, for the next one of a repeat.
inline void ClearOutcome(ScheduleEntry& e)
{
    e.LateStartSec = 0;
    e.EarlyEndSec = 0;
    e.Reason.clear();
    e.PacketErrors = -1;
    e.LogPath.clear();
}

constexpr int32_t kMarginDefault = -1;
// The longest margin an entry may ask for: an hour either side.
constexpr int32_t kMarginMax = 3600;

// The same reservation, whatever happened to its times since: an event-type
// entry is its event, a date-type one its start.
bool IsSameReservation(const ScheduleEntry& a, const ScheduleEntry& b);

// Start in seconds since MJD 0, and the start as an MjdTime.
inline int64_t StartSeconds(const ScheduleEntry& e) { return int64_t{e.StartDateMJD} * 86400 + e.StartTimeSec; }
inline MjdTime StartTime(const ScheduleEntry& e) { return MjdTime{e.StartDateMJD, e.StartTimeSec}; }
inline int64_t TimeSeconds(const MjdTime& t) { return int64_t{t.mjd} * 86400 + t.seconds; }

// The order of the pending list: known starts first, earliest first, then
// entries waiting for their event by service and event id.
bool EntryLess(const ScheduleEntry& a, const ScheduleEntry& b);

// Whether the spans of a and b share at least one second; both ends belong
// to a span and an undetermined duration counts as 0. Each span reaches out
// by its margins, the defaults standing in for margins the entry leaves open.
bool SpansOverlap(const ScheduleEntry& a, const ScheduleEntry& b, int32_t defaultStart = 0, int32_t defaultEnd = 0);
// The entry's margin, or the default where the entry has none.
int32_t MarginOr(int32_t margin, int32_t fallback);

// The decimal service id of EnableServiceID (leading digits; 0 without).
uint16_t EnabledServiceId(const ScheduleEntry& e);

// text made usable as one file-name component: path separators, control
// characters and the characters that Windows file names may not hold
// (\ / : * ? " < > |) become '_'. A name that would mean "." or ".." is
// prefixed with '_'.
std::string SafeFileNameComponent(const std::string& text);

}  // namespace torvex
