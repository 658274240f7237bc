/*
 * Turns the notifications of the processing thread into rows, cells and tooltips of a service list
 * and an on-air list. The On... methods change the maps under the lock and post a handler; the
 * handler looks the service up again on the UI thread, because a reset may have emptied the maps
 * in between, and only then touches the view. A posted stream time drives the programme refresh,
 * which compares the store with the slots cached per row and writes what differs. Filter and popup
 * commands go from a list row through rows_ to services_ and end in the registered callbacks, so
 * row numbers in the view and in rows_ must stay in step.
 */
#include "ui/ServiceWindowModel.h"

#include "platform/Poster.h"
#include "base/TextCodec.h"
#include "platform/UiServices.h"
#include "ui/ProgrammeText.h"

#include <cstdio>
#include <filesystem>
#include <set>

namespace torvex {

namespace {

// Flags of the "現在の番組" cell: start, end and name.
constexpr uint32_t kCellFlags = PF_START | PF_END | PF_NAME;

// The description is passed along but kCellFlags does not select it, so it never reaches the cell.
// Longer text is cut to the buffer by FormatProgramme.
std::string CellText(const EventRecord& e)
{
    char buf[kCellTextSize];
    FormatProgramme(kCellFlags, buf, sizeof buf, &e.start, &e.end, e.name, e.text, e.videoComponentType,
                    e.audioComponentType);
    return buf;
}

std::string TipText(const EventRecord& e)
{
    char buf[kProgrammeTipSize];
    FormatProgrammeTip(buf, sizeof buf, &e);
    return buf;
}

// Works from the tips cached in the slots, so rebuilding a tooltip needs no store lookup.
std::string ServiceTip(uint16_t serviceId, const std::string& name, const ServiceWindowModel::ProgrammeSlots& s)
{
    char buf[kServiceTipSize];
    FormatServiceTip(serviceId, name.c_str(), s.currentTip.c_str(), s.nextTip.c_str(), buf, sizeof buf);
    return buf;
}

// The programme identity the refresh compares: a new table, version or event.
bool SameProgramme(const EventRecord& a, const EventRecord& b)
{
    // A change of times or text under the same kind, version and event id counts as the same
    // programme and is not redrawn.
    return a.kind == b.kind && a.version == b.version && a.eventId == b.eventId;
}

// Resets kind to 0, the mark of an empty slot, and drops the tip with it so that no tooltip keeps
// the text of a programme that is gone.
void EmptySlot(EventRecord& slot, std::string& tip)
{
    slot = EventRecord{};
    tip.clear();
}

// The store hands out heap copies; this gives them back.
struct EventCopy {
    explicit EventCopy(EventRecord* e) : event(e) {}
    // A copy would hand the same event to FreeEvent twice.
    EventCopy(const EventCopy&) = delete;
    EventCopy& operator=(const EventCopy&) = delete;
    // Runs for a null event too, since RefreshRow wraps the lookup result before testing it.
    ~EventCopy() { CEventStore::FreeEvent(event); }
    EventRecord* const event;
};

// Text cut to fit a buffer of size bytes with its terminator.
std::string Fit(const std::string& text, size_t size)
{
    // size must be at least 1, because the result is read back as a terminated string.
    std::vector<char> buf(size);
    CopyUtf8(text.c_str(), buf.data(), size);
    return buf.data();
}

// data() of an empty vector need not be null. With this, an empty list reaches the filter callback
// as null and 0, the same form FilterOff sends.
const uint16_t* DataOrNull(const std::vector<uint16_t>& v) { return v.empty() ? nullptr : v.data(); }

}  // namespace

// Each name has exactly three characters, which gives the pieces built by BuildComponentText an
// even width.
const char* StreamTypeName(uint8_t streamType)
{
    switch (streamType) {
    case 0x01: return "mpg";
    case 0x02: return "m2v";
    case 0x06: return "m2s";
    case 0x0D: return "dat";
    case 0x0F: return "aac";
    case 0x10: return "mp4";
    case 0x1B: return "264";
    default: return "???";
    }
}

// Appends to pids without clearing it, so a caller that reuses a list must empty it first. Null
// entries give an empty text and leave pids as it was.
std::string BuildComponentText(const PmtEntry* entries, uint32_t count, std::vector<uint16_t>* pids)
{
    std::string text;
    if (!entries)
        return text;
    for (uint32_t i = 0; i < count; ++i) {
        char piece[16];
        std::snprintf(piece, sizeof piece, "0x%04X(%3s) ", entries[i].pid, StreamTypeName(entries[i].streamType));
        // A piece with a four-digit PID takes 12 bytes. Fifteen entries make 180, and 190 is still
        // below 200; the sixteenth makes 192, and 202 ends the loop. The text is then 195 bytes
        // with the dots, and pids holds the first fifteen.
        text += piece;
        // Another entry might not fit: close the column and leave this PID
        // out of the row's list, as the column does not show it whole.
        if (text.size() + 10 >= kComponentTextSize) {
            text += "...";
            break;
        }
        if (pids)
            pids->push_back(entries[i].pid);
    }
    return text;
}

ServiceWindowModel::ServiceWindowModel(IServiceView& view, Poster& poster, UiServices& ui)
    : view_(view), poster_(poster), ui_(ui)
{
}

ServiceWindowModel::~ServiceWindowModel() = default;

// Callback and user pointer change together under the lock, so a reader never pairs a new one with
// an old one. Setting them does not call the callback, even while the filter is on; it next hears
// of the state from ToggleFilter or FilterOff.
void ServiceWindowModel::SetFilterProc(FilterProc proc, void* user)
{
    std::lock_guard lock(lock_);
    filterProc_ = proc;
    filterUser_ = user;
}

// This callback is called from RefreshProgrammes with the lock held.
void ServiceWindowModel::SetServiceNameProc(ServiceNameProc proc, void* user)
{
    std::lock_guard lock(lock_);
    nameProc_ = proc;
    nameUser_ = user;
}

void ServiceWindowModel::SetReserveByTimeProc(ReserveByTimeProc proc, void* user)
{
    std::lock_guard lock(lock_);
    byTimeProc_ = proc;
    byTimeUser_ = user;
}

void ServiceWindowModel::SetReserveByEventProc(ReserveByEventProc proc, void* user)
{
    std::lock_guard lock(lock_);
    byEventProc_ = proc;
    byEventUser_ = user;
}

void ServiceWindowModel::SetDataSaveProc(DataSaveProc proc, void* user)
{
    std::lock_guard lock(lock_);
    dataSaveProc_ = proc;
    dataSaveUser_ = user;
}

// ---- Processing thread ----

void ServiceWindowModel::OnStreamReset()
{
    std::lock_guard lock(lock_);
    // The view belongs to the UI thread, so switching the filter off and clearing the lists are
    // posted, while the tables are emptied at once. Rows of the new stream are posted later than
    // the clearing and rely on the poster keeping that order.
    PostFilterOff();
    services_.clear();
    rows_.clear();
    onAir_.clear();
    store_.Clear();
    poster_.Post([this] { HandleClearLists(); });
}

void ServiceWindowModel::OnPatEntry(uint16_t serviceId, uint16_t pmtPid)
{
    std::lock_guard lock(lock_);
    std::string text = std::to_string(serviceId);
    auto it = services_.find(serviceId);
    if (it != services_.end()) {
        // The row travels with the call so that the handler can tell whether the service still has
        // the same place in the table.
        const uint16_t row = it->second->rowIndex;
        poster_.Post([this, serviceId, row, pmtPid, text] { HandleAddService(serviceId, row, pmtPid, false, text); });
        return;
    }
    auto row = std::make_unique<ServiceRow>();
    row->serviceId = serviceId;
    // Rows are numbered by first arrival: the first service gets 0, the second 1. Services are
    // never removed singly, only all together by a reset, so the numbers have no gaps and match
    // the list positions.
    row->rowIndex = static_cast<uint16_t>(services_.size());
    // Copied out because row is null once it has been moved into the map.
    const uint16_t index = row->rowIndex;
    rows_[index] = serviceId;
    services_.emplace(serviceId, std::move(row));
    poster_.Post([this, serviceId, index, pmtPid, text] { HandleAddService(serviceId, index, pmtPid, true, text); });
}

void ServiceWindowModel::OnPmtComponents(uint16_t serviceId, const PmtEntry* entries, uint32_t count)
{
    std::lock_guard lock(lock_);
    auto it = services_.find(serviceId);
    // Stays null for a service not listed yet. The text is posted all the same, and HandleSetCell
    // drops it if the service is still unknown by then.
    std::vector<uint16_t>* pids = nullptr;
    if (it != services_.end()) {
        // A new PMT lists the service's components as they are now: the
        // filter and the data save must not act on PIDs it no longer has.
        pids = &it->second->pids;
        pids->clear();
    }
    std::string text = BuildComponentText(entries, count, pids);
    poster_.Post([this, serviceId, text] { HandleSetCell(serviceId, IServiceView::kColPids, text); });
}

void ServiceWindowModel::OnServiceName(uint16_t serviceId, const char* name)
{
    // The text is copied before posting, as the caller's pointer need not last until the handler
    // runs. A null name becomes an empty one.
    const std::string text = Fit(name ? name : "", kCellTextSize);
    std::lock_guard lock(lock_);
    poster_.Post([this, serviceId, text] { HandleSetCell(serviceId, IServiceView::kColName, text); });
}

void ServiceWindowModel::OnEitEvent(uint16_t serviceId, const EventRecord* event, uint32_t actual)
{
    if (!event)
        return;
    std::lock_guard lock(lock_);
    // Stored before the test for a shown window, so programmes gathered while it is hidden are
    // there for a later refresh.
    store_.Insert(serviceId, *event);
    if (!shown_.load() || onAir_.count(serviceId))
        return;
    // Entered here and not in the handler, so that further events of the service do not post a
    // second row. The first event after the window is shown therefore also decides about the
    // asterisk.
    onAir_.emplace(serviceId, OnAirRow{});
    std::string text = std::to_string(serviceId);
    if (actual == 1)
        text += '*';
    poster_.Post([this, serviceId, text] { HandleAddOnAir(serviceId, text); });
}

// ---- Posted handlers (UI thread) ----

void ServiceWindowModel::HandleAddService(uint16_t serviceId, uint16_t rowIndex, uint16_t pmtPid, bool isNew,
                                          std::string text)
{
    std::lock_guard lock(lock_);
    auto it = services_.find(serviceId);
    if (it == services_.end() || it->second->rowIndex != rowIndex)
        return;  // a reset came in between
    if (!isNew) {
        // A changed PMT PID of a listed service is not shown.
        view_.SetCell(IServiceView::kServiceList, rowIndex, IServiceView::kColId, text);
        return;
    }
    view_.InsertServiceRow(rowIndex, text);
    // A new service starts checked, which ToggleFilter reads as one to let through.
    view_.SetServiceChecked(rowIndex, true);
    char pid[16];
    std::snprintf(pid, sizeof pid, "0x%04X", pmtPid);
    std::string pidText = pid;
    // The PMT cell is filled by a call of its own, which runs later and checks the table again.
    poster_.Post([this, serviceId, pidText] { HandleSetCell(serviceId, IServiceView::kColPmt, pidText); });
    RefreshListTips(IServiceView::kServiceList);
}

void ServiceWindowModel::HandleSetCell(uint16_t serviceId, int column, std::string text)
{
    std::lock_guard lock(lock_);
    auto it = services_.find(serviceId);
    if (it == services_.end())
        return;
    ServiceRow& row = *it->second;
    view_.SetCell(IServiceView::kServiceList, row.rowIndex, column, text);
    if (column == IServiceView::kColName) {
        // The row keeps its own shorter copy of the name, which RefreshListTips reads. An empty
        // name is stored too, but the tooltips then wait for the next rebuild.
        row.name = Fit(text, kServiceNameSize);
    }
    if (!text.empty())
        RefreshListTips(IServiceView::kServiceList);
}

void ServiceWindowModel::HandleAddOnAir(uint16_t serviceId, std::string text)
{
    std::lock_guard lock(lock_);
    if (!onAir_.count(serviceId))
        return;
    // No row number is kept for this list: the refresh asks the view which service a row shows, so
    // the order of its rows does not matter.
    view_.InsertOnAirRow(serviceId, text);
}

void ServiceWindowModel::HandleClearLists()
{
    std::lock_guard lock(lock_);
    view_.ClearLists();
}

// ---- Programme refresh and tooltips ----

void ServiceWindowModel::PostStreamTime(const MjdTime& now)
{
    // The lambda holds a copy of the time, since the caller's object may be gone when the refresh
    // runs.
    poster_.Post([this, now] { RefreshProgrammes(now); });
    MjdTime t = now;
    store_.PurgeEnded(&t, CEventStore::kAllServices);
}

void ServiceWindowModel::RefreshProgrammes(const MjdTime& now)
{
    std::lock_guard lock(lock_);
    bool serviceTips = false;
    // The view's count is used because the tables can be ahead of it: services may be entered
    // while their rows are still waiting in the poster. After a reset it is the other way round,
    // and rows without a service are skipped.
    const int serviceRows = view_.ServiceRowCount();
    for (int row = 0; row < serviceRows; ++row) {
        auto r = rows_.find(static_cast<uint16_t>(row));
        if (r == rows_.end())
            continue;
        auto s = services_.find(r->second);
        if (s == services_.end())
            continue;
        // With |= the call is made for each listed row; || would stop refreshing after the first
        // row that changed.
        serviceTips |= RefreshRow(IServiceView::kServiceList, row, s->first, s->second->programmes, now);
    }
    if (serviceTips)
        RefreshListTips(IServiceView::kServiceList);

    bool onAirTips = false;
    const int onAirRows = view_.OnAirRowCount();
    for (int row = 0; row < onAirRows; ++row) {
        const uint16_t serviceId = view_.OnAirRowService(row);
        auto it = onAir_.find(serviceId);
        if (it == onAir_.end())
            continue;
        OnAirRow& entry = it->second;
        // The name is asked for on each refresh until a non-empty one is returned, then kept.
        if (entry.name.empty() && nameProc_) {
            char name[kCellTextSize] = {};
            if (nameProc_(serviceId, name, sizeof name, nameUser_)) {
                // Ends the text even if the callback filled the whole buffer.
                name[sizeof name - 1] = '\0';
                view_.SetCell(IServiceView::kOnAirList, row, IServiceView::kColName, name);
                entry.name = Fit(name, kServiceNameSize);
            }
        }
        onAirTips |= RefreshRow(IServiceView::kOnAirList, row, serviceId, entry.programmes, now);
    }
    if (onAirTips)
        RefreshListTips(IServiceView::kOnAirList);
}

// Compares the store with the cached slots and writes the cell only for a different programme. It
// also returns true whenever a slot is emptied, even if it was empty before; that costs only a
// rebuild, as RefreshListTips sets no tip that is unchanged.
bool ServiceWindowModel::RefreshRow(IServiceView::List list, int row, uint16_t serviceId, ProgrammeSlots& slots,
                                    const MjdTime& now)
{
    MjdTime at = now;
    EventCopy current{store_.GetCurrentEvent(serviceId, &at, 0)};
    if (!current.event) {
        // Emptied slots never equal a real programme, so a programme found
        // again after a gap is shown again.
        if (slots.current.kind != 0)
            view_.SetCell(list, row, IServiceView::kColProgramme, "");
        EmptySlot(slots.current, slots.currentTip);
        EmptySlot(slots.next, slots.nextTip);
        return true;
    }
    bool changed = false;
    if (!SameProgramme(*current.event, slots.current)) {
        // The slot takes a copy because the store's event is freed when this method returns.
        slots.current = *current.event;
        view_.SetCell(list, row, IServiceView::kColProgramme, CellText(slots.current));
        slots.currentTip = TipText(slots.current);
        changed = true;
    }
    // A duration of -1 marks an open end, so there is no end time from which to look for the next
    // programme.
    if (current.event->durationSeconds == -1) {
        EmptySlot(slots.next, slots.nextTip);
        return true;
    }
    // The programme that follows is the one on air just after this one ends.
    MjdTime after = current.event->end;
    MjdTimeAdd(&after, 1);
    EventCopy next{store_.GetCurrentEvent(serviceId, &after, 0)};
    // With a gap after the current programme nothing is found here, and the tooltip shows no next
    // one.
    if (!next.event) {
        EmptySlot(slots.next, slots.nextTip);
        return true;
    }
    if (!SameProgramme(*next.event, slots.next)) {
        slots.next = *next.event;
        slots.nextTip = TipText(slots.next);
        changed = true;
    }
    return changed;
}

void ServiceWindowModel::RefreshTips()
{
    std::lock_guard lock(lock_);
    RefreshListTips(IServiceView::kServiceList);
    RefreshListTips(IServiceView::kOnAirList);
}

// Takes no lock itself, so callers must hold it. Tips are built from cached names and slots only.
void ServiceWindowModel::RefreshListTips(IServiceView::List list)
{
    const bool services = list == IServiceView::kServiceList;
    const int count = services ? view_.ServiceRowCount() : view_.OnAirRowCount();
    for (int row = 0; row < count; ++row) {
        std::string tip;
        if (services) {
            auto r = rows_.find(static_cast<uint16_t>(row));
            auto s = r == rows_.end() ? services_.end() : services_.find(r->second);
            if (s == services_.end())
                continue;
            tip = ServiceTip(s->first, s->second->name, s->second->programmes);
        } else {
            const uint16_t serviceId = view_.OnAirRowService(row);
            auto it = onAir_.find(serviceId);
            if (it == onAir_.end())
                continue;
            tip = ServiceTip(serviceId, it->second.name, it->second.programmes);
        }
        // Leaves an unchanged tip alone, so frequent refreshes do not set it again.
        if (tip != view_.RowTip(list, row))
            view_.SetRowTip(list, row, tip);
    }
}

// ---- Service filter ----

void ServiceWindowModel::PostFilterOff()
{
    // FilterOff changes the view, so other threads must come through here.
    poster_.Post([this] { FilterOff(); });
}

bool ServiceWindowModel::FilterActive() const
{
    std::lock_guard lock(lock_);
    return filterActive_;
}

void ServiceWindowModel::ToggleFilter()
{
    std::lock_guard lock(lock_);
    if (filterActive_) {
        // FilterOff locks again, which works only because lock_ is recursive.
        FilterOff();
        return;
    }
    filterActive_ = true;
    view_.SetFilterChecked(true);

    // Suppose service 101 is unchecked with PIDs 0x100 and 0x110, and 102 is checked with 0x110
    // and 0x120. The callback gets service 101 and PID 0x100 alone, since dropping 0x110 would
    // damage 102.
    std::set<uint16_t> unchecked, uncheckedPids, checkedPids;
    const int count = view_.ServiceRowCount();
    for (int row = 0; row < count; ++row) {
        auto r = rows_.find(static_cast<uint16_t>(row));
        auto s = r == rows_.end() ? services_.end() : services_.find(r->second);
        if (s == services_.end())
            continue;
        const ServiceRow& service = *s->second;
        if (!view_.IsServiceChecked(row)) {
            unchecked.insert(service.serviceId);
            uncheckedPids.insert(service.pids.begin(), service.pids.end());
        } else {
            checkedPids.insert(service.pids.begin(), service.pids.end());
        }
    }
    // Drop only the PIDs that no service still passed uses.
    std::vector<uint16_t> services(unchecked.begin(), unchecked.end());
    std::vector<uint16_t> pids;
    for (uint16_t pid : uncheckedPids)
        if (!checkedPids.count(pid))
            pids.push_back(pid);
    if (filterProc_)
        filterProc_(DataOrNull(services), static_cast<uint32_t>(services.size()), DataOrNull(pids),
                    static_cast<uint32_t>(pids.size()), filterUser_);
    // The check marks were read once, so the list stays disabled until FilterOff. Services that
    // arrive meanwhile do not change what the callback was given.
    view_.SetServiceListEnabled(false);
}

void ServiceWindowModel::FilterOff()
{
    std::lock_guard lock(lock_);
    filterActive_ = false;
    view_.SetFilterChecked(false);
    // Null lists with zero counts stand for no filter. The call is made even if the filter was
    // already off, as after a reset.
    if (filterProc_)
        filterProc_(nullptr, 0, nullptr, 0, filterUser_);
    view_.SetServiceListEnabled(true);
}

// ---- Popup commands ----

ServiceWindowModel::ServiceRow* ServiceWindowModel::SelectedRow()
{
    const int row = view_.SelectedServiceRow();
    // Tested before the cast, which would turn -1 into row 65535.
    if (row < 0)
        return nullptr;
    auto r = rows_.find(static_cast<uint16_t>(row));
    if (r == rows_.end())
        return nullptr;
    auto s = services_.find(r->second);
    return s == services_.end() ? nullptr : s->second.get();
}

bool ServiceWindowModel::SelectedSlot(bool next, uint16_t& serviceId, EventRecord& event)
{
    std::lock_guard lock(lock_);
    ServiceRow* row = SelectedRow();
    if (!row)
        return false;
    // Copied so that callers can go on without the lock, while a refresh or reset may change the
    // slot.
    event = next ? row->programmes.next : row->programmes.current;
    serviceId = row->serviceId;
    // A start day of 0 means an empty slot. Both outputs have been written by then, so callers
    // must go by the result.
    return event.start.mjd != 0;
}

void ServiceWindowModel::ReserveByTime(bool next)
{
    uint16_t serviceId = 0;
    EventRecord event{};
    ReserveByTimeProc proc;
    void* user;
    {
        std::lock_guard lock(lock_);
        // Taken under the lock but called after its release. The start time passed on lies in a
        // local event, so its pointer is valid only during the call.
        proc = byTimeProc_;
        user = byTimeUser_;
    }
    if (!proc || !SelectedSlot(next, serviceId, event))
        return;
    // An open-ended programme has no duration to offer; -1 taken as unsigned
    // would pre-fill the editor with 136 years, so the user gets 0 to fill in.
    const uint32_t duration = event.durationSeconds < 0 ? 0 : static_cast<uint32_t>(event.durationSeconds);
    // The callback runs the reservation editor: no lock is held.
    proc(serviceId, &event.start, duration, event.name, user);
}

void ServiceWindowModel::ReserveByEvent(bool next)
{
    uint16_t serviceId = 0;
    EventRecord event{};
    ReserveByEventProc proc;
    void* user;
    {
        std::lock_guard lock(lock_);
        proc = byEventProc_;
        user = byEventUser_;
    }
    if (!proc || !SelectedSlot(next, serviceId, event))
        return;
    // The service id comes from the stored event, not from the selected row.
    proc(0, 0, event.serviceId, event.eventId, event.name, user);
}

void ServiceWindowModel::ShowProgrammeGuide()
{
    EventRecord* events = nullptr;
    uint32_t count = 0;
    ReserveByEventProc proc;
    void* user;
    {
        std::lock_guard lock(lock_);
        ServiceRow* row = SelectedRow();
        if (!row)
            return;
        // Lookup and export share one lock, so a reset cannot clear the store between them. The
        // exported array belongs to this method and does not change while the dialog is open.
        EventTable* table = store_.FindServiceTable(row->serviceId, 0);
        if (!table || !store_.ExportSorted(table, &events, &count))
            return;
        proc = byEventProc_;
        user = byEventUser_;
    }
    // The guide is modal: the processing thread must not wait for it.
    const int index = view_.RunEpgDialog(events, static_cast<int>(count));
    // A negative index means nothing was chosen.
    if (index >= 0 && static_cast<uint32_t>(index) < count && proc) {
        const EventRecord& e = events[index];
        proc(0, 0, e.serviceId, e.eventId, e.name, user);
    }
    // Freed last, because the callback receives the name from this array.
    CEventStore::FreeEventArray(events, count);
}

void ServiceWindowModel::SaveDataBroadcast()
{
    // The folder picker is modal too: ask before taking the lock.
    std::string folder;
    if (!ui_.BrowseFolder(folder) || folder.empty())
        return;
    std::lock_guard lock(lock_);
    // The selection is read after the picker has closed, so a reset during the dialog leads to no
    // row and nothing is saved.
    ServiceRow* row = SelectedRow();
    if (!row || !dataSaveProc_)
        return;
    const MjdTime now = GetLocalMjdTime();
    int year, month, day, hours, minutes, seconds;
    MJDtoYMD(now.mjd, &year, &month, &day);
    SecToHMS(now.seconds, &hours, &minutes, &seconds);
    char name[64];
    // Service 101 at 7:08:09 local time gives a name that starts with 101- and ends with -070809;
    // the zero padding makes one service's names sort by time.
    std::snprintf(name, sizeof name, "%d-%04d%02d%02d-%02d%02d%02d", row->serviceId, year, month, day, hours,
                  minutes, seconds);
    const std::string path = (std::filesystem::path(folder) / name).string();
    // One call per PID, all with the same path and with the lock held. PIDs that
    // BuildComponentText left out are not saved.
    for (uint16_t pid : row->pids)
        dataSaveProc_(path.c_str(), pid, dataSaveUser_);
}

uint16_t ServiceWindowModel::ServiceOfRow(int row) const
{
    std::lock_guard lock(lock_);
    auto r = rows_.find(static_cast<uint16_t>(row));
    return r == rows_.end() ? 0 : r->second;
}

std::vector<uint16_t> ServiceWindowModel::ComponentPids(uint16_t serviceId) const
{
    std::lock_guard lock(lock_);
    auto it = services_.find(serviceId);
    // Returns a copy, so the caller can read it while OnPmtComponents replaces the list.
    return it == services_.end() ? std::vector<uint16_t>{} : it->second->pids;
}

}  // namespace torvex
