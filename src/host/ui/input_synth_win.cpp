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

} // namespace qilan
