// The study window with the real browser engine under its own X server: its layout,
// the timers of each mode, real clicks at the eighteen points, and the dismisser
// answering boxes, the browser's own included.
#include "study/shared_state.h"
#include "host/loopback_server.h"
#include "host/ui/browser_engine.h"
#include "host/ui/browser_view.h"
#include "host/input_synth.h"
#include "host/ui/web_message_dialog.h"
#include "study/click_points.h"
#include "study/dismisser_tables.h"
#include "study/ui/dialog_dismisser.h"
#include "study/ui/study_window.h"
#include "text/codepage.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCursor>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWindow>
#include <QtTest>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace qilan {
namespace {

// Records the left presses that reach the study window, in its client coordinates,
// as the window system delivers them (before any widget sees them).
class PressRecorder : public QObject {
public:
    explicit PressRecorder(ToolkitWindow* window) : m_window(window->windowHandle())
    {
        m_window->installEventFilter(this);
    }
    ~PressRecorder() override
    {
        if (m_window) {
            m_window->removeEventFilter(this);
        }
    }
    std::vector<QPoint> presses;
    std::vector<QPoint> moves; // where the pointer moved to, on the screen
    std::function<void(int)> onPress; // called with the number of presses so far

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::MouseMove) {
            moves.push_back(static_cast<QMouseEvent*>(event)->globalPosition().toPoint());
        }
        if (event->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            presses.push_back(static_cast<QMouseEvent*>(event)->position().toPoint());
            if (onPress) {
                onPress(static_cast<int>(presses.size()));
            }
        }
        return false;
    }

private:
    QPointer<QWindow> m_window;
};

std::vector<QPoint> seriesPoints()
{
    std::vector<QPoint> points;
    for (const ClickPoint& p : kClickPoints) {
        points.emplace_back(p.x, p.y);
    }
    return points;
}

int period(ToolkitWindow* window, const char* timer)
{
    return window->timer(timer) ? window->timer(timer)->period() : -1;
}

bool enabled(ToolkitWindow* window, const char* name)
{
    return window->control<QWidget>(name)->isEnabled();
}

Display* xDisplay()
{
    return qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->display();
}

void xPress(QPoint global, bool down)
{
    XTestFakeMotionEvent(xDisplay(), -1, global.x(), global.y(), CurrentTime);
    XTestFakeButtonEvent(xDisplay(), 1, down ? True : False, CurrentTime);
    XFlush(xDisplay());
}

void xMove(QPoint global)
{
    XTestFakeMotionEvent(xDisplay(), -1, global.x(), global.y(), CurrentTime);
    XFlush(xDisplay());
}

// Every input sent so far on Qt's X connection (the clicks included) has been delivered:
// the pointer is moved to a bare point of the window, on that same connection, and the
// window has seen the motion arrive, which the X server sends after all earlier input.
bool inputDelivered(ToolkitWindow* window, PressRecorder& recorder)
{
    // Qt drops a motion to where the pointer already is: the marker is somewhere else.
    QPoint marker = window->mapToGlobal(QPoint(20, 680));
    if (QCursor::pos() == marker) {
        marker += QPoint(1, 0);
    }
    recorder.moves.clear();
    xMove(marker);
    return QTest::qWaitFor([&] {
        return std::find(recorder.moves.begin(), recorder.moves.end(), marker) != recorder.moves.end();
    });
}

// Returns once a timer of the test's own has fired ms from now. Qt fires the timers of
// a thread in the order of their deadlines however late it runs them, so every timer of
// the window that was due before then has fired first.
void waitForReferenceTimer(int ms)
{
    bool fired = false;
    QTimer::singleShot(ms, Qt::PreciseTimer, [&fired] { fired = true; });
    QVERIFY(QTest::qWaitFor([&fired] { return fired; }, ms + 60000));
}

