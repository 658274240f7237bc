#include "service/CScheduleRunner.h"

#include "device/CDTV_Base.h"
#include "schedule/CScheduleMgr.h"
#include "schedule/ScheduleReservation.h"
#include "service/ApiJson.h"
#include "service/CCatalog.h"
#include "service/CTunerPool.h"
#include "service/ServiceClock.h"
#include "service/ServiceLog.h"
#include "output/CRecErrorLog.h"
#include "ts/EventRecord.h"
#include "ui/JstTime.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>

namespace torvex {

// The schedule's view of a tuner: it selects a channel (SetChannel with the
// reservation's channel number) when it prepares a run, and the runner turns
// that into taking a tuner of the pool.
class ScheduleDevice : public CDTV_Base {
public:
    explicit ScheduleDevice(CScheduleRunner& runner) : runner_(runner) {}
    int Open(const char*, void*, const char*) override { return 1; }
    void Close() override {}
    int IsOpen() override { return 1; }
    // Channel selection is the one ability reported. There are no endpoints and transfers are
    // refused, because the packets reach the manager through OnRecordPacket instead.
    uint32_t GetCaps() override { return DTVCAP_CHANNELS; }
    uint32_t GetDeviceCount() override { return 1; }
    int GetDeviceName(uint32_t, char* buffer, uint32_t size) override
    {
        return CopyDeviceText("torvexd", buffer, size) ? 1 : 0;
    }
    uint32_t GetEndpointCount(uint32_t) override { return 0; }
    int GetEndpointInfo(uint32_t, uint32_t, EndpointInfo*) override { return 0; }
    int CheckEndpoint(uint32_t, uint8_t) override { return 0; }
    int StartTransfer(uint32_t, uint16_t, uint16_t) override { return 0; }
    int StopTransfer() override { return 0; }
    int IsTransferring() override { return 0; }
    // The number is a reservation's ChVal, matched against the deviceChannel of the configured
    // channels. Returning 0 tells the schedule that no tuner could be had.
    int SetChannel(int32_t channel) override { return runner_.TakeTunerFor(channel) ? 1 : 0; }

private:
    CScheduleRunner& runner_;
};

namespace {

const char* StateName(uint32_t state)
{
    switch (state) {
    case SCHS_NONE: return "reserved";
    case SCHS_PREPARING: return "preparing";
    case SCHS_RECORDING: return "recording";
    case SCHS_ENDED: return "recorded";
    case SCHS_ERROR: return "error";
    case SCHS_INVALID: return "invalid";
    case SCHS_CANCELLED: return "cancelled";
    default: return "unknown";
    }
}

// A finished recording's error log as the list shows it: null without one.
Json LogJson(const ScheduleEntry& e, size_t index)
{
    if (e.LogPath.empty())
        return nullptr;
    return {
        {"status", GetState(e) == SCHS_ENDED ? "ended" : "error"},
        {"errorCount", e.PacketErrors >= 0 ? Json(e.PacketErrors) : Json(nullptr)},
        {"reason", e.Reason},
        {"url", "/api/torvex/recordings/" + std::to_string(index) + "/log"},
    };
}

// Values that are not known become null instead of 0: the start and duration of an entry without a
// timed start, an undetermined duration, the programme id of a time reservation and a channel
// without SCHF_CHVAL.
Json EntryJson(const ScheduleEntry& e, size_t index)
{
    const bool known = HasTimedStart(e);
    return {
        {"index", index},
        {"type", IsEventType(e) ? "program" : "time"},
        {"state", StateName(GetState(e))},
        {"networkId", e.NetworkID},
        {"serviceId", IsEventType(e) ? e.ServiceID : EnabledServiceId(e)},
        {"eventId", e.EventID},
        {"programId", IsEventType(e) ? Json(ProgramItemId(e.NetworkID, e.ServiceID, e.EventID)) : Json(nullptr)},
        {"startAt", known ? Json(UnixMs(e.StartDateMJD, e.StartTimeSec)) : Json(nullptr)},
        {"duration", known && e.RecordSec != SCH_UNDETERMINED ? Json(int64_t{e.RecordSec} * 1000) : Json(nullptr)},
        {"name", e.EventName},
        {"channel", e.Flag & SCHF_CHVAL ? Json(e.ChVal) : Json(nullptr)},
        {"daily", (e.Flag & SCHF_DAILY) != 0},
        {"weekly", (e.Flag & SCHF_WEEKLY) != 0},
        {"reason", e.Reason},
    };
}

ApiReply JsonReply(const Json& j, int status)
{
    ApiReply r;
    r.status = status;
    r.body = DumpJson(j);
    return r;
}

// A non-negative integer member of at most max, or nothing.
std::optional<uint64_t> Member(const Json& body, const char* name, uint64_t max)
{
    auto it = body.find(name);
    if (it == body.end() || !it->is_number_integer() || it->get<int64_t>() < 0 || it->get<uint64_t>() > max)
        return std::nullopt;
    return it->get<uint64_t>();
}

// Shifts the time to JST and splits it into day and second; 40587 is the MJD of 1970-01-01. For
// example 1700000000000 ms becomes 1700032400 s, which is day 19676 and second 26000: MJD 60263,
// 07:13:20. Milliseconds are cut off, and ms must not be negative.
MjdTime FromUnixMs(int64_t ms)
{
    const int64_t jst = ms / 1000 + 9 * 3600;
    return MjdTime{static_cast<uint32_t>(jst / 86400 + 40587), static_cast<uint32_t>(jst % 86400)};
}

}  // namespace

// The manager is given the device's pointer, so device_ has to be initialised before mgr_, which
// depends on their order of declaration in the class. The device only stores the reference to this
// runner here and does not call it yet.
CScheduleRunner::CScheduleRunner(const ServiceConfig& config, CTunerPool& pool, const CCatalog& catalog,
                                 const ServiceClock& clock)
    : config_(config), pool_(pool), catalog_(catalog), clock_(clock),
      device_(std::make_unique<ScheduleDevice>(*this)), mgr_(std::make_unique<CScheduleMgr>(device_.get(), ui_, poster_))
{
    mgr_->SetScheduleFilterProc(&CScheduleRunner::FilterHook, this);
    mgr_->SetEventByIdProc(&CScheduleRunner::EventByIdHook, this);
    mgr_->SetEventOnAirProc(&CScheduleRunner::EventOnAirHook, this);
    mgr_->SetDefaultFolder(config_.recordFolder.empty() ? "." : config_.recordFolder);
    SetUpErrorLogs();
}

void CScheduleRunner::SetUpErrorLogs()
{
    // Starts from the manager's present options, so those not set from the configuration keep
    // their values.
    ScheduleRunOptions o = mgr_->GetRunOptions();
    o.errorLog = config_.errorLog;
    o.startMarginSec = config_.startMarginSec;
    o.endMarginSec = config_.endMarginSec;
    o.maxWaitSec = config_.maxWaitSec;
    mgr_->SetRunOptions(o);
    // Both run on the schedule's thread with the schedule's lock held, as
    // the filter hook does.
    mgr_->SetRecorderSetup([this](CRecFile&) { overflowsAtStart_ = TunerOverflows(); });
    mgr_->SetLogCompletion([this](CRecErrorLog& log) {
        // The tuner's counter runs on across recordings, so the log gets the difference: 120 at
        // the start and 150 now gives 30. If the counter now reads 4, less than at the start, 4 is
        // what was counted since the restart.
        const uint32_t now = TunerOverflows();
        // A tuner started again counts from zero.
        log.AddQueueOverflows(now >= overflowsAtStart_ ? now - overflowsAtStart_ : now);
        log.SetDescrambler("off");
    });
}

// Takes tunerLock_ so that the tuner can't be given back while it is being read; without a tuner
// the count is 0.
uint32_t CScheduleRunner::TunerOverflows()
{
    std::lock_guard lock(tunerLock_);
    return tuner_ ? tuner_->ReceiveOverflows() : 0;
}

// Stop returns early when the thread never ran, so the tuner is released here as well; with none
// held that does nothing.
CScheduleRunner::~CScheduleRunner()
{
    Stop();
    ReleaseTuner(true);
}

// The schedule is loaded, and whatever that posted is run, before the thread exists, so the first
// tick finds the complete list.
void CScheduleRunner::Start()
{
    const std::string path = config_.scheduleFile.empty() ? "schedule.ini" : config_.scheduleFile;
    mgr_->LoadSchedule(path.c_str());
    poster_.Drain();
    Log(LogLevel::Info, "schedule: %s, %zu reservation(s)", path.c_str(), mgr_->GetPending().size());
    std::lock_guard lock(lock_);
    stop_ = false;
    thread_ = std::thread(&CScheduleRunner::Loop, this);
}

// Calling it again, or before Start, does nothing. The thread is joined first, so no tick works on
// the schedule while the recording is being closed below.
void CScheduleRunner::Stop()
{
    {
        std::lock_guard lock(lock_);
        if (!thread_.joinable())
            return;
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
    // A recording in progress ends now, its file closed whole.
    const std::vector<ScheduleEntry> pending = mgr_->GetPending();
    for (size_t i = 0; i < pending.size(); ++i) {
        if (GetState(pending[i]) == SCHS_RECORDING) {
            Log(LogLevel::Info, "schedule: stopping the recording of '%s'", pending[i].EventName.c_str());
            mgr_->DeleteEntry(static_cast<int>(i));
        }
    }
    // Runs what is still queued, including API calls posted before the thread left its loop, whose
    // callers are waiting for a reply. The tuner goes back after the recording has ended, and the
    // save comes last to store the final state.
    poster_.Drain();
    ReleaseTuner(true);
    Save();
}

MjdTime CScheduleRunner::JstNow() const { return FromUnixMs(clock_.NowMs()); }

// lock_ is given up during the tick so that callers can post and Stop can set its flag meanwhile.
// The wait ends after a second or as soon as something is posted, so an API call need not wait for
// the next second.
void CScheduleRunner::Loop()
{
    std::unique_lock lock(lock_);
    while (!stop_) {
        lock.unlock();
        TickOnce();
        lock.lock();
        wake_.wait_for(lock, std::chrono::seconds(1), [&] { return stop_ || poster_.Pending() > 0; });
    }
}

// The first drain runs posted API calls, so the tick already sees their changes; the second runs
// what the tick itself posted.
void CScheduleRunner::TickOnce()
{
    poster_.Drain();
    // Folds both list sizes into one number to notice a change. An entry moving from pending to
    // finished would leave a plain sum equal, but here 3 pending and 2 finished give 2003, and
    // after the move 2 and 3 give 3002.
    const size_t before = mgr_->GetPending().size() + mgr_->GetFinished().size() * 1000;
    mgr_->Tick(JstNow());
    poster_.Drain();
    ScheduleEntry run;
    // With no run under way the tuner goes back to the pool. Waiting for its calls is possible
    // here, as the tick is over and the schedule's lock is not held by this thread.
    if (!mgr_->GetRunEntry(&run))
        ReleaseTuner(true);
    if (before != mgr_->GetPending().size() + mgr_->GetFinished().size() * 1000)
        Save();
}

void CScheduleRunner::Save()
{
    if (!mgr_->SaveSchedule(nullptr))
        Log(LogLevel::Error, "schedule: cannot save %s", mgr_->GetIniPath().c_str());
}

bool CScheduleRunner::TakeTunerFor(int32_t deviceChannel)
{
    // Inside the schedule's SetChannel, with the schedule's lock held.
    for (const ChannelConfig& c : pool_.Channels()) {
        if (c.deviceChannel != deviceChannel)
            continue;
        {
            std::lock_guard lock(tunerLock_);
            // A run that follows on the same channel keeps the tuner it has, without retuning.
            if (tuner_ && tuner_->IsTunedTo(c.type, c.channel))
                return true;
        }
        // The old tuner goes back before another is asked for, so the pool can hand out the same
        // one again. It must not wait for running calls: they lead into the manager, whose lock is
        // held here, and could then wait for each other.
        ReleaseTuner(false);
        std::string error;
        CTuner* tuner = pool_.AcquireRecorder(c.type, c.channel, this, error);
        if (!tuner) {
            Log(LogLevel::Error, "schedule: no tuner for %s/%s: %s", c.type.c_str(), c.channel.c_str(), error.c_str());
            return false;
        }
        Log(LogLevel::Info, "schedule: recording on tuner %d, %s/%s", tuner->Index(), c.type.c_str(),
            c.channel.c_str());
        std::lock_guard lock(tunerLock_);
        tuner_ = tuner;
        return true;
    }
    Log(LogLevel::Error, "schedule: no tuner is configured for channel %d", deviceChannel);
    return false;
}

// The pointer is taken out under the lock, so two callers can't release the same tuner. The pool
// is called after unlocking, because with waitForCalls it may wait for calls that need tunerLock_
// themselves.
void CScheduleRunner::ReleaseTuner(bool waitForCalls)
{
    CTuner* tuner = nullptr;
    {
        std::lock_guard lock(tunerLock_);
        std::swap(tuner, tuner_);
        current_ = nullptr;
    }
    if (tuner)
        pool_.ReleaseRecorder(tuner, waitForCalls);
}

void CScheduleRunner::OnRecordPacket(const CTuner& from, const uint8_t* packet, uint32_t length,
                                     uint32_t filterGeneration)
{
    // A tuner released without waiting may still have a call under way; the check keeps its
    // packets out of a run that uses another tuner. The two functions below do the same.
    if (FromCurrentTuner(from))
        mgr_->OnRunData(packet, length, filterGeneration);
}

void CScheduleRunner::OnServiceStreams(const CTuner& from, uint16_t serviceId, const PmtEntry* entries,
                                       uint32_t count)
{
    if (FromCurrentTuner(from))
        mgr_->OnServiceStreams(serviceId, entries, count);
}

void CScheduleRunner::OnStreamChange(const CTuner& from, uint32_t tsid)
{
    if (FromCurrentTuner(from))
        mgr_->OnStreamChange(tsid);
}

uint32_t CScheduleRunner::FilterHook(int32_t mode, const uint16_t* programs, uint32_t programCount,
                                     const uint16_t* pids, uint32_t pidCount, void* user)
{
    // The lock is held through the call, so ReleaseTuner can't take the tuner away in the middle.
    // Without a tuner the result is 0.
    auto* self = static_cast<CScheduleRunner*>(user);
    std::lock_guard lock(self->tunerLock_);
    return self->tuner_ ? self->tuner_->SetRecordFilter(mode, programs, programCount, pids, pidCount) : 0;
}

int CScheduleRunner::EventByIdHook(uint16_t networkId, uint16_t, uint16_t serviceId, uint16_t eventId,
                                   EventRecord* out, void* user)
{
    const auto* self = static_cast<CScheduleRunner*>(user);
    // Reservations made before the network was known carry none.
    for (const CatalogEvent& e : self->catalog_.Events(networkId, serviceId, eventId)) {
        *out = e.record;
        return 1;
    }
    return 0;
}

// Finds what is on air on a service, whatever its network. The span includes its start and
// excludes its end, so when one programme ends and the next begins at 19:00, exactly 19:00 belongs
// to the second. Programmes without a known end are passed over.
int CScheduleRunner::EventOnAirHook(uint16_t serviceId, const MjdTime* now, EventRecord* out, void* user)
{
    const auto* self = static_cast<CScheduleRunner*>(user);
    const int64_t t = TimeSeconds(*now);
    for (const CatalogEvent& e : self->catalog_.Events(0, serviceId, -1)) {
        const EventRecord& r = e.record;
        if (TimeSeconds(r.start) <= t && HasKnownEnd(r) && t < TimeSeconds(r.end)) {
            *out = r;
            return 1;
        }
    }
    return 0;
}

void CScheduleRunner::LogUi::ShowMessage(const std::string& text, const std::string& caption)
{
    Log(LogLevel::Warning, "schedule: %s: %s", caption.c_str(), text.c_str());
}

bool CScheduleRunner::LogUi::AskYesNo(const std::string& text, const std::string& caption)
{
    // Asked for a repeating reservation's next occurrence too: that one is
    // not reserved, which must not pass unseen.
    Log(LogLevel::Warning, "schedule: %s: %s (answered no: the overlapping reservation is not stored)",
        caption.c_str(), text.c_str());
    return false;
}

// Runs the call on the schedule's thread and blocks until its reply is there. It must not be used
// from that thread, which would wait for itself. An exception in the call is carried over by the
// future and thrown to the caller.
ApiReply CScheduleRunner::OnScheduleThread(const std::function<ApiReply()>& call)
{
    {
        std::lock_guard lock(lock_);
        // With no loop to run it, the call is made right here with lock_ held, so the calls passed
        // in must not take lock_ themselves.
        if (!thread_.joinable() || stop_)
            return call();
    }
    // A packaged_task can't be copied; holding it by shared pointer makes the posted lambda
    // copyable.
    auto task = std::make_shared<std::packaged_task<ApiReply()>>(call);
    std::future<ApiReply> result = task->get_future();
    {
        // Posting under lock_ keeps the loop from missing the wake-up between testing its
        // condition and going to sleep.
        std::lock_guard lock(lock_);
        poster_.Post([task] { (*task)(); });
    }
    wake_.notify_all();
    return result.get();
}

// The entries are numbered by their place in the list at this moment. Those numbers are what
// Remove and RecordingLog take, so they may name other entries once the list has changed.
ApiReply CScheduleRunner::List(bool finished)
{
    return OnScheduleThread([this, finished] {
        const std::vector<ScheduleEntry> entries = finished ? mgr_->GetFinished() : mgr_->GetPending();
        Json list = Json::array();
        for (size_t i = 0; i < entries.size(); ++i) {
            list.push_back(EntryJson(entries[i], i));
            if (finished)
                list.back()["log"] = LogJson(entries[i], i);
        }
        return JsonReply(list, 200);
    });
}

// Goes from the service to the channel it was seen on, and from there to the configured device
// number. Channels outside 0 to 255 are passed over, because ChVal holds a single byte.
std::optional<uint8_t> CScheduleRunner::ChannelOf(uint16_t networkId, uint16_t serviceId) const
{
    const std::optional<CatalogService> s = catalog_.FindService(networkId, serviceId);
    if (!s)
        return std::nullopt;
    for (const ChannelConfig& c : pool_.Channels()) {
        if (c.type == s->type && c.channel == s->channel && c.deviceChannel >= 0 && c.deviceChannel <= 255)
            return static_cast<uint8_t>(c.deviceChannel);
    }
    return std::nullopt;
}

std::optional<ScheduleEntry> CScheduleRunner::EntryFromBody(const std::string& text, ApiReply& error) const
{
    // Parsing without exceptions: bad JSON gives a discarded value, which is tested next.
    const Json body = Json::parse(text, nullptr, false);
    if (body.is_discarded() || !body.is_object()) {
        error = ApiRouter::Error(400, "the body must be a JSON object");
        return std::nullopt;
    }
    const MjdTime now = JstNow();
    const std::string folder = config_.recordFolder.empty() ? "." : config_.recordFolder;
    ScheduleEntry entry;
    uint16_t networkId = 0, serviceId = 0;
    if (body.contains("programId")) {
        // The largest id has 65535 in all three parts: 65535 * 10^10 + 65535 * 10^5 + 65535.
        const std::optional<uint64_t> id = Member(body, "programId", 655356553565535ull);
        if (!id) {
            error = ApiRouter::Error(400, "bad programId");
            return std::nullopt;
        }
        // Five decimal digits each for service and event follow the network: 327360102400500 is
        // network 32736, service 1024, event 500. The upper limit above already keeps the network
        // within 16 bits.
        networkId = static_cast<uint16_t>(*id / 10000000000ull);
        serviceId = static_cast<uint16_t>(*id / 100000 % 100000);
        // Five digits can exceed 16 bits, so both parts are tested before the narrowed values are
        // used: a service of 70000 would otherwise be looked up as 4464.
        const std::optional<CatalogEvent> e =
            *id / 100000 % 100000 > 65535 || *id % 100000 > 65535
                ? std::nullopt
                : catalog_.FindEvent(networkId, serviceId, static_cast<uint16_t>(*id % 100000));
        if (!e) {
            error = ApiRouter::Error(404, "no such programme");
            return std::nullopt;
        }
        entry = MakeEventReservation(folder, networkId, 0, serviceId, e->record.eventId, e->record.name, now);
    } else {
        const auto nid = Member(body, "networkId", 65535), sid = Member(body, "serviceId", 65535);
        const auto start = Member(body, "startAt", 253402300799000ull);
        const auto duration = Member(body, "duration", 24ull * 3600 * 1000);
        std::string name;
        if (auto it = body.find("name"); it != body.end()) {
            if (!it->is_string() || it->get<std::string>().size() > kEventNameMax) {
                error = ApiRouter::Error(400, "bad name");
                return std::nullopt;
            }
            name = it->get<std::string>();
        }
        // Less than 1000 ms is refused because the duration is cut to whole seconds below and
        // would become 0.
        if (!nid || !sid || !start || !duration || *duration < 1000) {
            error = ApiRouter::Error(400, "a reservation needs programId, or networkId, serviceId, startAt and duration");
            return std::nullopt;
        }
        networkId = static_cast<uint16_t>(*nid);
        serviceId = static_cast<uint16_t>(*sid);
        const MjdTime at = FromUnixMs(static_cast<int64_t>(*start));
        entry = MakeTimeReservation(folder, 1, serviceId, &at, static_cast<uint32_t>(*duration / 1000),
                                    name.empty() ? nullptr : name.c_str(), now);
        // The function above is not given the network, so it is set afterwards; without it the
        // entry would carry no network for later lookups.
        entry.NetworkID = networkId;
    }
    const std::optional<uint8_t> channel = ChannelOf(networkId, serviceId);
    if (!channel) {
        error = ApiRouter::Error(404, "no configured channel carries that service");
        return std::nullopt;
    }
    // ChVal counts only together with this flag. It is the number that later comes back through
    // SetChannel to TakeTunerFor.
    entry.Flag |= SCHF_CHVAL;
    entry.ChVal = *channel;
    return entry;
}

// Gives a reply that names the first pending reservation in the way, or nothing when none
// overlaps. A programme the guide no longer has gives nothing too, as its span can't be told.
std::optional<ApiReply> CScheduleRunner::OverlapError(const ScheduleEntry& entry) const
{
    ScheduleEntry span = entry;
    if (IsEventType(entry)) {
        // A programme's span is the guide's until the schedule looks it up.
        const std::optional<CatalogEvent> e = catalog_.FindEvent(entry.NetworkID, entry.ServiceID, entry.EventID);
        if (!e)
            return std::nullopt;
        span.StartDateMJD = e->record.start.mjd;
        span.StartTimeSec = e->record.start.seconds;
        // A negative duration in the guide is taken as 0, since the cast to unsigned would make it
        // enormous.
        span.RecordSec = e->record.durationSeconds < 0 ? 0 : static_cast<uint32_t>(e->record.durationSeconds);
    }
    const ScheduleRunOptions o = mgr_->GetRunOptions();
    const std::vector<ScheduleEntry> pending = mgr_->GetPending();
    for (size_t i = 0; i < pending.size(); ++i) {
        const ScheduleEntry& other = pending[i];
        // Entries without a timed start can't be compared and are skipped. Only the part of the
        // start margin beyond kStandardStartMargin is passed on, and a smaller margin counts as 0
        // rather than shortening the span.
        if (!HasTimedStart(other) ||
            !SpansOverlap(span, other, std::max(o.startMarginSec - kStandardStartMargin, 0), o.endMarginSec))
            continue;
        const MjdTime start{other.StartDateMJD, other.StartTimeSec};
        return ApiRouter::Error(409, "the reservation overlaps reservation " + std::to_string(i) + " ('" +
                                         other.EventName + "' at " + IsoJst(start) +
                                         "): the service records one reservation at a time");
    }
    return std::nullopt;
}

ApiReply CScheduleRunner::Add(const std::string& body)
{
    return OnScheduleThread([this, body] {
        ApiReply error;
        const std::optional<ScheduleEntry> entry = EntryFromBody(body, error);
        if (!entry)
            return error;
        // Tested ahead of PutEntry because this reply tells the client which reservation is in the
        // way; PutEntry's own refusal only yields the general message.
        if (std::optional<ApiReply> overlap = OverlapError(*entry))
            return *overlap;
        if (!mgr_->PutEntry(*entry, -1))
            return ApiRouter::Error(409, "the reservation overlaps another one");
        poster_.Drain();
        Save();
        const std::vector<ScheduleEntry> pending = mgr_->GetPending();
        // The entry is searched for to report the index it was stored under. The state bits are
        // masked out of the comparison, as the stored entry may already have moved on to another
        // state.
        for (size_t i = 0; i < pending.size(); ++i) {
            const ScheduleEntry& p = pending[i];
            if (p.ServiceID == entry->ServiceID && p.EventID == entry->EventID &&
                StartSeconds(p) == StartSeconds(*entry) && (p.Flag & ~SCHS_MASK) == (entry->Flag & ~SCHS_MASK))
                return JsonReply(EntryJson(p, i), 201);
        }
        return JsonReply(EntryJson(*entry, pending.size()), 201);
    });
}

ApiReply CScheduleRunner::Remove(uint32_t index)
{
    return OnScheduleThread([this, index] {
        if (index >= mgr_->GetPending().size())
            return ApiRouter::Error(404, "no such reservation");
        // An index can be valid and the manager still refuse to delete the entry; that is reported
        // as a conflict, and nothing is saved.
        if (!mgr_->DeleteEntry(static_cast<int>(index)))
            return ApiRouter::Error(409, "the reservation cannot be removed now");
        poster_.Drain();
        Save();
        return JsonReply({{"removed", index}}, 200);
    });
}

namespace {

// Whether path lies inside folder, both taken as the file system has them:
// a log named by a schedule.ini that was edited by hand is not served from
// elsewhere.
bool InsideFolder(const std::string& path, const std::string& folder)
{
    std::error_code ec;
    const std::filesystem::path file = std::filesystem::weakly_canonical(path, ec);
    if (ec)
        return false;
    const std::filesystem::path root = std::filesystem::weakly_canonical(folder, ec);
    if (ec)
        return false;
    // Compares whole path components, so /rec holds /rec/a.log but not /rec2/a.log. All of the
    // root must match and something must be left of the file: the folder itself is not inside.
    // Symbolic links and ".." were resolved above, and an error there counts as outside.
    const auto [end, at] = std::mismatch(root.begin(), root.end(), file.begin(), file.end());
    return end == root.end() && at != file.end();
}

}  // namespace

// The file is read whole into memory on the schedule's thread, so the list can't change between
// the lookup and the reading, and ticks wait until it is done.
ApiReply CScheduleRunner::RecordingLog(uint32_t index)
{
    return OnScheduleThread([this, index] {
        const std::vector<ScheduleEntry> finished = mgr_->GetFinished();
        if (index >= finished.size())
            return ApiRouter::Error(404, "no such recording");
        const std::string& path = finished[index].LogPath;
        if (path.empty())
            return ApiRouter::Error(404, "the recording has no error log");
        // The test uses the same fallback to the current directory as the manager's default
        // folder, so logs written without a configured folder are found as well.
        if (!InsideFolder(path, config_.recordFolder.empty() ? "." : config_.recordFolder))
            return ApiRouter::Error(404, "the error log is outside the recording folder");
        std::ifstream in(path, std::ios::binary);
        if (!in.is_open())
            return ApiRouter::Error(404, "the error log cannot be read");
        std::ostringstream text;
        text << in.rdbuf();
        ApiReply reply;
        reply.contentType = "text/plain; charset=utf-8";
        reply.body = text.str();
        return reply;
    });
}
}  // namespace torvex
