#pragma once
#include <QLabel>

namespace torvex {

// A one-line label that never asks for more room than it is given: text that
// does not fit ends in "…", and the whole text is the tooltip.
class ElidedLabel : public QLabel {
    Q_OBJECT

public:
    using QLabel::QLabel;
    // Sets the text and, for a text that may not fit, the tooltip.
    void SetFullText(const QString& text);
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace torvex
