/*
 * Hides, restores and reports on the windows on behalf of the main window's controls and tray
 * icon. Nothing is remembered here: apart from the key handler, each function looks its window up
 * when called and returns quietly if there is none. hideToTray and onTrayEvent form a pair, the
 * first minimising the window and putting up the icon, the second undoing both. tellCourseFinished
 * speaks through that same icon.
 */
#include "app/conveniences.h"

#include "app/main_window.h"
#include "app/main_window_controls.h"
#include "app/main_window_handlers.h"
#include "study/ui/study_window.h"
#include "text/codepage.h"
#include "toolkit/window_toolkit.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QSystemTrayIcon>

namespace qilan {

namespace {

// Return and the keypad's Enter both arrive as this value, because MainWindow's event filter maps
// them before it calls onPasswordKey.
constexpr int kEnterKey = 13;

MainWindow* theMainWindow()
{
    return existingWindowAs<MainWindow>(kMainWindow);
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
        // Replaces the minimised position that hideToTray set.
        main->setPositionProperty(kPositionCentred);
        main->setTrayIcon(false);
        return;
    }
    messageBox(QString::fromUtf8("单击鼠标左键恢复窗口"));
}

void tellCourseFinished(const Text& courseName, const Text& credit, bool noCourseLeft)
{
    MainWindow* main = theMainWindow();
    if (!main) {
        return;
    }
    // Both values go into a single arg call, so a course name that happens to contain "%2" is not
    // filled in with the credit.
    QString text = QString::fromUtf8("《%1》已学完，当前学分：%2分。").arg(toQString(courseName), toQString(credit));
    text += noCourseLeft ? QString::fromUtf8("\n已选的课程都已学完，没有待学习的课程了。")
                         : QString::fromUtf8("\n接着学习下一门课程。");
    main->showTrayMessage(QString::fromUtf8(noCourseLeft ? "课程全部学完" : "课程已学完"), text);
}

void showPasswordToggle()
{
    MainWindow* main = theMainWindow();
    if (!main) {
        return;
    }
    QCheckBox* check = main_controls::kShowPasswordBox.in(main);
    QLineEdit* password = main_controls::kPasswordBox.in(main);
    if (!check || !password) {
        return;
    }
    // Runs on the press; the release then flips the mark, so checking shows the password.
    password->setEchoMode(check->isChecked() ? QLineEdit::Password : QLineEdit::Normal);
}

void onPasswordKey(Program& program, int keyCode)
{
    if (keyCode == kEnterKey) {
        loginCheck(program);
    }
}

void showStudyWindow()
{
    ToolkitWindow* study = existingWindow(kStudyWindow);
    if (!study) {
        return;
    }
    study->setVisibleProperty(true);
    study->setPositionProperty(kPositionCentred);
}

} // namespace qilan
