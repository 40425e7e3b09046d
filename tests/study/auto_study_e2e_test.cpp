// The whole unattended run: the real program's windows under their own X server and
// the simulated site on loopback, nobody touching anything after the start button.
// A three-split-screen course is started by its start click and kept going by real
// clicks, a single-video course plays hidden (its player would pause if its page read
// itself hidden), message boxes are answered, the poll moves from one course to the
// next and then keeps restarting on the empty list until auto-study is stopped.
// With QILAN_TEST_DESKTOP set the run has a real window manager (openbox) on its X
// server, which maps and places windows in its own time, as on a learner's desktop.
#include "program_fixture.h"

#include "support/browser_qtest_main.h"
#include "study/click_points.h"
#include "app/main_window_handlers.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QMouseEvent>
#include <QWindow>
#include <QtTest>

// Xlib's macros clash with names in the Qt headers: last, and the one this file
// needs back undone.
#include "support/desktop_session.h"
#undef Expose

#include <algorithm>
#include <set>
#include <vector>

namespace qilan {

using test::ProgramFixture;

namespace {

constexpr int kPollMs = 12000;
constexpr int kHeartbeatMs = 500;
const QString kThreeSplit = QStringLiteral("1101");
const QString kSingleVideo = QStringLiteral("1102");

// Counts the left presses the X server delivers to whichever study window exists.
class ClickCounter : public QObject {
public:
    int presses = 0;
    QString countOnAddress; // only presses while the study browser shows this address count

    void watch(StudyWindow* window)
    {
        if (window && window->windowHandle() && window->windowHandle() != m_watched) {
            m_watched = window->windowHandle();
            m_watched->installEventFilter(this);
        }
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton &&
            ProgramFixture::browserAddress() == countOnAddress) {
            ++presses;
        }
        return false;
    }

private:
    QPointer<QWindow> m_watched;
};

// Counts the left presses that reach any window of the program but the study window,
// and when the study window was last exposed and first pressed after that.
class StrayClickCounter : public QObject {
public:
    int strayPresses = 0;
    QStringList strayWindows;
    QElapsedTimer clock;
    qint64 studyExposedAt = -1;
    qint64 studyPressedAt = -1;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* window = qobject_cast<QWindow*>(watched);
        if (!window) {
            return false;
        }
        StudyWindow* study = studyWindow();
        const bool isStudy = study && study->windowHandle() == window;
        if (event->type() == QEvent::Expose && isStudy && window->isExposed() && studyExposedAt < 0) {
            studyExposedAt = clock.elapsed();
        }
        if (event->type() == QEvent::MouseButtonPress) {
            if (isStudy) {
                if (studyPressedAt < 0) {
                    studyPressedAt = clock.elapsed();
                }
            } else {
                ++strayPresses;
                strayWindows << window->title();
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

// Median time between beats, in ms: a page stands still while a box is open, and
// those gaps say nothing about the rate of its timers.
double medianInterval(const QList<QJsonObject>& beats)
{
    std::vector<qint64> gaps;
    for (qsizetype i = 1; i < beats.size(); ++i) {
        gaps.push_back(beats[i].value("timeMs").toInteger() - beats[i - 1].value("timeMs").toInteger());
    }
    if (gaps.empty()) {
        return 0;
    }
    std::sort(gaps.begin(), gaps.end());
    return double(gaps[gaps.size() / 2]);
}

} // namespace

class AutoStudyEndToEndTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void studiesBothCoursesUnattendedThenRunsOnTheEmptyList();
    void startClickLandsOnTheStartButtonEveryTime();

private:
    test::DesktopSession m_desktop;
    ProgramFixture m_program;
    StrayClickCounter m_stray;
};

void AutoStudyEndToEndTest::initTestCase()
{
    QString error;
    if (qEnvironmentVariableIsSet("QILAN_TEST_DESKTOP")) {
        QVERIFY2(m_desktop.start({}, &error), qPrintable(error));
    }
    m_stray.clock.start();
    qApp->installEventFilter(&m_stray);
    QVERIFY2(m_program.start(kPollMs, &error), qPrintable(error));
    QVERIFY(m_program.site().mergeScenario(ProgramFixture::twoCourseScenario(kHeartbeatMs)));
    QVERIFY(m_program.site().resetLog());
}

void AutoStudyEndToEndTest::studiesBothCoursesUnattendedThenRunsOnTheEmptyList()
{
    QElapsedTimer wall;
    wall.start();
    ClickCounter counter;
    counter.countOnAddress = m_program.playPage(kThreeSplit);
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] { counter.watch(studyWindow()); });
    watcher.start(50);

