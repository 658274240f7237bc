#pragma once
#include "app/CReceivePath.h"
#include "app/MainView.h"
#include "app/ScheduleWatcher.h"
#include "app/Settings.h"
#include "app/ToolWindows.h"
#include "base/CBuffer.h"
#include "platform/Event.h"
#include "output/CRecErrorLog.h"
#include "output/CRecFile.h"
#include "output/CUdpSend.h"
#include "ts/TsStats.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace torvex {

class CB25Host;
class CDTV_Base;
class CTsProcessor;
class Poster;
class UiServices;

// The application object: owns the settings, the device, the receive queue,
// the outputs, the processing thread and the tool windows, and holds the main
// window's logic. The dialog itself is an IMainView; every On... and command
// entry point below runs on the UI thread unless it says otherwise.
class CMainWnd {
public:
    static constexpr uint32_t kReceiveQueueSize = CReceivePath::kQueueSize;
    static constexpr uint32_t kBlockSize = CReceivePath::kBlockSize;
    static constexpr uint32_t kThreadWaitMs = 10000;
    static constexpr uint64_t kLowDiskBytes = kLowDiskStopBytes;
    static constexpr uint32_t kRecorderBlock = 0x100000;

    using DeviceFactory = std::function<std::unique_ptr<CDTV_Base>()>;
    // Sees every packet of tap 0 that the manual recording and the UDP
    // sending take, on the processing thread, as they take it.
    using OutputObserver = std::function<void(const uint8_t* packet, uint32_t length)>;
    using TickSource = uint32_t (*)();

    struct TimerCaps {
        double standardMs = 1.0;
        uint32_t minPeriod = 1;
        uint32_t maxPeriod = 1000000;
    };

    CMainWnd(UiServices& ui, Poster& poster);
    ~CMainWnd();
    CMainWnd(const CMainWnd&) = delete;
    CMainWnd& operator=(const CMainWnd&) = delete;

    // Start-up configuration, before LoadSettings and OnInitDialog.
    // Settings and schedule files live in dir (the working directory by default).
    void SetConfigDir(const std::string& dir);
    // REC_AUTOPATH's default when torvex.ini has none (the start folder
    // unless the front end names another, such as the user's videos folder).
    void SetDefaultRecordingDir(const std::string& dir) { defaultRecordingDir_ = dir; }
    // How the device is made at initialisation; the FX2 board by default.
    void SetDeviceFactory(DeviceFactory factory) { deviceFactory_ = std::move(factory); }
    // For a watcher of what the outputs are given (the soak); before connecting.
    void SetOutputObserver(OutputObserver observer) { outputObserver_ = std::move(observer); }
    // The board's USB ids as the device's Open takes them; empty for its default.
    void SetDeviceIds(const std::string& ids) { deviceIds_ = ids; }
    // Absolute path of the descrambler library.
    void SetB25LibraryPath(const std::string& path) { b25Path_ = path; }
    void SetTimerCaps(const TimerCaps& caps) { timerCaps_ = caps; }
    void SetTickSource(TickSource tick)
    {
        tick_ = tick;
        path_.SetTickSource(tick);
    }
    // The free-space question every new recorder asks; the file system's by default.
    void SetFreeSpaceQuery(CRecFile::FreeSpaceQuery query) { freeSpace_ = std::move(query); }
    // The file writes of every new recorder; the real file's by default.
    void SetRecFileWriter(CRecFile::FileWriter writer) { recWriter_ = std::move(writer); }
    // The datagram writes of every new UDP sender; the socket's by default.
    void SetUdpWriter(CUdpSend::DatagramWriter writer) { udpWriter_ = std::move(writer); }

    // DECODE_PSI and PROC_EPG for this run only: applied when the settings
    // are loaded, while the file keeps what it held (unless the user changes
    // them in the options meanwhile). Negative for no override.
    void SetRunOverrides(int32_t decodePsi, int32_t procEpg);

    // Reads or writes torvex.ini; a file that cannot be read, or a save that
    // fails, is shown to the user.
    void ExchangeSettings(bool save);
    void LoadSettings() { ExchangeSettings(false); }
    void SaveSettings() { ExchangeSettings(true); }
    Settings& GetSettings() { return settings_; }
    const TimerCaps& GetTimerCaps() const { return timerCaps_; }
    const std::string& SettingsPath() const { return settingsPath_; }
    const std::string& SchedulePath() const { return schedulePath_; }

    // Dialog.
    void OnInitDialog(IMainView* view);
    void OnCommand(int id);
    void OnDeviceSelectionChanged() { RebuildEndpointLists(); }
    // Runs the close sequence; false when closing is refused.
    bool OnClose();
    // The session ends without the user at the window (a termination signal):
    // receiving is released as by "接続", which closes a recording whole,
    // then the window closes and saves as on exit.
    void OnSessionEnd();
    // The dialog is going away: its tool windows go with it (they are its
    // children), and nothing may be shown on it any more.
    void OnViewDestroyed();
    // Connects to the selected device as the connect button would; for a
    // start that connects at once. False when the connect failed.
    bool ConnectNow();
    // The refresh request posted by OnReceive.
    void RefreshStatus();

