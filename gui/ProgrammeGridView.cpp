/*
 * Draws a scrollable programme grid from model_ and turns mouse input into a selection and
 * signals. Positions in the model do not depend on scrolling: BoxRect shifts them into the
 * viewport by the time column, the header and the scroll values, and BoxAtPoint does the reverse
 * for the mouse. After the model changes, ModelChanged has to run so that the selection index and
 * the scroll ranges fit it again. Painting goes from the boxes to the current-time line and last
 * to the time column and header, which cover what scrolls beneath them.
 */
#include "gui/ProgrammeGridView.h"

#include "ui/GenreColour.h"

#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextDocument>
#include <QToolTip>

#include <cstring>

namespace torvex {

namespace {

const QColor kGridLine(0xb0, 0xb0, 0xb0);
const QColor kHeaderBack(0xe8, 0xe8, 0xe8);
const QColor kNowLine(0xd0, 0x00, 0x00);
const QColor kReserved(0xe0, 0x30, 0x30);
const QColor kSelected(0x20, 0x50, 0xd0);

// strnlen stops at the end of the array, so a field filled without a terminating zero is still
// read within its bounds.
QString Utf8(const char* text, size_t size) { return QString::fromUtf8(text, static_cast<qsizetype>(strnlen(text, size))); }

// The time of day "HH:MM".
QString TimeText(int64_t seconds)
{
    // Whole days drop out: 90000 leaves 3600, shown as 01:00.
    const int64_t s = seconds % 86400;
    return QStringLiteral("%1:%2").arg(s / 3600, 2, 10, QLatin1Char('0')).arg((s / 60) % 60, 2, 10, QLatin1Char('0'));
}

QString TipText(const EventRecord& e) { return QString::fromStdString(ProgrammeDetailText(e)); }

}  // namespace

ProgrammeGridView::ProgrammeGridView(QWidget* parent) : QAbstractScrollArea(parent)
{
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    viewport()->setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    // A sixth of an hour makes a step of ten minutes. The scale is read once here, so a later
    // change of scale would need the steps set again.
    verticalScrollBar()->setSingleStep(model_.GetScale().pixelsPerHour / 6);
    horizontalScrollBar()->setSingleStep(model_.GetScale().columnWidth / 4);
}

void ProgrammeGridView::ModelChanged()
{
    // The selection is an index, kept as long as it is in range; dropping it here emits no
    // selectionChanged.
    if (selected_ >= static_cast<int>(model_.Boxes().size()))
        selected_ = -1;
    UpdateScrollBars();
    viewport()->update();
}

void ProgrammeGridView::SetNow(int64_t seconds)
{
    if (seconds == now_)
        return;
    now_ = seconds;
    viewport()->update();
}

void ProgrammeGridView::Select(int box)
{
    if (box >= static_cast<int>(model_.Boxes().size()))
        box = -1;
    // Returning for an unchanged selection also keeps a slot that calls Select with the same box
    // from looping.
    if (box == selected_)
        return;
    selected_ = box;
    viewport()->update();
    emit selectionChanged(box);
}

int ProgrammeGridView::Dx() const { return horizontalScrollBar()->value(); }

int ProgrammeGridView::Dy() const { return verticalScrollBar()->value(); }

void ProgrammeGridView::UpdateScrollBars()
{
    const QSize area = viewport()->size();
    const int visibleWidth = std::max(area.width() - kTimeColumnWidth, 0);
    const int visibleHeight = std::max(area.height() - kHeaderHeight, 0);
    // The range ends where the model's far edge meets the view's: a width of 2000 with 800 visible
    // gives 0 to 1200, and a model that fits gives 0 to 0.
    horizontalScrollBar()->setRange(0, std::max(model_.Width() - visibleWidth, 0));
    horizontalScrollBar()->setPageStep(visibleWidth);
    verticalScrollBar()->setRange(0, std::max(model_.Height() - visibleHeight, 0));
    verticalScrollBar()->setPageStep(visibleHeight);
}

QRect ProgrammeGridView::BoxRect(int box) const
{
    if (box < 0 || box >= static_cast<int>(model_.Boxes().size()))
        return {};
    const GridBox& b = model_.Boxes()[static_cast<size_t>(box)];
    return QRect(kTimeColumnWidth + b.left - Dx(), kHeaderHeight + b.top - Dy(), b.width, b.height);
}

int ProgrammeGridView::BoxAtPoint(const QPoint& p) const
{
    // Boxes scroll beneath the time column and header, so a point there must not hit the box
    // hidden under it.
    if (p.x() < kTimeColumnWidth || p.y() < kHeaderHeight)
        return -1;
    return model_.BoxAt(p.x() - kTimeColumnWidth + Dx(), p.y() - kHeaderHeight + Dy());
}

void ProgrammeGridView::EnsureVisible(int box)
{
    if (box < 0 || box >= static_cast<int>(model_.Boxes().size()))
        return;
    const GridBox& b = model_.Boxes()[static_cast<size_t>(box)];
    const int visibleWidth = viewport()->width() - kTimeColumnWidth;
    const int visibleHeight = viewport()->height() - kHeaderHeight;
    if (b.left < Dx() || b.left + b.width > Dx() + visibleWidth)
        horizontalScrollBar()->setValue(b.left);
    if (b.top < Dy() || b.top + std::min(b.height, visibleHeight) > Dy() + visibleHeight)
        verticalScrollBar()->setValue(b.top - kHeaderHeight);
}

// The scroll bar clamps the value, so a day near the end stops at the last full view.
void ProgrammeGridView::ScrollToDay(int day) { verticalScrollBar()->setValue(model_.DayTop(day)); }

void ProgrammeGridView::ScrollToTime(int64_t seconds) { verticalScrollBar()->setValue(model_.YOf(seconds)); }

void ProgrammeGridView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    UpdateScrollBars();
}

