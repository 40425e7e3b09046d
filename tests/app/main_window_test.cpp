// The main window against its description, the toolkit's window rules, and how
// the program ends and restarts.
#include "host/settings.h"
#include "study/shared_state.h"
#include "toolkit/window_toolkit.h"
#include "app/main_window.h"
#include "app/main_window_description.h"
#include "app/program.h"
#include "study/ui/study_window.h"
#include "support/sim_site.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <csignal>
#include <set>
#include <cstdlib>
#include <functional>
#include <unistd.h>
#include <vector>

using namespace qilan;
using qilan::test::SimSite;

namespace {

QString u(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

inline constexpr WindowKind kPlainWindow{"PlainWindow"};

// A window of the test's own, to close inside a wait.
class PlainWindow : public ToolkitWindow {
public:
    static inline int destroyedCount = 0;
    PlainWindow()
        : ToolkitWindow(kPlainWindow, WindowDescription{.name = "PlainWindow", .title = "plain",
                                                               .outerSize = {100, 100}, .place = {0, 0}})
    {
    }
    void onWillBeDestroyed() override { ++destroyedCount; }
};

class MainWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!sharedStateCreated()) {
            createSharedState();
        }
        // The publisher's notice announces this very version: no update box at start-up.
        site = new SimSite;
        ASSERT_TRUE(site->start()) << site->lastError().toStdString();
        Settings settings;
        settings.setValue("noticePageUrl", site->baseUrl() + "/notice.html");
        settings.setValue("announcementPageUrl", site->baseUrl() + "/announcement.html");
        // Outlives every window, as the program's own does.
        program = new Program(settings);
        registerMainWindow(*program);
        registerStudyWindow();
        registerWindowFactory(kPlainWindow, [] { return new PlainWindow(); });
        registerExitCleanup(releaseSharedState);
    }
    static void TearDownTestSuite()
    {
        delete site;
        site = nullptr;
    }
    static inline SimSite* site = nullptr;
    static inline Program* program = nullptr;

public:
    static QString noticeUrl() { return site->baseUrl() + "/notice.html"; }
};

} // namespace

// The window's own properties and what it starts with; where each control lies and
// whether its caption fits is checked for every window in the window layout test.
TEST_F(MainWindowTest, mainWindowStartsAsTheLearnerKnowsIt)
{
    ToolkitWindow* main = loadWindow(kMainWindow);
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->windowTitle(), u("栖岚公务员网络zivav"));
    EXPECT_EQ(main->size(), QSize(378, 231)) << "384 x 260 with its frame on Windows";
    EXPECT_EQ(main->minimumSize(), main->maximumSize()) << "the main window is not resizable";
    EXPECT_FALSE(main->windowFlags() & Qt::WindowMaximizeButtonHint);

    auto* tabs = main->control<QTabWidget>("选择夹1");
    ASSERT_NE(tabs, nullptr);
    EXPECT_EQ(tabs->count(), 6);
    EXPECT_EQ(tabs->currentIndex(), 0) << "the login tab comes first";

    // What needs a login, or a running study, stays hidden until then; all else shows.
    const std::set<QString> hiddenAtStart{u("按钮9"), u("按钮8"), u("按钮11")};
    for (const ControlDescription& described : mainWindowDescription().controls) {
        SCOPED_TRACE(described.name);
        QWidget* control = main->control<QWidget>(described.name);
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(control->isHidden(), hiddenAtStart.count(u(described.name)) > 0);
    }

    // Tab goes from the student number to the password and on along the login row.
    auto* number = main->control<QLineEdit>("编辑框1");
    ASSERT_NE(number, nullptr);
    main->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(main));
    number->setFocus();
    QStringList chain;
    for (int i = 0; i < 5; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        chain << QApplication::focusWidget()->objectName();
    }
    EXPECT_EQ(chain, QStringList({u("编辑框2"), u("选择框1"), u("按钮1"), u("按钮16"), u("按钮15")}));

    auto* password = main->control<QLineEdit>("编辑框2");
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    const QColor red = main->control<QLabel>("标签7")->palette().color(QPalette::WindowText);
    EXPECT_EQ(red, QColor(Qt::red));
    EXPECT_EQ(main->timer("时钟2")->period(), 0);

    // Start-up loads the study window hidden.
    ToolkitWindow* study = existingWindow(kStudyWindow);
    ASSERT_NE(study, nullptr);
    EXPECT_FALSE(study->isVisible());
}

