#pragma once
#include "app/MainView.h"

#include <QDialog>
#include <QList>
#include <QPointer>
#include <map>
#include <memory>

class QLabel;
class QStatusBar;
namespace Ui {
class MainWindow;
}

namespace torvex {

class CMainWnd;
class TrayNotifier;
class Poster;
class UiServices;

// The main dialog "Torvex": its controls, menu and status bar, driven by the
// application object's logic through IMainView.
class MainWindow : public QDialog, public IMainView {
    Q_OBJECT

public:
    MainWindow(CMainWnd& app, UiServices& ui, Poster& poster, QWidget* parent = nullptr);
    ~MainWindow() override;

    // Runs the logic's initialisation; call once, before showing the window.
    void Initialise();

    // The widget behind a control id, or null.
    QWidget* Control(int id) const;
    QStatusBar* StatusBar() const { return statusBar_; }
    QLabel* StatusPart(int part) const;

    void SetText(int id, const std::string& text) override;
    std::string GetText(int id) override;
    void SetEnabled(int id, bool enabled) override;
    void SetVisible(int id, bool visible) override;
    void SetChecked(int id, bool checked) override;
    bool IsChecked(int id) override;
    void ClearList(int id) override;
    void AddListItem(int id, const std::string& text, uint32_t data) override;
    int ListCount(int id) override;
    uint32_t ListItemData(int id, int index) override;
    void SelectListItem(int id, int index) override;
    int SelectedListItem(int id) override;
    void CreateStatusBar() override;
    void SetStatusPart(int part, const std::string& text) override;
    void GetWindowPosition(int32_t& x, int32_t& y) override;
    void MoveWindow(int32_t x, int32_t y) override;
    void Notify(const std::string& title, const std::string& text, bool failure) override;
    void ShowReceptionState(const std::string& state) override;
    TrayNotifier* Tray() const { return tray_; }
    std::string SaveGeometry() override;
    bool RestoreGeometry(const std::string& geometry) override;
    void RunAbout() override;
    bool RunOptions() override;
    std::unique_ptr<IChannelWindow> CreateChannelWindow(CDTV_Base* device, const WindowStart& start) override;
    std::unique_ptr<IServiceWindow> CreateServiceWindow(const WindowStart& start) override;
    std::unique_ptr<IScheduleWindow> CreateScheduleWindow(CDTV_Base* device, const WindowStart& start) override;
    std::unique_ptr<IGuideWindow> CreateGuideWindow(const WindowStart& start) override;
    void EndDialog() override;

public slots:
    // Close, Esc and the window's close box all come here, as the dialog's
    // cancel command.
    void reject() override;

    // Puts the tool windows that have no place stored beside the main window.
    void PlaceNewToolWindows();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void MapControls();
    void BuildMenu();
    void ConnectControls();

    CMainWnd& app_;
    UiServices& ui_;
    Poster& poster_;
    std::unique_ptr<Ui::MainWindow> form_;
    std::map<int, QWidget*> controls_;
    QStatusBar* statusBar_ = nullptr;
    QList<QLabel*> parts_;
    TrayNotifier* tray_ = nullptr;
    // Tool windows made without a stored place, until they get one.
    QList<QPointer<QWidget>> unplaced_;
    template <typename W>
    void NoteUnplaced(W* w, const WindowStart& start);
    void PlaceBeside(const QList<QWidget*>& windows);
};

}  // namespace torvex
