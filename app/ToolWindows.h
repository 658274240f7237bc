#pragma once
#include "app/GridItems.h"
#include "base/MjdTime.h"
#include "schedule/CScheduleMgr.h"
#include "ts/TsNotify.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace torvex {

class CDTV_Base;
struct EventRecord;

// The three tool windows as the main window sees them. The GUI implements them
// on Qt widgets; the main window's logic and its tests need nothing more than
// these calls. Unless stated, every call comes from the user-interface thread;
// the On... entry points come from the processing thread and must take the
// window's own lock and hand their data to the UI thread by a posted call.

struct WindowPlacement {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    bool visible = false;
    // The toolkit's own record of the geometry; empty when it has none.
    std::string geometry;
};

// Where a tool window is created: at a stored position (and size, for the
// resizable windows), or wherever the system puts it when none is stored.
struct WindowStart {
    bool noPosition = true;
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    bool show = false;
    // The toolkit's record from the last run; when it restores, it wins
    // over the position and size above.
    std::string geometry;
};

class IToolWindow {
public:
    virtual ~IToolWindow() = default;
    virtual bool IsWindowVisible() const = 0;
    virtual void ShowWindow(bool show) = 0;
    // Reports the window's rectangle and visibility, then destroys the window
    // (the object stays until its owner deletes it).
    virtual WindowPlacement DestroyWindowAndGetPlacement() = 0;
};

// Tunes the device and sends it text commands.
class IChannelWindow : public IToolWindow {
public:
    // Enables the channel controls when connected and the device lists
    // channels, the text controls when it takes text commands.
    virtual void SetControlsEnabled(int connected) = 0;
    // Empties the channel list (empty != 0) or fills it and selects channel.
    virtual void PostRefresh(int empty, int32_t channel) = 0;
    // The channel id last set successfully.
    virtual int32_t CurrentChannel() const = 0;
    // Seeds the current channel with the one stored from the last run, so
    // that a run without a channel change keeps it.
    virtual void SetCurrentChannel(int32_t channel) = 0;
};

// Callbacks the service window calls on the UI thread; user is the pointer
// registered with them.
using FilterProc = void (*)(const uint16_t* services, uint32_t serviceCount, const uint16_t* pids,
                            uint32_t pidCount, void* user);
using ServiceNameProc = int (*)(uint16_t serviceId, char* buffer, uint32_t size, void* user);
using ReserveByTimeProc = int (*)(uint16_t serviceId, const MjdTime* start, uint32_t durationSec,
                                  const char* name, void* user);
using ReserveByEventProc = int (*)(uint16_t networkId, uint16_t tsId, uint16_t serviceId, uint16_t eventId,
                                   const char* name, void* user);
using DataSaveProc = int (*)(const char* folder, uint16_t pid, void* user);

// Services of the stream with their programmes; its service filter drives
// output tap 0.
class IServiceWindow : public IToolWindow {
public:
    virtual void SetControlsEnabled(int enable) = 0;
    // Turns the service filter off (posted, so it may come from anywhere).
    virtual void PostFilterOff() = 0;
    // The stream time of the current status refresh.
    virtual void PostStreamTime(const MjdTime& now) = 0;

    virtual void SetFilterProc(FilterProc proc, void* user) = 0;
    virtual void SetServiceNameProc(ServiceNameProc proc, void* user) = 0;
    virtual void SetReserveByTimeProc(ReserveByTimeProc proc, void* user) = 0;
    virtual void SetReserveByEventProc(ReserveByEventProc proc, void* user) = 0;
    virtual void SetDataSaveProc(DataSaveProc proc, void* user) = 0;

    // Processing thread.
    virtual void OnStreamReset() = 0;
    virtual void OnPatEntry(uint16_t serviceId, uint16_t pmtPid) = 0;
    // entries are valid only during the call.
    virtual void OnPmtComponents(uint16_t serviceId, const PmtEntry* entries, uint32_t count) = 0;
    virtual void OnServiceName(uint16_t serviceId, const char* name) = 0;
    virtual void OnEitEvent(uint16_t serviceId, const EventRecord* event, uint32_t actual) = 0;
};

// ScheduleFilterProc, EventOnAirProc and EventByIdProc, the callbacks the
// schedule calls from its tick handling, come with the schedule manager.

// The recording schedule with its window.
class IScheduleWindow : public IToolWindow {
public:
    // False when the file could not be read or written; the schedule has
    // told the user why, and keeps a file it could not read.
    virtual bool LoadSchedule(const std::string& path) = 0;
    virtual bool SaveSchedule(const std::string& path) = 0;
    virtual void SetDefaultFolder(const std::string& folder) = 0;
    // Opens the reservation editor pre-filled; the result is the editor's.
    virtual int ReserveByTime(uint16_t serviceId, const MjdTime& start, uint32_t durationSec,
                              const std::string& name) = 0;
    virtual int ReserveByEvent(uint16_t networkId, uint16_t tsId, uint16_t serviceId, uint16_t eventId,
                               const std::string& name) = 0;
    // Hands the schedule the current time; it handles the tick on its own
    // window's queue.
    virtual void PostTick(const MjdTime& now) = 0;
    // The one-line state for the main window's status bar.
    virtual std::string GetStatusLine() = 0;

    // The device stopped (disconnect): a scheduled recording cannot go on
    // and must end as an error with its file closed.
    virtual void OnDeviceStopped() {}
    // The reservations still to run, for the programme grid's marks.
    virtual std::vector<ScheduleEntry> PendingEntries() { return {}; }
    // The current run (false without one) with its file, and the finished
    // list, for the notices of scheduled recordings.
    virtual bool GetRun(ScheduleEntry& /*entry*/, std::string& /*path*/) { return false; }
    virtual std::vector<ScheduleEntry> FinishedEntries() { return {}; }

    virtual void SetScheduleFilterProc(ScheduleFilterProc proc, void* user) = 0;
    virtual void SetEventOnAirProc(EventOnAirProc proc, void* user) = 0;
    virtual void SetEventByIdProc(EventByIdProc proc, void* user) = 0;
    // The runner's settings and the recorder and log hooks (see CScheduleMgr).
    virtual void SetRunOptions(const ScheduleRunOptions& /*options*/, std::function<void(CRecFile&)> /*setup*/,
                               std::function<void(CRecErrorLog&)> /*complete*/)
    {
    }

    // Processing thread.
    // Bytes of the schedule's tap and the generation of the filter that let
    // them through (CTsProcessor::DeliveryGeneration).
    virtual void OnRunData(const uint8_t* data, uint32_t length, uint32_t filterGeneration) = 0;
    virtual void OnStreamChange(uint32_t value) = 0;
    // entries are valid only during the call.
    virtual void OnServiceStreams(uint16_t serviceId, const PmtEntry* entries, uint32_t count) = 0;
};

// The programme grid "番組表": the guide of every service over the coming
// days, from which programmes are reserved.
class IGuideWindow : public IToolWindow {
public:
    // The whole guide as the engine holds it now, with the services' names.
    virtual void SetGuide(const std::vector<GridService>& services, const std::vector<EventRecord>& events) = 0;
    virtual void SetReservations(const std::vector<GridReservation>& reservations) = 0;
    // The stream time of the current status refresh.
    virtual void SetNow(const MjdTime& now) = 0;
    // Reserves a programme as the service window's event-ID command does.
    virtual void SetReserveByEventProc(ReserveByEventProc proc, void* user) = 0;
};

}  // namespace torvex
