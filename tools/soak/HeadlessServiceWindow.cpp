/*
 * Joins the service window's model to lists in memory. Calls from the main window go on to the
 * model, which works on the rows through the private view methods: inserting, ticking, and setting
 * cells and tips. A front end works from the other side, as DropService and ClearFilter set the
 * ticks and press the model's filter button. Row numbers outside a list are tolerated throughout.
 */
#include "soak/HeadlessServiceWindow.h"

#include "ui/ServiceWindowModel.h"

#include <algorithm>

namespace torvex {

// The cast to the private base is allowed only inside the class, so the model has to be given its
// view here.
HeadlessServiceWindow::HeadlessServiceWindow(Poster& poster, UiServices& ui)
    : model_(std::make_unique<ServiceWindowModel>(static_cast<IServiceView&>(*this), poster, ui))
{
}

// Defaulted here because unique_ptr needs the complete ServiceWindowModel to delete it, and the
// header only declares that type. As the last member the model goes first, while the lists still
// exist.
HeadlessServiceWindow::~HeadlessServiceWindow() = default;

bool HeadlessServiceWindow::FilterActive() const { return model_->FilterActive(); }
void HeadlessServiceWindow::PostFilterOff() { model_->PostFilterOff(); }
void HeadlessServiceWindow::PostStreamTime(const MjdTime& now) { model_->PostStreamTime(now); }
void HeadlessServiceWindow::SetFilterProc(FilterProc proc, void* user) { model_->SetFilterProc(proc, user); }
void HeadlessServiceWindow::SetServiceNameProc(ServiceNameProc proc, void* user)
{
    model_->SetServiceNameProc(proc, user);
}
void HeadlessServiceWindow::SetReserveByTimeProc(ReserveByTimeProc proc, void* user)
{
    model_->SetReserveByTimeProc(proc, user);
}
void HeadlessServiceWindow::SetReserveByEventProc(ReserveByEventProc proc, void* user)
{
    model_->SetReserveByEventProc(proc, user);
}
void HeadlessServiceWindow::SetDataSaveProc(DataSaveProc proc, void* user) { model_->SetDataSaveProc(proc, user); }
void HeadlessServiceWindow::OnStreamReset() { model_->OnStreamReset(); }
void HeadlessServiceWindow::OnPatEntry(uint16_t serviceId, uint16_t pmtPid) { model_->OnPatEntry(serviceId, pmtPid); }
void HeadlessServiceWindow::OnPmtComponents(uint16_t serviceId, const PmtEntry* entries, uint32_t count)
{
    model_->OnPmtComponents(serviceId, entries, count);
}
void HeadlessServiceWindow::OnServiceName(uint16_t serviceId, const char* name)
{
    model_->OnServiceName(serviceId, name);
}
void HeadlessServiceWindow::OnEitEvent(uint16_t serviceId, const EventRecord* event, uint32_t actual)
{
    model_->OnEitEvent(serviceId, event, actual);
}

WindowPlacement HeadlessServiceWindow::DestroyWindowAndGetPlacement()
{
    WindowPlacement p;
    p.visible = visible_;
    visible_ = false;
    return p;
}

std::vector<uint16_t> HeadlessServiceWindow::Services() const
{
    std::vector<uint16_t> ids;
    for (size_t row = 0; row < rows_.size(); ++row) {
        // Rows for which the model gives 0 are left out, so a position in the result need not be
        // the row number.
        if (const uint16_t id = model_->ServiceOfRow(static_cast<int>(row)))
            ids.push_back(id);
    }
    return ids;
}

bool HeadlessServiceWindow::DropService(uint16_t serviceId)
{
    // The button is a toggle: pressing it with the filter on would switch the filter off.
    if (model_->FilterActive())
        return false;
    bool found = false;
    for (size_t row = 0; row < rows_.size(); ++row) {
        const bool dropped = model_->ServiceOfRow(static_cast<int>(row)) == serviceId;
        // Each row is set, not just the dropped one, so ticks left from before do not count. With
        // services 101, 102 and 103, dropping 102 leaves ticked, unticked, ticked.
        rows_[row].checked = !dropped;
        found = found || dropped;
    }
    // An unknown service leaves all rows ticked and the button unpressed, so the caller can simply
    // try again later.
    if (!found)
        return false;
    model_->ToggleFilter();
    return true;
}

void HeadlessServiceWindow::ClearFilter()
{
    // Without this test the toggle would switch an inactive filter on. The ticks are restored in
    // either case.
    if (model_->FilterActive())
        model_->ToggleFilter();
    for (Row& r : rows_)
        r.checked = true;
}

void HeadlessServiceWindow::ClearLists()
{
    rows_.clear();
    onAir_.clear();
}

void HeadlessServiceWindow::InsertServiceRow(int row, const std::string& idText)
{
    // Negative rows are raised to 0 before the cast, which would otherwise make them huge. With
    // two rows, -3 inserts at 0 and 9 at the end.
    const size_t at = std::min(static_cast<size_t>(std::max(row, 0)), rows_.size());
    rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(at), Row{idText, false, {}, {}});
}

