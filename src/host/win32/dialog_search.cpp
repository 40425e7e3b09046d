#include "host/win32/dialog_search.h"

#include <windows.h>

namespace qilan::win32 {

namespace {

constexpr WPARAM kRightButtonFlag = MK_RBUTTON; // the move carries the right-button state
constexpr WPARAM kLeftButtonFlag = MK_LBUTTON;

} // namespace

WindowHandle findDialog(const std::string& title)
{
    // "#32770" is the system's dialog class.
    return reinterpret_cast<WindowHandle>(FindWindowExA(nullptr, nullptr, "#32770", title.c_str()));
}

WindowHandle findDialogButton(WindowHandle dialog, const std::string& caption)
{
    return reinterpret_cast<WindowHandle>(
        FindWindowExA(reinterpret_cast<HWND>(dialog), nullptr, "Button", caption.c_str()));
}

void postLeftClick(WindowHandle window, int x, int y)
{
    const HWND hwnd = reinterpret_cast<HWND>(window);
    const LPARAM where = static_cast<LPARAM>(x + y * 65536);
    // Posted, never sent: the box may be running the very loop the caller runs in.
    PostMessageA(hwnd, WM_MOUSEMOVE, kRightButtonFlag, where);
    PostMessageA(hwnd, WM_LBUTTONDOWN, kLeftButtonFlag, where);
    PostMessageA(hwnd, WM_LBUTTONUP, 0, where);
}

} // namespace qilan::win32
