#include "app/CMainWnd.h"

#include "app/StatusText.h"
#include "device/CDTV_EzUSBFX2_Direct_Quorvin.h"
#include "output/CRecFile.h"
#include "output/CUdpSend.h"
#include "platform/IniFile.h"
#include "platform/Poster.h"
#include "platform/Tick.h"
#include "platform/UiServices.h"
#include "ts/CB25Host.h"
#include "ts/CTsProcessor.h"

#include <algorithm>
#include <filesystem>

namespace torvex {

namespace {

constexpr const char* kCaption = "torvex";
constexpr uint32_t kDeviceNameSize = 80;
constexpr const char* kNoTunerText = "チューナーが見つかりません";

// A resizable tool window's placement into its settings.
void StorePlacement(const WindowPlacement& p, int32_t& x, int32_t& y, int32_t& width, int32_t& height, int32_t& show,
                    std::string& geometry)
{
    x = p.x;
    y = p.y;
    width = p.width;
    height = p.height;
    show = p.visible ? 1 : 0;
    geometry = p.geometry;
}

const char kSettingsUnreadable[] = "設定ファイルを読み込めません。既定の設定で続け、このファイルは上書きしません。";
const char kSettingsNotSaved[] = "設定ファイルを読み込めないため、設定を保存しません。";
const char kSettingsSaveFailed[] = "設定ファイルを保存できません。";

void TellFileFault(UiServices& ui, const char* text, const std::string& path, const std::string& why)
{
    ui.ShowMessage(std::string(text) + "\n" + path + "\n(" + why + ")", kCaption);
}

std::string CurrentDirectory()
{
    std::error_code ec;
    std::string dir = std::filesystem::current_path(ec).string();
    return ec ? std::string(".") : dir;
}

}  // namespace

CMainWnd::CMainWnd(UiServices& ui, Poster& poster)
    : ui_(ui),
      poster_(poster),
      tick_(&GetTickCount),
      deviceFactory_([] { return std::make_unique<CDTV_EzUSBFX2_Direct_Quorvin>(); })
{
    SetConfigDir(CurrentDirectory());
}

CMainWnd::~CMainWnd()
{
    if (connected_)
        Disconnect();
    // The device stops streaming before anything its callback feeds goes away.
    device_.reset();
    std::lock_guard out(outputLock_);
    EndManualRecording();
    sender_.reset();
}

void CMainWnd::OnViewDestroyed()
{
    if (connected_)
        Disconnect();
    channelWnd_.reset();
    serviceWnd_.reset();
    scheduleWnd_.reset();
    guideWnd_.reset();
    statusBar_ = false;
    view_ = nullptr;
}

void CMainWnd::SetConfigDir(const std::string& dir)
{
    const std::filesystem::path base(dir);
    settingsPath_ = (base / "torvex.ini").string();
    settingsHeld_ = false;
    schedulePath_ = (base / "schedule.ini").string();
}

void CMainWnd::SetRunOverrides(int32_t decodePsi, int32_t procEpg)
{
    psiOverride_ = decodePsi;
    epgOverride_ = procEpg;
}

void CMainWnd::ExchangeSettings(bool save)
{
    // Told once at start; the file the user may mend stays as it is.
    if (save && settingsHeld_)
        return;
    IniFile ini;
    // Saving starts from what the file holds, so that lines we do not own survive.
    if (ini.Load(settingsPath_) == IniFile::LoadResult::Failed) {
        settingsHeld_ = true;
        TellFileFault(ui_, save ? kSettingsNotSaved : kSettingsUnreadable, settingsPath_, ini.LoadError());
        if (save)
            return;
    }
    const std::string autoPath = defaultRecordingDir_.empty() ? CurrentDirectory() : defaultRecordingDir_;
    if (!save) {
        torvex::ExchangeSettings(settings_, ini, false, autoPath);
        storedPsi_ = settings_.decodePsi;
        storedEpg_ = settings_.procEpg;
        if (psiOverride_ >= 0)
            settings_.decodePsi = psiOverride_;
        if (epgOverride_ >= 0)
            settings_.procEpg = epgOverride_;
        return;
    }
    // An override still in force was for this run only.
    Settings stored = settings_;
    if (psiOverride_ >= 0 && stored.decodePsi == psiOverride_)
        stored.decodePsi = storedPsi_;
    if (epgOverride_ >= 0 && stored.procEpg == epgOverride_)
        stored.procEpg = storedEpg_;
    torvex::ExchangeSettings(stored, ini, true, autoPath);
    std::string why;
    if (!ini.Save(settingsPath_, &why))
        TellFileFault(ui_, kSettingsSaveFailed, settingsPath_, why);
}

WindowStart CMainWnd::StartOf(int32_t x, int32_t y, int32_t w, int32_t h, int32_t show,
                              const std::string& geometry) const
{
    WindowStart start;
    start.noPosition = !HasStoredPosition(x, y);
    start.x = start.noPosition ? 0 : x;
    start.y = start.noPosition ? 0 : y;
    start.width = w;
    start.height = h;
    start.show = show != 0;
    start.geometry = geometry;
    return start;
}

void CMainWnd::OnInitDialog(IMainView* view)
{
    view_ = view;
    if (!device_) {
        device_ = deviceFactory_();
        // The board of the last session, unless the command line chose one.
        if (auto* fx2 = dynamic_cast<CDTV_EzUSBFX2_Direct_Quorvin*>(device_.get()))
            fx2->PreferBoard(settings_.fx2Board);
        deviceOpen_ = device_ && device_->Open("", this, deviceIds_.empty() ? nullptr : deviceIds_.c_str()) != 0;
    }
    if (!deviceOpen_) {
        // The dialog stays bare; it says why rather than look broken.
        view_->SetText(IDC_DEVICE_STATUS, kNoTunerText);
        return;
    }

    Settings& s = settings_;
    if (!s.mainGeometry.empty() && view_->RestoreGeometry(s.mainGeometry))
        view_->GetWindowPosition(s.posX, s.posY);
    else if (HasStoredPosition(s.posX, s.posY))
        view_->MoveWindow(s.posX, s.posY);
    else
        view_->GetWindowPosition(s.posX, s.posY);
    view_->SetChecked(IDC_QUORVIN_INIT, s.quorvinInit != 0);
    view_->SetChecked(IDC_B25, s.aribB25Proc != 0);
    view_->SetText(IDC_REC_TIME, std::to_string(s.recTime));
    view_->SetText(IDC_UDP_ADDRESS, s.networkAddress);
    view_->SetText(IDC_UDP_PORT, std::to_string(s.networkPort));
    view_->SetText(IDC_UDP_SIZE, std::to_string(s.networkSendSize));
    view_->CreateStatusBar();
    statusBar_ = true;
    CreateToolWindows();
    RebuildDeviceList();
}

void CMainWnd::CreateToolWindows()
{
    Settings& s = settings_;
    channelWnd_ = view_->CreateChannelWindow(device_.get(),
                                             StartOf(s.chwndPosX, s.chwndPosY, 0, 0, s.chwndShow, s.chwndGeometry));
    if (channelWnd_)
        channelWnd_->SetCurrentChannel(s.lastChannel);
    serviceWnd_ = view_->CreateServiceWindow(
        StartOf(s.filtwndPosX, s.filtwndPosY, s.filtwndSizeX, s.filtwndSizeY, s.filtwndShow,
                s.filtwndGeometry));
    if (serviceWnd_)
        serviceWnd_->SetFilterProc(&CMainWnd::FilterProcCb, this);
    scheduleWnd_ = view_->CreateScheduleWindow(
        device_.get(), StartOf(s.schedulePosX, s.schedulePosY, s.scheduleSizeX, s.scheduleSizeY, s.scheduleShow,
                s.scheduleGeometry));
    if (scheduleWnd_) {
        scheduleWnd_->LoadSchedule(schedulePath_);
        scheduleWnd_->SetDefaultFolder(s.recAutoPath);
    }
    CreateGuideWindow();
}

void CMainWnd::RebuildDeviceList()
{
    std::lock_guard lock(lock_);
    view_->ClearList(IDC_DEVICE_LIST);
    const uint32_t count = device_->GetDeviceCount();
    if (count == 0) {
        for (int id : {IDC_DEVICE_LIST, IDC_CONNECT, IDC_EP_IN, IDC_EP_OUT, IDC_RECORD, IDC_SEND})
            view_->SetEnabled(id, false);
    } else {
        for (uint32_t i = 0; i < count; ++i) {
            char name[kDeviceNameSize] = {};
            if (device_->GetDeviceName(i, name, sizeof name))
                view_->AddListItem(IDC_DEVICE_LIST, name, i);
        }
        view_->SelectListItem(IDC_DEVICE_LIST, 0);
        view_->SetEnabled(IDC_DEVICE_LIST, true);
        view_->SetEnabled(IDC_CONNECT, true);
        view_->SetEnabled(IDC_RECORD, false);
        view_->SetEnabled(IDC_SEND, false);
    }
    ToggleRecording(true);
    ToggleSending(true);
    if (serviceWnd_)
        serviceWnd_->PostFilterOff();
    RefreshStatus();
    if (count != 0)
        RebuildEndpointLists();
    if (!dynamic_cast<CDTV_EzUSBFX2_Direct_Quorvin*>(device_.get())) {
        view_->SetEnabled(IDC_QUORVIN_INIT, false);
        view_->SetVisible(IDC_QUORVIN_INIT, false);
    }
}

void CMainWnd::RebuildEndpointLists()
{
    const int selected = view_->SelectedListItem(IDC_DEVICE_LIST);
    if (selected < 0)
        return;
    const uint32_t dev = view_->ListItemData(IDC_DEVICE_LIST, selected);
    view_->ClearList(IDC_EP_IN);
    view_->ClearList(IDC_EP_OUT);
    view_->AddListItem(IDC_EP_OUT, "なし", kNoEndpoint);
    const uint32_t count = device_->GetEndpointCount(dev);
    for (uint32_t i = 0; i < count; ++i) {
        EndpointInfo info{};
        if (!device_->GetEndpointInfo(dev, i, &info) || info.attributes != 2)
            continue;
        const int list = (info.address & 0x80) ? IDC_EP_IN : IDC_EP_OUT;
        view_->AddListItem(list, StrPrintf("0x%02X", info.address), info.address);
    }
    const auto selectPreferred = [this](int list, int32_t preferred) {
        const int n = view_->ListCount(list);
        if (n == 0)
            return;
        view_->SelectListItem(list, n - 1);
        for (int i = 0; i < n; ++i)
            if (static_cast<int64_t>(view_->ListItemData(list, i)) == preferred)
                view_->SelectListItem(list, i);
    };
    selectPreferred(IDC_EP_IN, settings_.lastEpIn);
    view_->SetEnabled(IDC_EP_IN, view_->ListCount(IDC_EP_IN) > 0);
    selectPreferred(IDC_EP_OUT, settings_.lastEpOut);
}

void CMainWnd::OnCommand(int id)
{
    switch (id) {
    case IDCANCEL_CLOSE:
    case IDM_EXIT:
        if (OnClose())
            view_->EndDialog();
        break;
    case IDM_ABOUT:
        view_->RunAbout();
        break;
    case IDC_CONNECT:
        ToggleConnect();
        break;
    case IDC_RESCAN:
        RebuildDeviceList();
        break;
    case IDC_RECORD:
        ToggleRecording(false);
        break;
    case IDC_SEND:
        ToggleSending(false);
        break;
    case IDC_PLUS10:
        PlusTenMinutes();
        break;
    case IDM_CLEAR:
        ClearCounters();
        break;
    case IDM_OPTIONS:
        RunOptions();
        break;
    case IDM_CHANNEL:
        ToggleToolWindow(channelWnd_.get());
        break;
    case IDM_SERVICE:
        ToggleToolWindow(serviceWnd_.get());
        break;
    case IDM_SCHEDULE:
        ToggleToolWindow(scheduleWnd_.get());
        break;
    case IDM_GUIDE:
        ToggleToolWindow(guideWnd_.get());
        if (guideWnd_ && guideWnd_->IsWindowVisible())
            FeedGuide();
        break;
    default:
        break;
    }
}

uint64_t CMainWnd::WideNow()
{
    const uint32_t now = Now();
    const uint32_t step = now - lastTick_;
    // The steady clock does not go back; a step that looks negative is not counted.
    if (!tickSeen_)
        wideTick_ = now;
    else if (static_cast<int32_t>(step) > 0)
        wideTick_ += step;
    tickSeen_ = true;
    lastTick_ = now;
    return wideTick_;
}

void CMainWnd::PlusTenMinutes()
{
    std::lock_guard lock(lock_);
    if (recorder_ && recorder_->IsOpen()) {
        if (autoStopDeadline_ != 0)
            autoStopDeadline_ += 600000;
        return;
    }
    const int32_t minutes = ReadInRange(view_->GetText(IDC_REC_TIME), kRecTimeRange);
    view_->SetText(IDC_REC_TIME, std::to_string(std::min(minutes + int64_t{10}, int64_t{kRecTimeRange.max})));
}

void CMainWnd::ClearCounters()
{
    if (device_)
        device_->ResetStatistics();
    stats_.syncErrors = 0;
    stats_.continuityErrors = 0;
    stats_.scrambledPackets = 0;
    stats_.receiveOverflows = 0;
    stats_.syncBufferOverflows = 0;
    stats_.streamBufferOverflows = 0;
}

void CMainWnd::RunOptions()
{
    if (connected_) {
        ui_.ShowWarning("接続中は設定変更できません", kCaption);
        return;
    }
    if (view_->RunOptions() && scheduleWnd_)
        scheduleWnd_->SetDefaultFolder(settings_.recAutoPath);
}

void CMainWnd::ToggleToolWindow(IToolWindow* w)
{
    std::lock_guard lock(lock_);
    if (w)
        w->ShowWindow(!w->IsWindowVisible());
}

void CMainWnd::OnSessionEnd()
{
    if (!view_)
        return;  // the window is already gone
    if (connected_) {
        Disconnect();
        view_->SetChecked(IDC_CONNECT, false);
    }
    OnCommand(IDM_EXIT);
}

bool CMainWnd::ConnectNow()
{
    if (!view_ || !deviceOpen_ || connected_)
        return connected_;
    view_->SetChecked(IDC_CONNECT, true);
    ToggleConnect();
    return connected_;
}

void CMainWnd::StoreFields()
{
    // What the user typed last counts, whether or not it was used: a
    // corrected address must not wait for the next start of sending.
    Settings& s = settings_;
    s.networkAddress = CutToChars(view_->GetText(IDC_UDP_ADDRESS), kSettingTextChars);
    s.networkPort = ReadInRange(view_->GetText(IDC_UDP_PORT), kNetworkPortRange);
    s.networkSendSize = ReadInRange(view_->GetText(IDC_UDP_SIZE), kNetworkSendSizeRange);
    s.recTime = ReadInRange(view_->GetText(IDC_REC_TIME), kRecTimeRange);
}

bool CMainWnd::OnClose()
{
    if (connected_) {
        ui_.ShowWarning("接続中は終了できません。", kCaption);
        return false;
    }
    Settings& s = settings_;
    view_->GetWindowPosition(s.posX, s.posY);
    s.mainGeometry = view_->SaveGeometry();
    // Without a device the check boxes were never set from the settings, so
    // their state says nothing and must not overwrite the stored choice.
    if (statusBar_) {
        s.quorvinInit = view_->IsChecked(IDC_QUORVIN_INIT) ? 1 : 0;
        s.aribB25Proc = view_->IsChecked(IDC_B25) ? 1 : 0;
        StoreFields();
    }
    if (channelWnd_) {
        const WindowPlacement p = channelWnd_->DestroyWindowAndGetPlacement();
        s.chwndPosX = p.x;
        s.chwndPosY = p.y;
        s.chwndShow = p.visible ? 1 : 0;
        s.chwndGeometry = p.geometry;
        s.lastChannel = channelWnd_->CurrentChannel();
        channelWnd_.reset();
    }
    if (serviceWnd_) {
        StorePlacement(serviceWnd_->DestroyWindowAndGetPlacement(), s.filtwndPosX, s.filtwndPosY, s.filtwndSizeX,
                       s.filtwndSizeY, s.filtwndShow, s.filtwndGeometry);
        serviceWnd_.reset();
    }
    if (scheduleWnd_) {
        StorePlacement(scheduleWnd_->DestroyWindowAndGetPlacement(), s.schedulePosX, s.schedulePosY, s.scheduleSizeX,
                       s.scheduleSizeY, s.scheduleShow, s.scheduleGeometry);
        scheduleWnd_->SaveSchedule(schedulePath_);
        scheduleWnd_.reset();
    }
    if (guideWnd_) {
        StorePlacement(guideWnd_->DestroyWindowAndGetPlacement(), s.gridPosX, s.gridPosY, s.gridSizeX, s.gridSizeY,
                       s.gridShow, s.gridGeometry);
        guideWnd_.reset();
    }
    statusBar_ = false;
    return true;
}

}  // namespace torvex
