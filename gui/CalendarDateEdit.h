#pragma once
#include <QDateEdit>

namespace torvex {

// A date field whose drop-down part opens the calendar wherever it is
// clicked. A plain date edit takes a click on the arrow's outer edge for its
// hidden step-up button and adds a year instead.
class CalendarDateEdit : public QDateEdit {
    Q_OBJECT

public:
    using QDateEdit::QDateEdit;

protected:
    void mousePressEvent(QMouseEvent* event) override;
};

}  // namespace torvex
