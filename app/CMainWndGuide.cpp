// The programme grid's feed (the engine's guide, the schedule's marks and
// the stream time) and the notices of scheduled recordings.
#include "app/CMainWnd.h"

#include "ts/CEventStore.h"
#include "ts/CTsProcessor.h"

#include <cstring>

namespace torvex {

namespace {

// The guide changes slowly; a full copy every few seconds keeps the grid
// current without copying thousands of events on every status refresh.
constexpr uint32_t kGuideFeedMs = 5000;

std::vector<GridReservation> MarksOf(const std::vector<ScheduleEntry>& entries)
{
    std::vector<GridReservation> marks;
    for (const ScheduleEntry& e : entries) {
        GridReservation r;
        if (IsEventType(e)) {
            r.byEvent = true;
            r.serviceId = e.ServiceID;
            r.eventId = e.EventID;
        } else if (IsDateType(e) && e.RecordSec != SCH_UNDETERMINED) {
            r.serviceId = (e.Flag & SCHF_SERVICE) ? EnabledServiceId(e) : GridReservation::kAnyService;
            r.startSeconds = StartSeconds(e);
            r.endSeconds = r.startSeconds + e.RecordSec;
        } else {
            continue;
        }
        marks.push_back(r);
    }
    return marks;
}

}  // namespace

void CMainWnd::CreateGuideWindow()
{
    const Settings& s = settings_;
    guideWnd_ = view_->CreateGuideWindow(
        StartOf(s.gridPosX, s.gridPosY, s.gridSizeX, s.gridSizeY, s.gridShow, s.gridGeometry));
    if (guideWnd_)
        guideWnd_->SetReserveByEventProc(&CMainWnd::GuideReserveProcCb, this);
    FeedReservations();
}

void CMainWnd::RefreshGuide(const MjdTime& streamTime)
{
    if (!guideWnd_)
        return;
    if (streamTime.mjd != 0)
        guideWnd_->SetNow(streamTime);
    const uint32_t now = Now();
    if (guideFed_ && now - lastGuideFeed_ < kGuideFeedMs)
        return;
    lastGuideFeed_ = now;
    guideFed_ = true;
    FeedGuide();
}

void CMainWnd::FeedGuide()
{
    if (!guideWnd_)
        return;
    std::vector<GridService> services;
    std::vector<EventRecord> events;
    const bool running = WithEngine([&](CTsProcessor& engine) {
        for (const ServiceNameEntry& n : engine.GetServiceNames())
            services.push_back(GridService{n.serviceId, std::string(n.name, strnlen(n.name, sizeof n.name))});
        CEventStore& store = engine.Events();
        for (uint16_t id : store.ServiceIds()) {
            EventRecord* array = nullptr;
            uint32_t count = 0;
            if (!store.ExportSorted(store.FindServiceTable(id, 0), &array, &count))
                continue;
            events.insert(events.end(), array, array + count);
            CEventStore::FreeEventArray(array, count);
        }
    });
    // Without an engine the grid keeps the last guide it had.
    if (running)
        guideWnd_->SetGuide(services, events);
    FeedReservations();
}

void CMainWnd::FeedReservations()
{
    if (guideWnd_ && scheduleWnd_)
        guideWnd_->SetReservations(MarksOf(scheduleWnd_->PendingEntries()));
}

void CMainWnd::WatchSchedule(const std::string& stopReason)
{
    if (!scheduleWnd_ || !view_)
        return;
    ScheduleWatcher::State state;
    state.running = scheduleWnd_->GetRun(state.run, state.runPath);
    state.finished = scheduleWnd_->FinishedEntries();
    for (const ScheduleNotice& n : watcher_.Update(state, stopReason))
        if (settings_.desktopNotify)
            view_->Notify(n.title, n.text, n.failure);
}

int CMainWnd::GuideReserveProcCb(uint16_t networkId, uint16_t tsId, uint16_t serviceId, uint16_t eventId,
                                 const char* name, void* user)
{
    auto* self = static_cast<CMainWnd*>(user);
    const int result = ReserveByEventProcCb(networkId, tsId, serviceId, eventId, name, user);
    self->FeedReservations();
    return result;
}

}  // namespace torvex
