#include "gui/ToolWindowPlacement.h"

#include <QWidget>

void PlaceToolWindow(QWidget* w, const WindowStart& start, bool sized)
{
    w->setWindowFlags(w->windowFlags() | Qt::Tool);
    if (!start.noPosition) {
        w->move(start.x, start.y);
        if (sized && start.width > 0 && start.height > 0)
            w->resize(start.width, start.height);
    }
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
    return p;
}
