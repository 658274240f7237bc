#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/MjdTime.h"
#include "schedule/ScheduleEntry.h"
#include "schedule/ScheduleRun.h"
#include "schedule/ScheduleRows.h"
#include "ts/TsNotify.h"

namespace torvex {

class CDTV_Base;
class IniFile;
class CRecErrorLog;
class CRecFile;
class Poster;
class UiServices;
struct EventRecord;

// Hooks the main window registers when its processing thread starts; each may
// be null. They are called on the user-interface thread with the manager's
// lock held, so they may take the engine's lock but never the manager's from
// another thread.
//
// Sets the filter of output tap 1: with both lists empty, clears it. Returns
// the engine's generation of the new filter (0 without an engine).
using ScheduleFilterProc = uint32_t (*)(int32_t mode, const uint16_t* programs, uint32_t programCount,
                                        const uint16_t* pids, uint32_t pidCount, void* user);
// The programme on air on a service at now; non-zero when found.
using EventOnAirProc = int (*)(uint16_t serviceId, const MjdTime* now, EventRecord* out, void* user);
// The event with these ids (only service and event id count); non-zero when found.
using EventByIdProc = int (*)(uint16_t networkId, uint16_t tsId, uint16_t serviceId, uint16_t eventId,
                              EventRecord* out, void* user);
// Called on the user-interface thread (through the Poster) whenever a list
// changed; the schedule window rebuilds its list view from BuildList.
using ScheduleRefreshProc = void (*)(void* user);

// The recording schedule: the pending and finished reservations, the file
// schedule.ini, and the runner that turns the head of the pending list into a
// recording of output tap 1.
//
// Threads: everything except OnRunData, OnServiceStreams and OnStreamChange
// runs on the user-interface thread; those three run on the processing thread.
// All state is guarded by one recursive lock. Questions to the user (the
// overlap question) are asked with the lock released, because the processing
// thread takes the lock for every packet of a running recording.
class CScheduleMgr {
public:
    // device may be null (no channel selection). ui and poster must outlive
    // the manager; posted calls that run after its destruction do nothing.
    CScheduleMgr(CDTV_Base* device, UiServices& ui, Poster& poster);
    ~CScheduleMgr();
    CScheduleMgr(const CScheduleMgr&) = delete;
    CScheduleMgr& operator=(const CScheduleMgr&) = delete;

    // The tuner for channel selection, for front ends that open it later
    // than they create the manager; null for none.
    void SetDevice(CDTV_Base* device);

    // schedule.ini. A null path uses the one remembered from the last call.
    // Loading gives non-zero when the list was read or there is no file. A
    // file that is there but cannot be read, or holds entries without their
    // count, gives 0: the list is empty, the user is told, and the file is
    // kept as it is (SaveSchedule does not write over it). Entries whose
    // start lies outside the calendar are skipped and counted.
    int LoadSchedule(const char* path);
    // Non-zero when the file was written; a failure is shown to the user.
    int SaveSchedule(const char* path);
    // Why the last load or save failed; empty when it did not.
    std::string GetFileError();
    // Entries the last load skipped because their start was out of range.
    uint32_t GetSkippedOnLoad();
    std::string GetIniPath();
    void SetDefaultFolder(const std::string& folder);
    std::string GetDefaultFolder();

    // 1 to go ahead, 0 when the user refused to store an overlapping
    // date-type entry. skip is the index of the entry being replaced, or -1.
    // Must be called without the lock held (it may ask the user).
    int CheckOverlap(const ScheduleEntry& entry, int skip);
    // Adds (index -1) or replaces pending[index]; 1 when stored. May ask the
    // overlap question, so it must be called without the lock held. A
    // replacement whose target changed while the question was open stores
    // nothing and returns 0.
    int PutEntry(const ScheduleEntry& entry, int index);
    // Ends pending[index] with outcome SCHS_ENDED, SCHS_ERROR or SCH_REMOVE and
    // reserves the next occurrence of a repeating entry.
    int FinishEntry(uint32_t outcome, int index);
    int IsEntryBusy(int index);
    void ClearFinished();
    // The Delete button: ends the recording of the current run early when
    // pending[index] is running, else removes the entry.
    int DeleteEntry(int index);

    std::vector<ScheduleEntry> GetPending();
    std::vector<ScheduleEntry> GetFinished();
    // Texts of the schedule window: radio buttons with counts and the rows of
    // the pending (finishedView false) or finished list.
    ScheduleListView BuildList(bool finishedView);
    void SetRefreshProc(ScheduleRefreshProc proc, void* user);

    // The runner.
    // Remembers now and posts Tick(now) to the user-interface thread.
    void PostTick(const MjdTime& now);
    // The status line of the state before the posted tick runs.
    std::string GetScheduleStatus();
    void Tick(const MjdTime& now);
    // Processing thread: bytes of output tap 1, let through by the filter of
    // this generation (CTsProcessor::DeliveryGeneration). Bytes that went
    // through a filter older than the run's are not the run's and are dropped.
    void OnRunData(const uint8_t* data, uint32_t length, uint32_t filterGeneration);
    // Processing thread: the elementary streams of a service, from its PMT.
    void OnServiceStreams(uint16_t serviceId, const PmtEntry* entries, uint32_t count);
    // Processing thread: the stream changed; the streams of every service are
    // forgotten.
    void OnStreamChange(uint32_t streamId);

