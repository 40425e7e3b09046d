/*
 * Copies the student number and password between the credentials file and the main window's two
 * login boxes. The boxes are the only place the values are held here, so both directions need the
 * main window and do nothing without it.
 */
#include "app/remembered_credentials.h"

#include "app/main_window.h"
#include "app/main_window_controls.h"
#include "site/credentials_file.h"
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
    setControlCaption(main, main_controls::kStudentNumberBox.name, toQString(remembered.studentNumber));
    // A password that cannot be unprotected here leaves the box empty.
    setControlCaption(main, main_controls::kPasswordBox.name, toQString(remembered.password));
}

void saveRememberedCredentials()
{
    // With no window to read from, the file keeps what it had.
    ToolkitWindow* main = mainWindow();
    if (!main) {
        return;
    }
    saveCredentials(configFilePath(), fromQString(controlCaption(main, main_controls::kStudentNumberBox.name)),
                    fromQString(controlCaption(main, main_controls::kPasswordBox.name)));
}

} // namespace qilan
