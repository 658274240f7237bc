/*
 * Orders and compares reservations and makes texts usable in file names. Comparisons work on whole
 * seconds since MJD 0, in 64 bits because a present-day date times 86400 exceeds 32 bits. The
 * functions change none of their arguments.
 */
#include "schedule/ScheduleEntry.h"

#include "platform/IniFile.h"

#include <algorithm>

namespace torvex {

bool EntryLess(const ScheduleEntry& a, const ScheduleEntry& b)
{
    bool aUnknown = IsStartUnknown(a);
    bool bUnknown = IsStartUnknown(b);
    if (aUnknown && bUnknown) {
        if (a.ServiceID != b.ServiceID)
            return a.ServiceID < b.ServiceID;
        return a.EventID < b.EventID;
    }
    // An unknown start has date 0 and would sort first by date. Equal entries give false both
    // ways, as std::sort requires.
    if (aUnknown)
        return false;
    if (bUnknown)
        return true;
    if (a.StartDateMJD != b.StartDateMJD)
        return a.StartDateMJD < b.StartDateMJD;
    return a.StartTimeSec < b.StartTimeSec;
}

static int64_t SpanLength(const ScheduleEntry& e) { return e.RecordSec == SCH_UNDETERMINED ? 0 : e.RecordSec; }

int32_t MarginOr(int32_t margin, int32_t fallback)
{
    // Zero is a real margin and stays; only negative values take the fallback, and 7200 is cut to
    // 3600.
    return margin < 0 ? fallback : std::min(margin, kMarginMax);
}

bool SpansOverlap(const ScheduleEntry& a, const ScheduleEntry& b, int32_t defaultStart, int32_t defaultEnd)
{
    int64_t aStart = StartSeconds(a) - MarginOr(a.StartMarginSec, defaultStart);
    int64_t aEnd = StartSeconds(a) + SpanLength(a) + MarginOr(a.EndMarginSec, defaultEnd);
    int64_t bStart = StartSeconds(b) - MarginOr(b.StartMarginSec, defaultStart);
    int64_t bEnd = StartSeconds(b) + SpanLength(b) + MarginOr(b.EndMarginSec, defaultEnd);
    // With no margins, a span from 100 to 160 overlaps one starting at 160, but not one starting
    // at 161.
    return aStart <= bEnd && bStart <= aEnd;
}

bool IsSameReservation(const ScheduleEntry& a, const ScheduleEntry& b)
{
    // An event and a fixed span never match, even at the same start.
    if (IsEventType(a) != IsEventType(b))
        return false;
    if (IsEventType(a))
        return a.NetworkID == b.NetworkID && a.StreamID == b.StreamID && a.ServiceID == b.ServiceID &&
               a.EventID == b.EventID;
    return a.StartDateMJD == b.StartDateMJD && a.StartTimeSec == b.StartTimeSec;
}

uint16_t EnabledServiceId(const ScheduleEntry& e)
{
    return static_cast<uint16_t>(IniFile::ParseInt(e.EnableServiceID));
}

std::string SafeFileNameComponent(const std::string& text)
{
    std::string out = text;
    for (char& c : out) {
        unsigned char u = static_cast<unsigned char>(c);
        // Bytes of 0x80 and above are parts of UTF-8 characters and stay.
        if (u < 0x20 || u == 0x7F)
            c = '_';
        switch (c) {
        case '\\': case '/': case ':': case '*': case '?': case '"': case '<': case '>': case '|':
            c = '_';
            break;
        default:
            break;
        }
    }
    // Both names consist of dots, which the loop leaves alone, so they need this separate step.
    if (out == "." || out == "..")
        out = "_" + out;
    return out;
}

}  // namespace torvex
