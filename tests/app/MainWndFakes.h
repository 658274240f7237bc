/*
 * Records what the main window asks of its dialog, tool windows and tuner, and answers from public
 * fields that a test sets beforehand. Click and OnCommand lead into CMainWnd, which calls back
 * through the IMainView methods; FakeView stores the resulting control state by id and keeps raw
 * pointers to the tool windows it creates. Those windows store the callbacks registered with them,
 * so a test can call them as the real window would. FakeDevice counts transfers and passes bytes
 * on when Deliver is called. An answer must be set before the call that reads it.
 */
#pragma once
// Stand-ins for the dialog, the tool windows and the tuner, so that the main
// window's logic can be driven and watched without a display or a board.
#include "app/CMainWnd.h"
#include "device/CDTV_Base.h"

#include <atomic>
#include <map>
#include <string>
#include <vector>

namespace torvex {

// State of one dialog control of whatever kind: a text field uses text, a check box checked, a
// list items and selected. The defaults are those of a control nobody has touched yet.
struct FakeControl {
    std::string text;
    bool enabled = true;
    bool visible = true;
    bool checked = false;
    // Text and the caller's data value for each row, in the order added.
    std::vector<std::pair<std::string, uint32_t>> items;
    // Index into items, with -1 for no selection.
    int selected = -1;
};

class FakeView : public IMainView {
public:
    // Filled on first access, so a control the main window never touched still reads as enabled,
    // visible and empty.
    std::map<int, FakeControl> controls;
    bool statusBar = false;
    // Indexed directly by SetStatusPart without a range check, so part must be 0 to 3.
    std::string parts[4];
    // Changed by MoveWindow and reported by GetWindowPosition; a test may also set it directly to
    // act as a user dragging the window.
    int32_t x = 120, y = 80;
    bool ended = false;
    // Set to false to make CreateScheduleWindow return null.
    bool makeScheduleWindow = true;
    int aboutRuns = 0;
    // What RunOptions returns, as if the user had closed the options dialog with that answer.
    bool optionsAnswer = false;
    int optionsRuns = 0;
    // Windows the view handed out (owned by the main window).
    class FakeChannelWindow* channel = nullptr;
    class FakeServiceWindow* service = nullptr;
    class FakeScheduleWindow* schedule = nullptr;
    WindowStart channelStart, serviceStart, scheduleStart;

    FakeControl& c(int id) { return controls[id]; }
    // A click on a push-like check box: its state follows the click first.
    void Click(CMainWnd& wnd, int id)
    {
        // The handler reads the new state through IsChecked, so the flip must come before
        // OnCommand. With IDC_RECORD unchecked, one click makes it checked and then runs the
        // command. Other ids are plain buttons and keep their state.
        if (id == IDC_CONNECT || id == IDC_RECORD || id == IDC_SEND)
            c(id).checked = !c(id).checked;
        wnd.OnCommand(id);
    }
    std::vector<std::string> ItemTexts(int id)
    {
        std::vector<std::string> out;
        for (auto& item : c(id).items)
            out.push_back(item.first);
        return out;
    }
    std::string SelectedText(int id)
    {
        FakeControl& f = c(id);
        // No selection gives an empty string. A selection must lie inside items, since the index
        // is not checked here.
        return f.selected >= 0 ? f.items[f.selected].first : std::string();
    }

    void SetText(int id, const std::string& text) override { c(id).text = text; }
    std::string GetText(int id) override { return c(id).text; }
    void SetEnabled(int id, bool e) override { c(id).enabled = e; }
    void SetVisible(int id, bool v) override { c(id).visible = v; }
    void SetChecked(int id, bool v) override { c(id).checked = v; }
    bool IsChecked(int id) override { return c(id).checked; }
    void ClearList(int id) override
    {
        c(id).items.clear();
        // An old index would point into rows that no longer exist.
        c(id).selected = -1;
    }
    void AddListItem(int id, const std::string& text, uint32_t data) override { c(id).items.push_back({text, data}); }
    int ListCount(int id) override { return static_cast<int>(c(id).items.size()); }
    // at() throws for a bad index, so a wrong lookup fails the test instead of reading past the
    // list.
    uint32_t ListItemData(int id, int index) override { return c(id).items.at(index).second; }
    // Sets the index without sending a command, so a test that plays a user's choice must also
    // call OnCommand itself.
    void SelectListItem(int id, int index) override { c(id).selected = index; }
    int SelectedListItem(int id) override { return c(id).selected; }
    void CreateStatusBar() override { statusBar = true; }
    void SetStatusPart(int part, const std::string& text) override { parts[part] = text; }
    void GetWindowPosition(int32_t& px, int32_t& py) override
    {
        px = x;
        py = y;
    }
    void MoveWindow(int32_t px, int32_t py) override
    {
        x = px;
        y = py;
    }
    void RunAbout() override { ++aboutRuns; }
    bool RunOptions() override
    {
        ++optionsRuns;
        return optionsAnswer;
    }
    std::unique_ptr<IChannelWindow> CreateChannelWindow(CDTV_Base* device, const WindowStart& start) override;
    std::unique_ptr<IServiceWindow> CreateServiceWindow(const WindowStart& start) override;
    std::unique_ptr<IScheduleWindow> CreateScheduleWindow(CDTV_Base* device, const WindowStart& start) override;
    void EndDialog() override { ended = true; }
};

// State shared by the three tool windows. It is a separate base beside each interface, which lets
// one Destroy helper in the source file serve them all.
class FakeToolWindow {
public:
    bool visible = false;
    bool destroyed = false;
    // Distinct numbers, so that swapped fields show up when a test compares a saved placement. The
    // visible flag here is replaced on destruction by the live one.
    WindowPlacement placement{11, 22, 333, 444, false, {}};
};

class FakeChannelWindow : public IChannelWindow, public FakeToolWindow {
public:
    // Each posted refresh as its empty flag and channel, in order of posting; nothing is redrawn.
    std::vector<std::pair<int, int32_t>> refreshes;
    std::vector<int> enables;
    int32_t current = 0;

