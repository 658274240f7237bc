/*
 * Paints an item through the base delegate, then adds its right and bottom grid lines.
 */
#include "gui/GridLineDelegate.h"

#include <QPainter>

namespace torvex {

namespace {

const QColor kGridLine(0xd8, 0xd8, 0xd8);

}  // namespace

void GridLineDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyledItemDelegate::paint(painter, option, index);
    // Saving the state keeps the grey pen from reaching items painted later with this painter.
    painter->save();
    painter->setPen(kGridLine);
    const QRect r = option.rect;
    painter->drawLine(r.topRight(), r.bottomRight());
    painter->drawLine(r.bottomLeft(), r.bottomRight());
    painter->restore();
}

}  // namespace torvex
