/*
 * Stands in for the main dialog with a map of controls that the main window writes and a front end
 * reads or clicks. Click passes commands on to the main window, and the two Create methods hand it
 * headless windows while keeping plain pointers to them.
 */
#include "soak/HeadlessMainView.h"

#include "app/CMainWnd.h"
#include "soak/HeadlessScheduleWindow.h"
#include "soak/HeadlessServiceWindow.h"

namespace torvex {

void HeadlessMainView::Click(CMainWnd& wnd, int id)
{
    if (id == IDC_CONNECT || id == IDC_RECORD || id == IDC_SEND)
        controls_[id].checked = !controls_[id].checked;
    wnd.OnCommand(id);
}

void HeadlessMainView::ClearList(int id)
{
    controls_[id].items.clear();
    // The old index would point at a row that is gone.
    controls_[id].selected = -1;
}

void HeadlessMainView::AddListItem(int id, const std::string& text, uint32_t data)
{
    controls_[id].items.emplace_back(text, data);
}

uint32_t HeadlessMainView::ListItemData(int id, int index)
{
    // operator[] creates an id not seen before with the defaults of Control, so its list is empty
    // and the answer is 0.
    const Control& c = controls_[id];
    return index >= 0 && static_cast<size_t>(index) < c.items.size() ? c.items[static_cast<size_t>(index)].second : 0;
}

std::unique_ptr<IServiceWindow> HeadlessMainView::CreateServiceWindow(const WindowStart&)
{
    auto w = std::make_unique<HeadlessServiceWindow>(poster_, ui_);
    // The pointer is taken before ownership moves to the caller, and is good only as long as the
    // caller keeps the window.
    services_ = w.get();
    return w;
}

std::unique_ptr<IScheduleWindow> HeadlessMainView::CreateScheduleWindow(CDTV_Base* device, const WindowStart&)
{
    auto w = std::make_unique<HeadlessScheduleWindow>(device, ui_, poster_);
    schedule_ = w.get();
    return w;
}

}  // namespace torvex
