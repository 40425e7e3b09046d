#include "host/win32/input_synth.h"

#include <windows.h>

namespace qilan::win32 {

namespace {

HWND hwndOf(WindowHandle window)
{
    return reinterpret_cast<HWND>(window);
}

} // namespace

void moveCursorToClientPoint(WindowHandle window, int x, int y)
{
    POINT origin{0, 0};
    ClientToScreen(hwndOf(window), &origin);
    SetCursorPos(origin.x + x, origin.y + y);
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

bool clientPointReachesWindow(WindowHandle window, int x, int y)
{
    const HWND own = GetAncestor(hwndOf(window), GA_ROOT);
    if (!own || !IsWindowVisible(own) || IsIconic(own)) {
        return false;
    }
    POINT screen{x, y};
    ClientToScreen(hwndOf(window), &screen);
    // The window the system would give a click at that point, up to its top level.
    const HWND hit = WindowFromPoint(screen);
    return hit && GetAncestor(hit, GA_ROOT) == own;
}

} // namespace qilan::win32
