#pragma once
#include "app/ToolWindows.h"

#include <QDialog>
#include <memory>

class CDTV_Base;
class CScheduleMgr;
class Poster;
class UiServices;

// "録画予約": the recording schedule's window. It owns the schedule manager
// (entries, schedule.ini and the runner) and hands the main window's calls to
// it; the list view and the reservation editor are built on the same
// interface, so the main window needs no change when they come in.
class CScheduleWnd : public QDialog, public IScheduleWindow {
    Q_OBJECT

public:
    CScheduleWnd(CDTV_Base* device, UiServices& ui, Poster& poster, QWidget* parent = nullptr);
    ~CScheduleWnd() override;

    void Create(const WindowStart& start);
    CScheduleMgr& Manager() { return *manager_; }

    bool IsWindowVisible() const override { return isVisible(); }
    void ShowWindow(bool show) override { setVisible(show); }
    WindowPlacement DestroyWindowAndGetPlacement() override;

    bool LoadSchedule(const std::string& path) override;
    bool SaveSchedule(const std::string& path) override;
    void SetDefaultFolder(const std::string& folder) override;
    int ReserveByTime(uint16_t serviceId, const MjdTime& start, uint32_t durationSec,
                      const std::string& name) override;
    int ReserveByEvent(uint16_t networkId, uint16_t tsId, uint16_t serviceId, uint16_t eventId,
                       const std::string& name) override;
    void PostTick(const MjdTime& now) override;
    std::string GetStatusLine() override;
    void SetScheduleFilterProc(ScheduleFilterProc proc, void* user) override;
    void SetEventOnAirProc(EventOnAirProc proc, void* user) override;
    void SetEventByIdProc(EventByIdProc proc, void* user) override;
    void OnRunData(const uint8_t* data, uint32_t length) override;
    void OnStreamChange(uint32_t value) override;
    void OnServiceStreams(uint16_t serviceId, const PmtEntry* entries, uint32_t count) override;

private:
    std::unique_ptr<CScheduleMgr> manager_;
};
