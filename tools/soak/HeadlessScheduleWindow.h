/*
 * Puts a schedule manager behind the schedule window's interface, with a flag in place of a real
 * window. Stream data, service lists, clock ticks and callbacks go straight through to the
 * manager, which does the work. The flag takes no part in this: a hidden window still passes
 * everything on.
 */
#pragma once
#include "app/ToolWindows.h"
#include "schedule/CScheduleMgr.h"

#include <string>

namespace torvex {

class CDTV_Base;
class Poster;
class UiServices;

// The recording schedule's window without a screen: it owns the schedule
// manager as the window does, and its reservation editor is a user who
// presses OK on whatever it was opened with.
class HeadlessScheduleWindow : public IScheduleWindow {
public:
    // The device, the UI services and the poster are only handed on to the manager; the window
    // keeps no reference of its own.
    HeadlessScheduleWindow(CDTV_Base* device, UiServices& ui, Poster& poster) : manager_(device, ui, poster) {}

    // Gives a front end what the window interface lacks, such as the finished and pending lists
    // that the soak run reads before it closes the main window.
    CScheduleMgr& Manager() { return manager_; }

    bool IsWindowVisible() const override { return visible_; }
    void ShowWindow(bool show) override { visible_ = show; }
    WindowPlacement DestroyWindowAndGetPlacement() override;

    bool LoadSchedule(const std::string& path) override;
    // The manager reports success as a nonzero number, turned into a bool here as in LoadSchedule.
    bool SaveSchedule(const std::string& path) override { return manager_.SaveSchedule(path.c_str()) != 0; }
    void SetDefaultFolder(const std::string& folder) override { manager_.SetDefaultFolder(folder); }
    int ReserveByTime(uint16_t serviceId, const MjdTime& start, uint32_t durationSec,
                      const std::string& name) override;
    int ReserveByEvent(uint16_t networkId, uint16_t tsId, uint16_t serviceId, uint16_t eventId,
                       const std::string& name) override;
    void PostTick(const MjdTime& now) override { manager_.PostTick(now); }
    std::string GetStatusLine() override { return manager_.GetScheduleStatus(); }

    void SetScheduleFilterProc(ScheduleFilterProc proc, void* user) override
    {
        manager_.SetScheduleFilterProc(proc, user);
    }
    void SetEventOnAirProc(EventOnAirProc proc, void* user) override { manager_.SetEventOnAirProc(proc, user); }
    void SetEventByIdProc(EventByIdProc proc, void* user) override { manager_.SetEventByIdProc(proc, user); }
    void SetRunOptions(const ScheduleRunOptions& options, std::function<void(CRecFile&)> setup,
                       std::function<void(CRecErrorLog&)> complete) override
    {
        // One call of the interface becomes three on the manager. Both functions arrive by value,
        // so they can be moved on without a copy.
        manager_.SetRunOptions(options);
        manager_.SetRecorderSetup(std::move(setup));
        manager_.SetLogCompletion(std::move(complete));
    }

    void OnRunData(const uint8_t* data, uint32_t length, uint32_t filterGeneration) override
    {
        manager_.OnRunData(data, length, filterGeneration);
    }
    void OnStreamChange(uint32_t value) override { manager_.OnStreamChange(value); }
    void OnServiceStreams(uint16_t serviceId, const PmtEntry* entries, uint32_t count) override
    {
        manager_.OnServiceStreams(serviceId, entries, count);
    }

private:
    // Held by value, so the manager lives exactly as long as this object.
    // DestroyWindowAndGetPlacement only clears the visible flag and leaves the manager in place.
    CScheduleMgr manager_;
    bool visible_ = false;
};

}  // namespace torvex
