#include "gui/CScheduleWnd.h"

#include "gui/ToolWindowPlacement.h"

CScheduleWnd::CScheduleWnd(CDTV_Base*, UiServices&, Poster&, QWidget* parent) : QDialog(parent)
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

bool CScheduleWnd::LoadSchedule(const std::string&) { return true; }
bool CScheduleWnd::SaveSchedule(const std::string&) { return true; }
void CScheduleWnd::SetDefaultFolder(const std::string&) {}
int CScheduleWnd::ReserveByTime(uint16_t, const MjdTime&, uint32_t, const std::string&) { return 0; }
int CScheduleWnd::ReserveByEvent(uint16_t, uint16_t, uint16_t, uint16_t, const std::string&) { return 0; }
void CScheduleWnd::PostTick(const MjdTime&) {}
std::string CScheduleWnd::GetStatusLine() { return " "; }
void CScheduleWnd::SetScheduleFilterProc(ScheduleFilterProc, void*) {}
void CScheduleWnd::SetEventOnAirProc(EventOnAirProc, void*) {}
void CScheduleWnd::SetEventByIdProc(EventByIdProc, void*) {}
void CScheduleWnd::OnRunData(const uint8_t*, uint32_t) {}
void CScheduleWnd::OnStreamChange(uint32_t) {}
void CScheduleWnd::OnServiceStreams(uint16_t, const PmtEntry*, uint32_t) {}
