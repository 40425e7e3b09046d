// Tray, password box and study-window conveniences of the main window.
#include "site/credentials_file.h"
#include "host/settings.h"
#include "study/shared_state.h"
#include "toolkit/window_toolkit.h"
#include "app/conveniences.h"
#include "app/main_window.h"
#include "app/program.h"
#include "host/run_directory.h"
#include "study/ui/study_window.h"
#include "support/message_box_recorder.h"
#include "support/sim_site.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>

using namespace qilan;
using qilan::test::MessageBoxRecorder;
using qilan::test::ShownBox;
using qilan::test::SimSite;

namespace {

// Answers the message boxes shown while it lives and keeps the last one, with whether
// the main window was in view at the moment it showed.
struct BoxAnswer {
    // The fields come before the recorder so that they are built first and destroyed last: its
    // callback writes to them through this.
    QString text;
    QString title;
    // Starts true, so a check for false can pass only if a box really showed while the window was
    // out of view.
    bool mainWindowVisibleMeanwhile = true;
    int count = 0;
    MessageBoxRecorder recorder{[this](const ShownBox& box) {
        ++count;
        text = box.text;
        title = box.title;
        // Qt still reports a minimised window as visible, so both conditions are needed to mean
        // "in view".
        mainWindowVisibleMeanwhile = mainWindow()->isVisible() && !mainWindow()->isMinimized();
    }};
};

int trayIcons(MainWindow* main)
{
    // findChildren searches the whole tree below the window, so an icon left behind by an earlier
    // hide counts even when trayIcon() points to a newer one.
    return static_cast<int>(main->findChildren<QSystemTrayIcon*>().size());
}

class ConveniencesTest : public ::testing::Test {
protected:
    // The tests share one main window, so each has to leave it restored, with no icon and the
    // password box masked, whatever order they run in.
    static void SetUpTestSuite()
    {
        runDir = new QTemporaryDir;
        // Puts the credentials file in the temporary folder, so the login test removes and
        // rewrites only its own copy.
        setExecutablePathOverride(runDir->filePath(QStringLiteral("qilan-study")));
        site = new SimSite;
        ASSERT_TRUE(site->start());
        Settings settings;
        // Set before the Program takes the settings, so the notice page comes from the simulated
        // site.
        settings.setValue("noticePageUrl", site->baseUrl() + "/notice.html");
        program = new Program(settings); // outlives every window
        createSharedState();
        // Both registrations come before loadWindow, which needs to know how to make the window.
        registerMainWindow(*program);
        registerStudyWindow();
        main = qobject_cast<MainWindow*>(loadWindow(kMainWindow));
        ASSERT_NE(main, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(main));
    }
    static void TearDownTestSuite()
    {
        delete site;
        delete runDir;
    }
    static inline SimSite* site = nullptr;
    static inline Program* program = nullptr;
    static inline QTemporaryDir* runDir = nullptr;
    static inline MainWindow* main = nullptr;
};

TEST_F(ConveniencesTest, hideRestoreAndHintKeepExactlyOneIcon)
{
    hideToTray();
    EXPECT_TRUE(main->isMinimized() || !main->isVisible());
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        // With a notification area the window is hidden outright; without one it is only
        // minimised, which Qt still counts as visible.
        EXPECT_FALSE(main->isVisible());
    } else {
        EXPECT_TRUE(main->isVisible()) << "without a notification area the taskbar is the way back";
    }
    ASSERT_EQ(trayIcons(main), 1);
    EXPECT_EQ(main->trayIcon()->toolTip(), QString::fromUtf8("栖岚市公务员网络学习小助手"));

    // The right button only shows the hint; the window stays where it was.
    BoxAnswer hint;
    // Event 3 is the right button and event 1 the left click. The box is answered within the call,
    // so the count can be read straight after it.
    onTrayEvent(3);
    EXPECT_EQ(hint.count, 1);
    EXPECT_EQ(hint.text, QString::fromUtf8("单击鼠标左键恢复窗口"));
    EXPECT_EQ(hint.title, QString::fromUtf8("信息："));
    EXPECT_FALSE(hint.mainWindowVisibleMeanwhile);
    EXPECT_EQ(trayIcons(main), 1);