    void SetScheduleFilterProc(ScheduleFilterProc proc, void* user);
    void SetEventOnAirProc(EventOnAirProc proc, void* user);
    void SetEventByIdProc(EventByIdProc proc, void* user);

    // Called on every recorder a run creates, before it opens its file (the
    // front end's free-space question; tests play a full disk with it).
    void SetRecorderSetup(std::function<void(CRecFile&)> setup);
    // Called before a recording's error log is written, to add what only the
    // receive path knows (the descrambler's state, receive-queue overflows).
    void SetLogCompletion(std::function<void(CRecErrorLog&)> complete);
    // Margins, the longest wait, the low-space stop and the error log.
    void SetRunOptions(const ScheduleRunOptions& options);
    ScheduleRunOptions GetRunOptions();
    // The tuner stopped delivering: a recording in progress ends as an error
    // with its file closed, and a run only prepared goes back to waiting.
    void AbortRun();

    // For status displays and tests: a copy of the current run's entry.
    bool GetRunEntry(ScheduleEntry* entry);
    std::string GetRunPath();

private:
    using Lock = std::lock_guard<std::recursive_mutex>;

    // Everything below runs with the lock held.
    // Index of the first pending entry that overlaps entry, or -1.
    int FindOverlap(const ScheduleEntry& entry, int skip) const;
    // Stores without any question, sorts and posts the refresh.
    void StoreEntry(const ScheduleEntry& entry, int index);
    void SortPending();
    // Reserves the next occurrence of a finished repeating entry; the overlap
    // question, if one is needed, is posted so that it runs without the lock.
    void AddRepeat(ScheduleEntry entry);
    void PostRefresh();
    // The entries of a file that loaded, or fileError_ when it is not a
    // schedule this program can read.
    void ReadPending(const IniFile& ini);
    // Index of the pending entry the runner considers: the first with a type.
    // An entry of neither type never runs and must not hold up the others.
    int HeadIndex() const;

    void RefreshEvents();
    void PrepareRun(int head);
    int BeginRecording(const MjdTime& now, int index);
    // Ends the run of pending[index] and finishes the entry: ended, or an
    // error with why (and a reason of its own when nothing reached the disk).
    void StopRun(int index, const std::string& why);
    void ReleaseRun();
    // Index of the run's entry in the pending list, or -1.
    int RunIndex() const;
    // A prepared run whose slot no longer holds is let go.
    void DropMovedPreparation();
    // The checks of a recording run on every tick; true when it ended it.
    bool CheckRecording(const MjdTime& now);
    // Why the recording cannot go on (disk full, folder gone, low space), or empty.
    std::string RecordingFault() const;
    void NoteTiming(ScheduleEntry& e) const;
    void FinishLog(const std::string& status, const std::string& reason);
    int32_t StartMargin(const ScheduleEntry& e) const;
    int32_t EndMargin(const ScheduleEntry& e) const;
    int64_t PrepareLead(const ScheduleEntry& e) const;
    // When a later programme of an open-ended recording's service took the
    // air, in seconds; far in the future while it has not.
    int64_t SupersededAt(const MjdTime& now, const ScheduleEntry& e) const;
    // Start + duration + end margin, in seconds.
    int64_t PlannedEnd(const ScheduleEntry& e) const;
    void ComputeExcludedPids();
    // The run's services from the entry's service limit, and the filter of
    // tap 1 from them (cleared without a limit).
    void SetRunServices(const ScheduleEntry& entry);
    void ApplyRunFilter();
    std::string RunPathFor(const ScheduleEntry& entry) const;
    bool RunMatches(const ScheduleEntry& entry) const;

    CDTV_Base* device_;
    UiServices& ui_;
    Poster& poster_;
    // Posted calls hold a weak reference, so that a call that arrives after
    // the manager is gone does nothing.
    std::shared_ptr<CScheduleMgr*> self_;

    mutable std::recursive_mutex lock_;
    std::string iniPath_;
    // The file at iniPath_ could not be read: saving over it would lose it.
    bool fileHeld_ = false;
    std::string fileError_;
    uint32_t skippedOnLoad_ = 0;
    std::string defaultFolder_;
    std::vector<ScheduleEntry> pending_;
    std::vector<ScheduleEntry> finished_;

    ScheduleRunOptions options_;
    std::function<void(CRecFile&)> recorderSetup_;
    std::function<void(CRecErrorLog&)> logCompletion_;
    std::unique_ptr<ScheduleRun> run_;
    bool endWait_ = false;
    MjdTime lastNow_;
    MjdTime tickNow_;  // time of the tick being handled, or of the last one
    std::map<uint16_t, std::vector<PmtEntry>> serviceMap_;

    ScheduleFilterProc filterProc_ = nullptr;
    void* filterUser_ = nullptr;
    EventOnAirProc onAirProc_ = nullptr;
    void* onAirUser_ = nullptr;
    EventByIdProc byIdProc_ = nullptr;
    void* byIdUser_ = nullptr;
    ScheduleRefreshProc refreshProc_ = nullptr;
    void* refreshUser_ = nullptr;
};

}  // namespace torvex
