#pragma once
#include "app/ToolWindows.h"

#include <QDialog>

class QComboBox;
class QLineEdit;
class QMenu;
class QPlainTextEdit;

namespace torvex {

class ProgrammeGridView;

// "番組表": the guide of every service as a grid over the coming days, with
// a day selector, a search box, the whole text of the chosen programme and
// reservation by double click or context menu. Closing it only hides it.
class CProgrammeGridWnd : public QDialog, public IGuideWindow {
    Q_OBJECT

public:
    explicit CProgrammeGridWnd(QWidget* parent = nullptr);
    ~CProgrammeGridWnd() override;

    void Create(const WindowStart& start);

    bool IsWindowVisible() const override { return isVisible(); }
    void ShowWindow(bool show) override { setVisible(show); }
    WindowPlacement DestroyWindowAndGetPlacement() override;
    void SetGuide(const std::vector<GridService>& services, const std::vector<EventRecord>& events) override;
    void SetReservations(const std::vector<GridReservation>& reservations) override;
    void SetNow(const MjdTime& now) override;
    void SetReserveByEventProc(ReserveByEventProc proc, void* user) override;

    ProgrammeGridView* View() const { return view_; }
    QComboBox* DaySelector() const { return days_; }
    QLineEdit* SearchBox() const { return search_; }
    QPlainTextEdit* Detail() const { return detail_; }
    QMenu* BoxMenu() const { return menu_; }
    // Reserves the programme of a box, as a double click does.
    void Reserve(int box);
    // The next programme that matches the search box, selected and in sight.
    void FindNext();

private:
    void ShowDetail(int box);
    void FillDays();
    // Puts the first day at day, keeping the selected programme selected.
    void SetFirstDay(uint32_t day);
    // Runs f on the model and keeps the selection on the same programme.
    template <typename F>
    void KeepSelection(F f);

    ProgrammeGridView* view_;
    QComboBox* days_;
    QLineEdit* search_;
    QPlainTextEdit* detail_;
    QMenu* menu_;
    ReserveByEventProc reserve_ = nullptr;
    void* reserveUser_ = nullptr;
    std::string lastQuery_;
    size_t nextMatch_ = 0;
    bool scrolledToNow_ = false;
};

}  // namespace torvex
