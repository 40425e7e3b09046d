#include "host/input_synth.h"

#include <QWidget>

#include <windows.h>

namespace qilan {

void moveCursorToClientPoint(QWidget* window, QPoint point)
{
    if (!window) {
        return;
    }
    POINT origin{0, 0};
    ClientToScreen(reinterpret_cast<HWND>(window->winId()), &origin);
    SetCursorPos(origin.x + point.x(), origin.y + point.y());
}

void leftClickAtCursor()
{
    // No coordinates: the click lands where the pointer is, on whatever window is there.
    INPUT inputs[2] = {};
    inputs[0].type = INPUT_MOUSE;
    inputs[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    inputs[1].type = INPUT_MOUSE;
    inputs[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    SendInput(2, inputs, sizeof(INPUT));
}

bool clientPointReachesWindow(QWidget* window, QPoint point)
{
    if (!window) {
        return false;
    }
    const HWND own = reinterpret_cast<HWND>(window->window()->winId());
    if (!IsWindowVisible(own) || IsIconic(own)) {
        return false;
    }
    POINT screen{point.x(), point.y()};
    ClientToScreen(reinterpret_cast<HWND>(window->winId()), &screen);
    // The window the system would give a click at that point, up to its top level.
    const HWND hit = WindowFromPoint(screen);
    return hit && GetAncestor(hit, GA_ROOT) == own;
}

} // namespace qilan