    // The device's data callback (completion thread).
    static int32_t OnReceive(const uint8_t* data, uint32_t length, uint32_t totalLow, uint32_t totalHigh,
                             void* context);
    // The engine's notification callback (processing thread).
    static void OnStreamEvent(uint32_t code, uint32_t value, const void* data, uint32_t length, void* context);

    bool IsConnected() const { return connected_; }
    bool IsDeviceOpen() const { return deviceOpen_; }
    CDTV_Base* Device() { return device_.get(); }
    CBufferMT& ReceiveQueue() { return path_.Queue(); }
    TsStats& Stats() { return stats_; }
    uint64_t AutoStopDeadline() const { return autoStopDeadline_; }
    bool IsRecording() const { return recorder_ != nullptr; }
    bool IsSending() const { return sender_ != nullptr; }
    IChannelWindow* ChannelWindow() { return channelWnd_.get(); }
    IServiceWindow* ServiceWindow() { return serviceWnd_.get(); }
    IScheduleWindow* ScheduleWindow() { return scheduleWnd_.get(); }
    IGuideWindow* GuideWindow() { return guideWnd_.get(); }
    // Hands the programme grid the engine's guide and the schedule's marks
    // now, rather than at the next refresh that is due for it.
    void FeedGuide();
    // Runs f on the engine under the engine-life lock; false without an engine.
    bool WithEngine(const std::function<void(CTsProcessor&)>& f);

private:
    // What the processing thread starts with; it owns the descrambler host,
    // which is unloaded and freed with the block on every path, and the
    // engine the thread makes. The thread's work shares it, so that a thread
    // left to end on its own still has it.
    struct ProcessingParams {
        explicit ProcessingParams(CMainWnd* w);
        ~ProcessingParams();
        CMainWnd* wnd;
        std::unique_ptr<CB25Host> b25;
        std::unique_ptr<CTsProcessor> engine;
    };

    uint32_t Now() const { return tick_(); }
    // The tick count carried on in 64 bits, so that differences of more than
    // 24 days keep their sign. UI thread only: it must be read more often
    // than every 49 days, which the status refresh does.
    uint64_t WideNow();
    // The main window's fields that the settings take at close.
    void StoreFields();
    WindowStart StartOf(int32_t x, int32_t y, int32_t w, int32_t h, int32_t show, const std::string& geometry) const;
    void CreateToolWindows();

    void RebuildDeviceList();
    void RebuildEndpointLists();
    void ToggleConnect();
    int Connect();
    int ConnectSteps(std::unique_ptr<ProcessingParams>& params);
    void Disconnect();
    void ToggleRecording(bool stop);
    bool StartRecording();
    // The file to record to; problem says why there is none (empty when the
    // user cancelled the dialog, which sets cancelled).
    std::string ChooseRecordingPath(std::string& problem, bool& cancelled);
    void ToggleSending(bool stop);
    void PlusTenMinutes();
    void ClearCounters();
    void ToggleToolWindow(IToolWindow* w);
    void RunOptions();

    // Status display.
    void RefreshDeviceFigures();
    void RefreshEngineFigures();
    void RefreshRecording(std::string& part1, std::string& part2);
    void RefreshSending();
    std::string RefreshTimeConsumers(const MjdTime& streamTime);
    void RefreshGuide(const MjdTime& streamTime);
    // Tells the user what the schedule did since the last look.
    void WatchSchedule(const std::string& stopReason = {});
    void ShowReceptionState();
    void FeedReservations();
    void CreateGuideWindow();
    static int GuideReserveProcCb(uint16_t networkId, uint16_t tsId, uint16_t serviceId, uint16_t eventId,
                                  const char* name, void* user);

    // Processing thread.
    // The receive path's work for one connection: the engine is made and
    // destroyed on the processing thread; the block belongs to that run.
    CReceivePath::Work ProcessingWork(std::unique_ptr<ProcessingParams> params);
    static void BeginProcessing(ProcessingParams& params);
    static void EndProcessing(ProcessingParams& params);
    void PublishEngine(CTsProcessor* engine);
    void WithdrawEngine(CTsProcessor* engine);
    void RegisterThreadCallbacks();
    // The options' reservation settings, handed to the schedule.
    void ApplyScheduleOptions();
    // With outputLock_ held: closes the manual recording and writes its error log.
    void EndManualRecording();
    MjdTime StreamTimeStamp();
    void DispatchPacket(uint32_t tap, const uint8_t* data, uint32_t length, uint32_t filterGeneration);
    void DispatchPmt(uint16_t serviceId, const PmtEntry* entries, uint32_t count);

