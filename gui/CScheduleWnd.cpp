/*
 * Shows the schedule manager's pending or finished entries and lets the user add, change and
 * delete reservations. The manager holds the entries; the window works on copies, hands changes
 * back through PutEntry and DeleteEntry, and redraws the list when the manager calls RefreshProc.
 * Adding and changing share editBuffer_ and one modal editor, and editDialog_ acts as the lock
 * that refuses a second one. The schedule can move on while the editor is open, so a row number
 * taken before it must be looked up again afterwards. Many other methods simply forward settings
 * and stream data to the manager.
 */
#include "gui/CScheduleWnd.h"

#include "gui/CScheduleEditDlg.h"
#include "gui/ToolWindowPlacement.h"
#include "platform/UiServices.h"

#include <QAction>
#include <filesystem>
#include "schedule/CScheduleMgr.h"
#include "schedule/ScheduleEditing.h"
#include "schedule/ScheduleReservation.h"
#include "ui_CScheduleWnd.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QStyle>

#include <algorithm>

namespace torvex {

namespace {

const char kBusyText[] = "録画中のアイテムは編集できません。";
constexpr int kColumnWidths[] = {100, 200, 120, 250};
// The widest texts of the first three columns, so that a font wider than the
// one the widths were made for cuts nothing off.
const char* const kWidestTexts[] = {"イベント[ キャンセル ]", "0000年00月00日(水) 00時00分00秒", "00 時間 00 分 00 秒"};

}  // namespace

// The manager is built from *ui_, so ui_ has to be declared ahead of manager_ in the class.
CScheduleWnd::CScheduleWnd(CDTV_Base* device, UiServices& ui, Poster& poster, QWidget* parent)
    : QDialog(parent),
      ui_(&QtUiServices::OwnedBy(this, ui, ownUi_)),
      manager_(std::make_unique<CScheduleMgr>(device, *ui_, poster)),
      device_(device),
      form_(std::make_unique<Ui::CScheduleWnd>())
{
    form_->setupUi(this);
    SetColumnWidths();
    connect(form_->addButton, &QPushButton::clicked, this, &CScheduleWnd::OnAdd);
    connect(form_->changeButton, &QPushButton::clicked, this, &CScheduleWnd::OnChange);
    connect(form_->deleteButton, &QPushButton::clicked, this, &CScheduleWnd::OnDelete);
    connect(form_->clearButton, &QPushButton::clicked, this, &CScheduleWnd::OnClear);
    connect(form_->finishedRadio, &QRadioButton::toggled, this, &CScheduleWnd::OnView);
    openLogAction_ = new QAction(QStringLiteral("エラーログを開く"), this);
    // Disabled until the selection handler below finds a finished entry that has a log path.
    openLogAction_->setEnabled(false);
    form_->scheduleList->setContextMenuPolicy(Qt::ActionsContextMenu);
    form_->scheduleList->addAction(openLogAction_);
    connect(openLogAction_, &QAction::triggered, this, &CScheduleWnd::OnOpenLog);
    connect(form_->scheduleList, &QTreeWidget::itemSelectionChanged, this,
            [this] { openLogAction_->setEnabled(!SelectedLogPath().empty()); });
    // Registered only once the form is set up, because each refresh writes to its widgets.
    manager_->SetRefreshProc(&CScheduleWnd::RefreshProc, this);
    RefreshList();
}

CScheduleWnd::~CScheduleWnd() = default;

CScheduleEditDlg* CScheduleWnd::EditDialog() const { return editDialog_.data(); }

void CScheduleWnd::Create(const WindowStart& start) { PlaceToolWindow(this, start, true); }

WindowPlacement CScheduleWnd::DestroyWindowAndGetPlacement()
{
    const WindowPlacement p = PlacementOf(this);
    hide();
    return p;
}

void CScheduleWnd::SetColumnWidths()
{
    QTreeWidget* list = form_->scheduleList;
    const QFontMetrics metrics(list->font());
    // Room for the cell's margins on both sides.
    const int padding = 2 * list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 12;
    for (int c = 0; c < 4; ++c) {
        // The fourth column has no sample text, so its fit of 0 leaves it at 250. With a frame
        // margin of 2 the padding is 16, and a start text 230 pixels wide raises the second column
        // from 200 to 246.
        const int fit = c < 3 ? metrics.horizontalAdvance(QString::fromUtf8(kWidestTexts[c])) + padding : 0;
        list->header()->resizeSection(c, std::max(kColumnWidths[c], fit));
    }
}

// user is the window pointer given to SetRefreshProc, which turns the plain function callback back
// into a method call.
void CScheduleWnd::RefreshProc(void* user) { static_cast<CScheduleWnd*>(user)->RefreshList(); }

void CScheduleWnd::RefreshList()
{
    const ScheduleListView view = manager_->BuildList(finishedView_);
    form_->pendingRadio->setText(QString::fromStdString(view.pendingRadio));
    form_->finishedRadio->setText(QString::fromStdString(view.finishedRadio));
    QTreeWidget* list = form_->scheduleList;
    // Every refresh rebuilds all rows, so items and the selection do not outlast it; pointers to
    // items must not be kept.
    list->clear();
    for (size_t i = 0; i < view.rows.size(); ++i) {
        const ScheduleRow& row = view.rows[i];
        auto* item = new QTreeWidgetItem(list);
        item->setText(0, QString::fromStdString(row.type));
        item->setText(1, QString::fromStdString(row.start));
        item->setText(2, QString::fromStdString(row.duration));
        item->setText(3, QString::fromStdString(row.detail));
        // The selection helpers use this number as an index into GetPending or GetFinished, so
        // BuildList's rows have to follow the order of those lists.
        item->setData(0, Qt::UserRole, static_cast<int>(i));
    }
}

void CScheduleWnd::OnView(bool finished)
{
    if (finished == finishedView_)
        return;
    // Has to change before RefreshList, which passes it to BuildList, and before the selection
    // helpers use it to tell which list a row belongs to.
    finishedView_ = finished;
    // Change and Delete act on pending entries only.
    form_->changeButton->setEnabled(!finished);
    form_->deleteButton->setEnabled(!finished);
    RefreshList();
}

std::string CScheduleWnd::SelectedLogPath() const
{
    if (!finishedView_)
        return {};
    const QList<QTreeWidgetItem*> selected = form_->scheduleList->selectedItems();
    if (selected.isEmpty())
        return {};
    // The row is checked against a fresh copy, since the finished list may have changed after the
    // rows were drawn. An empty result stands both for no usable row and for an entry without a
    // log.
    const std::vector<ScheduleEntry> finished = manager_->GetFinished();
    const int i = selected.front()->data(0, Qt::UserRole).toInt();
    return i >= 0 && static_cast<size_t>(i) < finished.size() ? finished[static_cast<size_t>(i)].LogPath : std::string();
}

void CScheduleWnd::OnOpenLog()
{
    const std::string path = SelectedLogPath();
    if (path.empty())
        return;
    // With an error code, exists reports a failed lookup as false instead of throwing, so an
    // unreadable path ends in the same message as a missing file.
    std::error_code ec;
    if (!std::filesystem::exists(path, ec) || !ui_->OpenWithDesktop(path))
        ui_->ShowError("エラーログを開けません: " + path, "");
}

int CScheduleWnd::SelectedPendingRow() const
{
    // A row of the finished view would point at an unrelated entry in the pending list.
    if (finishedView_)
        return -1;
    const QList<QTreeWidgetItem*> selected = form_->scheduleList->selectedItems();
    if (selected.isEmpty())
        return -1;
    return selected.front()->data(0, Qt::UserRole).toInt();
}

bool CScheduleWnd::IsRunning(const ScheduleEntry& e)
{
    ScheduleEntry run;
    // Without a run entry the first test fails, and the blank run is not compared with e.
    return manager_->GetRunEntry(&run) && IsRunEntry(run, e);
}

void CScheduleWnd::OnAdd() { ReserveByTime(0, 0, nullptr, 0, nullptr); }

void CScheduleWnd::OnChange()
{
    const int row = SelectedPendingRow();
    std::vector<ScheduleEntry> pending = manager_->GetPending();
    if (row < 0 || row >= static_cast<int>(pending.size()))
        return;
    // Kept unedited as the key for finding the entry again, because the edited copy may have
    // another time or event.
    const ScheduleEntry original = pending[static_cast<size_t>(row)];
    // A prepared entry is held like a recording one: its file and channel
    // are already chosen.
    if (IsRunning(original)) {
        ui_->ShowWarning(kBusyText, "");
        return;
    }
    ScheduleEntry edited = original;
    if (!EditEntry(edited))
        return;
    // Ticks went on while the editor was open: the entry may have moved in
    // the list, or the runner may have taken it up meanwhile.
    pending = manager_->GetPending();
    // If the entry was at row 2 and the one at row 0 has left the list meanwhile, at is 1 and the
    // old row would overwrite a neighbour. An entry that is gone gives a negative index and is
    // refused with the same warning as a running one.
    const int at = FindSameReservation(pending, original);
    if (at < 0 || IsRunning(pending[static_cast<size_t>(at)])) {
        ui_->ShowWarning(kBusyText, "");
        return;
    }
    manager_->PutEntry(edited, at);
}

void CScheduleWnd::OnDelete()
{
    const int row = SelectedPendingRow();
    if (row < 0)
        return;
    // Ends the recording of a running entry; removes any other, a prepared
    // one with its preparation.
    manager_->DeleteEntry(row);
}

void CScheduleWnd::OnClear() { manager_->ClearFinished(); }

// Edits editBuffer_ in place and returns 1 for OK, 0 otherwise. exec runs a nested event loop, so
// ticks and new reservation requests still arrive meanwhile; editDialog_ is set for exactly that
// time. A second editor would overwrite the entry that the first one refers to.
int CScheduleWnd::RunEditor()
{
    CScheduleEditDlg dialog(editBuffer_, device_, *ui_, this);
    editDialog_ = &dialog;
    const int result = dialog.exec();
    editDialog_ = nullptr;
    return result == QDialog::Accepted ? 1 : 0;
}

int CScheduleWnd::ReserveByTime(int useGiven, uint16_t serviceId, const MjdTime* start, uint32_t duration,
                                const char* name)
{
    // Must come before the assignment to editBuffer_, which belongs to the open editor.
    if (editDialog_)
        return 0;
    editBuffer_ = MakeTimeReservation(manager_->GetDefaultFolder(), useGiven, serviceId, start, duration, name,
                                      GetLocalMjdTime());
    if (!RunEditor())
        return 0;
    // -1 takes the place of a list index, as this reservation replaces no existing entry.
    manager_->PutEntry(editBuffer_, -1);
    return 1;
}

int CScheduleWnd::ReserveByEvent(uint16_t networkId, uint16_t tsId, uint16_t serviceId, uint16_t eventId,
                                 const char* name)
{
    if (editDialog_)
        return 0;
    editBuffer_ = MakeEventReservation(manager_->GetDefaultFolder(), networkId, tsId, serviceId, eventId, name,
                                       GetLocalMjdTime());
    if (!RunEditor())
        return 0;
    manager_->PutEntry(editBuffer_, -1);
    return 1;
}

int CScheduleWnd::EditEntry(ScheduleEntry& entry)
{
    if (editDialog_)
        return 0;
    editBuffer_ = entry;
    if (!RunEditor())
        return 0;
    // Copied back only after OK, so a cancelled or refused edit leaves the caller's entry
    // untouched.
    entry = editBuffer_;
    return 1;
}

bool CScheduleWnd::LoadSchedule(const std::string& path)
{
    return manager_->LoadSchedule(path.c_str()) != 0;
}

bool CScheduleWnd::SaveSchedule(const std::string& path) { return manager_->SaveSchedule(path.c_str()) != 0; }

void CScheduleWnd::SetDefaultFolder(const std::string& folder) { manager_->SetDefaultFolder(folder); }

// From the service window: the programme's name comes empty when it has none.
int CScheduleWnd::ReserveByTime(uint16_t serviceId, const MjdTime& start, uint32_t durationSec,
                                const std::string& name)
{
    // The leading 1 marks the service, start and duration as given; OnAdd passes 0 there and null
    // for the start.
    return ReserveByTime(1, serviceId, &start, durationSec, name.empty() ? nullptr : name.c_str());
}

int CScheduleWnd::ReserveByEvent(uint16_t networkId, uint16_t tsId, uint16_t serviceId, uint16_t eventId,
                                 const std::string& name)
{
    return ReserveByEvent(networkId, tsId, serviceId, eventId, name.empty() ? nullptr : name.c_str());
}

void CScheduleWnd::PostTick(const MjdTime& now) { manager_->PostTick(now); }

std::string CScheduleWnd::GetStatusLine() { return manager_->GetScheduleStatus(); }

// The window keeps no recording state of its own, so stopping the device only has to end the
// manager's run.
void CScheduleWnd::OnDeviceStopped() { manager_->AbortRun(); }

std::vector<ScheduleEntry> CScheduleWnd::PendingEntries() { return manager_->GetPending(); }

bool CScheduleWnd::GetRun(ScheduleEntry& entry, std::string& path)
{
    // path is written only when there is a run entry, so callers have to test the result before
    // using it.
    if (!manager_->GetRunEntry(&entry))
        return false;
    path = manager_->GetRunPath();
    return true;
}

std::vector<ScheduleEntry> CScheduleWnd::FinishedEntries() { return manager_->GetFinished(); }

void CScheduleWnd::SetScheduleFilterProc(ScheduleFilterProc proc, void* user)
{
    manager_->SetScheduleFilterProc(proc, user);
}

void CScheduleWnd::SetEventOnAirProc(EventOnAirProc proc, void* user) { manager_->SetEventOnAirProc(proc, user); }

void CScheduleWnd::SetEventByIdProc(EventByIdProc proc, void* user) { manager_->SetEventByIdProc(proc, user); }

void CScheduleWnd::SetRunOptions(const ScheduleRunOptions& options, std::function<void(CRecFile&)> setup,
                                 std::function<void(CRecErrorLog&)> complete)
{
    // The options replace the manager's earlier ones together with both callbacks, which are moved
    // in and therefore empty here afterwards.
    manager_->SetRunOptions(options);
    manager_->SetRecorderSetup(std::move(setup));
    manager_->SetLogCompletion(std::move(complete));
}

void CScheduleWnd::OnRunData(const uint8_t* data, uint32_t length, uint32_t filterGeneration)
{
    manager_->OnRunData(data, length, filterGeneration);
}

void CScheduleWnd::OnStreamChange(uint32_t value) { manager_->OnStreamChange(value); }

void CScheduleWnd::OnServiceStreams(uint16_t serviceId, const PmtEntry* entries, uint32_t count)
{
    // The entries are passed on as a pointer and a count; the window keeps no copy of them.
    manager_->OnServiceStreams(serviceId, entries, count);
}

}  // namespace torvex
