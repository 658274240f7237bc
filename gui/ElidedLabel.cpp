/*
 * Cuts the text to the label's current width on each paint, while text() keeps the whole string.
 */
#include "gui/ElidedLabel.h"

#include <QPainter>

namespace torvex {

void ElidedLabel::SetFullText(const QString& text)
{
    setText(text);
    setToolTip(text.trimmed().isEmpty() ? QString() : text);
}

// A width of 0 lets the layout shrink the label freely; the height still follows the font.
QSize ElidedLabel::minimumSizeHint() const { return QSize(0, QLabel::minimumSizeHint().height()); }

QSize ElidedLabel::sizeHint() const { return QSize(0, QLabel::sizeHint().height()); }

void ElidedLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect area = contentsRect();
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, area.width());
    painter.drawText(area, static_cast<int>(alignment()) | Qt::TextSingleLine, shown);
}

}  // namespace torvex
