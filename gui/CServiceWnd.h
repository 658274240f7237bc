#pragma once
#include "app/ToolWindows.h"
#include "gui/QtPoster.h"
#include "gui/QtUiServices.h"
#include "ui/IServiceView.h"
#include "ui/ServiceWindowModel.h"

#include <QDialog>
#include <memory>

class QMenu;
class QTreeWidget;
class QTreeWidgetItem;
namespace Ui {
class CServiceWnd;
}

namespace torvex {

// "サービス情報": the services of the stream being received with their
// programmes, the service filter of output tap 0 and the reservation commands.
// The logic lives in ServiceWindowModel; this class gives it its two lists on
// Qt item views and routes the main window's calls to it.
class CServiceWnd : public QDialog, public IServiceWindow, private IServiceView {
    Q_OBJECT

public:
    // The folder picker comes from the window's own Qt dialogs, or from ui
    // when one is given (tests script it).
    explicit CServiceWnd(QWidget* parent = nullptr);
    CServiceWnd(UiServices& ui, QWidget* parent);
    ~CServiceWnd() override;

    void Create(const WindowStart& start);

    bool IsWindowVisible() const override { return isVisible(); }
    void ShowWindow(bool show) override { setVisible(show); }
    WindowPlacement DestroyWindowAndGetPlacement() override;
    void SetControlsEnabled(int enable) override;
    void PostFilterOff() override { model_.PostFilterOff(); }
    void PostStreamTime(const MjdTime& now) override { model_.PostStreamTime(now); }

    void SetFilterProc(FilterProc proc, void* user) override { model_.SetFilterProc(proc, user); }
    void SetServiceNameProc(ServiceNameProc proc, void* user) override { model_.SetServiceNameProc(proc, user); }
    void SetReserveByTimeProc(ReserveByTimeProc proc, void* user) override { model_.SetReserveByTimeProc(proc, user); }
    void SetReserveByEventProc(ReserveByEventProc proc, void* user) override
    {
        model_.SetReserveByEventProc(proc, user);
    }
    void SetDataSaveProc(DataSaveProc proc, void* user) override { model_.SetDataSaveProc(proc, user); }

    void OnStreamReset() override { model_.OnStreamReset(); }
    void OnPatEntry(uint16_t serviceId, uint16_t pmtPid) override { model_.OnPatEntry(serviceId, pmtPid); }
    void OnPmtComponents(uint16_t serviceId, const PmtEntry* entries, uint32_t count) override
    {
        model_.OnPmtComponents(serviceId, entries, count);
    }
    void OnServiceName(uint16_t serviceId, const char* name) override { model_.OnServiceName(serviceId, name); }
    void OnEitEvent(uint16_t serviceId, const EventRecord* event, uint32_t actual) override
    {
        model_.OnEitEvent(serviceId, event, actual);
    }

    Ui::CServiceWnd& Form() { return *form_; }
    ServiceWindowModel& Model() { return model_; }
    // The popup menu of the service list, built once; it never offers "DEBUG".
    QMenu* PopupMenu() const { return popup_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void SetUpLists();
    void BuildPopupMenu();
    void OnOnAirToggled(bool checked);
    void OnServiceMenu(const QPoint& pos);
    QTreeWidget* ListOf(List list) const;
    QTreeWidgetItem* Item(List list, int row) const;

    // IServiceView
    void ClearLists() override;
    void InsertServiceRow(int row, const std::string& idText) override;
    int ServiceRowCount() override;
    void SetServiceChecked(int row, bool checked) override;
    bool IsServiceChecked(int row) override;
    int SelectedServiceRow() override;
    void SetServiceListEnabled(bool enabled) override;
    void InsertOnAirRow(uint16_t serviceId, const std::string& idText) override;
    int OnAirRowCount() override;
    uint16_t OnAirRowService(int row) override;
    void SetCell(List list, int row, int column, const std::string& text) override;
    std::string RowTip(List list, int row) override;
    void SetRowTip(List list, int row, const std::string& text) override;
    void SetFilterChecked(bool checked) override;
    int RunEpgDialog(const EventRecord* events, int count) override;

    std::unique_ptr<Ui::CServiceWnd> form_;
    QtUiServices ownUi_;
    QtPoster poster_;
    QMenu* popup_ = nullptr;
    ServiceWindowModel model_;
};

}  // namespace torvex
