/*
 * Copies the student number and password between the credentials file and the main window's two
 * edit boxes, 编辑框1 and 编辑框2. Both directions need the main window to exist.
 */
#include "app/ui/remembered_credentials.h"

#include "app/credentials_file.h"
#include "app/toolkit/window_toolkit.h"
#include "text/codepage.h"

#include <QLineEdit>

namespace qilan {

void loadRememberedCredentials()
{
    ToolkitWindow* main = mainWindow();
    if (!main) {
        return;
    }
    const RememberedCredentials remembered = loadCredentials(configFilePath());
    setControlCaption(main, "编辑框1", toQString(remembered.studentNumber));
    // A password that cannot be unprotected here leaves the box empty.
    setControlCaption(main, "编辑框2", toQString(remembered.password));
}

void saveRememberedCredentials()
{
    // Without a window there is nothing to read, so the file keeps its last contents.
    ToolkitWindow* main = mainWindow();
    if (!main) {
        return;
    }
    saveCredentials(configFilePath(), fromQString(controlCaption(main, "编辑框1")),
                    fromQString(controlCaption(main, "编辑框2")));
}

} // namespace qilan
