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

// Where real pointer input cannot be produced (no X server: offscreen, Wayland) the
// clicks go as press and release straight to the widget under the point.
namespace widget_input {
void moveCursorToClientPoint(QWidget* window, QPoint point);
void leftClickAtCursor();
} // namespace widget_input

} // namespace qilan
