// The processing thread, the dispatch of the engine's notifications and the
// callbacks through which the tool windows reach the engine and the schedule.
#include "app/CMainWnd.h"

#include "output/CRecErrorLog.h"
#include "output/CRecFile.h"
#include "output/CUdpSend.h"
#include "ts/CB25Host.h"
#include "ts/CEventStore.h"
#include "ts/CTsProcessor.h"
#include "ts/EventRecord.h"

#include <chrono>
#include <new>
#include <vector>

namespace torvex {

namespace {

constexpr uint16_t kScheduleTap = 1;

}  // namespace

bool CMainWnd::WithEngine(const std::function<void(CTsProcessor&)>& f)
{
    std::lock_guard lock(engineLock_);
    if (!engine_)
        return false;
    f(*engine_);
    return true;
}

void CMainWnd::RegisterThreadCallbacks()
{
    // Registered on the UI thread just before the thread starts, so that the
    // windows never see their callbacks change under them; each callback
    // checks for the engine at every call.
    if (scheduleWnd_) {
        scheduleWnd_->SetScheduleFilterProc(&CMainWnd::ScheduleFilterProcCb, this);
        scheduleWnd_->SetEventByIdProc(&CMainWnd::EventByIdProcCb, this);
        scheduleWnd_->SetEventOnAirProc(&CMainWnd::EventOnAirProcCb, this);
        ApplyScheduleOptions();
    }
    if (serviceWnd_) {
        serviceWnd_->SetServiceNameProc(&CMainWnd::ServiceNameProcCb, this);
        serviceWnd_->SetReserveByTimeProc(&CMainWnd::ReserveByTimeProcCb, this);
        serviceWnd_->SetReserveByEventProc(&CMainWnd::ReserveByEventProcCb, this);
        serviceWnd_->SetDataSaveProc(&CMainWnd::DataSaveProcCb, this);
    }
}

void CMainWnd::ApplyScheduleOptions()
{
    ScheduleRunOptions o;
    o.startMarginSec = settings_.scheduleStartMargin;
    o.endMarginSec = settings_.scheduleEndMargin;
    o.maxWaitSec = settings_.scheduleMaxWait;
    o.lowFreeBytes = kLowDiskBytes;
    o.errorLog = settings_.recErrorLog != 0;
    // The schedule's recordings ask the same volume question as the manual
    // one, and their logs learn what only the receive path counts.
    auto overflowsAtStart = std::make_shared<std::atomic<uint32_t>>(0);
    scheduleWnd_->SetRunOptions(
        o,
        [this, overflowsAtStart](CRecFile& rec) {
            if (freeSpace_)
                rec.SetFreeSpaceQuery(freeSpace_);
            overflowsAtStart->store(stats_.receiveOverflows);
        },
        [this, overflowsAtStart](CRecErrorLog& log) {
            log.AddQueueOverflows(stats_.receiveOverflows - overflowsAtStart->load());
            log.SetDescrambler(settings_.aribB25Proc ? "on" : "off");
        });
}

CReceivePath::Work CMainWnd::ProcessingWork(std::unique_ptr<ProcessingParams> params)
{
    // Shared by the three steps; freed with the work, whether the thread
    // ran, never started or was left to end on its own.
    std::shared_ptr<ProcessingParams> shared(std::move(params));
    return CReceivePath::Work{
        [shared] { BeginProcessing(*shared); },
        [shared](const uint8_t* data, uint32_t length) {
            shared->engine->ProcessBlock(data, length, &shared->wnd->stats_);
        },
        [shared] { EndProcessing(*shared); },
    };
}

void CMainWnd::BeginProcessing(ProcessingParams& params)
{
    CMainWnd* self = params.wnd;
    params.engine = std::make_unique<CTsProcessor>(params.b25.get());
    CTsProcessor& engine = *params.engine;
    engine.AddTap(kScheduleTap);
    engine.SetDecodePsi(self->settings_.decodePsi);
    engine.SetProcessEpg(self->settings_.procEpg);
    engine.SetPassNullPackets(self->settings_.noRejectNullPacket);
    engine.SetNotify(&CMainWnd::OnStreamEvent, self);
    self->PublishEngine(&engine);
}

void CMainWnd::EndProcessing(ProcessingParams& params)
{
    CMainWnd* self = params.wnd;
    params.engine->Finish(&self->stats_);
    self->WithdrawEngine(params.engine.get());
    params.engine.reset();
    // The descrambler is unloaded after the engine that used it, before the
    // thread says it has ended.
    params.b25.reset();
}

void CMainWnd::PublishEngine(CTsProcessor* engine)
{
    std::lock_guard lock(engineLock_);
    engine_ = engine;
    scheduleTap_ = kScheduleTap;
}

void CMainWnd::WithdrawEngine(CTsProcessor* engine)
{
    std::lock_guard lock(engineLock_);
    // A thread that was given up on must not withdraw a later connection's engine.
    if (engine_ != engine)
        return;
    engine_ = nullptr;
    scheduleTap_ = 0;
}

void CMainWnd::OnStreamEvent(uint32_t code, uint32_t value, const void* data, uint32_t length, void* context)
{
    auto* self = static_cast<CMainWnd*>(context);
    const auto v = static_cast<uint16_t>(value);
    IServiceWindow* service = self->serviceWnd_.get();
    IScheduleWindow* schedule = self->scheduleWnd_.get();
    switch (code) {
    case TSN_PACKET:
        // The engine notifying is the processing thread's own, which alone
        // publishes and withdraws it: it is read here without engineLock_.
        self->DispatchPacket(v, static_cast<const uint8_t*>(data), length,
                             self->engine_ ? self->engine_->DeliveryGeneration() : 0);
        break;
    case TSN_STREAM_RESET:
        if (service)
            service->OnStreamReset();
        if (schedule)
            schedule->OnStreamChange(v);
        break;
    case TSN_PAT:
        if (service) {
            const auto* entries = static_cast<const PatEntry*>(data);
            for (uint32_t i = 0; i < length; ++i)
                service->OnPatEntry(entries[i].programNumber, entries[i].pmtPid);
        }
        break;
    case TSN_PMT:
        self->DispatchPmt(v, static_cast<const PmtEntry*>(data), length);
        break;
    case TSN_TIME: {
        const auto* t = static_cast<const TotTime*>(data);
        {
            std::lock_guard lock(self->streamTimeLock_);
            self->stats_.timeTick = self->Now();
            self->stats_.timeMjd = t->mjd;
            self->stats_.timeSeconds = t->seconds;
        }
        std::lock_guard out(self->outputLock_);
        if (self->recLog_)
            self->recLog_->SetBroadcastTime({t->mjd, t->seconds});
        break;
    }
    case TSN_SERVICE_NAME:
        if (service)
            service->OnServiceName(v, static_cast<const char*>(data));
        break;
    case TSN_EVENT_PF:
    case TSN_EVENT_SCHEDULE:
        if (service)
            service->OnEitEvent(v, static_cast<const EventRecord*>(data), length);
        break;
    default:
        break;
    }
}

void CMainWnd::DispatchPacket(uint32_t tap, const uint8_t* data, uint32_t length, uint32_t filterGeneration)
{
    if (tap == 0) {
        std::lock_guard out(outputLock_);
        if (filterGeneration < tap0Generation_)
            return;
        if (outputObserver_)
            outputObserver_(data, length);
        if (recorder_)
            recorder_->Write(data, length, nullptr);
        if (recLog_)
            recLog_->AddPackets(data, length);
        if (sender_)
            sender_->Send(data, length, nullptr);
    } else if (tap == scheduleTap_ && scheduleWnd_) {
        scheduleWnd_->OnRunData(data, length, filterGeneration);
    }
}

void CMainWnd::DispatchPmt(uint16_t serviceId, const PmtEntry* entries, uint32_t count)
{
    // Each receiver gets a copy of its own; if either cannot be made, neither
    // receiver hears of this PMT.
    std::vector<PmtEntry> first, second;
    try {
        first.assign(entries, entries + count);
        second.assign(entries, entries + count);
    } catch (const std::bad_alloc&) {
        return;
    }
    if (serviceWnd_)
        serviceWnd_->OnPmtComponents(serviceId, first.data(), count);
    if (scheduleWnd_)
        scheduleWnd_->OnServiceStreams(serviceId, second.data(), count);
}

void CMainWnd::FilterProcCb(const uint16_t* services, uint32_t serviceCount, const uint16_t* pids,
                            uint32_t pidCount, void* user)
{
    auto* self = static_cast<CMainWnd*>(user);
    self->WithEngine([&](CTsProcessor& engine) {
        // Under outputLock_, which every packet to the outputs takes too: a
        // packet is either handed over before the change or checked after it.
        std::lock_guard out(self->outputLock_);
        if (!services && serviceCount == 0 && !pids && pidCount == 0)
            self->tap0Generation_ = engine.ClearTapFilter(0, 0);
        else
            self->tap0Generation_ = engine.SetTapFilter(0, 1, services, static_cast<int>(serviceCount), 1, pids,
                                                        static_cast<int>(pidCount));
    });
}

int CMainWnd::ServiceNameProcCb(uint16_t serviceId, char* buffer, uint32_t size, void* user)
{
    int found = 0;
    static_cast<CMainWnd*>(user)->WithEngine(
        [&](CTsProcessor& engine) { found = engine.GetServiceName(serviceId, buffer, size); });
    return found;
}

int CMainWnd::ReserveByTimeProcCb(uint16_t serviceId, const MjdTime* start, uint32_t durationSec,
                                  const char* name, void* user)
{
    auto* self = static_cast<CMainWnd*>(user);
    if (!self->scheduleWnd_ || !start)
        return 0;
    self->scheduleWnd_->ReserveByTime(serviceId, *start, durationSec, name ? name : "");
    return 1;
}

int CMainWnd::ReserveByEventProcCb(uint16_t networkId, uint16_t tsId, uint16_t serviceId, uint16_t eventId,
                                   const char* name, void* user)
{
    auto* self = static_cast<CMainWnd*>(user);
    if (!self->scheduleWnd_)
        return 0;
    self->scheduleWnd_->ReserveByEvent(networkId, tsId, serviceId, eventId, name ? name : "");
    return 1;
}

int CMainWnd::DataSaveProcCb(const char* folder, uint16_t pid, void* user)
{
    int saved = 0;
    static_cast<CMainWnd*>(user)->WithEngine(
        [&](CTsProcessor& engine) { saved = engine.SaveCarouselFiles(folder ? folder : "", pid); });
    return saved;
}

uint32_t CMainWnd::ScheduleFilterProcCb(int32_t mode, const uint16_t* programs, uint32_t programCount,
                                        const uint16_t* pids, uint32_t pidCount, void* user)
{
    auto* self = static_cast<CMainWnd*>(user);
    uint32_t generation = 0;
    self->WithEngine([&](CTsProcessor& engine) {
        const uint16_t tap = self->scheduleTap_;
        if (!programs && programCount == 0 && !pids && pidCount == 0)
            generation = engine.ClearTapFilter(tap, 0);
        else
            generation = engine.SetTapFilter(tap, mode, programs, static_cast<int>(programCount), 1, pids,
                                             static_cast<int>(pidCount));
    });
    return generation;
}

int CMainWnd::EventOnAirProcCb(uint16_t serviceId, const MjdTime* now, EventRecord* out, void* user)
{
    int found = 0;
    static_cast<CMainWnd*>(user)->WithEngine([&](CTsProcessor& engine) {
        EventRecord* copy = engine.Events().GetCurrentEvent(serviceId, now, 0);
        if (copy && out) {
            *out = *copy;
            found = 1;
        }
        if (copy)
            CEventStore::FreeEvent(copy);
    });
    return found;
}

int CMainWnd::EventByIdProcCb(uint16_t, uint16_t, uint16_t serviceId, uint16_t eventId, EventRecord* out,
                              void* user)
{
    int found = 0;
    static_cast<CMainWnd*>(user)->WithEngine([&](CTsProcessor& engine) {
        EventRecord* copy = engine.Events().GetEventById(serviceId, eventId);
        if (copy && out) {
            *out = *copy;
            found = 1;
        }
        if (copy)
            CEventStore::FreeEvent(copy);
    });
    return found;
}

}  // namespace torvex
