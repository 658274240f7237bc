// Connecting and disconnecting, and the recording and sending toggles.
#include "app/CMainWnd.h"

#include <cstdio>
#include <ctime>

#include "app/StatusText.h"
#include "device/CDTV_EzUSBFX2_Direct_Quorvin.h"
#include "output/CRecFile.h"
#include "output/CUdpSend.h"
#include "output/FileHelpers.h"
#include "platform/IniFile.h"
#include "platform/UiServices.h"
#include "ts/CB25Host.h"
#include "ts/CTsProcessor.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace torvex {

namespace {

constexpr const char* kCaption = "torvex";
constexpr const char* kErrorCaption = "Error";
constexpr const char* kStartFailed = "開始に失敗しました";

// Failure codes of the connect sequence: where it stopped, never shown.
enum ConnectFailure : int {
    kConnected = 0,
    kNoDevice = 1,
    kNoInEndpoint = 2,
    kNoOutEndpoint = 3,
    kTimerRefused = 5,
    kNoThread = 10,
    kInEndpointBad = 22,
    kOutEndpointMissing = 23,
    kNoB25Host = 101,
    kB25CardError = 104,
};

constexpr int kDeviceControls[] = {IDC_DEVICE_LIST, IDC_RESCAN, IDC_EP_IN, IDC_EP_OUT, IDC_QUORVIN_INIT, IDC_B25};

}  // namespace

void CMainWnd::ToggleConnect()
{
    if (connected_)
        Disconnect();
    else
        Connect();
}

int CMainWnd::Connect()
{
    std::lock_guard lock(lock_);
    std::unique_ptr<ProcessingParams> params;
    if (ConnectSteps(params) == kConnected)
        return 1;

    params.reset();
    if (device_)
        device_->StopTransfer();
    timerPeriod_ = 0;
    view_->SetChecked(IDC_CONNECT, false);
    return 0;
}

CMainWnd::ProcessingParams::ProcessingParams(CMainWnd* w) : wnd(w) {}

CMainWnd::ProcessingParams::~ProcessingParams()
{
    if (b25)
        b25->Unload();
}

int CMainWnd::ConnectSteps(std::unique_ptr<ProcessingParams>& params)
{
    params = std::make_unique<ProcessingParams>(this);

    const int dev = view_->SelectedListItem(IDC_DEVICE_LIST);
    if (!device_ || !deviceOpen_ || dev < 0)
        return kNoDevice;
    const uint32_t deviceIndex = view_->ListItemData(IDC_DEVICE_LIST, dev);
    settings_.quorvinInit = view_->IsChecked(IDC_QUORVIN_INIT) ? 1 : 0;

    if (view_->IsChecked(IDC_B25)) {
        params->b25.reset(new (std::nothrow) CB25Host());
        if (!params->b25) {
            ui_.ShowError("Can not init B25 class.", kErrorCaption);
            return kNoB25Host;
        }
        if (!params->b25->Load(b25Path_))
            ui_.ShowError("B25Decord.dll init error.", kErrorCaption);
        if (!params->b25->Initialize()) {
            ui_.ShowError("B-CAS card error", kErrorCaption);
            return kB25CardError;
        }
    }

    const int in = view_->SelectedListItem(IDC_EP_IN);
    if (in < 0)
        return kNoInEndpoint;
    const int out = view_->SelectedListItem(IDC_EP_OUT);
    if (out < 0)
        return kNoOutEndpoint;
    const uint32_t inAddress = view_->ListItemData(IDC_EP_IN, in);
    const uint32_t outAddress = view_->ListItemData(IDC_EP_OUT, out);

    if (!device_->CheckEndpoint(deviceIndex, static_cast<uint8_t>(inAddress))) {
        ui_.ShowError("入力EP指定エラー", kErrorCaption);
        return kInEndpointBad;
    }
    // "なし" (0xFFFF) is no endpoint at all, however the device reads its low byte.
    if (settings_.quorvinInit &&
        (outAddress == kNoEndpoint || !device_->CheckEndpoint(deviceIndex, static_cast<uint8_t>(outAddress)))) {
        ui_.ShowError("Quorvin初期化には出力EPが必要です", kErrorCaption);
        return kOutEndpointMissing;
    }

    // Timer resolution is a no-op request here; a period the system would
    // not offer is still refused, as it would be there.
    if (settings_.timerPeriod > 0) {
        const auto period = static_cast<uint32_t>(settings_.timerPeriod);
        if (period < timerCaps_.minPeriod || period > timerCaps_.maxPeriod)
            return kTimerRefused;
        timerPeriod_ = period;
    }

    // The processing thread starts on an empty queue before the device
    // streams, with the windows' callbacks already in place, so that they
    // never see them change under them. On failure the block is freed with
    // the thread's work.
    RegisterThreadCallbacks();
    if (!path_.Start(ProcessingWork(std::move(params))))
        return kNoThread;
    device_->SetDataCallback(&CMainWnd::OnReceive, this);
    if (auto* fx2 = dynamic_cast<CDTV_EzUSBFX2_Direct_Quorvin*>(device_.get()))
        fx2->SetFirmwareInit(settings_.quorvinInit);
    device_->StartTransfer(deviceIndex, static_cast<uint16_t>(inAddress), static_cast<uint16_t>(outAddress));
    if (auto* fx2 = dynamic_cast<CDTV_EzUSBFX2_Direct_Quorvin*>(device_.get()); fx2 && !fx2->OpenBoardPath().empty())
        settings_.fx2Board = fx2->OpenBoardPath();

    if (channelWnd_) {
        channelWnd_->PostRefresh(0, settings_.lastChannel);
        channelWnd_->SetControlsEnabled(1);
    }
    if (serviceWnd_)
        serviceWnd_->SetControlsEnabled(1);
    if (device_->GetCaps() & DTVCAP_CHANNELS)
        device_->SetChannel(settings_.lastChannel);

    for (int id : kDeviceControls)
        view_->SetEnabled(id, false);
    view_->SetEnabled(IDC_RECORD, true);
    view_->SetEnabled(IDC_SEND, true);
    connected_ = true;
    return kConnected;
}