void HeadlessServiceWindow::SetServiceChecked(int row, bool checked)
{
    if (row >= 0 && static_cast<size_t>(row) < rows_.size())
        rows_[static_cast<size_t>(row)].checked = checked;
}

bool HeadlessServiceWindow::IsServiceChecked(int row)
{
    return row >= 0 && static_cast<size_t>(row) < rows_.size() && rows_[static_cast<size_t>(row)].checked;
}

void HeadlessServiceWindow::InsertOnAirRow(uint16_t serviceId, const std::string&)
{
    // Kept in ascending order of service id, as the window keeps it.
    auto at = std::find_if(onAir_.begin(), onAir_.end(), [&](const OnAirRow& r) { return r.serviceId > serviceId; });
    // The new row goes before the first larger id: 102 lands between 101 and 103. A repeated id
    // goes after its equals, and with no larger id the row is appended.
    onAir_.insert(at, OnAirRow{serviceId, {}, {}});
}

uint16_t HeadlessServiceWindow::OnAirRowService(int row)
{
    // 0 stands for no such row.
    return row >= 0 && static_cast<size_t>(row) < onAir_.size() ? onAir_[static_cast<size_t>(row)].serviceId : 0;
}

std::vector<std::string>* HeadlessServiceWindow::CellsOf(List list, int row)
{
    if (row < 0)
        return nullptr;
    const auto r = static_cast<size_t>(row);
    // Any list other than kServiceList is taken as the on-air list. The pointer is into the row
    // itself, so it holds only until rows are inserted or cleared.
    if (list == kServiceList)
        return r < rows_.size() ? &rows_[r].cells : nullptr;
    return r < onAir_.size() ? &onAir_[r].cells : nullptr;
}

std::string* HeadlessServiceWindow::TipOf(List list, int row)
{
    if (row < 0)
        return nullptr;
    const auto r = static_cast<size_t>(row);
    if (list == kServiceList)
        return r < rows_.size() ? &rows_[r].tip : nullptr;
    return r < onAir_.size() ? &onAir_[r].tip : nullptr;
}

void HeadlessServiceWindow::SetCell(List list, int row, int column, const std::string& text)
{
    std::vector<std::string>* cells = CellsOf(list, row);
    if (!cells || column < 0)
        return;
    // Cells grow on demand and may be set in any order: column 3 of a row without cells makes
    // four, the first three empty.
    if (cells->size() <= static_cast<size_t>(column))
        cells->resize(static_cast<size_t>(column) + 1);
    (*cells)[static_cast<size_t>(column)] = text;
}

std::string HeadlessServiceWindow::RowTip(List list, int row)
{
    const std::string* tip = TipOf(list, row);
    // A missing row reads the same as a row without a tip.
    return tip ? *tip : std::string();
}

void HeadlessServiceWindow::SetRowTip(List list, int row, const std::string& text)
{
    if (std::string* tip = TipOf(list, row))
        *tip = text;
}

}  // namespace torvex
