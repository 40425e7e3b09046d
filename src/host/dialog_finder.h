#pragma once
// Finds message boxes by exact title and their buttons by exact caption, and presses a
// button by posting it a click (posted, never sent: the caller must not wait for the
// box, which may be running the very loop the caller runs in).
//
// The page's message boxes are the program's own dialogs on every platform, so the
// search runs among our own widgets everywhere (dialog_finder.cpp). Boxes of other
// programs are a second search: the system's standard dialogs on Windows
// (foreign_dialog_win.cpp); elsewhere there is no common dialog class to look for.
#include "text/text.h"

#include <QPoint>

#include <cstdint>

namespace qilan {

// A window found by the search; 0 is none. One of the program's own widgets, checked to
// be alive before anything is posted to it.
using FoundWindow = std::uintptr_t;

// The first visible top-level dialog of ours whose title is exactly title.
FoundWindow findDialog(const Text& title);
// A direct child button of dialog whose caption is exactly caption (mnemonic "&"
// included). With no dialog the search runs among the top-level windows.
FoundWindow findDialogButton(FoundWindow dialog, const Text& caption);
// Posts a pointer move, a left press and a left release at point (client coordinates).
void postLeftClick(FoundWindow window, QPoint point);

// The same search and click among the standard dialog boxes of other programs: a
// top-level box titled title, its direct child button captioned caption, clicked at
// point. Returns whether a button was found and clicked; always false where the
// system has no such boxes.
bool pressForeignDialogButton(const Text& title, const Text& caption, QPoint point);

} // namespace qilan
