#include "gui/QtPoster.h"

#include <QMetaObject>

namespace torvex {

void QtPoster::Post(std::function<void()> call)
{
    QObject* context = context_.data();
    if (context)
        QMetaObject::invokeMethod(context, std::move(call), Qt::QueuedConnection);
}

}  // namespace torvex
