#pragma once
#include "app/ToolWindows.h"

#include <QRect>
#include <string>
#include <vector>

class QWidget;

namespace torvex {

// Makes a tool window of w and puts it where start says: where the toolkit's
// record of the last run puts it, else at the stored position (and size,
// when sized is true), or where the window system places it; then shows it
// when start asks for that. A window that would come back off every screen
// is brought onto one.
void PlaceToolWindow(QWidget* w, const WindowStart& start, bool sized);

// The window's top-left corner, size, visibility and the toolkit's record.
WindowPlacement PlacementOf(const QWidget* w);

// The toolkit's record of a window as text, and putting it back; false when
// the text is not a record of one.
std::string SaveWindowGeometry(const QWidget* w);
bool RestoreWindowGeometry(QWidget* w, const std::string& geometry);

// Moves a window whose title bar lies on no screen onto the nearest one.
void KeepOnScreen(QWidget* w);

// Top-left corners for windows of the given frame sizes, stacked down beside
// the main window's frame (right of it, or left when the right has no room)
// and started over in a new column at the bottom of the screen.
std::vector<QPoint> PlacesBeside(const QRect& mainFrame, const std::vector<QSize>& frames, const QRect& screen);

}  // namespace torvex
