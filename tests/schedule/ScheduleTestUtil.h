/*
 * Builds schedule entries and stands in for the engine in schedule tests. Times made by At go into
 * DateEntry, or into the event records that FakeEngine keeps. A test fills the engine's two maps,
 * then hands out the static functions as callbacks together with a pointer to that same FakeEngine
 * as user, since each one casts user back without a check. Lookups read the maps at the moment of
 * the call, so a test can change the programme between calls, and the filters set can be read back
 * in order.
 */
#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "base/MjdTime.h"
#include "schedule/ScheduleEntry.h"
#include "ts/EventRecord.h"

namespace torvex {

namespace schedtest {

// A local or broadcast time from its calendar parts.
inline MjdTime At(int y, int mo, int d, int h, int mi, int s)
{
    // The time of day is kept as seconds since midnight: 12:30:15 gives 12 * 3600 + 30 * 60 + 15 =
    // 45015.
    return MjdTime{static_cast<uint32_t>(YMDtoMJD(y, mo, d)), static_cast<uint32_t>(h * 3600 + mi * 60 + s)};
}

inline ScheduleEntry DateEntry(const MjdTime& start, uint32_t seconds, uint32_t extra = 0)
{
    ScheduleEntry e;
    // extra is OR-ed in, so it can add flags but not take the date flag away.
    e.Flag = SCHF_DATE | extra;
    e.StartDateMJD = start.mjd;
    e.StartTimeSec = start.seconds;
    e.RecordSec = seconds;
    e.Ext = ".ts";
    return e;
}

inline ScheduleEntry EventEntry(uint16_t service, uint16_t event, uint32_t extra = 0)
{
    ScheduleEntry e;
    e.Flag = SCHF_EVENT | extra;
    e.ServiceID = service;
    e.EventID = event;
    // The service is written here in decimal as well: 0x0401 becomes "1025".
    e.EnableServiceID = std::to_string(service);
    e.Ext = ".ts";
    return e;
}

// A fresh folder under the system's temporary folder, removed afterwards.
class TempDir {
public:
    TempDir()
    {
        // Shared by all instances in the process, so two folders alive at once get different
        // names; the process id keeps parallel test runs apart.
        static int counter = 0;
        path_ = std::filesystem::temp_directory_path() /
                ("torvex-sched-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
        // Process ids are reused, so a folder left by an earlier run may carry this name; its
        // contents must not leak into the test.
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~TempDir() { std::filesystem::remove_all(path_); }
    std::string str() const { return path_.string(); }
    std::filesystem::path path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Stands in for the engine behind the main window's hooks: an event store
// keyed by (service, event), the programme on air per service, and a log of
// the tap-1 filters set.
struct FakeEngine {
    struct Filter {
        std::vector<uint16_t> programs;
        std::vector<uint16_t> pids;
    };
    std::map<std::pair<uint16_t, uint16_t>, EventRecord> events;
    std::map<uint16_t, EventRecord> onAir;
    std::vector<Filter> filters;

    static EventRecord Event(uint16_t service, uint16_t id, uint8_t kind, uint8_t version, const MjdTime& start,
                             int32_t duration, const char* name)
    {
        // Value-initialised, so fields not set below hold no leftover data. The end time is among
        // them: it is not worked out from start and duration.
        EventRecord r{};
        r.kind = kind;
        r.version = version;
        r.serviceId = service;
        r.eventId = id;
        // A name longer than the field is cut to fit and still ends in a null character.
        std::snprintf(r.name, sizeof r.name, "%s", name);
        r.start = start;
        r.durationSeconds = duration;
        return r;
    }

    // The generation of each filter is its place in filters, from 1.
    static uint32_t FilterProc(int32_t, const uint16_t* programs, uint32_t programCount, const uint16_t* pids,
                               uint32_t pidCount, void* user)
    {
        Filter f;
        // A null list is recorded as an empty one and its count is not looked at.
        if (programs)
            f.programs.assign(programs, programs + programCount);
        if (pids)
            f.pids.assign(pids, pids + pidCount);
        auto& filters = static_cast<FakeEngine*>(user)->filters;
        filters.push_back(f);
        return static_cast<uint32_t>(filters.size());
    }
    // The generation of the latest filter, or 0 while none has been set.
    uint32_t Generation() const { return static_cast<uint32_t>(filters.size()); }
    // The first two ids are ignored; the key is service, then event. An unknown key returns 0 and
    // leaves out untouched.
    static int ById(uint16_t, uint16_t, uint16_t service, uint16_t event, EventRecord* out, void* user)
    {
        auto& m = static_cast<FakeEngine*>(user)->events;
        auto it = m.find({service, event});
        if (it == m.end())
            return 0;
        *out = it->second;
        return 1;
    }
    // The time passed in is ignored: what is on air changes only when the test changes the map.
    static int OnAir(uint16_t service, const MjdTime*, EventRecord* out, void* user)
    {
        auto& m = static_cast<FakeEngine*>(user)->onAir;
        auto it = m.find(service);
        if (it == m.end())
            return 0;
        *out = it->second;
        return 1;
    }
};

}  // namespace schedtest

}  // namespace torvex
