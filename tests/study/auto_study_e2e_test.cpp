// The whole unattended run: the real program's windows under their own X server and
// the simulated site on loopback, nobody touching anything after the start button.
// A three-split-screen course is kept going by real clicks, a single-video course
// plays hidden, message boxes are answered, the poll moves from one course to the
// next and then keeps restarting on the empty list until auto-study is stopped.
#include "program_fixture.h"

#include "host/ui/browser_engine.h"
#include "study/click_points.h"
#include "study/ui/auto_study_controller.h"

#include <QElapsedTimer>
#include <QMouseEvent>
#include <QWindow>
#include <QtTest>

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

private:
    ProgramFixture m_program;
};

void AutoStudyEndToEndTest::initTestCase()
{
    QString error;
    QVERIFY2(m_program.start(kPollMs, &error), qPrintable(error));
    QVERIFY(m_program.site().mergeScenario(QStringLiteral(R"({"heartbeatMs": %1, "courses": [
        {"id": "1101", "name": "三分屏课程", "type": "三分屏", "score": "2.0", "requiredSeconds": 14,
         "pauseEveryMs": 5000,
         "dialogs": [{"atMs": 1500, "kind": "alert", "text": "请认真学习"},
                     {"atMs": 3000, "kind": "confirm", "text": "是否继续学习？"}]},
        {"id": "1102", "name": "单视频课程", "type": "单视频", "score": "3.0", "requiredSeconds": 10,
         "dialogs": [{"atMs": 1000, "kind": "alert", "text": "请认真学习"},
                     {"atMs": 4000, "kind": "confirm", "text": "是否继续学习？"}]}]})")
                                               .arg(kHeartbeatMs)
                                               .toUtf8()));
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
    }
    qsizetype seriesStart = -1;
    for (qsizetype i = 0; i < clicks.size() && seriesStart < 0; ++i) {
        if (clicks[i].value("x").toInt() == kClickPoints[0].x - 8 &&
            clicks[i].value("y").toInt() == kClickPoints[0].y - 56) {
            seriesStart = i;
        }
    }
    QVERIFY(seriesStart >= 0 && seriesStart + 18 <= clicks.size());
    for (std::size_t k = 0; k < kClickPoints.size(); ++k) {
        const QJsonObject& c = clicks[seriesStart + static_cast<qsizetype>(k)];
        QCOMPARE(c.value("x").toInt(), kClickPoints[k].x - 8);
        QCOMPARE(c.value("y").toInt(), kClickPoints[k].y - 56);
    }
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
    // A click that arrives while the page is going away is lost with it; nothing else may be.
    QVERIFY(clicks.size() <= pressesOnCourse1 && clicks.size() >= pressesOnCourse1 * 9 / 10);
    QCOMPARE(m_program.unexpectedBoxes(), QStringList());
    QVERIFY(took < 180000);
}

} // namespace qilan

int main(int argc, char** argv)
{
    qilan::prepareBrowserEngine(argc, argv);
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    qilan::AutoStudyEndToEndTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "auto_study_e2e_test.moc"
