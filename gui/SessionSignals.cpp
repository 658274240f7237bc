#include "gui/SessionSignals.h"

#include <QSocketNotifier>

namespace torvex {

namespace {

// A signal the program was started to ignore (nohup, a background job of a
// script) stays ignored.
SignalWatch::Setup SessionSetup()
{
    SignalWatch::Setup setup;
    setup.keepIgnored = setup.caught;
    return setup;
}

}  // namespace

SessionSignals::SessionSignals(std::function<void()> onEnd, QObject* parent)
    : QObject(parent), onEnd_(std::move(onEnd)), watch_(SessionSetup())
{
    if (!watch_.IsInstalled())
        return;
    notifier_ = std::make_unique<QSocketNotifier>(watch_.Fd(), QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &SessionSignals::OnSignal);
}

SessionSignals::~SessionSignals() = default;

void SessionSignals::OnSignal()
{
    while (watch_.Take()) {
    }
    if (onEnd_)
        onEnd_();
}

}  // namespace torvex
