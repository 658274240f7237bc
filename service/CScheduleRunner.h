#pragma once
#include "platform/ManualPoster.h"
#include "platform/UiServices.h"
#include "service/ApiRouter.h"
#include "service/CTuner.h"
#include "service/ServiceConfig.h"

#include "schedule/ScheduleEntry.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <optional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace torvex {

class CCatalog;
class ServiceClock;
struct EventRecord;
class CScheduleMgr;
class CTunerPool;
class ScheduleDevice;

// The recording schedule of the service: schedule.ini and the same runner
// as the desktop program, ticked once a second on JST from the service's
// clock on a thread of its own (the runner's "window" thread). When a
// reservation is prepared, its channel is looked up among the tuners' and a
// tuner is taken for the recording, shared with any streams on that channel;
// it is given back when the run ends. Reservations are edited through the API.
//
// The schedule's lock comes first of all the service's locks: the schedule
// holds it while it tunes (SetChannel), sets the record filter and completes
// an error log, and those take tunerLock_, then the pool's and the tuner's
// (see CTuner). The tuner's processing thread takes it for every packet of
// the recording. So the tuner is let go without waiting for its calls when
// that happens inside the schedule's SetChannel (a call may be waiting for
// the lock held there); its calls still under way are told from the current
// tuner's and ignored. Everywhere else (after a tick, at Stop) the runner
// waits for them, with the schedule's lock free.
class CScheduleRunner : public ApiRouter::ScheduleApi, private TunerRecorder {
public:
    CScheduleRunner(const ServiceConfig& config, CTunerPool& pool, const CCatalog& catalog,
                    const ServiceClock& clock);
    ~CScheduleRunner() override;

    void Start();
    // Ends a running recording (its file is closed whole), saves the
    // schedule and stops the thread.
    void Stop();

    ApiReply List(bool finished) override;
    ApiReply Add(const std::string& body) override;
    ApiReply Remove(uint32_t index) override;
    ApiReply RecordingLog(uint32_t index) override;

    // The schedule's channel request (SetChannel of its device).
    bool TakeTunerFor(int32_t deviceChannel);

private:
    class LogUi : public UiServices {
    public:
        void ShowMessage(const std::string& text, const std::string& caption) override;
        // Questions (an overlapping reservation) are answered no: the API
        // reports the conflict instead.
        bool AskYesNo(const std::string& text, const std::string& caption) override;
        bool ChooseSaveFile(std::string&) override { return false; }
        bool BrowseFolder(std::string&) override { return false; }
    };

    // Runs call on the schedule's thread (where the runner's state is used)
    // and waits for its reply.
    ApiReply OnScheduleThread(const std::function<ApiReply()>& call);
    std::optional<ScheduleEntry> EntryFromBody(const std::string& body, ApiReply& error) const;
    // The runner records one reservation at a time, whatever the number of
    // tuners: a reservation whose span meets a pending one's is refused
    // with the other named, before the schedule stores it (for programme
    // reservations too, which the schedule itself does not check).
    std::optional<ApiReply> OverlapError(const ScheduleEntry& entry) const;
    // The device channel of the configured channel that carries the service.
    std::optional<uint8_t> ChannelOf(uint16_t networkId, uint16_t serviceId) const;
    void Loop();
    void TickOnce();
    void ReleaseTuner(bool waitForCalls);
    bool FromCurrentTuner(const CTuner& from) const { return &from == current_.load(); }
    void Save();
    MjdTime JstNow() const;
    // The recordings' error logs: the receive path's losses since the
    // recording began, and the descrambler's state.
    void SetUpErrorLogs();
    uint32_t TunerOverflows();

    // TunerRecorder, processing thread.
    void OnAttached(const CTuner& to) override { current_ = &to; }
    void OnRecordPacket(const CTuner& from, const uint8_t* packet, uint32_t length,
                        uint32_t filterGeneration) override;
    void OnServiceStreams(const CTuner& from, uint16_t serviceId, const PmtEntry* entries, uint32_t count) override;
    void OnStreamChange(const CTuner& from, uint32_t tsid) override;
    void OnStreamTime(const CTuner&, const MjdTime&) override {}

    static uint32_t FilterHook(int32_t mode, const uint16_t* programs, uint32_t programCount,
                               const uint16_t* pids, uint32_t pidCount, void* user);
    static int EventByIdHook(uint16_t networkId, uint16_t tsId, uint16_t serviceId, uint16_t eventId,
                             EventRecord* out, void* user);
    static int EventOnAirHook(uint16_t serviceId, const MjdTime* now, EventRecord* out, void* user);

    const ServiceConfig config_;
    CTunerPool& pool_;
    const CCatalog& catalog_;
    const ServiceClock& clock_;
    LogUi ui_;
    ManualPoster poster_;
    std::unique_ptr<ScheduleDevice> device_;
    std::unique_ptr<CScheduleMgr> mgr_;

    std::mutex tunerLock_;  // the tuner the run holds
    CTuner* tuner_ = nullptr;
    std::atomic<const CTuner*> current_{nullptr};  // tuner_, for the processing threads' calls
    uint32_t overflowsAtStart_ = 0;  // the tuner's receive overflows when the recording began

    std::mutex lock_;  // stop_, with wake_
    std::condition_variable wake_;
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace torvex