// Ticks of the dismisser's timer on a window, counted from now.
struct DismisserTicks {
    explicit DismisserTicks(QObject* host)
    {
        if (auto* timer = host->findChild<QTimer*>(QString::fromLatin1(kDismisserTimerName))) {
            QObject::connect(timer, &QTimer::timeout, &context, [this] { ++count; });
        }
    }
    QObject context;
    int count = 0;
};

// A box as the browser shows them: a title and buttons that are its direct children.
struct TestBox {
    std::unique_ptr<QDialog> dialog;
    std::vector<QPushButton*> buttons;
    std::vector<std::unique_ptr<QSignalSpy>> clicks;
};

TestBox makeBox(const QString& title, const QStringList& captions, bool nested = false)
{
    TestBox box;
    box.dialog = std::make_unique<QDialog>();
    box.dialog->setWindowTitle(title);
    box.dialog->resize(300, 120);
    QWidget* holder = box.dialog.get();
    if (nested) {
        holder = new QWidget(box.dialog.get());
        holder->setGeometry(0, 0, 300, 120);
    }
    int x = 10;
    for (const QString& caption : captions) {
        auto* button = new QPushButton(caption, holder);
        button->setGeometry(x, 60, 90, 30);
        x += 100;
        QObject::connect(button, &QPushButton::clicked, box.dialog.get(), &QDialog::accept);
        box.clicks.push_back(std::make_unique<QSignalSpy>(button, &QPushButton::clicked));
        box.buttons.push_back(button);
    }
    box.dialog->show();
    return box;
}

} // namespace

class StudyWindowTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void windowStartsHiddenWithItsControlsAndTimers();
    void timerPeriodsFollowTheMode();
    void clickSeriesLandsOnTheEighteenPointsInOrder();
    void seriesFollowsTheWindowWhenDragged();
    void startClickingClicksAtOnceThenEveryTenSeconds();
    void closingTheWindowDuringASeriesEndsIt_data();
    void closingTheWindowDuringASeriesEndsIt();
    void dismisserKeepsOneTimerOnTheBrowserWindow();
    void dismisserAnswersOnlyMatchingBoxes_data();
    void dismisserAnswersOnlyMatchingBoxes();
    void dismisserClicksArePostedNotSent();
    void dismisserAnswersABoxInsideItsOwnModalLoop();
    void dismisserTimerDiesWithItsWindow();
    void realPageAlertAndConfirmAreAnsweredWhileHidden();
    void startClickWaitsUntilTheShownPageTakesIt();
    void clicksNeverGoToAWindowOverTheStudyWindow();
    void pageClicksReachACoveredOrOffScreenPageAndLeaveThePointer();

private:
    StudyWindow* loadShown();
    bool openClickPage(StudyWindow* study);
    std::vector<QPoint> pageClicks();

    test::LoopbackServer m_site;
    std::mutex m_clicksMutex;
    std::vector<QPoint> m_pageClicks; // as the page reported them, in page coordinates
};

void StudyWindowTest::initTestCase()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    createSharedState();
    registerStudyWindow();
    m_site.server().Get("/alert", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("<html><body><script>"
                             "setTimeout(function () { alert('请继续学习');"
                             "  var ok = confirm('继续吗？');"
                             "  location.href = '/after?confirmed=' + ok; }, 200);"
                             "</script></body></html>",
                             "text/html; charset=utf-8");
    });
    // A page that reports every press it receives, as a play page would see it.
    m_site.server().Get("/clicks", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("<html><body style='margin:0;width:1136px;height:608px'><p>clicks</p><script>"
                             "document.addEventListener('mousedown', function (e) {"
                             "  fetch('/clicked?x=' + e.pageX + '&y=' + e.pageY); }, true);"
                             "</script></body></html>",
                             "text/html; charset=utf-8");
    });
    m_site.server().Get("/clicked", [this](const httplib::Request& request, httplib::Response& response) {
        std::lock_guard lock(m_clicksMutex);
        m_pageClicks.emplace_back(std::stoi(request.get_param_value("x")), std::stoi(request.get_param_value("y")));
        response.set_content("ok", "text/plain");
    });
    // A page whose answer takes a while: the browser is loading meanwhile.
    m_site.server().Get("/slow", [](const httplib::Request&, httplib::Response& response) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        response.set_content("<html><body>slow</body></html>", "text/html");
    });
    m_site.server().Get("/after", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("<html><body>after</body></html>", "text/html");
    });
    m_site.start();
}

