#pragma once
#include "platform/SignalWatch.h"

#include <QObject>

#include <functional>
#include <memory>

class QSocketNotifier;

namespace torvex {

// SIGTERM (logout, shutdown, a service manager), SIGINT (Ctrl-C in the
// terminal it was started from) and SIGHUP (the terminal gone) end the
// session the way the user would: on the UI thread, through the window's own
// logic, so that a recording is closed whole and the settings and schedule
// are saved. Left to their default action they would kill the program with a
// recording's last block unwritten and nothing saved.
//
// The signal watch's pipe is watched by a socket notifier, which runs the
// handler in the event loop.
class SessionSignals : public QObject {
public:
    explicit SessionSignals(std::function<void()> onEnd, QObject* parent = nullptr);
    ~SessionSignals() override;
    SessionSignals(const SessionSignals&) = delete;
    SessionSignals& operator=(const SessionSignals&) = delete;

    // False when the watch could not be made: the signals keep their default.
    bool IsInstalled() const { return notifier_ != nullptr; }

private:
    void OnSignal();

    std::function<void()> onEnd_;
    SignalWatch watch_;
    std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace torvex