    bool IsWindowVisible() const override { return visible; }
    void ShowWindow(bool show) override { visible = show; }
    WindowPlacement DestroyWindowAndGetPlacement() override;
    void SetControlsEnabled(int connected) override { enables.push_back(connected); }
    void PostRefresh(int empty, int32_t channel) override { refreshes.push_back({empty, channel}); }
    int32_t CurrentChannel() const override { return current; }
    void SetCurrentChannel(int32_t channel) override { current = channel; }
};

class FakeServiceWindow : public IServiceWindow, public FakeToolWindow {
public:
    std::vector<int> enables;
    int filterOffs = 0;
    std::vector<MjdTime> streamTimes;
    // The registered callbacks and their user pointers, null until the main window sets them. A
    // test calls them with the stored pointer to act as the service window.
    FilterProc filter = nullptr;
    void* filterUser = nullptr;
    ServiceNameProc nameProc = nullptr;
    void* nameUser = nullptr;
    ReserveByTimeProc byTime = nullptr;
    ReserveByEventProc byEvent = nullptr;
    // Stored by SetReserveByTimeProc alone. Using it with byEvent holds only if both were
    // registered with the same pointer.
    void* reserveUser = nullptr;
    DataSaveProc dataSave = nullptr;
    // Processing-thread side.
    std::atomic<int> streamResets{0};
    // Unlike the atomic counter above, these vectors have no locking: read them only when the
    // processing thread cannot be adding to them.
    std::vector<std::pair<uint16_t, uint16_t>> patEntries;
    std::vector<std::pair<uint16_t, std::vector<uint16_t>>> pmts;
    std::vector<std::pair<uint16_t, std::string>> names;
    std::vector<std::pair<uint16_t, uint32_t>> events;

    bool IsWindowVisible() const override { return visible; }
    void ShowWindow(bool show) override { visible = show; }
    WindowPlacement DestroyWindowAndGetPlacement() override;
    void SetControlsEnabled(int enable) override { enables.push_back(enable); }
    void PostFilterOff() override { ++filterOffs; }
    void PostStreamTime(const MjdTime& now) override { streamTimes.push_back(now); }
    void SetFilterProc(FilterProc proc, void* user) override
    {
        filter = proc;
        filterUser = user;
    }
    void SetServiceNameProc(ServiceNameProc proc, void* user) override
    {
        nameProc = proc;
        nameUser = user;
    }
    void SetReserveByTimeProc(ReserveByTimeProc proc, void* user) override
    {
        byTime = proc;
        reserveUser = user;
    }
    void SetReserveByEventProc(ReserveByEventProc proc, void*) override { byEvent = proc; }
    void SetDataSaveProc(DataSaveProc proc, void*) override { dataSave = proc; }
    void OnStreamReset() override { ++streamResets; }
    void OnPatEntry(uint16_t sid, uint16_t pid) override { patEntries.push_back({sid, pid}); }
    // Stores the service id with just the PIDs of its components.
    void OnPmtComponents(uint16_t sid, const PmtEntry* e, uint32_t n) override;
    void OnServiceName(uint16_t sid, const char* name) override { names.push_back({sid, name}); }
    // Keeps the service id and the actual value; the event record itself is dropped.
    void OnEitEvent(uint16_t sid, const EventRecord*, uint32_t actual) override { events.push_back({sid, actual}); }
};

class FakeScheduleWindow : public IScheduleWindow, public FakeToolWindow {
public:
    std::string loaded, saved, folder;
    std::vector<MjdTime> ticks;
    // Returned unchanged by GetStatusLine, so a test can set any line and look for it in the main
    // window.
    std::string status = "予約なし";
    // Both kinds of reservation in one list, in order of arrival, told apart by their first word.
    std::vector<std::string> reservations;
    ScheduleFilterProc filterProc = nullptr;
    EventOnAirProc onAir = nullptr;
    EventByIdProc byId = nullptr;
    // Comes from SetScheduleFilterProc; the other two setters ignore theirs.
    void* user = nullptr;
    // Atomic, so a test can poll the total while another thread delivers data.
    std::atomic<uint64_t> runBytes{0};
    std::atomic<int> streamChanges{0};
    std::vector<std::pair<uint16_t, uint32_t>> serviceStreams;

