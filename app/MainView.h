#pragma once
#include "app/ToolWindows.h"

#include <cstdint>
#include <memory>
#include <string>

namespace torvex {

// Controls of the main window, by the ids its logic refers to.
enum MainControl : int {
    IDC_DEVICE_LIST = 1001,
    IDC_CONNECT = 1002,
    IDC_RESCAN = 1003,
    IDC_EP_IN = 1004,
    IDC_EP_OUT = 1005,
    IDC_XFER_TIME = 1006,
    IDC_XFER_OK = 1007,
    IDC_XFER_FAILED = 1008,
    IDC_RATE = 1009,
    IDC_QUORVIN_INIT = 1010,
    IDC_DEVICE_STATUS = 1011,
    IDC_QUEUE = 1013,
    IDC_PACKET_SIZE = 1014,
    IDC_SYNC_ERRORS = 1015,
    IDC_B25 = 1016,
    IDC_RECORD = 1017,
    IDC_SCRAMBLED = 1018,
    IDC_STREAM_TIME = 1019,
    IDC_REC_STATE = 1020,
    IDC_FREE_SPACE = 1021,
    IDC_DISCONTINUITY = 1022,
    IDC_SEND = 1023,
    IDC_UDP_STATE = 1024,
    IDC_REC_TIME = 1032,
    IDC_PLUS10 = 1034,
    IDC_UDP_ADDRESS = 1035,
    IDC_UDP_PORT = 1036,
    IDC_UDP_SIZE = 1037,
};

// Commands of the main window's menu and the dialog's own close command.
enum MainCommand : int {
    IDCANCEL_CLOSE = 2,
    IDM_ABOUT = 104,
    IDM_EXIT = 105,
    IDM_CLEAR = 32772,
    IDM_OPTIONS = 32774,
    IDM_CHANNEL = 32776,
    IDM_SERVICE = 32778,
    IDM_SCHEDULE = 32780,
    IDM_GUIDE = 32792,
};

// What the main window's logic asks of its dialog. The GUI implements it on Qt
// widgets and tests with a recording fake. Texts are UTF-8; list item data is
// an unsigned number as the lists of the dialog keep it. Called on the UI
// thread only.
class IMainView {
public:
    virtual ~IMainView() = default;

    virtual void SetText(int id, const std::string& text) = 0;
    virtual std::string GetText(int id) = 0;
    virtual void SetEnabled(int id, bool enabled) = 0;
    virtual void SetVisible(int id, bool visible) = 0;
    virtual void SetChecked(int id, bool checked) = 0;
    virtual bool IsChecked(int id) = 0;

    virtual void ClearList(int id) = 0;
    virtual void AddListItem(int id, const std::string& text, uint32_t data) = 0;
    virtual int ListCount(int id) = 0;
    virtual uint32_t ListItemData(int id, int index) = 0;
    virtual void SelectListItem(int id, int index) = 0;
    // -1 when nothing is selected.
    virtual int SelectedListItem(int id) = 0;

    // The status bar with its four parts; parts are written only once it exists.
    virtual void CreateStatusBar() = 0;
    virtual void SetStatusPart(int part, const std::string& text) = 0;

    virtual void GetWindowPosition(int32_t& x, int32_t& y) = 0;
    virtual void MoveWindow(int32_t x, int32_t y) = 0;
    // The toolkit's record of the window's geometry, and putting it back
    // (false when the record is unusable). Views without one keep positions only.
    virtual std::string SaveGeometry() { return {}; }
    virtual bool RestoreGeometry(const std::string& /*geometry*/) { return false; }

    // Modal dialogs. RunOptions edits a copy of the main window's settings and
    // writes it back only when the user accepts; true on OK.
    virtual void RunAbout() = 0;
    virtual bool RunOptions() = 0;

    virtual std::unique_ptr<IChannelWindow> CreateChannelWindow(CDTV_Base* device, const WindowStart& start) = 0;
    virtual std::unique_ptr<IServiceWindow> CreateServiceWindow(const WindowStart& start) = 0;
    virtual std::unique_ptr<IScheduleWindow> CreateScheduleWindow(CDTV_Base* device, const WindowStart& start) = 0;
    // The programme grid; views without one return null.
    virtual std::unique_ptr<IGuideWindow> CreateGuideWindow(const WindowStart&) { return nullptr; }
    // Tells the user of a scheduled recording that started, ended or failed
    // (a desktop notification); views without one ignore it.
    virtual void Notify(const std::string& /*title*/, const std::string& /*text*/, bool /*failure*/) {}
    // The reception state in a line, for a tray icon; views without one ignore it.
    virtual void ShowReceptionState(const std::string& /*state*/) {}

    // Ends the dialog once the close sequence has run.
    virtual void EndDialog() = 0;
};

}  // namespace torvex