TEST_F(MainWindowTest, closeInsideWaitDestroysDuringTheWaitAndCallerStaysSafe)
{
    PlainWindow::destroyedCount = 0;
    QPointer<ToolkitWindow> window = loadWindow(kPlainWindow);
    ASSERT_TRUE(window);
    QTimer::singleShot(50, [window] { closeWindow(window); });
    QElapsedTimer clock;
    clock.start();
    delayProcessingEvents(400);
    EXPECT_GE(clock.elapsed(), 390);
    EXPECT_FALSE(window) << "the queued close is carried out inside the wait";
    EXPECT_EQ(PlainWindow::destroyedCount, 1);
    EXPECT_EQ(existingWindow(kPlainWindow), nullptr);
}

TEST_F(MainWindowTest, closeIsQueuedAndLoadAfterCloseMakesANewWindow)
{
    QPointer<ToolkitWindow> first = loadWindow(kPlainWindow);
    closeWindow(first);
    EXPECT_TRUE(first) << "closing only queues the destruction";
    EXPECT_EQ(existingWindow(kPlainWindow), nullptr);
    QPointer<ToolkitWindow> second = loadWindow(kPlainWindow);
    EXPECT_FALSE(first) << "a closing window loaded again is destroyed first";
    ASSERT_TRUE(second);
    EXPECT_EQ(loadWindow(kPlainWindow), second.data()) << "an existing window is only activated";
    closeWindow(second);
    EXPECT_TRUE(second) << "not inside the close";
    EXPECT_TRUE(QTest::qWaitFor([&] { return second.isNull(); })) << "the queued destruction never came";
}

// What the visible and position properties leave a window in, on a server without a
// window manager, where Qt's own idea of the state is all there is. The steps of a case
// run in one go, as one handler runs them; only a hide is let reach the server first, as
// the learner's later click does.
namespace {

enum class Step { Minimise, Centre, Normal, Hide, Show };

struct PropertyCase {
    const char* name;
    bool minimised;
    bool centred;
    std::vector<Step> steps;
};

const PropertyCase kPropertyCases[] = {
    {"hiddenWhileMinimisedComesBackMinimised", true, false, {Step::Minimise, Step::Hide, Step::Show}},
    {"hiddenWhileMinimisedThenCentredIsNormalAndCentred",
     false,
     true,
     {Step::Minimise, Step::Hide, Step::Show, Step::Centre}},
    {"hiddenWhileMinimisedThenNormalIsNormal", false, false, {Step::Minimise, Step::Hide, Step::Show, Step::Normal}},
    {"minimisedWhileHiddenComesBackMinimised", true, false, {Step::Hide, Step::Minimise, Step::Show}},
    {"minimisedInViewShownAgainStaysMinimised", true, false, {Step::Minimise, Step::Show}},
    {"minimisedInViewShownAndCentredIsNormalAndCentred", false, true, {Step::Minimise, Step::Show, Step::Centre}},
};

} // namespace

TEST_F(MainWindowTest, visibleAndPositionPropertiesLeaveTheWindowAsTheLastOneSays)
{
    for (const PropertyCase& c : kPropertyCases) {
        SCOPED_TRACE(c.name);
        QPointer<ToolkitWindow> window = loadWindow(kPlainWindow);
        ASSERT_TRUE(window);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        // Moved off the centre first, so that only a position set can bring it back there.
        window->move(window->screen()->availableGeometry().topLeft() + QPoint(10, 10));
        for (Step step : c.steps) {
            switch (step) {
            case Step::Minimise:
                window->setPositionProperty(kPositionMinimised);
                break;
            case Step::Centre:
                window->setPositionProperty(kPositionCentred);
                break;
            case Step::Normal:
                window->setPositionProperty(kPositionNormal);
                break;
            case Step::Hide:
                window->setVisibleProperty(false);
                ASSERT_TRUE(QTest::qWaitFor([&] { return !window->windowHandle()->isExposed(); }));
                break;
            case Step::Show:
                window->setVisibleProperty(true);
                break;
            }
        }
        // The server has mapped it and Qt has read back whatever the server said before
        // that; then whatever the steps queued runs.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        QCoreApplication::sendPostedEvents();
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(window->isMinimized(), c.minimised);
        const QRect area = window->screen()->availableGeometry();
        const bool centred = std::abs(window->frameGeometry().center().x() - area.center().x()) <= 2 &&
                             std::abs(window->frameGeometry().center().y() - area.center().y()) <= 2;
        EXPECT_EQ(centred, c.centred);
        closeWindow(window);
        ASSERT_TRUE(QTest::qWaitFor([&] { return window.isNull(); }));
    }
}