void CMainWnd::Disconnect()
{
    std::lock_guard lock(lock_);
    device_->StopTransfer();
    if (channelWnd_) {
        channelWnd_->PostRefresh(1, 0);
        channelWnd_->SetControlsEnabled(0);
    }
    if (serviceWnd_)
        serviceWnd_->SetControlsEnabled(0);

    // A thread that does not stop in time is left to end on its own. It
    // owns its engine, and the outputs it writes are guarded by the output
    // lock.
    path_.StopWithin(kThreadWaitMs);
    stats_ = TsStats{};
    if (scheduleWnd_) {
        scheduleWnd_->OnDeviceStopped();
        WatchSchedule("チューナーとの接続が切れました");
    }
    if (view_) {
        ToggleRecording(true);
        ToggleSending(true);
    }
    if (serviceWnd_)
        serviceWnd_->PostFilterOff();
    timerPeriod_ = 0;
    if (view_) {
        for (int id : kDeviceControls)
            view_->SetEnabled(id, true);
        view_->SetEnabled(IDC_RECORD, false);
        view_->SetEnabled(IDC_SEND, false);
    }
    connected_ = false;
    if (view_)
        ShowReceptionState();
}

void CMainWnd::ToggleRecording(bool stop)
{
    std::lock_guard lock(lock_);
    if (stop || recorder_) {
        view_->SetEnabled(IDC_REC_TIME, true);
        view_->SetChecked(IDC_RECORD, false);
        view_->SetText(IDC_RECORD, "録画開始");
        autoStopDeadline_ = 0;
        {
            std::lock_guard out(outputLock_);
            EndManualRecording();
        }
        RefreshStatus();
        return;
    }
    StartRecording();
}

MjdTime CMainWnd::StreamTimeStamp()
{
    std::lock_guard lock(streamTimeLock_);
    return MjdTime{stats_.timeMjd, stats_.timeSeconds};
}

void CMainWnd::EndManualRecording()
{
    if (recorder_ && recLog_) {
        // Asked before Close: the volume and the file's name are still there.
        std::string why = CRecErrorLog::RecorderFault(*recorder_, kLowDiskBytes);
        recorder_->Close();
        if (why.empty() && recorder_->GetWriteError())
            why = CRecErrorLog::WriteErrorReason(recorder_->GetWriteError());
        recLog_->AddQueueOverflows(stats_.receiveOverflows - recLogOverflows_);
        recLog_->End({StreamTimeStamp(), std::time(nullptr)}, why.empty() ? "終了" : "エラー", why);
        if (!recLog_->Write())
            std::fprintf(stderr, "torvex: cannot write %s\n", recLog_->TextPath().c_str());
    }
    recLog_.reset();
    recorder_.reset();
}

