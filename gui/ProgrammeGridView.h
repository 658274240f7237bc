#pragma once
#include "ui/ProgrammeGridModel.h"

#include <QAbstractScrollArea>

namespace torvex {

// Paints the programme grid in one view: the service names across the top,
// the hours down the left, the boxes of the rows in sight and a line at the
// current time. Only what is visible is painted, so thousands of programmes
// cost no more than the few dozen on screen.
class ProgrammeGridView : public QAbstractScrollArea {
    Q_OBJECT

public:
    static constexpr int kHeaderHeight = 24;
    static constexpr int kTimeColumnWidth = 44;

    explicit ProgrammeGridView(QWidget* parent = nullptr);

    ProgrammeGridModel& Model() { return model_; }
    const ProgrammeGridModel& Model() const { return model_; }
    // Call after changing the model.
    void ModelChanged();

    // The time marked by the red line; seconds as day * 86400 + seconds, or
    // -1 for none.
    void SetNow(int64_t seconds);
    int Selected() const { return selected_; }
    void Select(int box);
    // Scrolls so that the box (or the day's 00:00) is in sight.
    void EnsureVisible(int box);
    void ScrollToDay(int day);
    void ScrollToTime(int64_t seconds);
    // Where a box is in the viewport's coordinates.
    QRect BoxRect(int box) const;
    // The box under a point of the viewport, or -1.
    int BoxAtPoint(const QPoint& viewportPoint) const;

signals:
    void selectionChanged(int box);
    // Double click on a box.
    void activated(int box);
    void contextMenuRequested(int box, const QPoint& globalPos);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    void UpdateScrollBars();
    void PaintBox(QPainter& painter, size_t index) const;
    void PaintTimeColumn(QPainter& painter) const;
    void PaintHeader(QPainter& painter) const;
    int Dx() const;
    int Dy() const;

    ProgrammeGridModel model_;
    int64_t now_ = -1;
    int selected_ = -1;
};

}  // namespace torvex