// Each step is checked against a plain reference timer started with it: timers fire in
// the order of their deadlines, however late the machine runs them, so the order of the
// events tells which deadline the window timer had.
TEST_F(MainWindowTest, timerSamePeriodKeepsTheCountAndZeroStops)
{
    QObject owner;
    WindowTimer timer(QStringLiteral("时钟"), &owner);
    QStringList events;
    QObject::connect(&timer, &WindowTimer::tick, [&] { events << QStringLiteral("tick"); });
    const auto after = [&](int ms, const QString& name, std::function<void()> step = {}) {
        QTimer::singleShot(ms, Qt::PreciseTimer, &owner, [&events, name, step] {
            if (step) {
                step();
            }
            events << name;
        });
    };
    const auto runUntil = [&](const QString& name) {
        return QTest::qWaitFor([&] { return events.contains(name); }, 10000);
    };

    // Written again with the same period, it keeps its first deadline (200), not 120 + 200.
    timer.setPeriod(200);
    after(120, QStringLiteral("same period again"), [&] { timer.setPeriod(200); });
    after(260, QStringLiteral("reference 260"));
    ASSERT_TRUE(runUntil(QStringLiteral("reference 260")));
    EXPECT_EQ(events, (QStringList{QStringLiteral("same period again"), QStringLiteral("tick"),
                                   QStringLiteral("reference 260")}));

    // Zero stops it: no tick before a reference later than its next deadline.
    events.clear();
    timer.setPeriod(0);
    EXPECT_EQ(timer.period(), 0);
    after(250, QStringLiteral("reference 250"));
    ASSERT_TRUE(runUntil(QStringLiteral("reference 250")));
    EXPECT_EQ(events, QStringList{QStringLiteral("reference 250")});

    // Another period restarts the count: the 100 ms deadline is gone, the tick comes 300 ms
    // after the change.
    events.clear();
    timer.setPeriod(100);
    after(60, QStringLiteral("period 300"), [&] { timer.setPeriod(300); });
    after(200, QStringLiteral("reference 200"));
    ASSERT_TRUE(runUntil(QStringLiteral("tick")));
    EXPECT_EQ(events, (QStringList{QStringLiteral("period 300"), QStringLiteral("reference 200"),
                                   QStringLiteral("tick")}));
    EXPECT_EQ(timer.period(), 300);
}

// The real box, with no answerer installed: what it shows and what each of its buttons
// returns. The box is answered once Qt has shown it, from the show event.
namespace {

class RealBoxPresser : public QObject {
public:
    explicit RealBoxPresser(QMessageBox::StandardButton press) : m_press(press) { qApp->installEventFilter(this); }
    ~RealBoxPresser() override { qApp->removeEventFilter(this); }

    int shown = 0;
    QString text;
    QString title;
    QString objectName;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    QWidget* parent = nullptr;
    Qt::WindowModality modality = Qt::NonModal;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* box = qobject_cast<QMessageBox*>(watched);
        if (box && event->type() == QEvent::Show) {
            ++shown;
            text = box->text();
            title = box->windowTitle();
            objectName = box->objectName();
            icon = box->icon();
            buttons = box->standardButtons();
            parent = box->parentWidget();
            modality = box->windowModality();
            QPointer<QMessageBox> guard(box);
            const QMessageBox::StandardButton press = m_press;
            QMetaObject::invokeMethod(
                qApp,
                [guard, press] {
                    if (guard && guard->button(press)) {
                        guard->button(press)->click();
                    } else if (guard) {
                        guard->reject(); // the test then fails on the result
                    }
                },
                Qt::QueuedConnection);
        }
        return false;
    }

private:
    QMessageBox::StandardButton m_press;
};

struct RealBoxCase {
    const char* name;
    const char* title; // empty: the default title
    int icon;
    int buttons;
    QMessageBox::StandardButton press;
    int result;
    QMessageBox::Icon shownIcon;
    QMessageBox::StandardButtons shownButtons;
};

