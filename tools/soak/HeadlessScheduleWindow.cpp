/*
 * Turns requests for a recording into schedule entries and puts them straight into the schedule
 * manager, with no dialog between. Both reserve methods build the entry from the manager's default
 * folder and the current local time, then return what PutEntry gives.
 */
#include "soak/HeadlessScheduleWindow.h"

#include "schedule/ScheduleReservation.h"

namespace torvex {

WindowPlacement HeadlessScheduleWindow::DestroyWindowAndGetPlacement()
{
    WindowPlacement p;
    // Visibility is read before it is cleared, so the placement tells how the window stood when it
    // was closed.
    p.visible = visible_;
    visible_ = false;
    return p;
}

bool HeadlessScheduleWindow::LoadSchedule(const std::string& path)
{
    return manager_.LoadSchedule(path.c_str()) != 0;
}

int HeadlessScheduleWindow::ReserveByTime(uint16_t serviceId, const MjdTime& start, uint32_t durationSec,
                                          const std::string& name)
{
    // An empty name goes in as a null pointer, not as an empty string; ReserveByEvent does the
    // same.
    const ScheduleEntry e = MakeTimeReservation(manager_.GetDefaultFolder(), 1, serviceId, &start, durationSec,
                                                name.empty() ? nullptr : name.c_str(), GetLocalMjdTime());
    return manager_.PutEntry(e, -1);
}

int HeadlessScheduleWindow::ReserveByEvent(uint16_t networkId, uint16_t tsId, uint16_t serviceId, uint16_t eventId,
                                           const std::string& name)
{
    const ScheduleEntry e = MakeEventReservation(manager_.GetDefaultFolder(), networkId, tsId, serviceId, eventId,
                                                 name.empty() ? nullptr : name.c_str(), GetLocalMjdTime());
    return manager_.PutEntry(e, -1);
}

}  // namespace torvex
