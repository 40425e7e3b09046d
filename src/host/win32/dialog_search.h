#pragma once
// The system's standard dialog boxes (class "#32770") of any program, searched by exact
// title and pressed by a posted click: the Windows half of the dialog dismisser, for the
// boxes that are not the program's own. Titles and captions are GBK, as the ANSI calls
// take them.
#include <cstdint>
#include <string>

namespace qilan::win32 {

using WindowHandle = std::uintptr_t; // an HWND; 0 is none

// The first top-level standard dialog box whose title is exactly title.
WindowHandle findDialog(const std::string& title);
// A direct child button of dialog whose caption is exactly caption ("&" included).
// With no dialog the search runs among the top-level windows.
WindowHandle findDialogButton(WindowHandle dialog, const std::string& caption);
// Posts a pointer move, a left press and a left release at (x, y), client coordinates.
void postLeftClick(WindowHandle window, int x, int y);

} // namespace qilan::win32
