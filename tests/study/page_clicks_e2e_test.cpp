// The unattended run with clickInput=page on a learner's desktop that is in use: a
// window manager (openbox), another program's window over the whole screen, always
// above the study window, and the learner's pointer parked in a corner. The clicks go
// to the page itself: both course types must finish, the play page must receive every
// point of the series and the start click as trusted clicks, no click may come through
// the window system, and the pointer must never move.
#include "program_fixture.h"

#include "host/input_synth.h"
#include "support/browser_qtest_main.h"
#include "study/click_points.h"

#include <QElapsedTimer>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QWindow>
#include <QtTest>

// Xlib's macros clash with names in the Qt headers: last.
#include "support/desktop_session.h"

#include <set>

namespace qilan {

using test::ProgramFixture;

namespace {

constexpr int kPollMs = 12000;
constexpr int kHeartbeatMs = 500;
constexpr int kWatchMs = 100;
const QString kThreeSplit = QStringLiteral("1101");
const QString kSingleVideo = QStringLiteral("1102");

// Another program's window: as large as the screen and kept above every normal window
// by the window manager, as a learner's full-screen program on top would be.
class CoveringWindow {
public:
    explicit CoveringWindow(Display* display) : m_display(display)
    {
        const int screen = DefaultScreen(display);
        const Window root = RootWindow(display, screen);
        m_size = QSize(DisplayWidth(display, screen), DisplayHeight(display, screen));
        m_window = XCreateSimpleWindow(display, root, 0, 0, m_size.width(), m_size.height(), 0,
                                       BlackPixel(display, screen), WhitePixel(display, screen));
        XStoreName(display, m_window, "learner's own program");
        // Asked for before the window is mapped, as a client does to start above the rest.
        const Atom state = XInternAtom(display, "_NET_WM_STATE", False);
        const Atom above = XInternAtom(display, "_NET_WM_STATE_ABOVE", False);
        XChangeProperty(display, m_window, state, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&above), 1);
        XSizeHints place{};
        place.flags = USPosition | USSize;
        place.width = m_size.width();
        place.height = m_size.height();
        XSetWMNormalHints(display, m_window, &place);
        XSelectInput(display, m_window, StructureNotifyMask);
        XMapWindow(display, m_window);
        XSync(display, False);
    }

    // Returns once the window manager has put the window on the screen. openbox takes
    // the screen a moment before it handles map requests, and drops one that comes in
    // between: the request is made again until the window is mapped.
    bool waitUntilMapped()
    {
        QDeadlineTimer deadline(10000);
        QElapsedTimer sinceAsked;
        sinceAsked.start();
        XEvent event;
        while (!deadline.hasExpired()) {
            if (XCheckTypedWindowEvent(m_display, m_window, MapNotify, &event)) {
                return true;
            }
            if (sinceAsked.elapsed() > 500) {
                XMapWindow(m_display, m_window);
                XFlush(m_display);
                sinceAsked.restart();
            }
            QThread::msleep(10);
        }
        return false;
    }
    ~CoveringWindow()
    {
        XDestroyWindow(m_display, m_window);
        XSync(m_display, False);
    }
    CoveringWindow(const CoveringWindow&) = delete;
    CoveringWindow& operator=(const CoveringWindow&) = delete;

    QSize size() const { return m_size; }

private:
    Display* m_display;
    Window m_window = 0;
    QSize m_size;
};

QPoint pointerPosition(Display* display)
{
    Window rootReturn = 0;
    Window child = 0;
    int x = -1;
    int y = -1;
    int childX = 0;
    int childY = 0;
    unsigned mask = 0;
    XQueryPointer(display, DefaultRootWindow(display), &rootReturn, &child, &x, &y, &childX, &childY, &mask);
    return QPoint(x, y);
}

// Watches the run every 100 ms: where the pointer is, and whether the study window
// (when shown) has the covering window over its click points.
class DesktopWatch : public QObject {
public:
    DesktopWatch(Display* display, QPoint parked) : parked(parked), m_display(display)
    {
        connect(&m_timer, &QTimer::timeout, this, [this] { look(); });
        m_timer.start(kWatchMs);
    }

