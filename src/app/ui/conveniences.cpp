#include "app/ui/conveniences.h"

#include "app/toolkit/window_toolkit.h"
#include "app/ui/main_window.h"
#include "site/ui/login_check.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QSystemTrayIcon>

namespace qilan {

namespace {

constexpr int kEnterKey = 13;

MainWindow* theMainWindow()
{
    return existingWindowAs<MainWindow>(WindowKind::Main);
}

} // namespace

void hideToTray()
{
    MainWindow* main = theMainWindow();
    if (!main) {
        return;
    }
    main->setPositionProperty(kPositionMinimised);
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        main->setVisibleProperty(false);
    }
    // Without a notification area the window stays minimised in the taskbar,
    // which is then the learner's way back.
    main->setTrayIcon(true);
}

void onTrayEvent(int number)
{
    MainWindow* main = theMainWindow();
    if (!main) {
        return;
    }
    if (number == 1) {
        main->setVisibleProperty(true);
        main->setPositionProperty(kPositionCentred);
        main->setTrayIcon(false);
        return;
    }
    messageBox(QString::fromUtf8("单击鼠标左键恢复窗口"));
}

void showPasswordToggle()
{
    MainWindow* main = theMainWindow();
    if (!main) {
        return;
    }
    auto* check = main->control<QCheckBox>("选择框1");
    auto* password = main->control<QLineEdit>("编辑框2");
    if (!check || !password) {
        return;
    }
    // Runs on the press; the release then flips the mark, so checking shows the password.
    password->setEchoMode(check->isChecked() ? QLineEdit::Password : QLineEdit::Normal);
}

void onPasswordKey(int keyCode)
{
    if (keyCode == kEnterKey) {
        loginCheck();
    }
}

void showStudyWindow()
{
    ToolkitWindow* study = existingWindow(WindowKind::Study);
    if (!study) {
        return;
    }
    study->setVisibleProperty(true);
    study->setPositionProperty(kPositionCentred);
}

} // namespace qilan