std::string CMainWnd::ChooseRecordingPath(std::string& problem, bool& cancelled)
{
    problem.clear();
    cancelled = false;
    if (!settings_.recAutoFileName) {
        std::string path;
        cancelled = !ui_.ChooseSaveFile(path);
        return path;
    }
    std::error_code ec;
    if (!std::filesystem::exists(settings_.recAutoPath, ec))
        problem = "録画先フォルダがありません: " + settings_.recAutoPath;
    std::string path = (std::filesystem::path(settings_.recAutoPath) / AutoRecordingName(GetLocalMjdTime())).string();
    // Two recordings started within the same second would otherwise share a
    // name, and opening the second would wipe the first.
    if (problem.empty())
        MakeUniqueFileName(path);
    return path;
}

bool CMainWnd::StartRecording()
{
    auto rec = std::make_unique<CRecFile>(kRecorderBlock);
    if (freeSpace_)
        rec->SetFreeSpaceQuery(freeSpace_);
    if (recWriter_)
        rec->SetFileWriter(recWriter_);
    std::string problem;
    bool cancelled = false;
    const std::string path = ChooseRecordingPath(problem, cancelled);
    errno = 0;
    if (!cancelled && problem.empty() && rec->Open(path.c_str())) {
        settings_.recTime = ReadInRange(view_->GetText(IDC_REC_TIME), kRecTimeRange);
        view_->SetText(IDC_REC_TIME, std::to_string(settings_.recTime));
        view_->SetEnabled(IDC_REC_TIME, false);
        view_->SetChecked(IDC_RECORD, true);
        view_->SetText(IDC_RECORD, "録画停止");
        const uint64_t timerMs = uint64_t{60000} * static_cast<uint32_t>(settings_.recTime);
        recordingStart_ = WideNow();
        autoStopDeadline_ = settings_.recTime > 0 ? recordingStart_ + timerMs : 0;
        std::lock_guard out(outputLock_);
        recorder_ = std::move(rec);
        if (settings_.recErrorLog) {
            recLog_ = std::make_unique<CRecErrorLog>(path);
            recLog_->Begin({StreamTimeStamp(), std::time(nullptr)}, {});
            recLog_->SetDescrambler(settings_.aribB25Proc ? "on" : "off");
            recLogOverflows_ = stats_.receiveOverflows;
        }
        return true;
    }
    // A cancelled dialog was the user's choice: nothing to report.
    if (!cancelled) {
        if (problem.empty())
            problem = (errno != 0 ? std::generic_category().message(errno) : std::string("書き込めません")) + ": " + path;
        ui_.ShowError(std::string(kStartFailed) + "\n" + problem, kCaption);
    }
    rec.reset();
    view_->SetEnabled(IDC_REC_TIME, true);
    view_->SetChecked(IDC_RECORD, false);
    autoStopDeadline_ = 0;
    return false;
}

void CMainWnd::ToggleSending(bool stop)
{
    std::lock_guard lock(lock_);
    if (stop || sender_) {
        view_->SetChecked(IDC_SEND, false);
        view_->SetText(IDC_SEND, "送信開始");
        for (int id : {IDC_UDP_ADDRESS, IDC_UDP_PORT, IDC_UDP_SIZE})
            view_->SetEnabled(id, true);
        std::lock_guard out(outputLock_);
        sender_.reset();
        return;
    }
    settings_.networkAddress = CutToChars(view_->GetText(IDC_UDP_ADDRESS), kSettingTextChars);
    settings_.networkPort = ReadInRange(view_->GetText(IDC_UDP_PORT), kNetworkPortRange);
    settings_.networkSendSize = ReadInRange(view_->GetText(IDC_UDP_SIZE), kNetworkSendSizeRange);
    // The fields show what is used: a refused value reads back as its default.
    view_->SetText(IDC_UDP_PORT, std::to_string(settings_.networkPort));
    view_->SetText(IDC_UDP_SIZE, std::to_string(settings_.networkSendSize));
    auto sender = std::make_unique<CUdpSend>(static_cast<uint32_t>(settings_.networkSendSize));
    if (udpWriter_)
        sender->SetDatagramWriter(udpWriter_);
    if (sender->Open(settings_.networkAddress.c_str(), static_cast<uint16_t>(settings_.networkPort))) {
        view_->SetChecked(IDC_SEND, true);
        view_->SetText(IDC_SEND, "送信停止");
        for (int id : {IDC_UDP_ADDRESS, IDC_UDP_PORT, IDC_UDP_SIZE})
            view_->SetEnabled(id, false);
        std::lock_guard out(outputLock_);
        sender_ = std::move(sender);
        return;
    }
    ui_.ShowError(std::string(kStartFailed) + "\n送信先を開けません: " + settings_.networkAddress + ":" +
                      std::to_string(static_cast<uint16_t>(settings_.networkPort)),
                  kCaption);
    view_->SetChecked(IDC_SEND, false);
}

}  // namespace torvex
