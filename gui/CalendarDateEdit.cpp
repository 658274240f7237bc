#include "gui/CalendarDateEdit.h"

#include <QLineEdit>
#include <QMouseEvent>

namespace torvex {

void CalendarDateEdit::mousePressEvent(QMouseEvent* event)
{
    const int textRight = lineEdit()->geometry().right();
    if (!calendarPopup() || event->position().x() <= textRight) {
        QDateEdit::mousePressEvent(event);
        return;
    }
    // Anywhere right of the text is the drop-down part: press its middle.
    const QPointF middle((textRight + width()) / 2.0, height() / 2.0);
    QMouseEvent press(event->type(), middle, mapToGlobal(middle), event->button(), event->buttons(),
                      event->modifiers());
    QDateEdit::mousePressEvent(&press);
    event->setAccepted(press.isAccepted());
}

}  // namespace torvex
