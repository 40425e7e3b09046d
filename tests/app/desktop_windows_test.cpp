// On a desktop with a window manager that frames the windows and a notification area
// that takes part of the screen: the course window opens with its frame inside the work
// area, and a course the site counts finished is told at the tray icon while the main
// window waits there, and not while the window is in view.
#include "app/conveniences.h"
#include "host/run_directory.h"
#include "site/site_pages.h"
#include "study/program_fixture.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>

#include "support/desktop_session.h"

using namespace qilan;
using qilan::test::DesktopSession;
using qilan::test::ProgramFixture;

namespace {

constexpr int kWaitMs = 15000;

QString u(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// The message Qt shows at an XEmbed tray icon when no notification service runs: a
// balloon of its own, one at a time, whose labels hold the title and the text.
QWidget* shownBalloon()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (qstrcmp(widget->metaObject()->className(), "QBalloonTip") == 0 && widget->isVisible()) {
            return widget;
        }
    }
    return nullptr;
}

QStringList textsOf(QWidget* balloon)
{
    QStringList texts;
    for (QLabel* label : balloon->findChildren<QLabel*>()) {
        if (!label->text().isEmpty()) {
            texts << label->text();
        }
    }
    return texts;
}

class DesktopWindowsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        runDir = new QTemporaryDir;
        setExecutablePathOverride(runDir->filePath(QStringLiteral("qilan-study")));
        desktop = new DesktopSession;
        QString error;
        ASSERT_TRUE(desktop->start({.tray = true}, &error)) << error.toStdString();
        fixture = new ProgramFixture; // like the program, it outlives every window
        ASSERT_TRUE(fixture->start(600000, &error)) << error.toStdString();
        ASSERT_TRUE(QTest::qWaitFor([] { return mainWindow() && framed(mainWindow()); }, kWaitMs))
            << "the window manager never framed the main window";
    }
    static void TearDownTestSuite()
    {
        // The program ends as the learner ends it, its windows and browsers with it.
        closeWindow(kMainWindow);
        EXPECT_TRUE(QTest::qWaitFor([] { return programExiting(); }, kWaitMs));
        QTest::qWait(100); // the pages the windows leave go at the next dispatch
        fixture->site().stop(); // the fixture itself stays, with the program it made
        delete desktop;
        delete runDir;
    }

    void TearDown() override
    {
        stopAutoStudy(fixture->program());
        if (ToolkitWindow* main = mainWindow(); main && !main->isVisible()) {
            onTrayEvent(1);
        }
        EXPECT_EQ(fixture->unexpectedBoxes(), QStringList());
    }

    static bool framed(const QWidget* window) { return window->frameGeometry() != window->geometry(); }

    // Starts auto-study on one single-video course (its window stays hidden) and waits
    // for the play page.
    static void studyOneCourse(const QString& id, const QString& name)
    {
        ASSERT_TRUE(fixture->site().mergeScenario(
            QStringLiteral(R"({"learner": {"credit": "12.5"}, "courses": [{"id": "%1", "name": "%2",
                "type": "单视频", "score": "2.5", "requiredSeconds": 600, "progress": 10}]})")
                .arg(id, name)
                .toUtf8()));
        startAutoStudy(fixture->program());
        ASSERT_TRUE(QTest::qWaitFor([&] { return ProgramFixture::browserAddress() == fixture->playPage(id); }, kWaitMs));
    }

    // The site counts the course finished and the credit grown; the next poll sees it.
    static void finishOnTheSite(const QString& id, const QString& name)
    {
        ASSERT_TRUE(fixture->site().mergeScenario(
            QStringLiteral(R"({"learner": {"credit": "15.0"}, "courses": [{"id": "%1", "name": "%2",
                "type": "单视频", "score": "2.5", "requiredSeconds": 600, "progress": 100}]})")
                .arg(id, name)
                .toUtf8()));
        pollStudyProgress(fixture->program());
    }

    static inline QTemporaryDir* runDir = nullptr;
    static inline DesktopSession* desktop = nullptr;
    static inline ProgramFixture* fixture = nullptr;
};

