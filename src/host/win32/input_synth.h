#pragma once
// Real pointer input on Windows: the system calls behind input_synth.h.
#include <cstdint>

namespace qilan::win32 {

using WindowHandle = std::uintptr_t; // an HWND

// Puts the pointer at the screen position of the window's client-area origin plus (x, y).
void moveCursorToClientPoint(WindowHandle window, int x, int y);
// A left button down and at once up at the pointer's current position, without movement.
void leftClickAtCursor();
// True when a click at the window's client point (x, y) would reach the window's top
// level: it is visible, not minimised, and the window the system finds there is its own.
bool clientPointReachesWindow(WindowHandle window, int x, int y);

} // namespace qilan::win32