const RealBoxCase kRealBoxCases[] = {
    {"OK, warning, default title", "", kIconWarning, 0, QMessageBox::Ok, 0, QMessageBox::Warning, QMessageBox::Ok},
    {"OK and Cancel, Cancel pressed", "标题", kIconNone, 1, QMessageBox::Cancel, 1, QMessageBox::NoIcon,
     QMessageBox::Ok | QMessageBox::Cancel},
    {"OK and Cancel, OK pressed", "标题", kIconNone, 1, QMessageBox::Ok, 0, QMessageBox::NoIcon,
     QMessageBox::Ok | QMessageBox::Cancel},
    {"Yes and No, Yes pressed", "标题", kIconInformation, 4, QMessageBox::Yes, 5, QMessageBox::Information,
     QMessageBox::Yes | QMessageBox::No},
    {"Yes and No, No pressed", "标题", kIconInformation, 4, QMessageBox::No, 6, QMessageBox::Information,
     QMessageBox::Yes | QMessageBox::No},
};

} // namespace

TEST_F(MainWindowTest, realMessageBoxShowsWhatItWasGivenAndReturnsThePressedButton)
{
    QWidget owner;
    for (const RealBoxCase& c : kRealBoxCases) {
        SCOPED_TRACE(c.name);
        RealBoxPresser presser(c.press);
        const QString title = u(c.title);
        EXPECT_EQ(messageBox(u("正文\r\n第二行"), title, c.icon, c.buttons, &owner), c.result);
        ASSERT_EQ(presser.shown, 1);
        EXPECT_EQ(presser.text, u("正文\r\n第二行"));
        EXPECT_EQ(presser.title, title.isEmpty() ? u("信息：") : title);
        EXPECT_EQ(presser.icon, c.shownIcon);
        EXPECT_EQ(presser.buttons, c.shownButtons);
        EXPECT_EQ(presser.parent, &owner);
        EXPECT_EQ(presser.modality, Qt::ApplicationModal);
        EXPECT_EQ(presser.objectName, u("qilanMessageBox"));
    }
}

TEST_F(MainWindowTest, answererGetsWhatTheBoxWouldShowAndItsResultIsReturned)
{
    std::vector<MessageBoxRequest> requests;
    const MessageBoxAnswerer before = setMessageBoxAnswerer([&](const MessageBoxRequest& request) {
        requests.push_back(request);
        return requests.size() == 1 ? 6 : 1;
    });
    RealBoxPresser presser(QMessageBox::Ok);
    QWidget owner;
    EXPECT_EQ(messageBox(u("要继续吗？"), QString(), kIconInformation, 4, &owner), 6);
    EXPECT_EQ(messageBox(u("第二个"), u("标题"), kIconWarning, 1), 1);
    const MessageBoxAnswerer installed = setMessageBoxAnswerer(before);
    EXPECT_TRUE(installed) << "the answerer handed back is the one installed";
    EXPECT_EQ(presser.shown, 0) << "no real box shows while an answerer is installed";
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].text, u("要继续吗？"));
    EXPECT_EQ(requests[0].title, u("信息：")) << "the title as the box would show it";
    EXPECT_EQ(requests[0].icon, kIconInformation);
    EXPECT_EQ(requests[0].buttons, 4);
    EXPECT_EQ(requests[0].owner, &owner);
    EXPECT_EQ(requests[1].title, u("标题"));
    EXPECT_EQ(requests[1].icon, kIconWarning);
    EXPECT_EQ(requests[1].buttons, 1);
    EXPECT_EQ(requests[1].owner, nullptr);

    // Taken out again, the real box is back.
    RealBoxPresser real(QMessageBox::Ok);
    EXPECT_EQ(messageBox(u("真的"), QString(), kIconNone, 0), 0);
    EXPECT_EQ(real.shown, 1);
    EXPECT_EQ(requests.size(), 2u);
}