    onTrayEvent(1);
    EXPECT_TRUE(QTest::qWaitFor([] { return main->isVisible() && !main->isMinimized() && trayIcons(main) == 0; }))
        << "visible " << main->isVisible() << ", minimised " << main->isMinimized() << ", icons " << trayIcons(main);

    // No waiting between these calls: the count has to go 1, 0, 1 at once, so a removal that
    // landed late would show up as a wrong number.
    hideToTray();
    onTrayEvent(1);
    hideToTray();
    EXPECT_EQ(trayIcons(main), 1) << "hide, restore, hide leaves one icon";
    onTrayEvent(1);
    EXPECT_EQ(trayIcons(main), 0);
}

// Qt emits the activation from inside the icon's own window; the icon must still be
// there when the emission returns, and go only afterwards, with the restore.
TEST_F(ConveniencesTest, theIconOutlivesItsOwnActivationAndOnlyTheLeftClickRestores)
{
    struct Row {
        QSystemTrayIcon::ActivationReason reason;
        bool restores;
    };
    const Row rows[] = {
        {QSystemTrayIcon::Trigger, true}, {QSystemTrayIcon::DoubleClick, false}, {QSystemTrayIcon::Context, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.reason));
        hideToTray();
        // A QPointer turns null when its object is destroyed, which lets the test see the moment
        // of deletion without touching a dead icon.
        const QPointer<QSystemTrayIcon> icon = main->trayIcon();
        ASSERT_TRUE(icon);
        BoxAnswer hint;
        // Emitting runs directly connected slots before it returns, so the next check sees the
        // icon as Qt would on coming back from the signal.
        emit icon->activated(row.reason);
        EXPECT_TRUE(icon) << "deleted inside its own activation";
        if (row.restores) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return icon.isNull(); })) << "the restore never removed the icon";
            EXPECT_TRUE(main->isVisible());
            EXPECT_FALSE(main->isMinimized());
            EXPECT_EQ(trayIcons(main), 0);
            EXPECT_EQ(hint.count, 0) << "the left click shows no hint";
        } else {
            // The hint may come after the emission has returned, so it is waited for, unlike in
            // the direct call of the test above.
            EXPECT_TRUE(QTest::qWaitFor([&] { return !hint.text.isEmpty(); })) << "no hint";
            EXPECT_EQ(hint.text, QString::fromUtf8("单击鼠标左键恢复窗口"));
            EXPECT_EQ(main->trayIcon(), icon.data()) << "the hint leaves the icon in place";
            // These rows leave the window in the tray; restoring it gives the next row, or the
            // next test, a visible window and no icon.
            onTrayEvent(1);
        }
    }
}

