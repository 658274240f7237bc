#pragma once
#include "app/ToolWindows.h"
#include "ui/IServiceView.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace torvex {

class Poster;
class ServiceWindowModel;
class UiServices;

// The service information window without a screen: the window's own logic
// (ServiceWindowModel) on lists kept in memory. A front end without a display
// drives its service filter by ticking rows and pressing the filter button,
// as a user would. (The model stays out of this header: it names a constant
// the engine's header names too.)
class HeadlessServiceWindow : public IServiceWindow, private IServiceView {
public:
    HeadlessServiceWindow(Poster& poster, UiServices& ui);
    ~HeadlessServiceWindow() override;

    // The filter button with every row ticked but the one of serviceId;
    // false when the service has no row yet or the filter is already on.
    bool DropService(uint16_t serviceId);
    // The filter button again: the filter goes off and every row is ticked.
    void ClearFilter();
    bool FilterActive() const;
    std::vector<uint16_t> Services() const;

    bool IsWindowVisible() const override { return visible_; }
    void ShowWindow(bool show) override { visible_ = show; }
    WindowPlacement DestroyWindowAndGetPlacement() override;

    void SetControlsEnabled(int enable) override { enabled_ = enable != 0; }
    void PostFilterOff() override;
    void PostStreamTime(const MjdTime& now) override;
    void SetFilterProc(FilterProc proc, void* user) override;
    void SetServiceNameProc(ServiceNameProc proc, void* user) override;
    void SetReserveByTimeProc(ReserveByTimeProc proc, void* user) override;
    void SetReserveByEventProc(ReserveByEventProc proc, void* user) override;
    void SetDataSaveProc(DataSaveProc proc, void* user) override;

    void OnStreamReset() override;
    void OnPatEntry(uint16_t serviceId, uint16_t pmtPid) override;
    void OnPmtComponents(uint16_t serviceId, const PmtEntry* entries, uint32_t count) override;
    void OnServiceName(uint16_t serviceId, const char* name) override;
    void OnEitEvent(uint16_t serviceId, const EventRecord* event, uint32_t actual) override;

private:
    struct Row {
        std::string idText;
        bool checked = false;
        std::vector<std::string> cells;
        std::string tip;
    };
    struct OnAirRow {
        uint16_t serviceId;
        std::vector<std::string> cells;
        std::string tip;
    };

    // IServiceView, on the user-interface thread only.
    void ClearLists() override;
    void InsertServiceRow(int row, const std::string& idText) override;
    int ServiceRowCount() override { return static_cast<int>(rows_.size()); }
    void SetServiceChecked(int row, bool checked) override;
    bool IsServiceChecked(int row) override;
    int SelectedServiceRow() override { return -1; }
    void SetServiceListEnabled(bool) override {}
    void InsertOnAirRow(uint16_t serviceId, const std::string& idText) override;
    int OnAirRowCount() override { return static_cast<int>(onAir_.size()); }
    uint16_t OnAirRowService(int row) override;
    void SetCell(List list, int row, int column, const std::string& text) override;
    std::string RowTip(List list, int row) override;
    void SetRowTip(List list, int row, const std::string& text) override;
    void SetFilterChecked(bool) override {}
    int RunEpgDialog(const EventRecord*, int) override { return -1; }

    std::vector<std::string>* CellsOf(List list, int row);
    std::string* TipOf(List list, int row);

    bool visible_ = false;
    bool enabled_ = false;
    std::vector<Row> rows_;
    std::vector<OnAirRow> onAir_;
    // Last member: the model posts to and calls back into the lists above.
    std::unique_ptr<ServiceWindowModel> model_;
};

}  // namespace torvex
