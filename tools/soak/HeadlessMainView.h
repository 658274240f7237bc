#pragma once
#include "app/MainView.h"

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace torvex {

class HeadlessScheduleWindow;
class HeadlessServiceWindow;
class Poster;
class UiServices;

// The main dialog without a screen: its controls are kept in memory, so that
// the main window's logic runs unchanged and a front end reads the figures it
// shows. It makes the service and schedule windows headless too; there is no
// channel window. Everything runs on the thread that drains the poster.
class HeadlessMainView : public IMainView {
public:
    HeadlessMainView(Poster& poster, UiServices& ui) : poster_(poster), ui_(ui) {}

    // A click on a push-like check box: its state follows the click first.
    void Click(class CMainWnd& wnd, int id);
    // The windows handed to the main window, which owns them; null until made.
    HeadlessServiceWindow* Services() const { return services_; }
    HeadlessScheduleWindow* Schedule() const { return schedule_; }
    const std::string& StatusPart(int part) const { return parts_[part & 3]; }

    void SetText(int id, const std::string& text) override { controls_[id].text = text; }
    std::string GetText(int id) override { return controls_[id].text; }
    void SetEnabled(int id, bool enabled) override { controls_[id].enabled = enabled; }
    void SetVisible(int, bool) override {}
    void SetChecked(int id, bool checked) override { controls_[id].checked = checked; }
    bool IsChecked(int id) override { return controls_[id].checked; }

    void ClearList(int id) override;
    void AddListItem(int id, const std::string& text, uint32_t data) override;
    int ListCount(int id) override { return static_cast<int>(controls_[id].items.size()); }
    uint32_t ListItemData(int id, int index) override;
    void SelectListItem(int id, int index) override { controls_[id].selected = index; }
    int SelectedListItem(int id) override { return controls_[id].selected; }

    void CreateStatusBar() override {}
    void SetStatusPart(int part, const std::string& text) override { parts_[part & 3] = text; }
    void GetWindowPosition(int32_t& x, int32_t& y) override { x = y = 0; }
    void MoveWindow(int32_t, int32_t) override {}

    void RunAbout() override {}
    bool RunOptions() override { return false; }

    std::unique_ptr<IChannelWindow> CreateChannelWindow(CDTV_Base*, const WindowStart&) override { return nullptr; }
    std::unique_ptr<IServiceWindow> CreateServiceWindow(const WindowStart& start) override;
    std::unique_ptr<IScheduleWindow> CreateScheduleWindow(CDTV_Base* device, const WindowStart& start) override;

    void EndDialog() override { ended_ = true; }
    bool Ended() const { return ended_; }

private:
    struct Control {
        std::string text;
        bool enabled = true;
        bool checked = false;
        std::vector<std::pair<std::string, uint32_t>> items;
        int selected = -1;
    };

    Poster& poster_;
    UiServices& ui_;
    std::map<int, Control> controls_;
    std::string parts_[4];
    bool ended_ = false;
    HeadlessServiceWindow* services_ = nullptr;
    HeadlessScheduleWindow* schedule_ = nullptr;
};

}  // namespace torvex
