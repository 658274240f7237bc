#pragma once
#include <QStyledItemDelegate>

namespace torvex {

// Draws an item as the style does, then the grid lines of a report view on
// its right and bottom edges. A style sheet would draw the lines too, but it
// takes over the item's whole look, selection colours included.
class GridLineDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

}  // namespace torvex
