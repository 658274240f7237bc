/*
 * Builds the entries the reservation editor starts from, one for a time slot and one for a
 * broadcast event. Each builder fills a fresh ScheduleEntry from its arguments alone and shares no
 * state with the other. Stamp supplies the file name text from a start time when no programme name
 * is used.
 */
#include "schedule/ScheduleReservation.h"

#include <cstdio>
#include <string>

#include "base/TextCodec.h"

namespace torvex {

namespace {

std::string Stamp(const MjdTime& t)
{
    int y, mo, d, h, mi, s;
    MJDtoYMD(t.mjd, &y, &mo, &d);
    SecToHMS(t.seconds, &h, &mi, &s);
    char text[64];
    // Seconds are dropped: 72359 seconds into the day is 20:05:59 and gives "-2005", so starts
    // within one minute share a stamp.
    std::snprintf(text, sizeof text, "%04d%02d%02d-%02d%02d", y, mo, d, h, mi);
    return text;
}

}  // namespace

ScheduleEntry MakeTimeReservation(const std::string& folder, int useGiven, uint16_t serviceId, const MjdTime* start,
                                  uint32_t duration, const char* name, const MjdTime& now)
{
    ScheduleEntry e;
    e.Flag = SCHF_DATE;
    e.Dir = folder;
    MjdTime from = now;
    uint32_t length = 1800;
    // Both are needed: if either is missing, serviceId and duration are ignored as well.
    if (useGiven && start) {
        e.Flag |= SCHF_SERVICE;
        e.EnableServiceID = std::to_string(serviceId);
        from = *start;
        length = duration;
    }
    e.StartDateMJD = from.mjd;
    e.StartTimeSec = from.seconds;
    e.RecordSec = length;
    e.File = Stamp(from);
    if (name) {
        e.Flag |= SCHF_FILE;
        // The cut is applied after joining, so kPathTextMax bounds stamp and name together.
        e.File = CutUtf8(e.File + "-" + SafeFileNameComponent(name), kPathTextMax);
    }
    e.Ext = ".ts";
    return e;
}

ScheduleEntry MakeEventReservation(const std::string& folder, uint16_t networkId, uint16_t streamId,
                                   uint16_t serviceId, uint16_t eventId, const char* name, const MjdTime& now)
{
    ScheduleEntry e;
    e.Dir = folder;
    e.NetworkID = networkId;
    e.StreamID = streamId;
    e.ServiceID = serviceId;
    e.EventID = eventId;
    e.Flag = SCHF_EVENT | SCHF_SERVICE;
    e.EnableServiceID = std::to_string(serviceId);
    // Shown only (SCHF_FILE stays clear), but still safe should the user
    // switch to a named file without editing it.
    e.File = name ? CutUtf8(SafeFileNameComponent(name), kPathTextMax) : Stamp(now);
    e.Ext = ".ts";
    return e;
}

}  // namespace torvex
