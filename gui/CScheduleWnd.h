#pragma once
#include "app/ToolWindows.h"
#include "schedule/ScheduleEntry.h"

#include <QDialog>
#include <QPointer>
#include <memory>

#include "gui/QtUiServices.h"

class QAction;
namespace Ui {
class CScheduleWnd;
}

namespace torvex {

class CDTV_Base;
class CScheduleEditDlg;
class CScheduleMgr;
class Poster;

// "録画予約": the recording schedule's window. It owns the schedule manager
// (entries, schedule.ini and the runner), lists its pending or finished
// reservations, and runs the reservation editor for the Add and Change
// buttons and for the reservations made in the service window and the
// programme guide. Closing it only hides it. The runner's ticks arrive as
// posted calls on the user-interface thread, so they go on while the editor
// is open.
class CScheduleWnd : public QDialog, public IScheduleWindow {
    Q_OBJECT

public:
    CScheduleWnd(CDTV_Base* device, UiServices& ui, Poster& poster, QWidget* parent = nullptr);
    ~CScheduleWnd() override;

    void Create(const WindowStart& start);
    CScheduleMgr& Manager() { return *manager_; }
    Ui::CScheduleWnd& Form() { return *form_; }
    // The open reservation editor, or null.
    CScheduleEditDlg* EditDialog() const;
    bool FinishedView() const { return finishedView_; }

    // Opens the editor with a date-type reservation: with useGiven and a
    // start, for serviceId from start for duration seconds, else from now for
    // half an hour; name (from the broadcast, or null) names the file. Stores
    // the entry on OK. 0 at once while an editor is open, and on Cancel.
    int ReserveByTime(int useGiven, uint16_t serviceId, const MjdTime* start, uint32_t duration, const char* name);
    // The same with an event-type reservation of a programme.
    int ReserveByEvent(uint16_t networkId, uint16_t tsId, uint16_t serviceId, uint16_t eventId, const char* name);
    // Runs the editor on entry; 1 and the result in entry on OK.
    int EditEntry(ScheduleEntry& entry);
    // Rebuilds the list view and the radio texts from the manager's lists.
    void RefreshList();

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
    void OnDeviceStopped() override;
    std::vector<ScheduleEntry> PendingEntries() override;
    bool GetRun(ScheduleEntry& entry, std::string& path) override;
    std::vector<ScheduleEntry> FinishedEntries() override;
    void SetScheduleFilterProc(ScheduleFilterProc proc, void* user) override;
    void SetEventOnAirProc(EventOnAirProc proc, void* user) override;
    void SetEventByIdProc(EventByIdProc proc, void* user) override;
    void SetRunOptions(const ScheduleRunOptions& options, std::function<void(CRecFile&)> setup,
                       std::function<void(CRecErrorLog&)> complete) override;
    void OnRunData(const uint8_t* data, uint32_t length, uint32_t filterGeneration) override;
    void OnStreamChange(uint32_t value) override;
    void OnServiceStreams(uint16_t serviceId, const PmtEntry* entries, uint32_t count) override;

private:
    static void RefreshProc(void* user);
    void SetColumnWidths();
    void OnAdd();
    void OnChange();
    void OnDelete();
    void OnClear();
    void OnView(bool finished);
    // The context menu's "エラーログを開く" on a finished recording.
    void OnOpenLog();
    // The error log of the selected finished row; empty for none.
    std::string SelectedLogPath() const;
    // The pending index of the first selected row; -1 for none, and in the
    // finished view, where Change and Delete have nothing to act on.
    int SelectedPendingRow() const;
    // Whether the runner has prepared or begun e: such an entry is not edited.
    bool IsRunning(const ScheduleEntry& e);
    // Runs the editor on editBuffer_; 1 on OK.
    int RunEditor();

    // Before the manager: it asks its overlap question through them.
    QtUiServices ownUi_;
    UiServices* ui_;
    std::unique_ptr<CScheduleMgr> manager_;
    CDTV_Base* device_;
    std::unique_ptr<Ui::CScheduleWnd> form_;
    bool finishedView_ = false;
    QPointer<CScheduleEditDlg> editDialog_;
    QAction* openLogAction_ = nullptr;
    ScheduleEntry editBuffer_;
};

}  // namespace torvex