    // Callbacks of the tool windows.
    static void FilterProcCb(const uint16_t* services, uint32_t serviceCount, const uint16_t* pids,
                             uint32_t pidCount, void* user);
    static int ServiceNameProcCb(uint16_t serviceId, char* buffer, uint32_t size, void* user);
    static int ReserveByTimeProcCb(uint16_t serviceId, const MjdTime* start, uint32_t durationSec,
                                   const char* name, void* user);
    static int ReserveByEventProcCb(uint16_t networkId, uint16_t tsId, uint16_t serviceId, uint16_t eventId,
                                    const char* name, void* user);
    static int DataSaveProcCb(const char* folder, uint16_t pid, void* user);
    static uint32_t ScheduleFilterProcCb(int32_t mode, const uint16_t* programs, uint32_t programCount,
                                         const uint16_t* pids, uint32_t pidCount, void* user);
    static int EventOnAirProcCb(uint16_t serviceId, const MjdTime* now, EventRecord* out, void* user);
    static int EventByIdProcCb(uint16_t networkId, uint16_t tsId, uint16_t serviceId, uint16_t eventId,
                               EventRecord* out, void* user);

    UiServices& ui_;
    Poster& poster_;
    IMainView* view_ = nullptr;
    Settings settings_;
    std::string settingsPath_;
    // torvex.ini was there but could not be read: the defaults stand in and
    // the file is not written over at exit.
    bool settingsHeld_ = false;
    std::string schedulePath_;
    std::string defaultRecordingDir_;
    std::string b25Path_;
    std::string deviceIds_;
    TimerCaps timerCaps_;
    TickSource tick_;
    CRecFile::FreeSpaceQuery freeSpace_;
    CRecFile::FileWriter recWriter_;
    CUdpSend::DatagramWriter udpWriter_;
    DeviceFactory deviceFactory_;
    // Run overrides (-1 for none) and the values the file held for them.
    int32_t psiOverride_ = -1;
    int32_t epgOverride_ = -1;
    int32_t storedPsi_ = 0;
    int32_t storedEpg_ = 0;

    // Device callback, receive queue, rate measurement and processing thread.
    CReceivePath path_;
    std::unique_ptr<CDTV_Base> device_;
    bool deviceOpen_ = false;
    bool statusBar_ = false;
    bool connected_ = false;
    uint32_t timerPeriod_ = 0;  // the request to end at disconnect; 0 for none
    TsStats stats_;
    // On the widened tick: a timer of 35 792 minutes or more is over 2^31 ms
    // away and would look already past on the 32-bit tick.
    uint64_t autoStopDeadline_ = 0;
    uint64_t recordingStart_ = 0;  // on the widened tick, for the elapsed time shown
    uint64_t wideTick_ = 0;
    uint32_t lastTick_ = 0;
    bool tickSeen_ = false;

    std::unique_ptr<IChannelWindow> channelWnd_;
    std::unique_ptr<IServiceWindow> serviceWnd_;
    std::unique_ptr<IScheduleWindow> scheduleWnd_;
    std::unique_ptr<IGuideWindow> guideWnd_;
    ScheduleWatcher watcher_;
    uint32_t lastGuideFeed_ = 0;
    bool guideFed_ = false;

    // The main window lock: connection, recording and sending state. The
    // toggles run inside connect, disconnect and the list rebuild, hence
    // recursive.
    std::recursive_mutex lock_;

    // Keeps a write from the processing thread and the destruction of the
    // recorder or sender on the UI thread apart.
    std::mutex outputLock_;
    // Keeps the broadcast time and the tick it arrived at together: the
    // processing thread stamps them, the status refresh reads them.
    std::mutex streamTimeLock_;
    std::unique_ptr<CRecFile> recorder_;
    std::unique_ptr<CRecErrorLog> recLog_;  // the manual recording's error log, with recorder_
    uint32_t recLogOverflows_ = 0;          // receive-queue overflows when it began
    std::unique_ptr<CUdpSend> sender_;
    // The generation of tap 0's latest filter, set with outputLock_ held as
    // the filter changes: the packet the engine had in hand then is older and
    // reaches no output.
    uint32_t tap0Generation_ = 0;
    OutputObserver outputObserver_;

    // The processing thread's engine. engineLock_ guards the engine's life:
    // the thread takes it only to publish and withdraw the engine, the UI
    // thread while it calls into the engine.
    std::recursive_mutex engineLock_;
    CTsProcessor* engine_ = nullptr;
    std::atomic<uint16_t> scheduleTap_{0};

    // When OnReceive last asked for a refresh (completion thread).
    uint32_t lastRefreshTick_ = 0;
};

}  // namespace torvex