    bool IsWindowVisible() const override { return visible; }
    void ShowWindow(bool show) override { visible = show; }
    WindowPlacement DestroyWindowAndGetPlacement() override;
    // Records the path and reports success without touching the disk, so no schedule file needs to
    // exist.
    bool LoadSchedule(const std::string& path) override
    {
        loaded = path;
        return true;
    }
    bool SaveSchedule(const std::string& path) override
    {
        saved = path;
        return true;
    }
    void SetDefaultFolder(const std::string& f) override { folder = f; }
    int ReserveByTime(uint16_t sid, const MjdTime&, uint32_t, const std::string& name) override
    {
        // Service 101 named News gives "time 101 News"; the start time and length are not kept.
        reservations.push_back("time " + std::to_string(sid) + " " + name);
        return 0;
    }
    int ReserveByEvent(uint16_t, uint16_t, uint16_t sid, uint16_t eid, const std::string& name) override
    {
        // Service 101, event 7, named News gives "event 101/7 News". The first two ids are not
        // recorded.
        reservations.push_back("event " + std::to_string(sid) + "/" + std::to_string(eid) + " " + name);
        return 0;
    }
    void PostTick(const MjdTime& now) override { ticks.push_back(now); }
    std::string GetStatusLine() override { return status; }
    int deviceStops = 0;
    void OnDeviceStopped() override { ++deviceStops; }
    void SetScheduleFilterProc(ScheduleFilterProc p, void* u) override
    {
        filterProc = p;
        user = u;
    }
    void SetEventOnAirProc(EventOnAirProc p, void*) override { onAir = p; }
    void SetEventByIdProc(EventByIdProc p, void*) override { byId = p; }
    void OnRunData(const uint8_t*, uint32_t length, uint32_t) override { runBytes += length; }
    void OnStreamChange(uint32_t) override { ++streamChanges; }
    void OnServiceStreams(uint16_t sid, const PmtEntry*, uint32_t n) override { serviceStreams.push_back({sid, n}); }
};

// A tuner with scripted answers. Transfers deliver nothing by themselves:
// tests feed OnReceive or the queue directly.
class FakeDevice : public CDTV_Base {
public:
    // Answers both Open and IsOpen, so the device looks open from the start, and still does after
    // Close. Set it to 0 to play a failing open.
    int openResult = 1;
    uint32_t caps = 0;
    uint32_t deviceCount = 1;
    std::vector<EndpointInfo> endpoints;
    // Results of CheckEndpoint for the two directions, whatever the endpoint number.
    bool inEndpointOk = true;
    bool outEndpointOk = true;
    // Channel number and name per row. The number is what GetChannelName returns, so it can differ
    // from the row's index.
    std::vector<std::pair<int32_t, std::string>> channels;
    bool setChannelResult = true;
    std::vector<int32_t> setChannels;
    std::vector<std::string> strings;
    int starts = 0, stops = 0;
    int deviceCountQueries = 0;  // one per rebuild of the device list
    uint16_t startIn = 0, startOut = 0;

    FakeDevice();
    static EndpointInfo Endpoint(uint8_t address, uint8_t attributes);
    // Runs the data callback as the completion thread would.
    void Deliver(const uint8_t* data, uint32_t length, uint64_t total);

    int Open(const char*, void*, const char*) override { return openResult; }
    void Close() override {}
    int IsOpen() override { return openResult; }
    uint32_t GetCaps() override { return caps; }
    uint32_t GetDeviceCount() override
    {
        ++deviceCountQueries;
        return deviceCount;
    }
    int GetDeviceName(uint32_t index, char* buffer, uint32_t size) override;
    uint32_t GetEndpointCount(uint32_t) override { return static_cast<uint32_t>(endpoints.size()); }
    int GetEndpointInfo(uint32_t, uint32_t index, EndpointInfo* info) override;
    // Bit 7 of a USB endpoint address is the direction: 0x86 & 0x80 is non-zero and takes the IN
    // answer, 0x04 takes the OUT answer.
    int CheckEndpoint(uint32_t, uint8_t address) override { return (address & 0x80) ? inEndpointOk : outEndpointOk; }
    int StartTransfer(uint32_t, uint16_t in, uint16_t out) override;
    int StopTransfer() override
    {
        ++stops;
        return 1;
    }
    // Derived from the two counters: one start and no stop is running, one of each is idle.
    // StopTransfer counts even when idle, so this relies on stops being paired with starts.
    int IsTransferring() override { return starts > stops; }
    uint32_t GetChannelCount() override { return static_cast<uint32_t>(channels.size()); }
    int32_t GetChannelName(uint32_t index, char* buffer, uint32_t size) override;
    int SetChannel(int32_t channel) override
    {
        // Recorded before the scripted result is returned, so refused channel changes appear in
        // the list too.
        setChannels.push_back(channel);
        return setChannelResult;
    }
    int SendString(const char* text) override
    {
        strings.push_back(text);
        return 1;
    }
};

}  // namespace torvex
