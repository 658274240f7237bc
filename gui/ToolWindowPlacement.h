#pragma once
#include "app/ToolWindows.h"

class QWidget;

// Makes a tool window of w and puts it where start says: at the stored
// position (and size, when sized is true), or where the window system places
// it; then shows it when start asks for that.
void PlaceToolWindow(QWidget* w, const WindowStart& start, bool sized);

// The window's top-left corner, size and visibility.
WindowPlacement PlacementOf(const QWidget* w);