void ProgrammeGridView::paintEvent(QPaintEvent*)
{
    QPainter painter(viewport());
    painter.fillRect(viewport()->rect(), Qt::white);
    painter.save();
    painter.setClipRect(QRect(kTimeColumnWidth, kHeaderHeight, viewport()->width(), viewport()->height()));
    // top and bottom are model coordinates, with the header taken off the height, to fetch just
    // the boxes for the visible stretch of time.
    const int top = Dy();
    const int bottom = top + viewport()->height() - kHeaderHeight;
    for (size_t i : model_.BoxesBetween(top, bottom))
        PaintBox(painter, i);
    if (now_ >= 0) {
        const int y = kHeaderHeight + model_.YOf(now_) - Dy();
        painter.setPen(QPen(kNowLine, 2));
        painter.drawLine(kTimeColumnWidth, y, kTimeColumnWidth + model_.Width() - Dx(), y);
    }
    painter.restore();
    PaintTimeColumn(painter);
    PaintHeader(painter);
}

void ProgrammeGridView::PaintBox(QPainter& painter, size_t index) const
{
    const GridBox& b = model_.Boxes()[index];
    const QRect r = BoxRect(static_cast<int>(index));
    painter.fillRect(r, QColor::fromRgb(GenreColour(b.genre)));
    painter.setPen(kGridLine);
    // drawRect with a one-pixel pen covers one pixel more than the rectangle's width and height,
    // hence the -1. The selection frame below sits further in than the reserved one, so both can
    // be seen on one box.
    painter.drawRect(r.adjusted(0, 0, -1, -1));
    if (b.reserved) {
        painter.setPen(QPen(kReserved, 2));
        painter.drawRect(r.adjusted(1, 1, -2, -2));
    }
    if (static_cast<int>(index) == selected_) {
        painter.setPen(QPen(kSelected, 2));
        painter.drawRect(r.adjusted(2, 2, -3, -3));
    }
    // Gives for example 21:00-21:54 and the name, with [予] between them when reserved; an open end
    // shows 未定 in place of the second time.
    QString label = TimeText(b.startSeconds) + QLatin1Char('-') +
                    (b.openEnd ? QStringLiteral("未定") : TimeText(b.endSeconds)) + QLatin1Char(' ');
    if (b.reserved)
        label += QStringLiteral("[予] ");
    label += Utf8(b.event.name, sizeof b.event.name);
    painter.setPen(Qt::black);
    // A programme that began above the view keeps its label in sight.
    QRect text = r.adjusted(3, 1, -3, -1);
    text.setTop(std::max(text.top(), kHeaderHeight + 1));
    painter.drawText(text, Qt::TextWordWrap | Qt::AlignTop | Qt::AlignLeft, label);
}

