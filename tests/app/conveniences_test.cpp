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
#include "support/sim_site.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace qilan;
using qilan::test::SimSite;

namespace {

// Records and answers the next message box.
struct BoxAnswer {
    QString text;
    QString title;
    bool mainWindowVisibleMeanwhile = true;
};

void answerNextBox(BoxAnswer* seen)
{
    QTimer::singleShot(100, [seen] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        seen->text = box->text();
        seen->title = box->windowTitle();
        seen->mainWindowVisibleMeanwhile = mainWindow()->isVisible() && !mainWindow()->isMinimized();
        box->accept();
    });
}

int trayIcons(MainWindow* main)
{
    return static_cast<int>(main->findChildren<QSystemTrayIcon*>().size());
}

class ConveniencesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        runDir = new QTemporaryDir;
        setExecutablePathOverride(runDir->filePath(QStringLiteral("qilan-study")));
        site = new SimSite;
        ASSERT_TRUE(site->start());
        Settings settings;
        settings.setValue("noticePageUrl", site->baseUrl() + "/notice.html");
        program = new Program(settings); // outlives every window
        createSharedState();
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
        EXPECT_FALSE(main->isVisible());
    } else {
        EXPECT_TRUE(main->isVisible()) << "without a notification area the taskbar is the way back";
    }
    ASSERT_EQ(trayIcons(main), 1);
    EXPECT_EQ(main->trayIcon()->toolTip(), QString::fromUtf8("栖岚市公务员网络学习小助手"));

    // The right button only shows the hint; the window stays where it was.
    BoxAnswer hint;
    answerNextBox(&hint);
    onTrayEvent(3);
    EXPECT_EQ(hint.text, QString::fromUtf8("单击鼠标左键恢复窗口"));
    EXPECT_EQ(hint.title, QString::fromUtf8("信息："));
    EXPECT_FALSE(hint.mainWindowVisibleMeanwhile);
    EXPECT_EQ(trayIcons(main), 1);

    onTrayEvent(1);
    QTest::qWait(50);
    EXPECT_TRUE(main->isVisible());
    EXPECT_FALSE(main->isMinimized());
    EXPECT_EQ(trayIcons(main), 0);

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
        const QPointer<QSystemTrayIcon> icon = main->trayIcon();
        ASSERT_TRUE(icon);
        BoxAnswer hint;
        if (!row.restores) {
            answerNextBox(&hint);
        }
        emit icon->activated(row.reason);
        EXPECT_TRUE(icon) << "deleted inside its own activation";
        if (row.restores) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return icon.isNull(); })) << "the restore never removed the icon";
            EXPECT_TRUE(main->isVisible());
            EXPECT_FALSE(main->isMinimized());
            EXPECT_EQ(trayIcons(main), 0);
        } else {
            EXPECT_TRUE(QTest::qWaitFor([&] { return !hint.text.isEmpty(); })) << "no hint";
            EXPECT_EQ(hint.text, QString::fromUtf8("单击鼠标左键恢复窗口"));
            EXPECT_EQ(main->trayIcon(), icon.data()) << "the hint leaves the icon in place";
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

    QTest::mouseClick(check, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(check->isChecked());
    EXPECT_EQ(password->echoMode(), QLineEdit::Normal) << "checking shows the password";
    EXPECT_EQ(password->text(), QStringLiteral("secret"));

    QTest::mouseClick(check, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(check->isChecked());
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);

    check->setFocus();
    QTest::keyClick(check, Qt::Key_Space);
    EXPECT_TRUE(check->isChecked()) << "the space bar changes the mark";
    EXPECT_EQ(password->echoMode(), QLineEdit::Password) << "but not the password box";
    check->setChecked(false);

    // Pressed on the box, released outside: the mode switches, the mark stays.
    QTest::mousePress(check, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseRelease(check, Qt::LeftButton, {}, QPoint(500, 500));
    EXPECT_FALSE(check->isChecked());
    EXPECT_EQ(password->echoMode(), QLineEdit::Normal);
    password->setEchoMode(QLineEdit::Password);
}

TEST_F(ConveniencesTest, enterInEmptyPasswordBoxRunsTheLoginWhichSavesEmptyValues)
{
    setControlCaption(main, "编辑框1", QString());
    auto* password = main->control<QLineEdit>("编辑框2");
    password->clear();
    ASSERT_FALSE(QFile::exists(configFilePath()));
    BoxAnswer failure;
    answerNextBox(&failure);
    QTest::keyClick(password, Qt::Key_Return);
    EXPECT_EQ(failure.title, QString::fromUtf8("登陆失败！"));
    ASSERT_TRUE(QFile::exists(configFilePath()));
    const RememberedCredentials saved = loadCredentials(configFilePath());
    EXPECT_EQ(saved.studentNumber, "");
    EXPECT_EQ(saved.password, "");
    EXPECT_FALSE(saved.passwordLost);
}

TEST_F(ConveniencesTest, studyWindowHiddenWithItsOwnButtonComesBackNormalAndCentred)
{
    ToolkitWindow* study = existingWindow(kStudyWindow);
    ASSERT_NE(study, nullptr);
    study->setVisibleProperty(true);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(study));
    hideStudyWindow();
    EXPECT_FALSE(study->isVisible());
    showStudyWindow();
    QTest::qWait(100);
    EXPECT_TRUE(study->isVisible());
    EXPECT_FALSE(study->isMinimized());
    EXPECT_EQ(study->size(), QSize(1158, 702));
    const QRect screen = study->screen()->availableGeometry();
    EXPECT_LE(std::abs(study->frameGeometry().center().x() - screen.center().x()), 2);
    EXPECT_LE(std::abs(study->frameGeometry().center().y() - screen.center().y()), 2);
    study->setVisibleProperty(false);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