    const QPoint parked;
    int looks = 0;
    QList<QPoint> movedTo; // every position other than the parked one
    int coveredLooks = 0;  // the shown study window was covered at every click point
    int uncoveredLooks = 0;

private:
    void look()
    {
        ++looks;
        const QPoint at = pointerPosition(m_display);
        if (at != parked) {
            movedTo << at;
        }
        StudyWindow* study = studyWindow();
        if (!study || !study->isVisible()) {
            return;
        }
        bool anyReaches = clientPointReachesWindow(study, QPoint(kStartClickPoint.x, kStartClickPoint.y));
        for (const ClickPoint& p : kClickPoints) {
            anyReaches = anyReaches || clientPointReachesWindow(study, QPoint(p.x, p.y));
        }
        if (anyReaches) {
            ++uncoveredLooks;
        } else {
            ++coveredLooks;
        }
    }

    Display* m_display;
    QTimer m_timer;
};

// Counts the presses of the run as they arrive: through the window system (on any
// window of the program) and at the widgets of the study page.
class PressCounter : public QObject {
public:
    int windowSystemPresses = 0;
    int widgetPresses = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonPress) {
            if (qobject_cast<QWindow*>(watched)) {
                ++windowSystemPresses;
            } else if (watched->isWidgetType()) {
                ++widgetPresses;
            }
        }
        return false;
    }
};

QList<QJsonObject> forCourse(const QList<QJsonObject>& entries, const QString& id)
{
    QList<QJsonObject> out;
    for (const QJsonObject& e : entries) {
        if (e.value("courseId").toString() == id) {
            out << e;
        }
    }
    return out;
}

} // namespace

class PageClicksEndToEndTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void studiesBothCoursesUnderAnotherWindowWithoutMovingThePointer();

private:
    bool finished(const QString& courseId);

    test::DesktopSession m_desktop;
    Display* m_display = nullptr;
    std::unique_ptr<CoveringWindow> m_cover;
    QPoint m_parked;
    ProgramFixture m_program;
};

void PageClicksEndToEndTest::initTestCase()
{
    QString error;
    QVERIFY2(m_desktop.start({}, &error), qPrintable(error));
    m_display = XOpenDisplay(nullptr);
    QVERIFY(m_display);
    m_cover = std::make_unique<CoveringWindow>(m_display);
    QVERIFY(m_cover->waitUntilMapped());
    // The far corner, away from every window the program opens.
    m_parked = QPoint(m_cover->size().width() - 1, m_cover->size().height() - 1);
    XWarpPointer(m_display, 0, DefaultRootWindow(m_display), 0, 0, 0, 0, m_parked.x(), m_parked.y());
    XSync(m_display, False);
    QCOMPARE(pointerPosition(m_display), m_parked);

    QVERIFY2(m_program.start(kPollMs, &error, QStringLiteral("page")), qPrintable(error));
    QVERIFY(m_program.site().mergeScenario(ProgramFixture::twoCourseScenario(kHeartbeatMs)));
    QVERIFY(m_program.site().resetLog());
}

void PageClicksEndToEndTest::cleanupTestCase()
{
    m_cover.reset();
    if (m_display) {
        XCloseDisplay(m_display);
        m_display = nullptr;
    }
}

bool PageClicksEndToEndTest::finished(const QString& courseId)
{
    for (const QJsonObject& e : m_program.entries("course")) {
        if (e.value("event").toString() == "finished" && e.value("courseId").toString() == courseId) {
            return true;
        }
    }
    return false;
}