// The test binary doubles as the program so that a restart starts a copy of it. It is
// told so through the environment, which the restarted copy inherits: the program refuses
// options it does not know, and hands on only its own.
namespace {

constexpr const char* kAsProgram = "QILAN_TEST_AS_PROGRAM";
constexpr const char* kRestartSoon = "--restart-soon";

int runAsProgram(int argc, char** argv)
{
    std::vector<char*> args;
    bool restartSoon = false;
    for (int i = 0; i < argc; ++i) {
        if (QByteArray(argv[i]) == kRestartSoon) {
            restartSoon = true;
            continue;
        }
        args.push_back(argv[i]);
    }
    const QByteArray pidFile = qgetenv("QILAN_TEST_PID_FILE");
    QFile pids(QString::fromLocal8Bit(pidFile));
    if (pids.open(QIODevice::Append)) {
        pids.write(QByteArray::number(getpid()) + "\n");
        pids.close();
    }
    // Runs inside the application object's constructor, once timers can exist; the
    // timers fire once start-up has loaded the settings and the main window.
    qAddPreRoutine([] {
        QTimer::singleShot(0, [] {
            // Which file this instance read and what it found there, one line each.
            QFile report(QString::fromLocal8Bit(qgetenv("QILAN_TEST_SETTINGS_REPORT")));
            if (!report.fileName().isEmpty() && report.open(QIODevice::Append)) {
                auto* main = existingWindowAs<MainWindow>(kMainWindow);
                const Settings read = main ? main->program().settings() : Settings();
                report.write((read.filePath() + '\t' + read.noticePageUrl() + '\n').toUtf8());
            }
        });
    });
    if (restartSoon) {
        qAddPreRoutine([] { QTimer::singleShot(1500, [] {
            if (auto* main = existingWindowAs<MainWindow>(kMainWindow)) {
                restartProgram(main->program());
            }
        }); });
    }
    int count = static_cast<int>(args.size());
    args.push_back(nullptr);
    return runProgram(count, args.data());
}

bool processAlive(qint64 pid)
{
    return ::kill(static_cast<pid_t>(pid), 0) == 0;
}

// A copy of the test binary in a folder of its own, started as the program that restarts
// itself soon; it stops whatever instance is still running when it goes.
class RestartRun {
public:
    explicit RestartRun(const QString& folderTemplate) : m_dir(QDir::tempPath() + folderTemplate) {}
    ~RestartRun()
    {
        for (const QString& pid : lines(QStringLiteral("pids"))) {
            if (processAlive(pid.toLongLong())) {
                ::kill(static_cast<pid_t>(pid.toLongLong()), SIGTERM);
            }
        }
    }

    QTemporaryDir& dir() { return m_dir; }

    // Copies the binary to "qilan study" and runs the first instance to its end.
    void runFirst(const QStringList& settingsArguments, const QString& workingDirectory = QString())
    {
        ASSERT_TRUE(m_dir.isValid());
        const QString copy = m_dir.filePath(QStringLiteral("qilan study"));
        ASSERT_TRUE(QFile::copy(QCoreApplication::applicationFilePath(), copy));
        QFile::setPermissions(copy, QFile::permissions(copy) | QFile::ExeOwner);

        QProcess first;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromUtf8(kAsProgram), QStringLiteral("1"));
        env.insert(QStringLiteral("QILAN_TEST_PID_FILE"), m_dir.filePath(QStringLiteral("pids")));
        env.insert(QStringLiteral("QILAN_TEST_SETTINGS_REPORT"), m_dir.filePath(QStringLiteral("settings read")));
        first.setProcessEnvironment(env);
        // Into a file, which the restarted instance inherits and may go on writing to
        // after the first one and this object have gone.
        first.setProcessChannelMode(QProcess::MergedChannels);
        first.setStandardOutputFile(m_dir.filePath(QStringLiteral("output")));
        first.setWorkingDirectory(workingDirectory.isEmpty() ? QDir::currentPath() : workingDirectory);
        const QStringList programArguments{QString::fromUtf8(kRestartSoon)};
        first.start(copy, programArguments + settingsArguments);
        ASSERT_TRUE(first.waitForStarted(5000));
        ASSERT_TRUE(first.waitForFinished(60000));
        EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(first.exitCode(), 0);
    }

    // The lines of one of the files the instances write, once there are count of them or
    // the wait is over; the caller checks how many came.
    QStringList waitForLines(const QString& name, int count)
    {
        QStringList found;
        static_cast<void>(QTest::qWaitFor(
            [&] {
                found = lines(name);
                return found.size() >= count;
            },
            10000));
        return found;
    }

private:
    QStringList lines(const QString& name)
    {
        QFile file(m_dir.filePath(name));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts)
                                              : QStringList();
    }

    QTemporaryDir m_dir;
};

