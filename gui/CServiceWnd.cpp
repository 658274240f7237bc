#include "gui/CServiceWnd.h"

#include "gui/ToolWindowPlacement.h"

#include <QLabel>
#include <QVBoxLayout>

CServiceWnd::CServiceWnd(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("サービス情報"));
    setSizeGripEnabled(true);
    auto* layout = new QVBoxLayout(this);
    body_ = new QLabel(QStringLiteral(" "), this);
    layout->addWidget(body_);
    resize(480, 320);
    SetControlsEnabled(0);
}

void CServiceWnd::Create(const WindowStart& start) { PlaceToolWindow(this, start, true); }

WindowPlacement CServiceWnd::DestroyWindowAndGetPlacement()
{
    const WindowPlacement p = PlacementOf(this);
    hide();
    return p;
}

void CServiceWnd::SetControlsEnabled(int enable) { body_->setEnabled(enable != 0); }

void CServiceWnd::SetFilterProc(FilterProc proc, void* user)
{
    std::lock_guard lock(lock_);
    filter_ = proc;
    filterUser_ = user;
}

void CServiceWnd::SetServiceNameProc(ServiceNameProc proc, void* user)
{
    std::lock_guard lock(lock_);
    name_ = proc;
    nameUser_ = user;
}

void CServiceWnd::SetReserveByTimeProc(ReserveByTimeProc proc, void* user)
{
    std::lock_guard lock(lock_);
    byTime_ = proc;
    byTimeUser_ = user;
}

void CServiceWnd::SetReserveByEventProc(ReserveByEventProc proc, void* user)
{
    std::lock_guard lock(lock_);
    byEvent_ = proc;
    byEventUser_ = user;
}

void CServiceWnd::SetDataSaveProc(DataSaveProc proc, void* user)
{
    std::lock_guard lock(lock_);
    dataSave_ = proc;
    dataSaveUser_ = user;
}
