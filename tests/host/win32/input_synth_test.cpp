// Real pointer input as the click automation makes it: the pointer put at a window's
// client point and a left click synthesised there land on a Win32 window that records
// where its button went down and up.
#include "harness.h"

#include "host/win32/input_synth.h"

#include <windows.h>

#include <chrono>
#include <vector>

using namespace qilan::win32;
using namespace qilan::win32test;

namespace {

struct Press {
    UINT message;
    POINT at;
};

std::vector<Press> presses;

LRESULT CALLBACK recordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_LBUTTONDOWN || message == WM_LBUTTONUP) {
        presses.push_back({message, POINT{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))}});
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

const wchar_t* registeredClass()
{
    static const wchar_t* name = [] {
        WNDCLASSW cls{};
        cls.lpfnWndProc = recordingProc;
        cls.hInstance = GetModuleHandleW(nullptr);
        cls.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        cls.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
        cls.lpszClassName = L"QilanClickTarget";
        RegisterClassW(&cls);
        return L"QilanClickTarget";
    }();
    return name;
}

// A captioned, bordered window, so that its client area does not start where it does.
HWND makeWindow(int x, int y, int width, int height)
{
    const HWND window = CreateWindowExW(0, registeredClass(), L"click target", WS_OVERLAPPEDWINDOW | WS_VISIBLE, x, y,
                                        width, height, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    SetForegroundWindow(window);
    UpdateWindow(window);
    return window;
}

// Dispatches messages until count presses have arrived or five seconds have passed.
bool pumpUntilPresses(std::size_t count)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (presses.size() < count && std::chrono::steady_clock::now() < deadline) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    return presses.size() >= count;
}

void settle()
{
    MSG msg;
    for (int i = 0; i < 10; ++i) {
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            DispatchMessageW(&msg);
        }
        Sleep(20);
    }
}

} // namespace

WIN32_TEST(clicksLandAtTheClientPoints)
{
    const HWND window = makeWindow(40, 30, 800, 640);
    REQUIRE(window != nullptr);
    settle();
    RECT frame{};
    GetWindowRect(window, &frame);
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    // The client origin must differ from the frame's, or the test could not tell them apart.
    CHECK(origin.x != frame.left || origin.y != frame.top);

    const POINT points[] = {{0, 0}, {670, 460}, {385, 382}, {1, 300}, {360, 365}};
    for (const POINT& point : points) {
        presses.clear();
        moveCursorToClientPoint(reinterpret_cast<WindowHandle>(window), point.x, point.y);
        POINT cursor{};
        GetCursorPos(&cursor);
        CHECK_EQ(cursor.x, origin.x + point.x);
        CHECK_EQ(cursor.y, origin.y + point.y);
        leftClickAtCursor();
        if (!pumpUntilPresses(2)) {
            recordFailure(__FILE__, __LINE__, "no click arrived at " + shown(point.x) + "," + shown(point.y));
            continue;
        }
        CHECK_EQ(presses[0].message, static_cast<UINT>(WM_LBUTTONDOWN));
        CHECK_EQ(presses[1].message, static_cast<UINT>(WM_LBUTTONUP));
        for (const Press& press : presses) {
            CHECK_EQ(press.at.x, point.x);
            CHECK_EQ(press.at.y, point.y);
        }
    }
    DestroyWindow(window);
    settle();
}

WIN32_TEST(clickFollowsTheWindowWhereverItIsMoved)
{
    const HWND window = makeWindow(10, 10, 400, 300);
    REQUIRE(window != nullptr);
    SetWindowPos(window, nullptr, 250, 180, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    settle();
    presses.clear();
    moveCursorToClientPoint(reinterpret_cast<WindowHandle>(window), 120, 90);
    leftClickAtCursor();
    CHECK(pumpUntilPresses(2));
    for (const Press& press : presses) {
        CHECK_EQ(press.at.x, 120L);
        CHECK_EQ(press.at.y, 90L);
    }
    DestroyWindow(window);
    settle();
}

WIN32_TEST(pointReachesOnlyAnUncoveredShownWindow)
{
    const HWND window = makeWindow(20, 20, 500, 400);
    REQUIRE(window != nullptr);
    settle();
    const auto handle = reinterpret_cast<WindowHandle>(window);
    CHECK(clientPointReachesWindow(handle, 50, 50));
    CHECK(!clientPointReachesWindow(handle, -200, 50)); // left of the window: the desktop

    // A window of our own laid over the right half takes the clicks there.
    const HWND cover = makeWindow(300, 20, 300, 400);
    REQUIRE(cover != nullptr);
    settle();
    CHECK(clientPointReachesWindow(handle, 50, 50));
    CHECK(!clientPointReachesWindow(handle, 400, 100));
    DestroyWindow(cover);

    ShowWindow(window, SW_HIDE);
    settle();
    CHECK(!clientPointReachesWindow(handle, 50, 50));
    DestroyWindow(window);
    settle();
}
