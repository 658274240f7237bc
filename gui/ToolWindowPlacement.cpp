#include "gui/ToolWindowPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace torvex {

namespace {

// How much of the title bar must be on a screen to grab the window by it.
constexpr int kGrabWidth = 40;
constexpr int kGrabHeight = 8;

}  // namespace

std::string SaveWindowGeometry(const QWidget* w) { return w->saveGeometry().toBase64().toStdString(); }

bool RestoreWindowGeometry(QWidget* w, const std::string& geometry)
{
    if (geometry.empty())
        return false;
    const QByteArray bytes = QByteArray::fromBase64(QByteArray::fromStdString(geometry));
    return !bytes.isEmpty() && w->restoreGeometry(bytes);
}

void KeepOnScreen(QWidget* w)
{
    const QRect frame = w->frameGeometry();
    const QRect grab(frame.topLeft(), QSize(std::min(kGrabWidth, frame.width()), kGrabHeight));
    QScreen* nearest = nullptr;
    for (QScreen* s : QGuiApplication::screens()) {
        if (s->availableGeometry().intersects(grab))
            return;
        if (!nearest)
            nearest = s;
    }
    if (QScreen* s = QGuiApplication::screenAt(frame.center()))
        nearest = s;
    if (!nearest)
        return;
    const QRect area = nearest->availableGeometry();
    const int x = std::clamp(frame.left(), area.left(), std::max(area.left(), area.right() - frame.width()));
    const int y = std::clamp(frame.top(), area.top(), std::max(area.top(), area.bottom() - frame.height()));
    w->move(x, y);
}

void PlaceToolWindow(QWidget* w, const WindowStart& start, bool sized)
{
    w->setWindowFlags(w->windowFlags() | Qt::Tool);
    if (!RestoreWindowGeometry(w, start.geometry) && !start.noPosition) {
        w->move(start.x, start.y);
        if (sized && start.width > 0 && start.height > 0)
            w->resize(start.width, start.height);
    }
    KeepOnScreen(w);
    if (start.show)
        w->show();
}

WindowPlacement PlacementOf(const QWidget* w)
{
    WindowPlacement p;
    p.x = w->pos().x();
    p.y = w->pos().y();
    p.width = w->width();
    p.height = w->height();
    p.visible = w->isVisible();
    p.geometry = SaveWindowGeometry(w);
    return p;
}

std::vector<QPoint> PlacesBeside(const QRect& mainFrame, const std::vector<QSize>& frames, const QRect& screen)
{
    std::vector<QPoint> places;
    const int widest = frames.empty() ? 0 : std::max_element(frames.begin(), frames.end(), [](QSize a, QSize b) {
                                                return a.width() < b.width();
                                            })->width();
    const bool right = mainFrame.right() + 1 + widest <= screen.right() + 1 || mainFrame.left() - widest < screen.left();
    int x = right ? mainFrame.right() + 1 : mainFrame.left() - widest;
    int y = mainFrame.top();
    int columnWidth = 0;
    for (const QSize& f : frames) {
        if (y + f.height() > screen.bottom() + 1 && y > mainFrame.top()) {
            x += right ? columnWidth : -columnWidth;
            y = mainFrame.top();
            columnWidth = 0;
        }
        places.push_back(QPoint(x, y));
        y += f.height();
        columnWidth = std::max(columnWidth, f.width());
    }
    return places;
}

}  // namespace torvex