void StudyWindowTest::cleanup()
{
    if (ToolkitWindow* study = existingWindow(kStudyWindow)) {
        destroyWindow(study);
    }
    // What the destruction queued is carried out before the next test starts.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Opens the page that reports its clicks and waits until it has loaded.
bool StudyWindowTest::openClickPage(StudyWindow* study)
{
    {
        std::lock_guard lock(m_clicksMutex);
        m_pageClicks.clear();
    }
    QSignalSpy loaded(study->browser()->webView()->page(), &QWebEnginePage::loadFinished);
    study->browser()->navigate(QString::fromStdString(m_site.url("/clicks")));
    return QTest::qWaitFor([&] { return !loaded.isEmpty(); }, 20000) && loaded.first().first().toBool();
}

std::vector<QPoint> StudyWindowTest::pageClicks()
{
    std::lock_guard lock(m_clicksMutex);
    return m_pageClicks;
}

StudyWindow* StudyWindowTest::loadShown()
{
    auto* study = qobject_cast<StudyWindow*>(loadWindow(kStudyWindow));
    if (!study || !openClickPage(study)) {
        return nullptr;
    }
    study->setVisibleProperty(true);
    if (!QTest::qWaitForWindowExposed(study)) {
        return nullptr;
    }
    return study;
}

void StudyWindowTest::windowStartsHiddenWithItsControlsAndTimers()
{
    StudyWindow* study = qobject_cast<StudyWindow*>(loadWindow(kStudyWindow));
    QVERIFY(study);
    QVERIFY(!study->isVisible());
    QCOMPARE(study->windowTitle(), QStringLiteral("栖岚市公务员网络学院视频播放窗口"));
    QCOMPARE(study->size(), QSize(1158, 702));
    QCOMPARE(study->pos(), QPoint(50, 50));
    QVERIFY(study->windowFlags() & Qt::FramelessWindowHint);
    QVERIFY((study->windowFlags() & Qt::Tool) == Qt::Tool); // not in the taskbar
    QVERIFY(!(study->windowFlags() & Qt::WindowStaysOnTopHint));
    QCOMPARE(study->positionProperty(), kPositionCentred);

    // Every control is there; only the single-video button waits for its mode. Where each
    // lies and whether its caption fits is checked for every window in the window layout test.
    for (const ControlDescription& described : studyWindowDescription().controls) {
        auto* widget = study->control<QWidget>(described.name);
        QVERIFY2(widget, described.name);
        QCOMPARE(widget->isHidden(), QByteArray(described.name) == "按钮3");
    }
    QVERIFY(qobject_cast<BrowserView*>(study->control<QWidget>("超文本浏览框1")));
    QCOMPARE(study->control<QWidget>("按钮1")->cursor().shape(), Qt::PointingHandCursor);
    QCOMPARE(period(study, "时钟1"), 0);
    QCOMPARE(period(study, "时钟2"), 200);
    QCOMPARE(period(study, "时钟3"), 0);
}

void StudyWindowTest::timerPeriodsFollowTheMode()
{
    StudyWindow* study = loadShown();
    QVERIFY(study);
    startClicking();
    QCOMPARE(period(study, "时钟3"), 10000);
    QVERIFY(!enabled(study, "按钮1"));
    QVERIFY(!enabled(study, "按钮2"));
    QCOMPARE(period(study, "时钟2"), 200);

    stopClicking();
    QCOMPARE(period(study, "时钟3"), 0);
    QVERIFY(enabled(study, "按钮1"));
    QVERIFY(enabled(study, "按钮2"));

    enterSingleVideoMode();
    QCOMPARE(period(study, "时钟1"), 900);
    QCOMPARE(period(study, "时钟2"), 300);
    QCOMPARE(period(study, "时钟3"), 0);

    // The title cycling runs: within a second the selection has moved on.
    QTRY_VERIFY_WITH_TIMEOUT(sharedState().titleIndex != 1, 2000);

    hideStudyWindow();
    QVERIFY(!study->isVisible());

    // Loading again while it exists changes nothing; a new window starts afresh.
    QCOMPARE(loadWindow(kStudyWindow), study);
    QCOMPARE(period(study, "时钟1"), 900);
    destroyWindow(study);
    StudyWindow* fresh = qobject_cast<StudyWindow*>(loadWindow(kStudyWindow));
    QVERIFY(fresh);
    QCOMPARE(period(fresh, "时钟1"), 0);
    QCOMPARE(period(fresh, "时钟2"), 200);
    QCOMPARE(sharedState().titleIndex, 1);
    QCOMPARE(sharedState().buttonIndex, 1);
}

void StudyWindowTest::clickSeriesLandsOnTheEighteenPointsInOrder()
{
    StudyWindow* study = loadShown();
    QVERIFY(study);
    PressRecorder recorder(study);
    QElapsedTimer clock;
    clock.start();
    runClickSeries();
    const qint64 took = clock.elapsed();
    QTRY_COMPARE(recorder.presses.size(), std::size_t{18});
    QCOMPARE(recorder.presses, seriesPoints());
    // Eighteen clicks 100 ms apart.
    QVERIFY2(took >= 1750 && took < 4000, qPrintable(QString::number(took)));
}

void StudyWindowTest::seriesFollowsTheWindowWhenDragged()
{
    StudyWindow* study = loadShown();
    QVERIFY(study);
    const QPoint start = study->pos();
    // Press on the bare canvas below the browser and drag by (100, 60).
    const QPoint grab = study->mapToGlobal(QPoint(20, 680));
    PressRecorder drag(study);
    xPress(grab, true);
    QTRY_COMPARE(drag.presses.size(), std::size_t{1});
    for (int step = 1; step <= 5; ++step) {
        // Each step reaches the window before the next one is made, as a hand drags.
        const QPoint to = grab + QPoint(20 * step, 12 * step);
        xMove(to);
        QTRY_VERIFY(std::find(drag.moves.begin(), drag.moves.end(), to) != drag.moves.end());
    }
    xPress(grab + QPoint(100, 60), false);
    QTRY_COMPARE(study->pos(), start + QPoint(100, 60));

    PressRecorder recorder(study);
    runClickSeries();
    QTRY_COMPARE(recorder.presses.size(), std::size_t{18});
    QCOMPARE(recorder.presses, seriesPoints());
}

void StudyWindowTest::startClickingClicksAtOnceThenEveryTenSeconds()
{
    StudyWindow* study = loadShown();
    QVERIFY(study);
    PressRecorder recorder(study);
    startClicking();
    QTRY_COMPARE(recorder.presses.size(), std::size_t{1});
    QCOMPARE(recorder.presses.front(), QPoint(kStartClickPoint.x, kStartClickPoint.y));

    // The first series starts ten seconds later; stopping inside it lets it finish.
    QTRY_VERIFY_WITH_TIMEOUT(recorder.presses.size() >= 3, 11500);
    stopClicking();
    QTRY_COMPARE(recorder.presses.size(), std::size_t{19});
    QCOMPARE(std::vector<QPoint>(recorder.presses.begin() + 1, recorder.presses.end()), seriesPoints());
    // Past the time of the next series, and its clicks would have been delivered.
    waitForReferenceTimer(10500);
    QVERIFY(inputDelivered(study, recorder));
    QCOMPARE(recorder.presses.size(), std::size_t{19});
}

void StudyWindowTest::closingTheWindowDuringASeriesEndsIt_data()
{
    QTest::addColumn<bool>("queued");
    QTest::newRow("closed, destroyed at the next dispatch") << true;
    QTest::newRow("destroyed inside the series' wait") << false;
}

void StudyWindowTest::closingTheWindowDuringASeriesEndsIt()
{
    QFETCH(bool, queued);
    QPointer<StudyWindow> study = loadShown();
    QVERIFY(study);
    auto recorder = std::make_unique<PressRecorder>(study);
    QElapsedTimer sinceClose;
    qint64 tookAfterClose = -1;
    recorder->onPress = [&](int count) {
        if (count == 5) {
            sinceClose.start();
            if (queued) {
                closeWindow(study);
            } else {
                QTimer::singleShot(0, [study] { destroyWindow(study); });
            }
        }
    };
    bool returned = false;
    QTimer::singleShot(0, [&] {
        runClickSeries();
        tookAfterClose = sinceClose.elapsed();
        returned = true;
    });
    QTRY_VERIFY(returned);
    QTRY_VERIFY(!study);
    QCOMPARE(recorder->presses.size(), std::size_t{5});
    // It ended at once rather than clicking on into whatever is left on the screen.
    QVERIFY2(tookAfterClose >= 0 && tookAfterClose < 400, qPrintable(QString::number(tookAfterClose)));
}

void StudyWindowTest::dismisserKeepsOneTimerOnTheBrowserWindow()
{
    StudyWindow* study = qobject_cast<StudyWindow*>(loadWindow(kStudyWindow));
    QVERIFY(study);
    QWidget* browserWindow = study->browser()->windowHandle();
    QVERIFY(browserWindow);
    // The first tick selects "确定" under the first title.
    QTRY_COMPARE(sharedState().dismissTarget, gbk("来自网页的消息|确定"));
    QTRY_COMPARE(sharedState().dismissTarget, gbk("来自网页的消息|是(&Y)"));
    // A few more ticks, each of which could have added a timer.
    DismisserTicks ticks(browserWindow);
    QTRY_VERIFY(ticks.count >= 3);
    const auto timers = browserWindow->findChildren<QTimer*>(QString::fromLatin1(kDismisserTimerName));
    QCOMPARE(timers.size(), 1);
    QCOMPARE(timers.front()->interval(), kDismisserPeriodMs);
    QVERIFY(timers.front()->isActive());
    QPointer<QTimer> timer = timers.front();
    closeWindow(study);
    QTRY_VERIFY(!timer);
}

void StudyWindowTest::dismisserAnswersOnlyMatchingBoxes_data()
{
    QTest::addColumn<QString>("boxTitle");
    QTest::addColumn<QStringList>("captions");
    QTest::addColumn<bool>("nested");
    QTest::addColumn<QString>("targetTitle");
    QTest::addColumn<QString>("targetCaption");
    QTest::addColumn<int>("pressed"); // index into captions, -1 none

    const QString web = QStringLiteral("来自网页的消息");
    const QString yes = QStringLiteral("是(&Y)");
    const QString ok = QStringLiteral("确定");
    QTest::newRow("ok box, ok target") << web << QStringList{ok} << false << web << ok << 0;
    QTest::newRow("both captions, yes target") << web << QStringList{ok, yes} << false << web << yes << 1;
    QTest::newRow("both captions, ok target") << web << QStringList{yes, ok} << false << web << ok << 1;
    QTest::newRow("another title of the table")
        << QStringLiteral("Web 浏览器") << QStringList{yes} << false << QStringLiteral("Web 浏览器") << yes << 0;
    QTest::newRow("title of another box")
        << QStringLiteral("来自网页的消息 ") << QStringList{ok} << false << web << ok << -1;
    QTest::newRow("title selected is another")
        << web << QStringList{ok} << false << QStringLiteral("Microsoft Internet Explorer") << ok << -1;
    QTest::newRow("captions of another language")
        << web << QStringList{QStringLiteral("OK"), QStringLiteral("&Yes")} << false << web << ok << -1;
    QTest::newRow("caption without the mnemonic")
        << web << QStringList{QStringLiteral("是(Y)")} << false << web << yes << -1;
    QTest::newRow("button not a direct child") << web << QStringList{ok} << true << web << ok << -1;
}

void StudyWindowTest::dismisserAnswersOnlyMatchingBoxes()
{
    QFETCH(QString, boxTitle);
    QFETCH(QStringList, captions);
    QFETCH(bool, nested);
    QFETCH(QString, targetTitle);
    QFETCH(QString, targetCaption);
    QFETCH(int, pressed);

    QWidget host; // stands for the study browser's window
    TestBox box = makeBox(boxTitle, captions, nested);
    QVERIFY(QTest::qWaitForWindowExposed(box.dialog.get()));
    armDismisser(&host, fromQString(targetTitle), fromQString(targetCaption));
    if (pressed >= 0) {
        QTRY_COMPARE_WITH_TIMEOUT(box.clicks[static_cast<std::size_t>(pressed)]->count(), 1, 2000);
        QTRY_VERIFY(!box.dialog->isVisible());
        for (std::size_t i = 0; i < box.clicks.size(); ++i) {
            if (static_cast<int>(i) != pressed) {
                QCOMPARE(box.clicks[i]->count(), 0);
            }
        }
    } else {
        // Several ticks, and the clicks any of them posted delivered.
        DismisserTicks ticks(&host);
        QTRY_VERIFY(ticks.count >= 3);
        QCoreApplication::sendPostedEvents();
        for (const auto& clicks : box.clicks) {
            QCOMPARE(clicks->count(), 0);
        }
        QVERIFY(box.dialog->isVisible());
    }
}

void StudyWindowTest::dismisserClicksArePostedNotSent()
{
    TestBox box = makeBox(QStringLiteral("来自网页的消息"), {QStringLiteral("确定")});
    QVERIFY(QTest::qWaitForWindowExposed(box.dialog.get()));
    sharedState().dismissTarget = gbk("来自网页的消息|确定");
    dismissDialog();
    // Nothing has happened yet: the click waits in the queue.
    QCOMPARE(box.clicks[0]->count(), 0);
    QTRY_COMPARE(box.clicks[0]->count(), 1);
}

void StudyWindowTest::dismisserAnswersABoxInsideItsOwnModalLoop()
{
    QWidget host;
    WebMessageDialog box(QStringLiteral("请继续学习"), true);
    QTimer::singleShot(0, [&] { armDismisser(&host, gbk("来自网页的消息"), gbk("确定")); });
    QTimer::singleShot(3000, &box, &QDialog::reject); // a safety net only
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(box.exec(), int(QDialog::Accepted));
    QVERIFY(clock.elapsed() < 2000);
}

void StudyWindowTest::dismisserTimerDiesWithItsWindow()
{
    auto host = std::make_unique<QWidget>();
    armDismisser(host.get(), gbk("来自网页的消息"), gbk("确定"));
    QPointer<QTimer> timer = host->findChild<QTimer*>(QString::fromLatin1(kDismisserTimerName));
    QVERIFY(timer);
    host.reset();
    QVERIFY(!timer);
    TestBox box = makeBox(QStringLiteral("来自网页的消息"), {QStringLiteral("确定")});
    // Past several of the dead timer's periods, with whatever they could have posted delivered.
    waitForReferenceTimer(5 * kDismisserPeriodMs);
    QCoreApplication::sendPostedEvents();
    QCOMPARE(box.clicks[0]->count(), 0);
}

void StudyWindowTest::realPageAlertAndConfirmAreAnsweredWhileHidden()
{
    // The study window as at start-up: hidden, no auto-study, only its dismisser running.
    StudyWindow* study = qobject_cast<StudyWindow*>(loadWindow(kStudyWindow));
    QVERIFY(study);
    QVERIFY(!study->isVisible());
    study->browser()->navigate(QString::fromStdString(m_site.url("/alert")));
    QTRY_VERIFY_WITH_TIMEOUT(study->browser()->currentAddress().endsWith(QStringLiteral("/after?confirmed=true")),
                             20000);
}

void StudyWindowTest::startClickWaitsUntilTheShownPageTakesIt()
{
    // As auto-study does it: the page loads in the hidden window, then the window is
    // shown and clicking starts at once. The start click must reach the page each time.
    QPointer<StudyWindow> study = qobject_cast<StudyWindow*>(loadWindow(kStudyWindow));
    QVERIFY(study);
    QVERIFY(openClickPage(study));
    const QPoint start(kStartClickPoint.x - 8, kStartClickPoint.y - 56);
    for (int round = 1; round <= 10; ++round) {
        const std::size_t before = pageClicks().size();
        QElapsedTimer clock;
        clock.start();
        study->setVisibleProperty(true);
        startClicking();
        const qint64 took = clock.elapsed();
        QTRY_COMPARE_WITH_TIMEOUT(pageClicks().size(), before + 1, 5000);
        QCOMPARE(pageClicks().back(), start);
        QVERIFY2(took < 3000, qPrintable(QString::number(took)));
        stopClicking();
        study->setVisibleProperty(false);
        QTRY_VERIFY(!study->windowHandle()->isExposed());
    }
}

void StudyWindowTest::clicksNeverGoToAWindowOverTheStudyWindow()
{
    StudyWindow* study = loadShown();
    QVERIFY(study);
    PressRecorder onStudy(study);
    // Another program's window over the fifth point of the series.
    QWidget cover;
    cover.setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::X11BypassWindowManagerHint);
    const QPoint fifth(kClickPoints[4].x, kClickPoints[4].y);
    cover.setGeometry(QRect(study->mapToGlobal(fifth) - QPoint(40, 40), QSize(80, 80)));
    int pressesOnCover = 0;
    cover.show();
    QVERIFY(QTest::qWaitForWindowExposed(&cover));
    struct CoverRecorder : QObject {
        int* count;
        bool eventFilter(QObject*, QEvent* event) override
        {
            *count += event->type() == QEvent::MouseButtonPress ? 1 : 0;
            return false;
        }
    } coverRecorder;
    coverRecorder.count = &pressesOnCover;
    cover.windowHandle()->installEventFilter(&coverRecorder);

    // The series clicks the four points before it and gives up there.
    runClickSeries();
    QTRY_COMPARE(onStudy.presses.size(), std::size_t{4});
    QVERIFY(inputDelivered(study, onStudy));
    QCOMPARE(onStudy.presses.size(), std::size_t{4});
    QCOMPARE(pressesOnCover, 0);

    // A start click whose point stays covered is not made at all.
    cover.setGeometry(QRect(study->mapToGlobal(QPoint(kStartClickPoint.x, kStartClickPoint.y)) - QPoint(40, 40),
                            QSize(80, 80)));
    QTRY_VERIFY(!clientPointReachesWindow(study, QPoint(kStartClickPoint.x, kStartClickPoint.y)));
    QElapsedTimer clock;
    clock.start();
    startClicking();
    QVERIFY2(clock.elapsed() >= 4900 && clock.elapsed() < 7000, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(inputDelivered(study, onStudy));
    QCOMPARE(onStudy.presses.size(), std::size_t{4});
    QCOMPARE(pressesOnCover, 0);
    stopClicking();

    // Uncovered, the whole study window is clickable again.
    cover.hide();
    QTRY_VERIFY(clientPointReachesWindow(study, QPoint(kStartClickPoint.x, kStartClickPoint.y)));
    for (const ClickPoint& p : kClickPoints) {
        QVERIFY(clientPointReachesWindow(study, QPoint(p.x, p.y)));
    }
    // Points off the client area never count as the window's.
    QVERIFY(!clientPointReachesWindow(study, QPoint(-5, 10)));
    QVERIFY(!clientPointReachesWindow(study, QPoint(study->width() + 2, 10)));
}

// With clickInput=page the clicks go to the page's own input widget: they reach the
// page at the same points whatever lies over the window or wherever it is, the pointer
// stays where it was, and nothing is clicked while the page loads.
void StudyWindowTest::pageClicksReachACoveredOrOffScreenPageAndLeaveThePointer()
{
    registerStudyWindow(ClickInput::Page);
    struct RestoreFactory {
        ~RestoreFactory() { registerStudyWindow(); }
    } restore;
    StudyWindow* study = loadShown();
    QVERIFY(study);
    QCOMPARE(study->clickInput(), ClickInput::Page);
    PressRecorder onStudy(study);
    const QPoint parked = study->mapToGlobal(QPoint(-20, -20));
    QCursor::setPos(parked);
    QTRY_COMPARE(QCursor::pos(), parked);

    // Another window over the whole study window.
    QWidget cover;
    cover.setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::X11BypassWindowManagerHint);
    cover.setGeometry(study->geometry().adjusted(-10, -10, 10, 10));
    cover.show();
    QVERIFY(QTest::qWaitForWindowExposed(&cover));
    QTRY_VERIFY(!clientPointReachesWindow(study, QPoint(kStartClickPoint.x, kStartClickPoint.y)));

    std::vector<QPoint> expected{QPoint(kStartClickPoint.x - 8, kStartClickPoint.y - 56)};
    for (const ClickPoint& p : kClickPoints) {
        expected.emplace_back(p.x - 8, p.y - 56);
    }
    // The start click goes at once, though a real one would wait for the cover to go.
    QElapsedTimer clock;
    clock.start();
    startClicking();
    QVERIFY2(clock.elapsed() < 3000, qPrintable(QString::number(clock.elapsed())));
    stopClicking();
    // The page reports each press by a fetch of its own; the series' first press follows the
    // start click at once, so its report could overtake the start click's.
    QTRY_COMPARE(pageClicks().size(), std::size_t{1});
    runClickSeries();
    QTRY_COMPARE(pageClicks().size(), expected.size());
    QCOMPARE(pageClicks(), expected);

    // Off the screen altogether, the next series reaches the page the same.
    cover.hide();
    study->move(-3000, -3000);
    QTRY_VERIFY(!clientPointReachesWindow(study, QPoint(kStartClickPoint.x, kStartClickPoint.y)));
    runClickSeries();
    QTRY_COMPARE(pageClicks().size(), expected.size() + kClickPoints.size());
    const std::vector<QPoint> clicks = pageClicks();
    QCOMPARE(std::vector<QPoint>(clicks.begin() + static_cast<std::ptrdiff_t>(expected.size()), clicks.end()),
             std::vector<QPoint>(expected.begin() + 1, expected.end()));

    // A page still loading takes no click: the series gives up at once.
    study->browser()->navigate(QString::fromStdString(m_site.url("/slow")));
    QTRY_VERIFY(study->browser()->isLoading());
    clock.restart();
    runClickSeries();
    QVERIFY2(clock.elapsed() < 100, qPrintable(QString::number(clock.elapsed())));

    // None of it went through the window system, and the pointer never moved.
    QCOMPARE(onStudy.presses.size(), std::size_t{0});
    QCOMPARE(QCursor::pos(), parked);
}

} // namespace qilan

int main(int argc, char** argv)
{
    qilan::prepareBrowserEngine(argc, argv);
    QApplication app(argc, argv);
    qilan::StudyWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "study_window_test.moc"
