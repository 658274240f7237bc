#include "gui/TrayNotifier.h"

#include <QSystemTrayIcon>
#include <QWidget>

namespace torvex {

namespace {

constexpr int kNoticeMs = 10000;

}  // namespace

TrayNotifier::TrayNotifier(QWidget* window) : QObject(window), window_(window) {}

TrayNotifier::~TrayNotifier() = default;

void TrayNotifier::SetEnabled(bool enabled)
{
    if (!enabled || !QSystemTrayIcon::isSystemTrayAvailable()) {
        delete icon_;
        icon_ = nullptr;
        return;
    }
    if (icon_)
        return;
    icon_ = new QSystemTrayIcon(window_->windowIcon(), this);
    icon_->setToolTip(QStringLiteral("Torvex ") + state_);
    connect(icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger) {
            window_->showNormal();
            window_->raise();
            window_->activateWindow();
        }
    });
    icon_->show();
}

bool TrayNotifier::IsShown() const { return icon_ && icon_->isVisible(); }

void TrayNotifier::SetState(const QString& state)
{
    if (state == state_)
        return;
    state_ = state;
    if (icon_)
        icon_->setToolTip(QStringLiteral("Torvex ") + state_);
}

void TrayNotifier::Notify(const QString& title, const QString& text, bool failure)
{
    if (icon_)
        icon_->showMessage(title, text, failure ? QSystemTrayIcon::Critical : QSystemTrayIcon::Information,
                           kNoticeMs);
}

}  // namespace torvex
