#pragma once
#include "app/ToolWindows.h"

#include <QDialog>
#include <mutex>

class QLabel;

// "サービス情報": the service information window. This is its frame: the main
// window creates, places, shows, hides and saves it, registers its callbacks
// and feeds it the engine's notifications through IServiceWindow. The lists,
// tooltips, filter and reservation commands live behind the same interface,
// so that the main window needs no change when they come in.
class CServiceWnd : public QDialog, public IServiceWindow {
    Q_OBJECT

public:
    explicit CServiceWnd(QWidget* parent = nullptr);

    void Create(const WindowStart& start);

    bool IsWindowVisible() const override { return isVisible(); }
    void ShowWindow(bool show) override { setVisible(show); }
    WindowPlacement DestroyWindowAndGetPlacement() override;
    void SetControlsEnabled(int enable) override;
    void PostFilterOff() override {}
    void PostStreamTime(const MjdTime&) override {}

    void SetFilterProc(FilterProc proc, void* user) override;
    void SetServiceNameProc(ServiceNameProc proc, void* user) override;
    void SetReserveByTimeProc(ReserveByTimeProc proc, void* user) override;
    void SetReserveByEventProc(ReserveByEventProc proc, void* user) override;
    void SetDataSaveProc(DataSaveProc proc, void* user) override;

    void OnStreamReset() override {}
    void OnPatEntry(uint16_t, uint16_t) override {}
    void OnPmtComponents(uint16_t, const PmtEntry*, uint32_t) override {}
    void OnServiceName(uint16_t, const char*) override {}
    void OnEitEvent(uint16_t, const EventRecord*, uint32_t) override {}

private:
    // Guards the callbacks, which the processing side may reach.
    std::mutex lock_;
    FilterProc filter_ = nullptr;
    void* filterUser_ = nullptr;
    ServiceNameProc name_ = nullptr;
    void* nameUser_ = nullptr;
    ReserveByTimeProc byTime_ = nullptr;
    void* byTimeUser_ = nullptr;
    ReserveByEventProc byEvent_ = nullptr;
    void* byEventUser_ = nullptr;
    DataSaveProc dataSave_ = nullptr;
    void* dataSaveUser_ = nullptr;
    QWidget* body_ = nullptr;
};
