// The runner half of CScheduleMgr: ticks, preparation, recording of tap 1,
// and the stream input from the processing thread.
#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <ctime>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>

#include "device/CDTV_Base.h"
#include "output/CRecErrorLog.h"
#include "output/CRecFile.h"
#include "output/FileHelpers.h"
#include "platform/Poster.h"
#include "base/TextCodec.h"
#include "schedule/CScheduleMgr.h"
#include "ts/EventRecord.h"

namespace torvex {

namespace {

constexpr int64_t kPrepareLead = 30;  // seconds before the start
constexpr int64_t kBeginLead = 5;
constexpr int64_t kEndGrace = 1;      // seconds after the end
constexpr uint32_t kRunBlockSize = 0x100000;

std::string EventName(const EventRecord& rec)
{
    return CutUtf8(std::string(rec.name, strnlen(rec.name, sizeof rec.name)), kEventNameMax);
}

// Start and duration of an event, as the entry stores them.
void CopyEventTimes(ScheduleEntry& e, const EventRecord& rec)
{
    e.EventKind = rec.kind;
    e.EventVersion = rec.version;
    e.StartDateMJD = rec.start.mjd;
    e.StartTimeSec = rec.start.seconds;
    e.RecordSec = static_cast<uint32_t>(rec.durationSeconds);
}

bool EventChanged(const ScheduleEntry& e, const EventRecord& rec)
{
    return rec.kind != e.EventKind || rec.version != e.EventVersion;
}

std::string AutomaticName(const ScheduleEntry& e)
{
    int y, mo, d, h, mi, s;
    MJDtoYMD(e.StartDateMJD, &y, &mo, &d);
    SecToHMS(e.StartTimeSec, &h, &mi, &s);
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%04d%02d%02d-%02d%02d", y, mo, d, h, mi);
    // The programme name comes from the broadcast: it may only ever name a
    // file inside Dir.
    if (IsEventType(e))
        return std::string(stamp) + "-" + SafeFileNameComponent(e.EventName) + ".ts";
    return std::string(stamp) + ".ts";
}

// The folder, a separator unless it ends in one, and the name: the name can
// never replace the folder (as an absolute one would with path's operator/).
// An empty folder means the current one.
std::string JoinPath(const std::string& dir, const std::string& name)
{
    if (dir.empty())
        return name;
    return dir.back() == '/' ? dir + name : dir + "/" + name;
}

}  // namespace

std::string CScheduleMgr::RunPathFor(const ScheduleEntry& e) const
{
    if (!(e.Flag & SCHF_FILE))
        return JoinPath(e.Dir, AutomaticName(e));
    // File comes from schedule.ini or the editor: it names a file in Dir and
    // nothing else, so separators in it do not lead out of the folder.
    std::string name = SafeFileNameComponent(e.File);
    if (!std::filesystem::path(name).has_extension())
        name += e.Ext;
    return JoinPath(e.Dir, name);
}

void CScheduleMgr::PostTick(const MjdTime& now)
{
    {
        Lock lock(lock_);
        lastNow_ = now;
    }
    std::weak_ptr<CScheduleMgr*> weak = self_;
    poster_.Post([weak, now] {
        if (auto self = weak.lock())
            (*self)->Tick(now);
    });
}

void CScheduleMgr::Tick(const MjdTime& now)
{
    Lock lock(lock_);
    tickNow_ = now;
    if (pending_.empty())
        return;
    RefreshEvents();
    const int64_t t = TimeSeconds(now);
    // A run that ends here leaves the tick to the next reservation at once:
    // back to back, it loses no second.
    if (run_ && run_->recorder) {
        CheckRecording(now);
    } else if (run_ && !endWait_) {
        DropMovedPreparation();
    }
    int h = HeadIndex();
    if (h < 0)
        return;
    if (!run_) {
        const ScheduleEntry& head = pending_[static_cast<size_t>(h)];
        if (HasTimedStart(head) && head.RecordSec != SCH_UNDETERMINED && t > PlannedEnd(head) + kEndGrace) {
            // Its time passed while nothing ran (the device was disconnected,
            // say): it can never start, and left at the head it would stop
            // every later reservation. It goes to the finished list as not
            // recorded; a repeating entry gets its next occurrence.
            pending_[static_cast<size_t>(h)].Reason = "not on air while its time passed";
            FinishEntry(SCHS_ERROR, h);
            return;
        }
        if (HasTimedStart(head) && t > StartSeconds(head) - PrepareLead(head))
            PrepareRun(h);
    }
    if (!run_ || run_->recorder)
        return;
    const int r = RunIndex();
    if (r < 0 || GetState(pending_[static_cast<size_t>(r)]) != SCHS_PREPARING)
        return;
    const ScheduleEntry& entry = pending_[static_cast<size_t>(r)];
    // A run only prepared ends by the reservation's own duration: a tick that
    // comes late, after the start (a stalled machine, a clock that jumped),
    // begins the recording for what is left rather than end it.
    if (!endWait_ && entry.RecordSec != SCH_UNDETERMINED && t > PlannedEnd(entry) + kEndGrace) {
        StopRun(r, "its time passed before the recording could begin");
        return;
    }
    // The windows may edit a prepared entry: its run's duration stays 0.
    run_->entry.RecordSec = 0;
    if (t > TimeSeconds(run_->preStart)) {
        if (!BeginRecording(now, r) && !endWait_)
            ReleaseRun();
    }
}

int CScheduleMgr::RunIndex() const
{
    if (!run_)
        return -1;
    for (size_t i = 0; i < pending_.size(); ++i) {
        if (IsSameReservation(pending_[i], run_->entry))
            return static_cast<int>(i);
    }
    return -1;
}

int32_t CScheduleMgr::StartMargin(const ScheduleEntry& e) const
{
    return MarginOr(e.StartMarginSec, options_.startMarginSec);
}

int32_t CScheduleMgr::EndMargin(const ScheduleEntry& e) const
{
    return MarginOr(e.EndMarginSec, options_.endMarginSec);
}

int64_t CScheduleMgr::PrepareLead(const ScheduleEntry& e) const
{
    // Preparing leaves the tuner time to settle before the recording begins.
    return std::max<int64_t>(kPrepareLead, StartMargin(e) + kPrepareLead - kBeginLead);
}

int64_t CScheduleMgr::PlannedEnd(const ScheduleEntry& e) const
{
    return StartSeconds(e) + e.RecordSec + EndMargin(e);
}

void CScheduleMgr::DropMovedPreparation()
{
    // The broadcaster moved the prepared programme, or another reservation
    // came to the head before it: the run is for a slot that no longer
    // holds. It is let go, and the head is prepared for its own time.
    const int r = RunIndex();
    if (r >= 0 && r == HeadIndex() && StartSeconds(pending_[static_cast<size_t>(r)]) == TimeSeconds(run_->plannedStart))
        return;
    if (r >= 0)
        SetState(pending_[static_cast<size_t>(r)], SCHS_NONE);
    ReleaseRun();
    PostRefresh();
}

bool CScheduleMgr::CheckRecording(const MjdTime& now)
{
    const int64_t t = TimeSeconds(now);
    const int r = RunIndex();
    if (r < 0) {
        ReleaseRun();
        return true;
    }
    if (run_->log)
        run_->log->SetBroadcastTime(now);
    const ScheduleEntry& e = run_->entry;
    // Moved to a later slot before its programme began, behind another
    // reservation: what is recorded is not the programme, and going on would
    // cost the other one. The file stays as it is; the other records in its
    // slot, this one again in its new slot. A programme that only slips stays
    // recorded in one piece and ends at its new end.
    if (IsEventType(e) && r != HeadIndex() && StartSeconds(e) - StartMargin(e) > t + PrepareLead(e) &&
        StartSeconds(e) > TimeSeconds(run_->plannedStart)) {
        FinishLog("中断", "the programme moved to a later time; it records again in its new slot");
        SetState(pending_[static_cast<size_t>(r)], SCHS_NONE);
        ReleaseRun();
        PostRefresh();
        return true;
    }
    if (std::string why = RecordingFault(); !why.empty()) {
        StopRun(r, why);
        return true;
    }
    if (e.RecordSec != SCH_UNDETERMINED && t > PlannedEnd(e) + kEndGrace) {
        StopRun(r, "");
        return true;
    }
    if (e.RecordSec == SCH_UNDETERMINED && t > SupersededAt(now, e) + EndMargin(e) + kEndGrace) {
        StopRun(r, "");
        return true;
    }
    return false;
}

int64_t CScheduleMgr::SupersededAt(const MjdTime& now, const ScheduleEntry& e) const
{
    // A programme without an announced end is over once a later one of its
    // service is on air; without a limit to one service nothing tells.
    EventRecord rec{};
    if (!IsEventType(e) || !(e.Flag & SCHF_SERVICE) || !onAirProc_ ||
        !onAirProc_(EnabledServiceId(e), &now, &rec, onAirUser_) || rec.eventId == e.EventID ||
        TimeSeconds(rec.start) <= StartSeconds(e))
        return INT64_MAX / 2;
    return TimeSeconds(rec.start);
}

std::string CScheduleMgr::RecordingFault() const
{
    // A removed folder took the file along: nothing more can be lost, and the
    // run ends at its time as not recorded (StopRun says why).
    const CRecFile& rec = *run_->recorder;
    if (!rec.IsOnDisk())
        return {};
    if (run_->writeFailed && !rec.GetWriteError())
        return "I/O error: the recording queue overflowed";
    return CRecErrorLog::RecorderFault(rec, options_.lowFreeBytes);
}

void CScheduleMgr::RefreshEvents()
{
    if (!byIdProc_)
        return;
    if (run_ && IsEventType(run_->entry)) {
        const ScheduleEntry& e = run_->entry;
        EventRecord rec{};
        if (byIdProc_(e.NetworkID, e.StreamID, e.ServiceID, e.EventID, &rec, byIdUser_) && EventChanged(e, rec))
            CopyEventTimes(run_->entry, rec);
    }
    for (size_t i = 0; i < pending_.size(); ++i) {
        ScheduleEntry e = pending_[i];
        if (!IsEventType(e))
            continue;
        EventRecord rec{};
        if (!byIdProc_(e.NetworkID, e.StreamID, e.ServiceID, e.EventID, &rec, byIdUser_) || !EventChanged(e, rec))
            continue;
        CopyEventTimes(e, rec);
        e.EventName = EventName(rec);
        // Event-type entries are never checked for overlap: store directly.
        StoreEntry(e, static_cast<int>(i));
        return;
    }
}

void CScheduleMgr::PrepareRun(int head)
{
    ScheduleEntry& e = pending_[static_cast<size_t>(head)];
    std::string path = RunPathFor(e);
    MakeUniqueFileName(path);

    if (device_) {
        uint32_t caps = device_->GetCaps();
        if ((e.Flag & SCHF_CHVAL) && (caps & DTVCAP_CHANNELS))
            device_->SetChannel(e.ChVal);
        if ((e.Flag & SCHF_CHSTR) && (caps & DTVCAP_STRING))
            device_->SendString(e.ChStr.c_str());
    }

    auto run = std::make_unique<ScheduleRun>();
    run->path = path;
    run->plannedStart = StartTime(e);
    run->preStart = StartTime(e);
    MjdTimeAdd(&run->preStart, -StartMargin(e));
    SetState(e, SCHS_PREPARING);
    run->entry = e;
    run_ = std::move(run);
    // The filter goes on now, so that the recording begins on a stream
    // already narrowed, and again when it begins.
    SetRunServices(e);
    ApplyRunFilter();
    PostRefresh();
}

int CScheduleMgr::BeginRecording(const MjdTime& now, int index)
{
    const bool wasWaiting = endWait_;
    endWait_ = false;
    const ScheduleEntry e = pending_[static_cast<size_t>(index)];
    const uint16_t service = EnabledServiceId(e);

    if ((e.Flag & SCHF_EVENT) && (e.Flag & SCHF_SERVICE) && onAirProc_) {
        EventRecord rec{};
        if (onAirProc_(service, &now, &rec, onAirUser_)) {
            // The programme before ours runs on without an announced end:
            // wait for ours instead of recording the wrong one, but never so
            // long past our start that nothing of ours is left.
            const bool waitedEnough = TimeSeconds(now) > StartSeconds(e) + options_.maxWaitSec;
            if (rec.durationSeconds == -1 && !(rec.start == StartTime(e)) && !waitedEnough) {
                endWait_ = true;
                return 0;
            }
            if (wasWaiting && !waitedEnough)
                return 0;
        }
    }

    SetRunServices(e);
    ApplyRunFilter();

    run_->recorder = std::make_unique<CRecFile>(kRunBlockSize);
    if (recorderSetup_)
        recorderSetup_(*run_->recorder);
    if (!run_->recorder->Open(run_->path.c_str())) {
        ReleaseRun();
        pending_[static_cast<size_t>(index)].Reason = "the file could not be created";
        FinishEntry(SCHS_ERROR, index);
        return 1;
    }
    run_->begunAt = now;
    if (options_.errorLog) {
        run_->log = std::make_unique<CRecErrorLog>(run_->path);
        run_->log->Begin({now, std::time(nullptr)}, run_->serviceIds);
    }
    ScheduleEntry& stored = pending_[static_cast<size_t>(index)];
    SetState(stored, SCHS_RECORDING);
    run_->entry = stored;
    PostRefresh();
    return 1;
}

void CScheduleMgr::SetRunServices(const ScheduleEntry& e)
{
    if (e.Flag & SCHF_SERVICE)
        run_->serviceIds = {EnabledServiceId(e)};
    else
        run_->serviceIds.clear();
}

void CScheduleMgr::ApplyRunFilter()
{
    if (run_->serviceIds.empty()) {
        run_->excludedPids.clear();
        if (filterProc_)
            run_->filterGeneration = filterProc_(0, nullptr, 0, nullptr, 0, filterUser_);
        return;
    }
    ComputeExcludedPids();
    if (filterProc_) {
        run_->filterGeneration =
            filterProc_(0, run_->serviceIds.data(), static_cast<uint32_t>(run_->serviceIds.size()),
                        run_->excludedPids.empty() ? nullptr : run_->excludedPids.data(),
                        static_cast<uint32_t>(run_->excludedPids.size()), filterUser_);
    }
}

void CScheduleMgr::StopRun(int index, const std::string& why)
{
    ScheduleEntry& e = pending_[static_cast<size_t>(index)];
    // A folder removed while its recording ran takes the file with it: what
    // was recorded is gone, and the list must not call it ended. A run that
    // never began recording (no tick came between its start and its end)
    // recorded nothing either. The last block goes out here, so a disk that
    // fills up on it still makes the recording an error.
    CRecFile* rec = run_->recorder.get();
    const bool onDisk = rec && rec->IsOnDisk();
    if (rec)
        rec->Close();
    std::string reason = why;
    if (reason.empty() && !rec)
        reason = "nothing was recorded";
    else if (reason.empty() && !onDisk)
        reason = "folder gone";
    else if (reason.empty() && rec->GetWriteError())
        reason = CRecErrorLog::WriteErrorReason(rec->GetWriteError());
    if (rec)
        NoteTiming(e);
    e.Reason = reason;
    FinishLog(reason.empty() ? "終了" : "エラー", reason);
    if (run_->log) {
        e.PacketErrors = static_cast<int64_t>(run_->log->ErrorCount());
        e.LogPath = run_->log->TextPath();
    }
    ReleaseRun();
    FinishEntry(reason.empty() ? SCHS_ENDED : SCHS_ERROR, index);
}

void CScheduleMgr::NoteTiming(ScheduleEntry& e) const
{
    const int64_t begun = TimeSeconds(run_->begunAt);
    const int64_t stopped = TimeSeconds(tickNow_);
    e.LateStartSec = static_cast<uint32_t>(std::clamp<int64_t>(begun - StartSeconds(e), 0, UINT32_MAX));
    // The programme's own end, without the margin: ending inside the margin
    // cut nothing.
    const int64_t end = StartSeconds(e) + (e.RecordSec == SCH_UNDETERMINED ? 0 : e.RecordSec);
    e.EarlyEndSec = e.RecordSec == SCH_UNDETERMINED || stopped == 0
                        ? 0
                        : static_cast<uint32_t>(std::clamp<int64_t>(end - stopped, 0, UINT32_MAX));
}

void CScheduleMgr::FinishLog(const std::string& status, const std::string& reason)
{
    if (!run_ || !run_->log)
        return;
    if (logCompletion_)
        logCompletion_(*run_->log);
    run_->log->End({tickNow_, std::time(nullptr)}, status, reason);
    if (!run_->log->Write())
        std::fprintf(stderr, "torvex: cannot write %s\n", run_->log->TextPath().c_str());
}

void CScheduleMgr::ReleaseRun()
{
    if (!run_)
        return;
    if (run_->recorder)
        run_->recorder->Close();
    run_.reset();
}

void CScheduleMgr::AbortRun()
{
    Lock lock(lock_);
    endWait_ = false;
    if (!run_)
        return;
    const bool recording = run_->recorder != nullptr;
    ReleaseRun();
    const int h = HeadIndex();
    if (h < 0)
        return;
    if (recording) {
        FinishEntry(SCHS_ERROR, h);
        return;
    }
    SetState(pending_[static_cast<size_t>(h)], SCHS_NONE);
    PostRefresh();
}

void CScheduleMgr::ComputeExcludedPids()
{
    std::set<uint16_t> kept, other;
    for (const auto& [service, streams] : serviceMap_) {
        bool isKept = std::find(run_->serviceIds.begin(), run_->serviceIds.end(), service) != run_->serviceIds.end();
        for (const PmtEntry& s : streams)
            (isKept ? kept : other).insert(s.pid);
    }
    run_->excludedPids.clear();
    for (uint16_t pid : other) {
        if (!kept.count(pid))
            run_->excludedPids.push_back(pid);
    }
}

void CScheduleMgr::OnRunData(const uint8_t* data, uint32_t length, uint32_t filterGeneration)
{
    Lock lock(lock_);
    if (!run_ || !run_->recorder || length < 4 || filterGeneration < run_->filterGeneration)
        return;
    if (!run_->recorder->Write(data, length, nullptr))
        run_->writeFailed = true;
    if (run_->log)
        run_->log->AddPackets(data, length);
}

void CScheduleMgr::OnServiceStreams(uint16_t serviceId, const PmtEntry* entries, uint32_t count)
{
    Lock lock(lock_);
    std::vector<PmtEntry>& streams = serviceMap_[serviceId];
    if (entries)
        streams.assign(entries, entries + count);
    else
        streams.clear();
    if (run_ && !run_->serviceIds.empty())
        ApplyRunFilter();
}

void CScheduleMgr::OnStreamChange(uint32_t /*streamId*/)
{
    Lock lock(lock_);
    serviceMap_.clear();
}

std::string CScheduleMgr::GetScheduleStatus()
{
    Lock lock(lock_);
    char text[128] = "";
    const int64_t now = TimeSeconds(lastNow_);
    if (run_) {
        uint32_t state = GetState(run_->entry);
        if (endWait_) {
            return "終了時刻未定の為待機中";
        } else if (state == SCHS_PREPARING) {
            int64_t x = StartSeconds(run_->entry) - now - StartMargin(run_->entry);
            if (x > 0)
                std::snprintf(text, sizeof text, "予約録画準備中(開始まで%02d秒)", static_cast<int>(x));
        } else if (state == SCHS_RECORDING && run_->recorder) {
            std::snprintf(text, sizeof text, "予約録画中(%" PRIu64 "MB 残%" PRIu64 " MB)",
                          run_->recorder->GetWrittenSize() >> 20, run_->recorder->GetFreeSpace() >> 20);
        }
        return text;
    }
    int h = HeadIndex();
    if (h < 0 || lastNow_.mjd == 0)
        return text;
    const ScheduleEntry& head = pending_[static_cast<size_t>(h)];
    if (!HasTimedStart(head))
        return "イベント情報取得待ち";
    int64_t x = StartSeconds(head) - now - PrepareLead(head);
    if (x <= 0)
        return text;
    if (x <= 60)
        std::snprintf(text, sizeof text, "録画開始まであと%02d秒", static_cast<int>(x));
    else if (x <= 86399)
        std::snprintf(text, sizeof text, "録画開始まであと%d:%02d", static_cast<int>(x / 60), static_cast<int>(x % 60));
    else
        return "1日以内に予約はありません";
    return text;
}

void CScheduleMgr::SetScheduleFilterProc(ScheduleFilterProc proc, void* user)
{
    Lock lock(lock_);
    filterProc_ = proc;
    filterUser_ = user;
}

void CScheduleMgr::SetEventOnAirProc(EventOnAirProc proc, void* user)
{
    Lock lock(lock_);
    onAirProc_ = proc;
    onAirUser_ = user;
}

void CScheduleMgr::SetEventByIdProc(EventByIdProc proc, void* user)
{
    Lock lock(lock_);
    byIdProc_ = proc;
    byIdUser_ = user;
}

void CScheduleMgr::SetRunOptions(const ScheduleRunOptions& options)
{
    Lock lock(lock_);
    options_ = options;
    options_.startMarginSec = std::clamp(options.startMarginSec, 0, kMarginMax);
    options_.endMarginSec = std::clamp(options.endMarginSec, 0, kMarginMax);
    options_.maxWaitSec = std::max(options.maxWaitSec, 0);
}

void CScheduleMgr::SetRecorderSetup(std::function<void(CRecFile&)> setup)
{
    Lock lock(lock_);
    recorderSetup_ = std::move(setup);
}

void CScheduleMgr::SetLogCompletion(std::function<void(CRecErrorLog&)> complete)
{
    Lock lock(lock_);
    logCompletion_ = std::move(complete);
}

ScheduleRunOptions CScheduleMgr::GetRunOptions()
{
    Lock lock(lock_);
    return options_;
}

bool CScheduleMgr::GetRunEntry(ScheduleEntry* entry)
{
    Lock lock(lock_);
    if (!run_)
        return false;
    *entry = run_->entry;
    return true;
}

std::string CScheduleMgr::GetRunPath()
{
    Lock lock(lock_);
    return run_ ? run_->path : std::string();
}

}  // namespace torvex