// Beside the main window in the middle of the screen the course window would run off
// the right edge; it opens against the edge of the work area, its frame (which the
// window manager draws) included, and above the notification area's strip.
TEST_F(DesktopWindowsTest, courseWindowOpensWithItsFrameInsideTheWorkArea)
{
    ToolkitWindow* main = mainWindow();
    QScreen* screen = main->screen();
    const QRect area = screen->availableGeometry();
    ASSERT_LT(area.height(), screen->geometry().height()) << "the notification area's strip is not left out";
    ASSERT_GT(main->x() + 200 + 1031, area.right()) << "the course window would fit beside the main window";

    openCourseWindowAt(fixture->program().site().courseListPageAddress());
    QPointer<ToolkitWindow> courses = existingWindow(kCourseWindow);
    ASSERT_TRUE(courses);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(courses));
    ASSERT_TRUE(QTest::qWaitFor([&] { return courses && framed(courses); }, kWaitMs));
    ASSERT_TRUE(desktop->settle());
    const QRect frame = courses->frameGeometry();
    EXPECT_TRUE(area.contains(frame)) << frame.x() << "," << frame.y() << " " << frame.width() << "x"
                                      << frame.height() << " is not inside " << area.x() << "," << area.y() << " "
                                      << area.width() << "x" << area.height();
    EXPECT_EQ(frame.right(), area.right()) << "moved further than it had to";
    closeWindow(courses);
    EXPECT_TRUE(QTest::qWaitFor([&] { return courses.isNull(); }, kWaitMs));
}

// While the main window waits in the notification area, a finished course is told at
// the icon with its name and the new credit; with the window in view there is no icon,
// and nothing is shown.
TEST_F(DesktopWindowsTest, aFinishedCourseIsToldAtTheTrayIcon)
{
    auto* main = qobject_cast<MainWindow*>(mainWindow());
    ASSERT_NE(main, nullptr);
    ASSERT_NO_FATAL_FAILURE(studyOneCourse(QStringLiteral("7401"), u("公文写作")));
    hideToTray();
    ASSERT_TRUE(QSystemTrayIcon::isSystemTrayAvailable());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return main->trayIcon() && main->trayIcon()->isVisible() && !main->trayIcon()->geometry().isEmpty(); },
        kWaitMs))
        << "the icon never docked";

    ASSERT_NO_FATAL_FAILURE(finishOnTheSite(QStringLiteral("7401"), u("公文写作")));
    QWidget* balloon = shownBalloon();
    ASSERT_NE(balloon, nullptr) << "no message at the tray icon";
    const QStringList texts = textsOf(balloon);
    EXPECT_TRUE(texts.contains(u("课程全部学完"))) << texts.join(" | ").toStdString();
    EXPECT_EQ(texts.filter(u("《公文写作》已学完，当前学分：15.0分。")).size(), 1) << texts.join(" | ").toStdString();
    EXPECT_EQ(texts.filter(u("没有待学习的课程")).size(), 1) << texts.join(" | ").toStdString();
    for (QLabel* label : balloon->findChildren<QLabel*>()) {
        if (label->text().contains(u("公文写作"))) {
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << "a course name from the site drawn as markup";
        }
    }
    balloon->hide();

    onTrayEvent(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return main->isVisible() && !main->trayIcon(); }, kWaitMs));
    ASSERT_NO_FATAL_FAILURE(studyOneCourse(QStringLiteral("7402"), u("行政法概论")));
    ASSERT_NO_FATAL_FAILURE(finishOnTheSite(QStringLiteral("7402"), u("行政法概论")));
    EXPECT_EQ(ProgramFixture::caption("标签7"), u("15.0分")) << "the poll did not see the finished course";
    EXPECT_EQ(shownBalloon(), nullptr) << "a message with no icon to show it at";
}

} // namespace
