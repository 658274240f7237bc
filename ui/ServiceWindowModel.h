#pragma once
#include "base/MjdTime.h"
#include "app/ToolWindows.h"
#include "ts/CEventStore.h"
#include "ts/EventRecord.h"
#include "ts/TsNotify.h"
#include "ui/IServiceView.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace torvex {

class Poster;
class UiServices;

// Text capacities of the window in bytes of UTF-8: half as much again as the
// Shift-JIS buffers they stand for, so that every character that fit there
// fits here too.
inline constexpr size_t kCellTextSize = 150;
inline constexpr size_t kProgrammeTipSize = 1536;
inline constexpr size_t kServiceTipSize = 3072;
// The component column is ASCII and keeps its own byte rule.
inline constexpr size_t kComponentTextSize = 200;

// Short name of a PMT stream type for the component column; "???" when unknown.
const char* StreamTypeName(uint8_t streamType);

// The component column of a PMT: "0x%04X(%3s) " per entry, cut with "..." when
// the next entry might not fit. The PIDs shown in full are appended to pids
// when it is not null.
std::string BuildComponentText(const PmtEntry* entries, uint32_t count, std::vector<uint16_t>* pids);

// The logic of the service information window: its tables, its private
// programme store, the hand-over of the engine's notifications to the UI
// thread, the programme refresh, the service filter and the popup commands.
//
// Threads: the On... entry points run on the processing thread; they take the
// lock, update the tables and post what the lists need through the Poster.
// Everything else runs on the user-interface thread. The lock is taken before
// the store's own lock and is never held while a modal dialog runs, so that
// the processing thread never waits for the user.
class ServiceWindowModel {
public:
    // The programmes of one list row and their tooltip pieces. A slot with
    // kind 0 is empty.
    struct ProgrammeSlots {
        EventRecord current{};
        EventRecord next{};
        std::string currentTip;
        std::string nextTip;
    };

    struct ServiceRow {
        uint16_t serviceId = 0;
        uint16_t rowIndex = 0;
        std::vector<uint16_t> pids;
        ProgrammeSlots programmes;
        std::string name;
    };

    struct OnAirRow {
        std::string name;
        ProgrammeSlots programmes;
    };

    // view, poster and ui must outlive the model. Calls posted to a poster
    // that has gone with its window are dropped by the poster.
    ServiceWindowModel(IServiceView& view, Poster& poster, UiServices& ui);
    ~ServiceWindowModel();
    ServiceWindowModel(const ServiceWindowModel&) = delete;
    ServiceWindowModel& operator=(const ServiceWindowModel&) = delete;

    void SetFilterProc(FilterProc proc, void* user);
    void SetServiceNameProc(ServiceNameProc proc, void* user);
    void SetReserveByTimeProc(ReserveByTimeProc proc, void* user);
    void SetReserveByEventProc(ReserveByEventProc proc, void* user);
    void SetDataSaveProc(DataSaveProc proc, void* user);

    // Whether the window is shown; kept by the window as it shows and hides,
    // read by the processing thread.
    void SetShown(bool shown) { shown_.store(shown); }

    // Processing thread.
    void OnStreamReset();
    void OnPatEntry(uint16_t serviceId, uint16_t pmtPid);
    void OnPmtComponents(uint16_t serviceId, const PmtEntry* entries, uint32_t count);
    void OnServiceName(uint16_t serviceId, const char* name);
    void OnEitEvent(uint16_t serviceId, const EventRecord* event, uint32_t actual);

    // Any thread: a programme refresh for now on the UI thread, then the
    // purge of every ended programme from the store.
    void PostStreamTime(const MjdTime& now);
    void PostFilterOff();

    // User-interface thread.
    void RefreshProgrammes(const MjdTime& now);
    void RefreshTips();
    // The filter button was clicked.
    void ToggleFilter();
    void FilterOff();
    bool FilterActive() const;

    // Popup commands on the first selected row of the service list.
    void ReserveByTime(bool next);
    void ReserveByEvent(bool next);
    void ShowProgrammeGuide();
    void SaveDataBroadcast();

    // For the window's own use and for tests: the service shown in a row of
    // the service list (0 when none) and a row's component PIDs.
    uint16_t ServiceOfRow(int row) const;
    std::vector<uint16_t> ComponentPids(uint16_t serviceId) const;

private:
    void HandleAddService(uint16_t serviceId, uint16_t rowIndex, uint16_t pmtPid, bool isNew, std::string text);
    void HandleSetCell(uint16_t serviceId, int column, std::string text);
    void HandleAddOnAir(uint16_t serviceId, std::string text);
    void HandleClearLists();

    // One row of the programme refresh; true when its tooltip needs a refresh.
    bool RefreshRow(IServiceView::List list, int row, uint16_t serviceId, ProgrammeSlots& slots,
                    const MjdTime& now);
    void RefreshListTips(IServiceView::List list);
    // The selected service row, or null; needs the lock.
    ServiceRow* SelectedRow();
    // A copy of the current or next slot of the selected row; false when there
    // is no row or the slot is empty.
    bool SelectedSlot(bool next, uint16_t& serviceId, EventRecord& event);

    IServiceView& view_;
    Poster& poster_;
    UiServices& ui_;

    mutable std::recursive_mutex lock_;
    std::map<uint16_t, std::unique_ptr<ServiceRow>> services_;
    std::map<uint16_t, uint16_t> rows_;
    std::map<uint16_t, OnAirRow> onAir_;
    bool filterActive_ = false;
    CEventStore store_;
    std::atomic<bool> shown_{false};

    ServiceNameProc nameProc_ = nullptr;
    void* nameUser_ = nullptr;
    FilterProc filterProc_ = nullptr;
    void* filterUser_ = nullptr;
    ReserveByTimeProc byTimeProc_ = nullptr;
    void* byTimeUser_ = nullptr;
    ReserveByEventProc byEventProc_ = nullptr;
    void* byEventUser_ = nullptr;
    DataSaveProc dataSaveProc_ = nullptr;
    void* dataSaveUser_ = nullptr;
};

}  // namespace torvex
