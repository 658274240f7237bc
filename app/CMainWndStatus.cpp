// The receive callback and the status display.
#include "app/CMainWnd.h"

#include "app/StatusText.h"
#include "device/CDTV_Base.h"
#include "output/CRecFile.h"
#include "output/CUdpSend.h"
#include "platform/Poster.h"
#include "platform/UiServices.h"
#include "ts/CEventStore.h"
#include "ts/CTsProcessor.h"

#include <cinttypes>

namespace torvex {

namespace {

constexpr uint32_t kRefreshMs = 300;
constexpr uint32_t kStatusTextSize = 128;
constexpr const char* kBlank = " ";

// How long ago the stream time was stamped. The processing thread stamps a
// new one whenever a time table arrives, also just after the refresh read its
// clock: that stamp lies a little after now. The plain unsigned difference
// would then wrap to some 49 days, and the stream time moved on by it would
// tick the schedule seven weeks ahead, ending its reservations unrecorded.
uint32_t TimeAge(uint32_t now, uint32_t stamped)
{
    const uint32_t age = now - stamped;
    return static_cast<int32_t>(age) < 0 ? 0 : age;
}

}  // namespace

int32_t CMainWnd::OnReceive(const uint8_t* data, uint32_t length, uint32_t totalLow, uint32_t totalHigh,
                            void* context)
{
    auto* self = static_cast<CMainWnd*>(context);
    const CReceivePath::Received r = self->path_.Receive(data, length, (uint64_t{totalHigh} << 32) | totalLow);
    if (r.overflowed)
        ++self->stats_.receiveOverflows;
    if (r.measured)
        self->stats_.rate = self->path_.Rate();
    const uint32_t now = self->Now();
    if (now - self->lastRefreshTick_ > kRefreshMs) {
        self->poster_.Post([self] { self->RefreshStatus(); });
        self->lastRefreshTick_ = now;
    }
    return 1;
}

void CMainWnd::RefreshStatus()
{
    if (!view_ || !device_)
        return;
    const uint32_t now = Now();
    RefreshDeviceFigures();
    RefreshEngineFigures();

    uint32_t timeMjd, timeSeconds, age;
    {
        std::lock_guard lock(streamTimeLock_);
        timeMjd = stats_.timeMjd;
        timeSeconds = stats_.timeSeconds;
        age = TimeAge(now, stats_.timeTick);
    }
    view_->SetText(IDC_STREAM_TIME, FormatStreamTime(timeMjd, timeSeconds, age));
    const MjdTime streamTime = StreamTime(timeMjd, timeSeconds, age);

    std::string part1 = kBlank, part2 = kBlank;
    RefreshRecording(part1, part2);
    RefreshSending();
    const std::string part3 = RefreshTimeConsumers(streamTime);
    ShowReceptionState();
    if (statusBar_) {
        view_->SetStatusPart(1, part1);
        view_->SetStatusPart(2, part2);
        view_->SetStatusPart(3, part3);
    }
}

void CMainWnd::ShowReceptionState()
{
    if (!connected_) {
        view_->ShowReceptionState("未接続");
        return;
    }
    char status[kStatusTextSize] = {};
    const char* text = device_->GetStatusText(status, sizeof status);
    view_->ShowReceptionState(std::string("受信中 ") + (text ? text : "") + " " + FormatRate(stats_.rate));
}

void CMainWnd::RefreshDeviceFigures()
{
    const uint32_t elapsed = (Now() - device_->GetStartTick()) / 1000;
    view_->SetText(IDC_XFER_TIME, FormatElapsed(elapsed));
    view_->SetText(IDC_XFER_OK, std::to_string(device_->GetSuccessfulTransfers()));
    view_->SetText(IDC_XFER_FAILED, std::to_string(device_->GetFailedTransfers()));
    view_->SetText(IDC_RATE, FormatRate(stats_.rate));
    char status[kStatusTextSize] = {};
    const char* text = device_->GetStatusText(status, sizeof status);
    view_->SetText(IDC_DEVICE_STATUS, text ? text : "");
}

void CMainWnd::RefreshEngineFigures()
{
    view_->SetText(IDC_QUEUE, StrPrintf("%dKB/%dKB\nR:%d Sy:%d St:%d", static_cast<int>(path_.QueuedBytes() / 1024),
                                        static_cast<int>(path_.QueueCapacity() / 1024),
                                        static_cast<int>(stats_.receiveOverflows),
                                        static_cast<int>(stats_.syncBufferOverflows),
                                        static_cast<int>(stats_.streamBufferOverflows)));
    view_->SetText(IDC_PACKET_SIZE, std::to_string(stats_.packetSize));
    view_->SetText(IDC_SYNC_ERRORS, std::to_string(stats_.syncErrors));
    view_->SetText(IDC_DISCONTINUITY, std::to_string(stats_.continuityErrors));
    view_->SetText(IDC_SCRAMBLED, std::to_string(stats_.scrambledPackets));
}

void CMainWnd::RefreshRecording(std::string& part1, std::string& part2)
{
    if (!recorder_) {
        view_->SetText(IDC_REC_STATE, "録画停止中");
        view_->SetText(IDC_FREE_SPACE, kBlank);
        return;
    }
    uint64_t written;
    {
        std::lock_guard out(outputLock_);
        written = recorder_->GetWrittenSize();
    }
    view_->SetText(IDC_REC_STATE, written > 0 ? StrPrintf("録画中 %" PRIu64 " MByte", written / 1048576) : "録画バッファ中");
    if (!recorder_->IsOpen()) {
        view_->SetText(IDC_FREE_SPACE, kBlank);
        return;
    }
    const uint64_t freeBytes = recorder_->GetFreeSpace();
    view_->SetText(IDC_FREE_SPACE, StrPrintf("空き %" PRIu64 " MByte", freeBytes / 1048576));
    if (freeBytes <= kLowDiskBytes) {
        ToggleRecording(true);
        ui_.ShowError("録画先ディスク容量が少ないので録画停止しました。", "ERROR");
        return;
    }

    // Elapsed on the widened tick as well: a recording may well run past
    // the 49 days after which the 32-bit difference starts again at 0.
    const uint64_t now = WideNow();
    const auto s = static_cast<uint32_t>((now - recordingStart_) / 1000);
    if (autoStopDeadline_ != 0 && now >= autoStopDeadline_) {
        ToggleRecording(true);
        part1 = kBlank;
        part2 = "自動停止処理中";
    } else if (autoStopDeadline_ != 0) {
        part1 = FormatMinSec(s);
        part2 = FormatMinSec(static_cast<uint32_t>((autoStopDeadline_ - now) / 1000)) + " 後に自動停止";
    } else {
        part1 = FormatMinSec(s);
        part2 = "録画自動停止設定なし";
    }
}

void CMainWnd::RefreshSending()
{
    if (!sender_) {
        view_->SetText(IDC_UDP_STATE, "送信停止中");
        return;
    }
    uint64_t sent, dropped;
    {
        std::lock_guard out(outputLock_);
        sent = sender_->GetSentSize();
        dropped = sender_->GetDroppedDatagrams();
    }
    const auto a = sender_->GetDestAddress();
    std::string text = sent == 0 ? std::string("送信バッファ中")
                                 : StrPrintf("送信中(%d.%d.%d.%d) %" PRIu64 " MByte", a[0], a[1], a[2], a[3],
                                             sent / 1048576);
    // Datagrams the network did not take in time, on a line of their own
    // so that the state above keeps its form.
    if (dropped > 0)
        text += StrPrintf("\n破棄 %" PRIu64 " 個", dropped);
    view_->SetText(IDC_UDP_STATE, text);
}

std::string CMainWnd::RefreshTimeConsumers(const MjdTime& streamTime)
{
    std::string part3 = kBlank;
    if (!WithEngine([](CTsProcessor&) {}))
        return part3;
    const bool known = streamTime.mjd != 0;
    if (serviceWnd_ && known)
        serviceWnd_->PostStreamTime(streamTime);
    if (scheduleWnd_ && (settings_.scheduleUseSystemTime || known)) {
        scheduleWnd_->PostTick(settings_.scheduleUseSystemTime ? GetLocalMjdTime() : streamTime);
        part3 = CutToChars(scheduleWnd_->GetStatusLine(), 80);
    }
    WithEngine([&](CTsProcessor& engine) { engine.Events().PurgeEnded(&streamTime, 0xFFFF); });
    RefreshGuide(streamTime);
    WatchSchedule();
    return part3;
}

}  // namespace torvex