    ProgramFixture::press("按钮5");
    QCOMPARE(ProgramFixture::caption("标签11"), QStringLiteral("三分屏课程"));
    QVERIFY(studyWindow() && studyWindow()->isVisible());

    // Course 1 finishes under the clicks; the poll then opens course 2.
    const auto finished = [&](const QString& id) {
        for (const QJsonObject& e : m_program.entries("course")) {
            if (e.value("event").toString() == "finished" && e.value("courseId").toString() == id) {
                return true;
            }
        }
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(finished(kThreeSplit), 60000);
    const int pressesOnCourse1 = counter.presses;
    QTRY_VERIFY_WITH_TIMEOUT(!forCourse(m_program.entries("heartbeat"), kSingleVideo).isEmpty(), 30000);
    QCOMPARE(ProgramFixture::caption("标签11"), QStringLiteral("单视频课程"));
    QVERIFY(studyWindow() && !studyWindow()->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(finished(kSingleVideo), 40000);
    QVERIFY(studyWindow() && !studyWindow()->isVisible());

    // With the list empty every start opens the redirect without a query, and each
    // poll restarts again, as the site will list a course the learner selects later.
    const auto emptyStarts = [&] {
        int count = 0;
        for (const QJsonObject& e : m_program.entries("request")) {
            count += e.value("target").toString().startsWith(QStringLiteral("/play/redirect.aspx&user_id=")) ? 1 : 0;
        }
        return count;
    };
    QTRY_VERIFY_WITH_TIMEOUT(emptyStarts() >= 2, 45000);
    QVERIFY(studyWindow());
    QCOMPARE(ProgramFixture::pollPeriod(), kPollMs);

    ProgramFixture::press("按钮7");
    QCOMPARE(ProgramFixture::caption("标签11"), QString());
    QCOMPARE(ProgramFixture::caption("标签13"), QStringLiteral("分"));
    QCOMPARE(ProgramFixture::caption("标签15"), QStringLiteral("%"));
    QCOMPARE(ProgramFixture::pollPeriod(), 0);
    QTRY_VERIFY(!studyWindow());
    const qint64 took = wall.elapsed();

    // Clicks: every one the page saw is a click point in page coordinates, each
    // series in order, and the pauses were cleared by them.
    std::set<std::pair<int, int>> allowed{{kStartClickPoint.x - 8, kStartClickPoint.y - 56}};
    for (const ClickPoint& p : kClickPoints) {
        allowed.emplace(p.x - 8, p.y - 56);
    }
    const QList<QJsonObject> clicks = forCourse(m_program.entries("click"), kThreeSplit);
    QVERIFY(clicks.size() >= 19);
    int resumed = 0;
    for (const QJsonObject& c : clicks) {
        QVERIFY2(allowed.count({c.value("x").toInt(), c.value("y").toInt()}) == 1,
                 qPrintable(QStringLiteral("%1,%2").arg(c.value("x").toInt()).arg(c.value("y").toInt())));
        resumed += c.value("resumed").toBool() ? 1 : 0;
        // The page takes the clicks as a person's, not as a script's.
        QVERIFY(c.value("trusted").toBool());
    }
    // A whole series reaches the page in order. A click that comes while one of the
    // page's message boxes is up goes to the box's modal window, not the page, until the
    // dismisser presses it; so one series may miss a point, but not every series.
    const auto wholeSeriesFrom = [&](qsizetype start) {
        if (start + static_cast<qsizetype>(kClickPoints.size()) > clicks.size()) {
            return false;
        }
        for (std::size_t k = 0; k < kClickPoints.size(); ++k) {
            const QJsonObject& c = clicks[start + static_cast<qsizetype>(k)];
            if (c.value("x").toInt() != kClickPoints[k].x - 8 || c.value("y").toInt() != kClickPoints[k].y - 56) {
                return false;
            }
        }
        return true;
    };
    bool wholeSeries = false;
    for (qsizetype i = 0; i < clicks.size() && !wholeSeries; ++i) {
        wholeSeries = wholeSeriesFrom(i);
    }
    QVERIFY2(wholeSeries, "no series of the eighteen points reached the page in order");
    const QList<QJsonObject> beats1 = forCourse(m_program.entries("heartbeat"), kThreeSplit);
    QList<QJsonObject> playing1;
    for (const QJsonObject& b : beats1) {
        if (b.value("state").toString() == "playing") {
            playing1 << b;
        }
    }
    int pausedBeats = 0;
    for (const QJsonObject& b : beats1) {
        pausedBeats += b.value("state").toString() == "paused" ? 1 : 0;
    }
    if (qEnvironmentVariableIsSet("QILAN_E2E_DUMP")) {
        for (const QJsonObject& e : m_program.site().log()) {
            qInfo().noquote() << QJsonDocument(e).toJson(QJsonDocument::Compact);
        }
    }
    QVERIFY(resumed >= 2); // the course pauses after 5 s and 10 s of its 14

    // Boxes: two on each course, all answered "确定".
    const QList<QJsonObject> dialogs = m_program.entries("dialog");
    int answered = 0;
    for (const QJsonObject& d : dialogs) {
        answered += d.value("answer").toInt();
    }
    // How long each box stood open, at most: from the page's last beat before it to its answer.
    QStringList openFor;
    const QList<QJsonObject> allBeats = m_program.entries("heartbeat");
    for (const QJsonObject& d : dialogs) {
        qint64 lastBeat = 0;
        for (const QJsonObject& b : allBeats) {
            if (b.value("courseId") == d.value("courseId") && b.value("seq").toInteger() < d.value("seq").toInteger()) {
                lastBeat = b.value("timeMs").toInteger();
            }
        }
        openFor << QString::number(d.value("timeMs").toInteger() - lastBeat);
    }
    QCOMPARE(dialogs.size(), 4);
    QCOMPARE(answered, 4);

    // The hidden single-video page beats at its own rate.
    QList<QJsonObject> beats2;
    for (const QJsonObject& b : forCourse(m_program.entries("heartbeat"), kSingleVideo)) {
        if (b.value("state").toString() == "playing") {
            beats2 << b;
        }
    }
    const double hiddenMs = medianInterval(beats2);
    const double shownMs = medianInterval(playing1);
    QVERIFY2(hiddenMs > kHeartbeatMs * 0.8 && hiddenMs < kHeartbeatMs * 1.25, qPrintable(QString::number(hiddenMs)));

    // The switch: from course 1 finishing to course 2's first beat.
    qint64 finishedAt = 0;
    for (const QJsonObject& e : m_program.entries("course")) {
        if (e.value("courseId").toString() == kThreeSplit) {
            finishedAt = e.value("timeMs").toInteger();
        }
    }
    const qint64 switchMs =
        beats2.isEmpty()
            ? -1
            : forCourse(m_program.entries("heartbeat"), kSingleVideo).front().value("timeMs").toInteger() - finishedAt;

    qInfo().noquote() << QStringLiteral(
                             "e2e: wall %1 s; switch course1->course2 %2 ms (poll period %3 ms); clicks delivered to "
                             "the study window on course 1 %4, landed on the page %5 (%6 resumed a pause, %7 paused "
                             "beats); boxes answered %8/%9 (open at most %13 ms); heartbeat interval shown %10 ms, "
                             "hidden %11 ms (page %12 ms)")
                             .arg(took / 1000.0, 0, 'f', 1)
                             .arg(switchMs)
                             .arg(kPollMs)
                             .arg(pressesOnCourse1)
                             .arg(clicks.size())
                             .arg(resumed)
                             .arg(pausedBeats)
                             .arg(answered)
                             .arg(dialogs.size())
                             .arg(shownMs, 0, 'f', 0)
                             .arg(hiddenMs, 0, 'f', 0)
                             .arg(kHeartbeatMs)
                             .arg(openFor.join(QLatin1Char('/')));
    qInfo().noquote() << "e2e: clicks as the page saw them:" << ProgramFixture::clickTraits(clicks);
    // A click that arrives while the page is going away is lost with it; nothing else may be.
    QVERIFY(clicks.size() <= pressesOnCourse1 && clicks.size() >= pressesOnCourse1 * 9 / 10);
    QCOMPARE(m_program.unexpectedBoxes(), QStringList());
    QVERIFY(took < 180000);

    // The player of course 1 stood still until the start click hit its start button.
    QVERIFY(!clicks.isEmpty());
    QCOMPARE(clicks.front().value("x").toInt(), kStartClickPoint.x - 8);
    QCOMPARE(clicks.front().value("y").toInt(), kStartClickPoint.y - 56);
    QCOMPARE(clicks.front().value("target").toString(), QStringLiteral("start"));

    // The hidden single-video page never read itself hidden while it played (a page that
    // is left reads itself hidden as it goes), and its media played at every beat but
    // those a box held up.
    qint64 singleVideoFinishedSeq = 0;
    for (const QJsonObject& e : m_program.entries("course")) {
        if (e.value("courseId").toString() == kSingleVideo) {
            singleVideoFinishedSeq = e.value("seq").toInteger();
        }
    }
    for (const QJsonObject& v : forCourse(m_program.entries("visibility"), kSingleVideo)) {
        if (v.value("seq").toInteger() < singleVideoFinishedSeq) {
            QCOMPARE(v.value("state").toString(), QStringLiteral("visible"));
        }
    }
    bool started = false;
    for (const QJsonObject& b : forCourse(m_program.entries("heartbeat"), kSingleVideo)) {
        QCOMPARE(b.value("vis").toString(), QStringLiteral("visible"));
        started = started || b.value("counted").toBool();
        if (started && !b.value("finished").toBool()) {
            const QString state = b.value("state").toString();
            QVERIFY2(state == QStringLiteral("playing") || state == QStringLiteral("dialog"), qPrintable(state));
        }
    }
    QVERIFY(started);

    // No click of the run went to any window of the program but the study window.
    QVERIFY2(m_stray.strayPresses == 0, qPrintable(m_stray.strayWindows.join(QLatin1String(", "))));
}

// Every start of a three-split-screen course shows the study window and clicks its start
// point at once; the click must reach the page's start button each time, however long
// the window system takes to put the window on the screen.
void AutoStudyEndToEndTest::startClickLandsOnTheStartButtonEveryTime()
{
    QVERIFY(m_program.site().mergeScenario(R"({"courses": [
        {"id": "1201", "name": "长三分屏课程", "type": "三分屏", "score": "1.0", "requiredSeconds": 600}]})"));
    constexpr int kStarts = 10;
    int landed = 0;
    QStringList fromPress;
    QStringList fromShown;
    for (int start = 1; start <= kStarts; ++start) {
        const qint64 since = m_program.lastSeq();
        QElapsedTimer sincePress;
        sincePress.start();
        m_stray.studyExposedAt = -1;
        m_stray.studyPressedAt = -1;
        ProgramFixture::press("按钮5");
        QVERIFY(studyWindow() && studyWindow()->isVisible());
        const auto startClicks = [&] {
            QList<QJsonObject> out;
            for (const QJsonObject& c : m_program.entries("click", since)) {
                if (c.value("x").toInt() == kStartClickPoint.x - 8 && c.value("y").toInt() == kStartClickPoint.y - 56) {
                    out << c;
                }
            }
            return out;
        };
        // The click arrives well before the first series, ten seconds on.
        QTRY_VERIFY_WITH_TIMEOUT(!startClicks().isEmpty(), 8000);
        const QList<QJsonObject> seen = startClicks();
        QCOMPARE(seen.size(), 1);
        landed += seen.front().value("target").toString() == QStringLiteral("start") ? 1 : 0;
        fromPress << QString::number(sincePress.elapsed());
        fromShown << QString::number(m_stray.studyPressedAt - m_stray.studyExposedAt);
        QTRY_VERIFY_WITH_TIMEOUT(!forCourse(m_program.entries("heartbeat", since), "1201").isEmpty(), 5000);
        ProgramFixture::press("按钮7");
        QTRY_VERIFY(!studyWindow());
    }
    qInfo().noquote() << QStringLiteral("start clicks on the start button: %1 of %2; ms from the start button to "
                                        "the click on the page: %3; from the study window exposed to its press: %4")
                             .arg(landed)
                             .arg(kStarts)
                             .arg(fromPress.join(QLatin1Char('/')))
                             .arg(fromShown.join(QLatin1Char('/')));
    QCOMPARE(landed, kStarts);
    QVERIFY2(m_stray.strayPresses == 0, qPrintable(m_stray.strayWindows.join(QLatin1String(", "))));
}

} // namespace qilan

int main(int argc, char** argv)
{
    return qilan::test::runBrowserQTest<qilan::AutoStudyEndToEndTest>(argc, argv);
}

#include "auto_study_e2e_test.moc"
