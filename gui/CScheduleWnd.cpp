#include "gui/CScheduleWnd.h"

#include "gui/ToolWindowPlacement.h"
#include "schedule/CScheduleMgr.h"

CScheduleWnd::CScheduleWnd(CDTV_Base* device, UiServices& ui, Poster& poster, QWidget* parent)
    : QDialog(parent), manager_(std::make_unique<CScheduleMgr>(device, ui, poster))
{
    setWindowTitle(QStringLiteral("録画予約"));
    setSizeGripEnabled(true);
    resize(560, 300);
}

CScheduleWnd::~CScheduleWnd() = default;

void CScheduleWnd::Create(const WindowStart& start) { PlaceToolWindow(this, start, true); }

WindowPlacement CScheduleWnd::DestroyWindowAndGetPlacement()
{
    const WindowPlacement p = PlacementOf(this);
    hide();
    return p;
}

bool CScheduleWnd::LoadSchedule(const std::string& path)
{
    manager_->LoadSchedule(path.c_str());
    return true;
}

bool CScheduleWnd::SaveSchedule(const std::string& path) { return manager_->SaveSchedule(path.c_str()) != 0; }

void CScheduleWnd::SetDefaultFolder(const std::string& folder) { manager_->SetDefaultFolder(folder); }

// The reservation editor opens from here once it exists; until then nothing
// is reserved.
int CScheduleWnd::ReserveByTime(uint16_t, const MjdTime&, uint32_t, const std::string&) { return 0; }

int CScheduleWnd::ReserveByEvent(uint16_t, uint16_t, uint16_t, uint16_t, const std::string&) { return 0; }

void CScheduleWnd::PostTick(const MjdTime& now) { manager_->PostTick(now); }

std::string CScheduleWnd::GetStatusLine() { return manager_->GetScheduleStatus(); }

void CScheduleWnd::SetScheduleFilterProc(ScheduleFilterProc proc, void* user)
{
    manager_->SetScheduleFilterProc(proc, user);
}

void CScheduleWnd::SetEventOnAirProc(EventOnAirProc proc, void* user) { manager_->SetEventOnAirProc(proc, user); }

void CScheduleWnd::SetEventByIdProc(EventByIdProc proc, void* user) { manager_->SetEventByIdProc(proc, user); }

void CScheduleWnd::OnRunData(const uint8_t* data, uint32_t length) { manager_->OnRunData(data, length); }

void CScheduleWnd::OnStreamChange(uint32_t value) { manager_->OnStreamChange(value); }

void CScheduleWnd::OnServiceStreams(uint16_t serviceId, const PmtEntry* entries, uint32_t count)
{
    manager_->OnServiceStreams(serviceId, entries, count);
}
