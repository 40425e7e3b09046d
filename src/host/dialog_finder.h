#pragma once
// Finds standard message boxes by exact title and their buttons by exact caption,
// and presses a button by posting it a click (posted, never sent: the caller must
// not wait for the box, which may be running the very loop the caller runs in).
#include "text/text.h"

#include <QPoint>

#include <cstdint>

namespace qilan {

// A window found by the search; 0 is none. On Windows an HWND; elsewhere one of the
// program's own widgets, checked to be alive before anything is posted to it.
using FoundWindow = std::uintptr_t;

// The first top-level standard dialog box whose title is exactly title.
FoundWindow findDialog(const Text& title);
// A direct child button of dialog whose caption is exactly caption (mnemonic "&"
// included). With no dialog the search runs among the top-level windows.
FoundWindow findDialogButton(FoundWindow dialog, const Text& caption);
// Posts a pointer move, a left press and a left release at point (client coordinates).
void postLeftClick(FoundWindow window, QPoint point);

} // namespace qilan