void writeSettings(const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile settings(path);
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    settings.write("[deployment]\nnoticePageUrl=" + MainWindowTest::noticeUrl().toUtf8() + "\n");
}

} // namespace

TEST_F(MainWindowTest, restartLeavesExactlyOneNewInstanceFromAPathWithSpaces)
{
    RestartRun run(QStringLiteral("/qilan restart XXXXXX"));
    const QString settings = run.dir().filePath(QStringLiteral("settings.ini"));
    writeSettings(settings);
    run.runFirst({QStringLiteral("--settings"), settings});

    const QStringList pids = run.waitForLines(QStringLiteral("pids"), 2);
    ASSERT_EQ(pids.size(), 2) << "exactly one new instance was started";
    EXPECT_FALSE(processAlive(pids[0].toLongLong()));
    EXPECT_TRUE(processAlive(pids[1].toLongLong()));
}

TEST_F(MainWindowTest, restartReadsTheSettingsARelativePathFromAnotherDirectoryNamed)
{
    RestartRun run(QStringLiteral("/qilan restart XXXXXX"));
    // Resolved against the run directory, the path names nothing.
    const QString caller = run.dir().filePath(QStringLiteral("caller"));
    writeSettings(caller + QStringLiteral("/conf/my settings.ini"));
    run.runFirst({QStringLiteral("--settings"), QStringLiteral("conf/my settings.ini")}, caller);

    const QStringList read = run.waitForLines(QStringLiteral("settings read"), 2);
    ASSERT_EQ(read.size(), 2) << "both instances reached their message loop";
    const QString file = QDir(caller).absoluteFilePath(QStringLiteral("conf/my settings.ini"));
    const QString expected = file + '\t' + MainWindowTest::noticeUrl();
    EXPECT_EQ(read[0].toStdString(), expected.toStdString()) << "the first instance";
    EXPECT_EQ(read[1].toStdString(), expected.toStdString()) << "the restarted instance";
}

// Esc closes the main window and ends the program with 0. The end is for good in a
// process, so the case runs alone in a child run of this binary and the other cases,
// in whatever order, never meet an ended program.
namespace {

constexpr const char* kEndingChild = "QILAN_TEST_ENDING_CHILD";

} // namespace

TEST_F(MainWindowTest, escapeEndsTheProgramWithCodeZero)
{
    const QString name = QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name());
    const QString fullName = QStringLiteral("MainWindowTest.") + name;
    if (!qEnvironmentVariableIsSet(kEndingChild)) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromUtf8(kEndingChild), QStringLiteral("1"));
        // The child writes no report of the parent's and runs its one case once.
        for (const char* variable : {"GTEST_OUTPUT", "GTEST_REPEAT", "GTEST_SHUFFLE", "GTEST_FILTER"}) {
            env.remove(QString::fromUtf8(variable));
        }
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + fullName});
        ASSERT_TRUE(child.waitForStarted(5000));
        const bool finished = child.waitForFinished(60000);
        const std::string output = QString::fromUtf8(child.readAll()).toStdString();
        if (!finished) {
            child.kill();
            child.waitForFinished(5000);
        }
        ASSERT_TRUE(finished) << output;
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output;
        EXPECT_EQ(child.exitCode(), 0) << output;
        EXPECT_NE(output.find("[       OK ] " + fullName.toStdString()), std::string::npos)
            << "the case did not pass in the child:\n" << output;
        return;
    }
    ToolkitWindow* main = loadWindow(kMainWindow);
    ASSERT_NE(main, nullptr);
    main->activateWindow();
    // Pressed once the event loop runs; the second timer only bounds a run that never ends.
    QTimer::singleShot(0, main, [main] { QTest::keyClick(main, Qt::Key_Escape); });
    QTimer::singleShot(30000, [] { QCoreApplication::exit(99); });
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_TRUE(programExiting());
    EXPECT_FALSE(sharedStateCreated()) << "the exit clean-up ran";
    EXPECT_EQ(existingWindow(kStudyWindow), nullptr);
}

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsSet(kAsProgram)) {
        return runAsProgram(argc, argv);
    }
    // The browser profiles of this process and of the instances it starts go to a folder
    // of this run.
    QTemporaryDir home;
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.path() + "/data"));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(home.path() + "/cache"));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + "/config"));
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
