#include "schedule/ScheduleEntry.h"

#include "platform/IniFile.h"

bool EntryLess(const ScheduleEntry& a, const ScheduleEntry& b)
{
    bool aUnknown = IsStartUnknown(a);
    bool bUnknown = IsStartUnknown(b);
    if (aUnknown && bUnknown) {
        if (a.ServiceID != b.ServiceID)
            return a.ServiceID < b.ServiceID;
        return a.EventID < b.EventID;
    }
    if (aUnknown)
        return false;
    if (bUnknown)
        return true;
    if (a.StartDateMJD != b.StartDateMJD)
        return a.StartDateMJD < b.StartDateMJD;
    return a.StartTimeSec < b.StartTimeSec;
}

static int64_t SpanLength(const ScheduleEntry& e) { return e.RecordSec == SCH_UNDETERMINED ? 0 : e.RecordSec; }

bool SpansOverlap(const ScheduleEntry& a, const ScheduleEntry& b)
{
    int64_t aStart = StartSeconds(a), aEnd = aStart + SpanLength(a);
    int64_t bStart = StartSeconds(b), bEnd = bStart + SpanLength(b);
    return aStart <= bEnd && bStart <= aEnd;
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
    if (out == "." || out == "..")
        out = "_" + out;
    return out;
}
