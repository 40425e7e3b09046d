// The Windows backend of input_synth.h (the system calls are in win32/input_synth.cpp).
#include "host/input_synth.h"

#include "host/win32/input_synth.h"

#include <QWidget>

namespace qilan {

namespace {

win32::WindowHandle handleOf(QWidget* window)
{
    return static_cast<win32::WindowHandle>(window->winId());
}

} // namespace

void moveCursorToClientPoint(QWidget* window, QPoint point)
{
    if (!window) {
        return;
    }
    win32::moveCursorToClientPoint(handleOf(window), point.x(), point.y());
}

void leftClickAtCursor()
{
    win32::leftClickAtCursor();
}

bool clientPointReachesWindow(QWidget* window, QPoint point)
{
    if (!window) {
        return false;
    }
    return win32::clientPointReachesWindow(handleOf(window), point.x(), point.y());
}

} // namespace qilan
