#include "host/dialog_finder.h"

#include <windows.h>

namespace qilan {

namespace {

constexpr WPARAM kRightButtonFlag = MK_RBUTTON; // the move carries the right-button state
constexpr WPARAM kLeftButtonFlag = MK_LBUTTON;

} // namespace

FoundWindow findDialog(const Text& title)
{
    // "#32770" is the system's dialog class; the titles are GBK, as the ANSI calls take them.
    return reinterpret_cast<FoundWindow>(FindWindowExA(nullptr, nullptr, "#32770", title.c_str()));
}

FoundWindow findDialogButton(FoundWindow dialog, const Text& caption)
{
    return reinterpret_cast<FoundWindow>(
        FindWindowExA(reinterpret_cast<HWND>(dialog), nullptr, "Button", caption.c_str()));
}

void postLeftClick(FoundWindow window, QPoint point)
{
    const HWND hwnd = reinterpret_cast<HWND>(window);
    const LPARAM where = static_cast<LPARAM>(point.x() + point.y() * 65536);
    PostMessageA(hwnd, WM_MOUSEMOVE, kRightButtonFlag, where);
    PostMessageA(hwnd, WM_LBUTTONDOWN, kLeftButtonFlag, where);
    PostMessageA(hwnd, WM_LBUTTONUP, 0, where);
}

} // namespace qilan