TEST_F(ConveniencesTest, pressOnCheckBoxSwitchesPasswordModeAndSpaceOnlyTheMark)
{
    auto* check = main->control<QCheckBox>("选择框1");
    auto* password = main->control<QLineEdit>("编辑框2");
    password->setText(QStringLiteral("secret"));
    ASSERT_FALSE(check->isChecked());

    // The point is near the left edge, on the mark: a check box ignores clicks beyond its mark and
    // label, where the centre of a wide one may lie.
    QTest::mouseClick(check, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(check->isChecked());
    EXPECT_EQ(password->echoMode(), QLineEdit::Normal) << "checking shows the password";
    EXPECT_EQ(password->text(), QStringLiteral("secret"));

    QTest::mouseClick(check, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(check->isChecked());
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);

    check->setFocus();
    // The mode follows the mouse press, not the mark's change, so after this key the two disagree:
    // mark set, password still masked.
    QTest::keyClick(check, Qt::Key_Space);
    EXPECT_TRUE(check->isChecked()) << "the space bar changes the mark";
    EXPECT_EQ(password->echoMode(), QLineEdit::Password) << "but not the password box";
    // Clears the mark without a mouse press, so the mode stays masked and the next step starts
    // with both off.
    check->setChecked(false);

    // Pressed on the box, released outside: the mode switches, the mark stays.
    QTest::mousePress(check, Qt::LeftButton, {}, QPoint(5, 5));
    // A button released outside its area is not clicked, so only the press has had an effect.
    QTest::mouseRelease(check, Qt::LeftButton, {}, QPoint(500, 500));
    EXPECT_FALSE(check->isChecked());
    EXPECT_EQ(password->echoMode(), QLineEdit::Normal);
    // Masked again by hand, since the mark never changed and a further click would not bring the
    // two back in step predictably.
    password->setEchoMode(QLineEdit::Password);
}

TEST_F(ConveniencesTest, enterInEmptyPasswordBoxRunsTheLoginWhichSavesEmptyValues)
{
    setControlCaption(main, "编辑框1", QString());
    auto* password = main->control<QLineEdit>("编辑框2");
    password->clear();
    // With the old file gone, finding one afterwards proves that this login wrote it.
    QFile::remove(configFilePath());
    ASSERT_FALSE(QFile::exists(configFilePath()));
    BoxAnswer failure;
    QTest::keyClick(password, Qt::Key_Return);
    EXPECT_EQ(failure.count, 1);
    EXPECT_EQ(failure.title, QString::fromUtf8("登陆失败！"));
    // The values are saved although the login failed.
    ASSERT_TRUE(QFile::exists(configFilePath()));
    const RememberedCredentials saved = loadCredentials(configFilePath());
    EXPECT_EQ(saved.studentNumber, "");
    EXPECT_EQ(saved.password, "");
    // An empty password has to read back as empty, not as one that was lost.
    EXPECT_FALSE(saved.passwordLost);
}

TEST_F(ConveniencesTest, studyWindowHiddenWithItsOwnButtonComesBackNormalAndCentred)
{
    // Not loaded here: the study window is expected to exist once the main window is up.
    ToolkitWindow* study = existingWindow(kStudyWindow);
    ASSERT_NE(study, nullptr);
    study->setVisibleProperty(true);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(study));
    hideStudyWindow();
    EXPECT_FALSE(study->isVisible());
    showStudyWindow();
    const QRect screen = study->screen()->availableGeometry();
    // Worked out afresh at each call, because the window may still be moving; the frame counts,
    // not just the contents.
    const auto centredOffBy = [&] { return study->frameGeometry().center() - screen.center(); };
    // Shown, then put in the middle once the frame is known: wait for where it comes to rest.
    static_cast<void>(QTest::qWaitFor([&] {
        return study->isVisible() && !study->isMinimized() && std::abs(centredOffBy().x()) <= 2 &&
               std::abs(centredOffBy().y()) <= 2;
    }));
    // The wait's result is dropped, so these checks name the condition that failed.
    EXPECT_TRUE(study->isVisible());
    EXPECT_FALSE(study->isMinimized());
    EXPECT_EQ(study->size(), QSize(1158, 702));
    // Centres are whole pixels: on a 1280 px wide area a 1158 px frame at 61 has centre 639, the
    // same as the area, and at 62 it is 640, one off. Two pixels leave room for such rounding.
    EXPECT_LE(std::abs(centredOffBy().x()), 2);
    EXPECT_LE(std::abs(centredOffBy().y()), 2);
    study->setVisibleProperty(false);
}

} // namespace

int main(int argc, char** argv)
{
    // The browser engine reads this when it starts, so it is set before any window can create a
    // browser.
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QApplication app(argc, argv);
    // A message box closing while the main window is in the tray can be the last visible window,
    // which by default would ask the application to quit.
    app.setQuitOnLastWindowClosed(false);
    ::testing::InitGoogleTest(&argc, argv);
    // There is no app.exec(): events run only inside the waits and the boxes' own loops.
    return RUN_ALL_TESTS();
}
