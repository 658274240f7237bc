#pragma once
#include <cstdint>
#include <string>

namespace torvex {

struct EventRecord;

// The two lists of the service information window as its logic sees them.
// The GUI implements them on Qt item views, tests with a recording fake.
// Every call comes from the user-interface thread; texts are UTF-8.
class IServiceView {
public:
    enum List : int { kServiceList = 1039, kOnAirList = 1042 };
    enum Column : int { kColId = 0, kColName = 1, kColProgramme = 2, kColPmt = 3, kColPids = 4 };

    virtual ~IServiceView() = default;

    // Deletes every row of both lists.
    virtual void ClearLists() = 0;

    // Service list: rows are only ever appended. A row index beyond the rows
    // present is ignored by every call that takes one.
    virtual void InsertServiceRow(int row, const std::string& idText) = 0;
    virtual int ServiceRowCount() = 0;
    virtual void SetServiceChecked(int row, bool checked) = 0;
    virtual bool IsServiceChecked(int row) = 0;
    // The first selected row, -1 when none is.
    virtual int SelectedServiceRow() = 0;
    virtual void SetServiceListEnabled(bool enabled) = 0;

    // On-air list, kept in ascending order of service id.
    virtual void InsertOnAirRow(uint16_t serviceId, const std::string& idText) = 0;
    virtual int OnAirRowCount() = 0;
    virtual uint16_t OnAirRowService(int row) = 0;

    // Cells and row tooltips of either list.
    virtual void SetCell(List list, int row, int column, const std::string& text) = 0;
    virtual std::string RowTip(List list, int row) = 0;
    virtual void SetRowTip(List list, int row, const std::string& text) = 0;

    // The push-like filter button "フィルタ実行".
    virtual void SetFilterChecked(bool checked) = 0;

    // Runs the provisional programme guide modally on events (count records);
    // the index of the chosen record, or -1.
    virtual int RunEpgDialog(const EventRecord* events, int count) = 0;
};

}  // namespace torvex
