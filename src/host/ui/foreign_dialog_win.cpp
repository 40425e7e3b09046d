// Other programs' message boxes on Windows: the system's standard dialogs, found and
// pressed by the window search in win32/dialog_search.cpp.
#include "host/dialog_finder.h"

#include "host/win32/dialog_search.h"

namespace qilan {

bool pressForeignDialogButton(const Text& title, const Text& caption, QPoint point)
{
    const win32::WindowHandle dialog = win32::findDialog(title);
    // Searched even without a dialog, as the system's window search is.
    const win32::WindowHandle button = win32::findDialogButton(dialog, caption);
    if (button == 0) {
        return false;
    }
    win32::postLeftClick(button, point.x(), point.y());
    return true;
}

} // namespace qilan
