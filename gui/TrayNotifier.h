#pragma once
#include <QObject>
#include <QString>

class QSystemTrayIcon;
class QWidget;

namespace torvex {

// The program's icon in the desktop's notification area, where there is
// one: its tooltip gives the reception state, a click shows the main window,
// and the notices of scheduled recordings come as desktop notifications.
class TrayNotifier : public QObject {
    Q_OBJECT

public:
    explicit TrayNotifier(QWidget* window);
    ~TrayNotifier() override;

    // Shows or removes the icon; nothing is shown while off.
    void SetEnabled(bool enabled);
    bool IsShown() const;
    void SetState(const QString& state);
    void Notify(const QString& title, const QString& text, bool failure);
    QString State() const { return state_; }

private:
    QWidget* window_;
    QSystemTrayIcon* icon_ = nullptr;
    QString state_;
};

}  // namespace torvex