void PageClicksEndToEndTest::studiesBothCoursesUnderAnotherWindowWithoutMovingThePointer()
{
    QElapsedTimer wall;
    wall.start();
    DesktopWatch watch(m_display, m_parked);
    PressCounter presses;
    qApp->installEventFilter(&presses);

    ProgramFixture::press("按钮5");
    QCOMPARE(ProgramFixture::caption("标签11"), QStringLiteral("三分屏课程"));
    QPointer<StudyWindow> study = studyWindow();
    QVERIFY(study && study->isVisible());
    // The learner's window stays above it: the study window does not ask to be on top.
    QVERIFY(!(study->windowHandle()->flags() & Qt::WindowStaysOnTopHint));

    QTRY_VERIFY_WITH_TIMEOUT(finished(kThreeSplit), 60000);
    QTRY_VERIFY_WITH_TIMEOUT(!forCourse(m_program.entries("heartbeat"), kSingleVideo).isEmpty(), 30000);
    QCOMPARE(ProgramFixture::caption("标签11"), QStringLiteral("单视频课程"));
    QTRY_VERIFY_WITH_TIMEOUT(finished(kSingleVideo), 40000);

    ProgramFixture::press("按钮7");
    QTRY_VERIFY(!studyWindow());
    qApp->removeEventFilter(&presses);
    const qint64 took = wall.elapsed();

    // Every click the page saw is the start click or a point of the series, in page
    // coordinates; together they are all seventeen distinct points and the start click.
    std::set<std::pair<int, int>> expected{{kStartClickPoint.x - 8, kStartClickPoint.y - 56}};
    for (const ClickPoint& p : kClickPoints) {
        expected.emplace(p.x - 8, p.y - 56);
    }
    QCOMPARE(expected.size(), std::size_t{18});
    const QList<QJsonObject> clicks = forCourse(m_program.entries("click"), kThreeSplit);
    QVERIFY(!clicks.isEmpty());
    std::set<std::pair<int, int>> seen;
    int resumed = 0;
    for (const QJsonObject& c : clicks) {
        const std::pair<int, int> at{c.value("x").toInt(), c.value("y").toInt()};
        QVERIFY2(expected.count(at) == 1, qPrintable(QStringLiteral("%1,%2").arg(at.first).arg(at.second)));
        seen.insert(at);
        resumed += c.value("resumed").toBool() ? 1 : 0;
        QVERIFY(c.value("trusted").toBool());
    }
    QStringList missed;
    for (const auto& [x, y] : expected) {
        if (seen.count({x, y}) == 0) {
            missed << QStringLiteral("%1,%2").arg(x).arg(y);
        }
    }
    QVERIFY2(missed.isEmpty(), qPrintable(QStringLiteral("never clicked: ") + missed.join(QLatin1Char(' '))));
    // The player stood still until the start click hit its start button, and the pauses
    // (after 5 s and 10 s of its 14) were cleared by the series.
    QCOMPARE(clicks.front().value("x").toInt(), kStartClickPoint.x - 8);
    QCOMPARE(clicks.front().value("y").toInt(), kStartClickPoint.y - 56);
    QCOMPARE(clicks.front().value("target").toString(), QStringLiteral("start"));
    QVERIFY(resumed >= 2);

    // Nothing came through the window system: every press went to the page's widget.
    QCOMPARE(presses.windowSystemPresses, 0);
    QVERIFY2(presses.widgetPresses >= clicks.size(),
             qPrintable(QStringLiteral("%1 presses, %2 clicks").arg(presses.widgetPresses).arg(clicks.size())));

    // The pointer never left its corner, and the study window lay under the other
    // window all along (a series had no uncovered point to land on).
    QVERIFY2(
        watch.movedTo.isEmpty(),
        qPrintable(QStringLiteral("moved to %1,%2").arg(watch.movedTo.value(0).x()).arg(watch.movedTo.value(0).y())));
    QCOMPARE(pointerPosition(m_display), m_parked);
    QVERIFY(watch.looks >= took / kWatchMs / 2);
    QCOMPARE(watch.uncoveredLooks, 0);
    QVERIFY(watch.coveredLooks > 0);

    // Both courses' boxes were answered, and no other box was shown.
    int answered = 0;
    for (const QJsonObject& d : m_program.entries("dialog")) {
        answered += d.value("answer").toInt();
    }
    QCOMPARE(answered, 4);
    QCOMPARE(m_program.unexpectedBoxes(), QStringList());

    qInfo().noquote() << QStringLiteral("page clicks: wall %1 s; %2 clicks on the page (%3 resumed a pause); "
                                        "pointer looked at %4 times, study window covered at %5 looks; %6")
                             .arg(took / 1000.0, 0, 'f', 1)
                             .arg(clicks.size())
                             .arg(resumed)
                             .arg(watch.looks)
                             .arg(watch.coveredLooks)
                             .arg(ProgramFixture::clickTraits(clicks));
}

} // namespace qilan

int main(int argc, char** argv)
{
    return qilan::test::runBrowserQTest<qilan::PageClicksEndToEndTest>(argc, argv);
}

#include "page_clicks_e2e_test.moc"