void ProgrammeGridView::PaintTimeColumn(QPainter& painter) const
{
    const QRect column(0, kHeaderHeight, kTimeColumnWidth, viewport()->height());
    painter.fillRect(column, kHeaderBack);
    painter.save();
    painter.setClipRect(column);
    const int pph = model_.GetScale().pixelsPerHour;
    const int first = Dy() / pph;
    // The extra row covers an hour cut off at the bottom. With 120 pixels per hour, Dy() 400 and a
    // height of 600, the rows run from 3 to 1000 / 120 + 1 = 9.
    const int last = (Dy() + viewport()->height()) / pph + 1;
    const std::vector<std::string> days = model_.DayLabels();
    // h counts hours from the start of the first day: 49 is hour 1 of day 2, with days counted
    // from 0. DayLabels() must hold a label for each day of the scale, as days is indexed
    // unchecked.
    for (int h = first; h <= last && h < model_.GetScale().days * 24; ++h) {
        const int y = kHeaderHeight + h * pph - Dy();
        painter.setPen(kGridLine);
        painter.drawLine(0, y, kTimeColumnWidth, y);
        painter.setPen(Qt::black);
        QString text = QString::number(h % 24);
        if (h % 24 == 0)
            text = QString::fromStdString(days[static_cast<size_t>(h / 24)]).left(5) + QLatin1Char('\n') + text;
        painter.drawText(QRect(2, y + 2, kTimeColumnWidth - 4, pph - 4), Qt::AlignHCenter | Qt::AlignTop, text);
    }
    painter.restore();
}

void ProgrammeGridView::PaintHeader(QPainter& painter) const
{
    painter.fillRect(QRect(0, 0, viewport()->width(), kHeaderHeight), kHeaderBack);
    painter.save();
    // The clip keeps names scrolled to the left out of the corner above the time column.
    painter.setClipRect(QRect(kTimeColumnWidth, 0, viewport()->width(), kHeaderHeight));
    const int w = model_.GetScale().columnWidth;
    for (size_t c = 0; c < model_.Columns().size(); ++c) {
        const QRect r(kTimeColumnWidth + static_cast<int>(c) * w - Dx(), 0, w, kHeaderHeight);
        painter.setPen(kGridLine);
        painter.drawRect(r.adjusted(0, 0, -1, -1));
        painter.setPen(Qt::black);
        const QString name = QString::fromStdString(model_.Columns()[c].name);
        painter.drawText(r, Qt::AlignCenter, painter.fontMetrics().elidedText(name, Qt::ElideRight, w - 6));
    }
    painter.restore();
}

void ProgrammeGridView::mousePressEvent(QMouseEvent* event)
{
    const int box = BoxAtPoint(event->position().toPoint());
    // A press on empty space keeps the selection; the button is not checked, so a right click
    // selects too.
    if (box >= 0)
        Select(box);
    QAbstractScrollArea::mousePressEvent(event);
}

void ProgrammeGridView::mouseDoubleClickEvent(QMouseEvent* event)
{
    const int box = BoxAtPoint(event->position().toPoint());
    if (box < 0)
        return;
    // Selected before the signal, so that a slot finds the selection already updated.
    Select(box);
    emit activated(box);
}

void ProgrammeGridView::contextMenuEvent(QContextMenuEvent* event)
{
    const int box = BoxAtPoint(viewport()->mapFrom(this, event->pos()));
    if (box < 0)
        return;
    Select(box);
    emit contextMenuRequested(box, event->globalPos());
}

bool ProgrammeGridView::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const int box = BoxAtPoint(help->pos());
        if (box < 0) {
            QToolTip::hideText();
        } else {
            // Broadcast text is shown as plain text, never taken for markup.
            const QString tip = Qt::convertFromPlainText(TipText(model_.Boxes()[static_cast<size_t>(box)].event));
            // Passing the box's rectangle lets Qt hide the tip once the cursor leaves that box.
            QToolTip::showText(help->globalPos(), tip, viewport(), BoxRect(box));
        }
        return true;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

}  // namespace torvex
