#pragma once
#include "platform/Poster.h"

#include <QObject>
#include <QPointer>

namespace torvex {

// Posts calls to the Qt main thread as queued invocations on a context
// object; calls still queued when the context goes away are dropped.
class QtPoster : public Poster {
public:
    explicit QtPoster(QObject* context) : context_(context) {}
    void Post(std::function<void()> call) override;

private:
    QPointer<QObject> context_;
};

}  // namespace torvex
