#pragma once
// Real pointer input: the click automation moves the learner's pointer and
// clicks whatever lies under it, as a person at the desk would.
#include <QPoint>

class QWidget;

namespace qilan {

// Puts the pointer at the screen position of the window's client-area origin plus point.
void moveCursorToClientPoint(QWidget* window, QPoint point);
// A left button down and at once up at the pointer's current position, without movement.
void leftClickAtCursor();
// True when a click at the window's client point would reach this window: the window
// is mapped, on screen there, and no other window lies above it at that point.
bool clientPointReachesWindow(QWidget* window, QPoint point);

// Where real pointer input cannot be produced (no X server: offscreen, Wayland) the
// clicks go as press and release straight to the widget under the point.
namespace widget_input {
void moveCursorToClientPoint(QWidget* window, QPoint point);
void leftClickAtCursor();
bool clientPointReachesWindow(QWidget* window, QPoint point);
} // namespace widget_input

} // namespace qilan
