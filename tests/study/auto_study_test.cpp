// Auto-study against the simulated site with the real main and study windows:
// what a start reads and shows, the mode each course type gets, stops that come
// in the middle of a wait, and the poll that moves on to the next course.
#include "program_fixture.h"

#include "host/ui/browser_engine.h"
#include "app/main_window_handlers.h"
#include "site/site_pages.h"
#include "soak/hostile_peer.h"
#include "support/answer_gap.h"
#include "text/codepage.h"

#include <QElapsedTimer>

#include <QScreen>
#include <QtTest>
#include <algorithm>
#include <vector>

namespace qilan {

using test::ProgramFixture;

namespace {

constexpr int kNoPollDuringTest = 600000;

QByteArray oneCourse(const QString& id, const QString& name, const QString& type, int progress)
{
    return QStringLiteral(R"({"courses": [{"id": "%1", "name": "%2", "type": "%3", "score": "2.5",
                                          "requiredSeconds": 600, "progress": %4}]})")
        .arg(id, name, type)
        .arg(progress)
        .toUtf8();
}

} // namespace

class AutoStudyTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void startReadsTheFirstCourseAndChoosesTheModeByType_data();
    void startReadsTheFirstCourseAndChoosesTheModeByType();
    void stopDuringTheStartsWaitEndsTheStart();
    void stopWhileTheStartClickWaitsEndsTheStart();
    void stopDuringAFetchOfTheStartEndsTheStart();
    void pollRefreshesAndStaysWhileOnThePlayPage();
    void pollMovesOnWhenAnotherCourseHeadsTheList();
    void pollTellsOfTheCourseOnlyOnceTheSiteCountsItFinished_data();
    void pollTellsOfTheCourseOnlyOnceTheSiteCountsItFinished();
    void stopDuringThePollsWaitDoesNotPreventItsStart();
    void pollAgainstASilentSiteKeepsTheWindowAnswering();
    void refreshReadsTheProgressAgain();
    void hiddenStudyPageKeepsItsTimerRate();
    void cleanupTestCase();

private:
    void startSingleVideoCourse(const QString& id);

    ProgramFixture m_program;
};

void AutoStudyTest::initTestCase()
{
    QString error;
    QVERIFY2(m_program.start(kNoPollDuringTest, &error), qPrintable(error));
    QVERIFY(studyWindow());
    QVERIFY(!studyWindow()->isVisible());
    QCOMPARE(ProgramFixture::pollPeriod(), 0);
    QVERIFY(!ProgramFixture::shown("按钮8"));
    QVERIFY(!ProgramFixture::shown("按钮11"));
}

void AutoStudyTest::cleanup()
{
    stopAutoStudy(m_program.program());
    QTRY_VERIFY(!studyWindow());
    QCOMPARE(m_program.unexpectedBoxes(), QStringList());
}

void AutoStudyTest::cleanupTestCase()
{
    closeWindow(kMainWindow);
    QTRY_VERIFY(programExiting());
}

void AutoStudyTest::startReadsTheFirstCourseAndChoosesTheModeByType_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("singleVideo");
    QTest::newRow("single video") << QStringLiteral("单视频") << true;
    QTest::newRow("three-split screen") << QStringLiteral("三分屏") << false;
    QTest::newRow("no type at all") << QString() << false;
}

void AutoStudyTest::startReadsTheFirstCourseAndChoosesTheModeByType()
{
    QFETCH(QString, type);
    QFETCH(bool, singleVideo);
    QVERIFY(m_program.site().mergeScenario(oneCourse("4321", "公文写作", type, 37)));
    // A course window that is open goes when auto-study starts.
    QPointer<ToolkitWindow> courses = loadWindow(kCourseWindow);
    QVERIFY(courses);
    const qint64 since = m_program.lastSeq();

    ProgramFixture::press("按钮5");

    QTRY_VERIFY(!courses);
    QCOMPARE(ProgramFixture::caption("标签11"), QStringLiteral("公文写作"));
    QCOMPARE(ProgramFixture::caption("标签13"), QStringLiteral("2.5分"));
    QCOMPARE(ProgramFixture::caption("标签15"), QStringLiteral("37%"));
    QVERIFY(ProgramFixture::shown("按钮4"));
    QVERIFY(ProgramFixture::shown("按钮8"));
    QVERIFY(ProgramFixture::shown("按钮11"));
    QCOMPARE(ProgramFixture::pollPeriod(), kNoPollDuringTest);

    StudyWindow* study = studyWindow();
    QVERIFY(study);
    if (singleVideo) {
        QVERIFY(!study->isVisible());
        QVERIFY(!study->control<QWidget>("按钮1")->isEnabled());
        QCOMPARE(ProgramFixture::studyPeriod("时钟1"), 900);
        QCOMPARE(ProgramFixture::studyPeriod("时钟2"), 300);
        QCOMPARE(ProgramFixture::studyPeriod("时钟3"), 0);
    } else {
        QVERIFY(study->isVisible());
        QVERIFY(study->windowFlags() & Qt::WindowStaysOnTopHint);
        QCOMPARE(ProgramFixture::studyPeriod("时钟1"), 0);
        QCOMPARE(ProgramFixture::studyPeriod("时钟2"), 200);
        QCOMPARE(ProgramFixture::studyPeriod("时钟3"), 10000);
    }
    // The browser went by the redirect to the play page of that course.
    QTRY_COMPARE_WITH_TIMEOUT(ProgramFixture::browserAddress(), m_program.playPage("4321"), 15000);
    bool redirected = false;
    for (const QJsonObject& request : m_program.entries("request", since)) {
        redirected |=
            request.value("target").toString() == QStringLiteral("/play/redirect.aspx?course_id=4321&user_id=20260001");
    }
    QVERIFY(redirected);
    // Every value fetches its page afresh: one kick, the list three times, the course twice.
    QCOMPARE(m_program.requestCount("/Login.aspx", since), 1);
    QCOMPARE(m_program.requestCount("/my/MyCourse.aspx", since), 3);
    QCOMPARE(m_program.requestCount("/course/Course.aspx", since), 2);

    ProgramFixture::press("按钮7");
    QCOMPARE(ProgramFixture::pollPeriod(), 0);
    QVERIFY(!ProgramFixture::shown("按钮8"));
    QVERIFY(!ProgramFixture::shown("按钮11"));
    QCOMPARE(ProgramFixture::caption("标签11"), QString());
    QCOMPARE(ProgramFixture::caption("标签13"), QStringLiteral("分"));
    QCOMPARE(ProgramFixture::caption("标签15"), QStringLiteral("%"));
    QTRY_VERIFY(!studyWindow());
}

void AutoStudyTest::stopDuringTheStartsWaitEndsTheStart()
{
    QVERIFY(m_program.site().mergeScenario(oneCourse("5001", "三分屏课", "三分屏", 0)));
    QPointer<StudyWindow> opened;
    QTimer::singleShot(1500, [&] {
        opened = studyWindow();
        ProgramFixture::press("按钮7");
    });
    QElapsedTimer clock;
    clock.start();
    startAutoStudy(m_program.program());
    QVERIFY(clock.elapsed() >= 4900);
    // The window the start opened is gone and the start did not go on without it.
    QVERIFY(!opened);
    QVERIFY(!studyWindow());
    QCOMPARE(ProgramFixture::pollPeriod(), 0);
    QVERIFY(!ProgramFixture::shown("按钮8"));
    QVERIFY(!ProgramFixture::shown("按钮11"));
    QCOMPARE(ProgramFixture::caption("标签11"), QString());

    // Auto-study starts normally afterwards.
    startSingleVideoCourse("5002");
    QCOMPARE(ProgramFixture::pollPeriod(), kNoPollDuringTest);
}

// A fetch waits while the window's events go on: a stop pressed while the site holds
// the course page back closes the study window, and the start ends without writing the
// values it reads afterwards over what the stop cleared.
void AutoStudyTest::stopDuringAFetchOfTheStartEndsTheStart()
{
    QVERIFY(m_program.site().mergeScenario(oneCourse("5004", "公文写作", "三分屏", 40)));
    QVERIFY(m_program.site().mergeScenario(R"({"hangPaths": ["/course/Course.aspx"]})"));
    QPointer<StudyWindow> opened;
    bool stopped = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (stopped || m_program.site().state().value("activeHangs").toInt() == 0) {
            return;
        }
        stopped = true;
        opened = studyWindow();
        ProgramFixture::press("按钮7");
        QVERIFY(m_program.site().releaseHangs());
    });
    watch.start(20);

    startAutoStudy(m_program.program());
    watch.stop();
    QVERIFY(m_program.site().mergeScenario(R"({"hangPaths": []})"));

    QVERIFY(stopped);
    QTRY_VERIFY(!opened);
    QVERIFY(!studyWindow());
    QCOMPARE(ProgramFixture::caption("标签11"), QString());
    QCOMPARE(ProgramFixture::caption("标签13"), QStringLiteral("分"));
    QCOMPARE(ProgramFixture::caption("标签15"), QStringLiteral("%"));
    QCOMPARE(ProgramFixture::pollPeriod(), 0);
    QVERIFY(!ProgramFixture::shown("按钮8"));
}

// The start click waits while another window covers its point; a stop pressed then
// closes the study window under it, and the start ends without touching it.
void AutoStudyTest::stopWhileTheStartClickWaitsEndsTheStart()
{
    QVERIFY(m_program.site().mergeScenario(oneCourse("5003", "三分屏课", "三分屏", 0)));
    QWidget cover;
    cover.setWindowFlags(Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
    cover.setGeometry(QGuiApplication::primaryScreen()->geometry());
    int pressesOnCover = 0;
    QPointer<StudyWindow> opened;
    QElapsedTimer sinceCovered;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        StudyWindow* study = studyWindow();
        if (!cover.isVisible() && study && study->isVisible()) {
            opened = study;
            cover.show(); // mapped last, so on top of the study window
            sinceCovered.start();
        } else if (cover.isVisible() && sinceCovered.isValid() && sinceCovered.elapsed() > 1000 && opened) {
            watch.stop();
            ProgramFixture::press("按钮7");
        }
    });
    struct PressCounter : QObject {
        int* count = nullptr;
        bool eventFilter(QObject*, QEvent* event) override
        {
            *count += event->type() == QEvent::MouseButtonPress ? 1 : 0;
            return false;
        }
    } counter;
    counter.count = &pressesOnCover;
    cover.installEventFilter(&counter);
    watch.start(20);

    startAutoStudy(m_program.program());
    QVERIFY(sinceCovered.isValid());
    QVERIFY(!studyWindow());
    QTRY_VERIFY(!opened);
    QCOMPARE(ProgramFixture::pollPeriod(), 0);
    QVERIFY(!ProgramFixture::shown("按钮11"));
    QCOMPARE(pressesOnCover, 0);
}

void AutoStudyTest::startSingleVideoCourse(const QString& id)
{
    QVERIFY(m_program.site().mergeScenario(oneCourse(id, "单视频课" + id, "单视频", 10)));
    startAutoStudy(m_program.program());
    QVERIFY(studyWindow());
    QTRY_COMPARE_WITH_TIMEOUT(ProgramFixture::browserAddress(), m_program.playPage(id), 15000);
}

void AutoStudyTest::pollRefreshesAndStaysWhileOnThePlayPage()
{
    startSingleVideoCourse("6001");
    QPointer<StudyWindow> study = studyWindow();
    QVERIFY(m_program.site().mergeScenario(R"({"learner": {"credit": "33.5"}})"));
    setControlCaption(mainWindow(), "标签11", QStringLiteral("x"));
    const qint64 since = m_program.lastSeq();

    pollStudyProgress(m_program.program());

    QCOMPARE(ProgramFixture::caption("标签7"), QStringLiteral("33.5分"));
    QCOMPARE(ProgramFixture::caption("标签11"), QStringLiteral("单视频课6001"));
    QCOMPARE(ProgramFixture::caption("标签13"), QStringLiteral("2.5分"));
    QCOMPARE(ProgramFixture::caption("标签15"), QStringLiteral("10%"));
    QCOMPARE(m_program.requestCount("/Login.aspx", since), 1);
    // Same window, same page: nothing restarted. The page beats on after the poll, which
    // a restart queued by the poll would have come before.
    const qint64 afterPoll = m_program.lastSeq();
    QTRY_VERIFY_WITH_TIMEOUT(!m_program.entries("heartbeat", afterPoll).isEmpty(), 15000);
    QCOMPARE(m_program.entries("heartbeat", afterPoll).front().value("courseId").toString(), QStringLiteral("6001"));
    QCOMPARE(studyWindow(), study.data());
    QCOMPARE(m_program.requestCount("/play/redirect.aspx", since), 0);
}

void AutoStudyTest::pollMovesOnWhenAnotherCourseHeadsTheList()
{
    startSingleVideoCourse("7001");
    QPointer<StudyWindow> first = studyWindow();
    // The learner selects another course on the site, which now heads the list.
    QVERIFY(m_program.site().mergeScenario(R"({"courses": [
        {"id": "7002", "name": "新课", "type": "单视频", "score": "1.0", "requiredSeconds": 600},
        {"id": "7001", "name": "单视频课7001", "type": "单视频", "score": "2.5", "requiredSeconds": 600}]})"));
    QElapsedTimer clock;
    clock.start();
    pollStudyProgress(m_program.program());
    QVERIFY(clock.elapsed() >= 5000);
    QTRY_VERIFY(!first);
    QVERIFY(studyWindow());
    QCOMPARE(ProgramFixture::caption("标签11"), QStringLiteral("新课"));
    QTRY_COMPARE_WITH_TIMEOUT(ProgramFixture::browserAddress(), m_program.playPage("7002"), 15000);
    QCOMPARE(ProgramFixture::pollPeriod(), kNoPollDuringTest);
}

// What auto-study says of the course it studied when a poll moves on: that it is
// finished, with the new credit and whether any course is left, only when the site lists
// it among the finished courses; a course the learner merely put behind another one or
// dropped from the selection is not finished.
void AutoStudyTest::pollTellsOfTheCourseOnlyOnceTheSiteCountsItFinished_data()
{
    QTest::addColumn<QByteArray>("coursesAfter");
    QTest::addColumn<QStringList>("told");
    QTest::newRow("finished, another course follows")
        << QByteArray(R"([{"id": "7301", "name": "单视频课7301", "type": "单视频", "progress": 100},
                          {"id": "7302", "name": "下一课", "type": "单视频", "progress": 0}])")
        << QStringList{"单视频课7301|15.5|more to study"};
    QTest::newRow("finished, the last one")
        << QByteArray(R"([{"id": "7301", "name": "单视频课7301", "type": "单视频", "progress": 100}])")
        << QStringList{"单视频课7301|15.5|none left"};
    QTest::newRow("dropped from the selection, not finished") << QByteArray("[]") << QStringList();
    QTest::newRow("another course put ahead of it")
        << QByteArray(R"([{"id": "7302", "name": "下一课", "type": "单视频", "progress": 0},
                          {"id": "7301", "name": "单视频课7301", "type": "单视频", "progress": 40}])")
        << QStringList();
}

void AutoStudyTest::pollTellsOfTheCourseOnlyOnceTheSiteCountsItFinished()
{
    QFETCH(QByteArray, coursesAfter);
    QFETCH(QStringList, told);
    startSingleVideoCourse("7301");
    QStringList heard;
    const QMetaObject::Connection listening = QObject::connect(
        &m_program.program().autoStudy(), &AutoStudy::courseFinished,
        [&](const Text& name, const Text& credit, bool noCourseLeft) {
            heard << toQString(name) + "|" + toQString(credit) + "|" + (noCourseLeft ? "none left" : "more to study");
        });
    QVERIFY(m_program.site().mergeScenario(R"({"learner": {"credit": "15.5"}, "courses": )" + coursesAfter + "}"));
    pollStudyProgress(m_program.program());
    QCOMPARE(heard, told);
    // The restart the poll made opened the next course, if any: a second poll has
    // nothing more to tell.
    pollStudyProgress(m_program.program());
    QObject::disconnect(listening);
    QCOMPARE(heard, told);
}

void AutoStudyTest::stopDuringThePollsWaitDoesNotPreventItsStart()
{
    startSingleVideoCourse("8001");
    QVERIFY(m_program.site().mergeScenario(oneCourse("8002", "下一课", "单视频", 0)));
    bool stoppedInWait = false;
    QTimer::singleShot(2000, [&] {
        stoppedInWait = ProgramFixture::pollPeriod() == 0 && !studyWindow();
        ProgramFixture::press("按钮7");
    });
    pollStudyProgress(m_program.program());
    QVERIFY(stoppedInWait);
    // The poll's own start ran after the learner's stop: auto-study runs on the new course.
    QVERIFY(studyWindow());
    QCOMPARE(ProgramFixture::pollPeriod(), kNoPollDuringTest);
    QVERIFY(ProgramFixture::shown("按钮8"));
    QVERIFY(ProgramFixture::shown("按钮11"));
    QCOMPARE(ProgramFixture::caption("标签11"), QStringLiteral("下一课"));
}

// A poll against a site that takes every request and never answers: each of its six
// fetches waits out the stall limit in its turn, and the window answers all the while.
void AutoStudyTest::pollAgainstASilentSiteKeepsTheWindowAnswering()
{
    QVERIFY(!studyWindow()); // no study window: the poll reads, shows and ends
    test::HostilePeer silent([](test::PeerConnection& connection) { connection.holdUntilClosed(); });
    const SitePages site(("http://127.0.0.1:" + std::to_string(silent.port())).c_str());
    AutoStudy study(site, kNoPollDuringTest);
    QStringList shown;
    QObject::connect(&study, &AutoStudy::creditRead, [&](const Text& v) { shown << "credit=" + toQString(v); });
    QObject::connect(&study, &AutoStudy::courseNameRead, [&](const Text& v) { shown << "name=" + toQString(v); });
    QObject::connect(&study, &AutoStudy::progressRead, [&](const Text& v) { shown << "progress=" + toQString(v); });
    QObject::connect(&study, &AutoStudy::courseScoreRead, [&](const Text& v) { shown << "score=" + toQString(v); });
    const FetchLimits saved = currentFetchLimits();
    FetchLimits limits = saved;
    limits.stallTimeout = std::chrono::milliseconds(500);
    setFetchLimits(limits);

    test::AnswerGap gap; // the window's own gaps, not a loaded machine's (support/answer_gap.h)
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { gap.tick(); });
    QElapsedTimer clock;
    qint64 pollMs = -1;
    QEventLoop loop;
    QTimer::singleShot(0, &loop, [&] {
        gap.start();
        ticker.start(20);
        clock.start();
        study.poll(test::kLearnerNumber);
        pollMs = clock.elapsed();
        QTimer::singleShot(100, &loop, &QEventLoop::quit); // a few ticks after it
    });
    loop.exec();
    setFetchLimits(saved);
    silent.stop();

    const qint64 longestGapMs = gap.longestMs();
    qInfo("poll against a silent site: %lld ms; longest gap of the window's timer %lld ms (%lld ms by the clock)",
          static_cast<long long>(pollMs), static_cast<long long>(longestGapMs),
          static_cast<long long>(gap.longestRawMs()));
    QVERIFY2(longestGapMs < 100, qPrintable(QStringLiteral("the window went %1 ms without an answer").arg(longestGapMs)));
    QVERIFY(pollMs >= 6 * 450);
    QCOMPARE(shown, QStringList({"credit=", "name=", "progress=", "score="}));
    QStringList requests;
    for (const auto& conversation : silent.conversations()) {
        requests << (conversation.empty() ? QString() : QString::fromStdString(conversation.front().text).trimmed());
    }
    QCOMPARE(requests, QStringList({"GET /Login.aspx?Kick=True&UserId=20260001 HTTP/1.0",
                                    "GET /my/MyCourse.aspx?type=1 HTTP/1.0", "GET /My/Statistics.aspx HTTP/1.0",
                                    "GET /course/Course.aspx HTTP/1.0", "GET /my/MyCourse.aspx?type=1 HTTP/1.0",
                                    "GET /course/Course.aspx HTTP/1.0"}));
}

void AutoStudyTest::refreshReadsTheProgressAgain()
{
    startSingleVideoCourse("9001");
    QCOMPARE(ProgramFixture::caption("标签15"), QStringLiteral("10%"));
    QVERIFY(m_program.site().mergeScenario(oneCourse("9001", "单视频课9001", "单视频", 64)));
    ProgramFixture::press("按钮8");
    QCOMPARE(ProgramFixture::caption("标签15"), QStringLiteral("64%"));
}

// A page's plain timer (no worker) beats as fast in the hidden study window as in a
// shown one: the engine must not throttle it like a background tab's (to 1 Hz).
void AutoStudyTest::hiddenStudyPageKeepsItsTimerRate()
{
    startSingleVideoCourse("9101");
    QVERIFY(m_program.site().mergeScenario(R"({"rawPages": {"/beat.html": {"contentType": "text/html; charset=utf-8",
        "body": "<html><body><script>setInterval(function () { fetch('/play/heartbeat?course_id=9101&state=paused&t=0',
                 {cache: 'no-store'}); }, 250);</script></body></html>"}}})"));
    StudyWindow* study = studyWindow();
    QVERIFY(study && !study->isVisible());
    study->browser()->navigate(m_program.site().baseUrl() + "/beat.html");
    QTRY_VERIFY_WITH_TIMEOUT(ProgramFixture::browserAddress().endsWith("/beat.html"), 15000);

    // The median gap of the next beats, once a first beat shows the page has settled.
    const auto medianGap = [&](int beats) {
        const qint64 settled = m_program.lastSeq();
        if (!QTest::qWaitFor([&] { return !m_program.entries("heartbeat", settled).isEmpty(); }, 15000)) {
            return qint64(-1);
        }
        const qint64 since = m_program.lastSeq();
        // At the throttled rate of one a second this bound would still be met.
        static_cast<void>(QTest::qWaitFor([&] { return m_program.entries("heartbeat", since).size() >= beats; },
                                          beats * 1000 + 5000));
        std::vector<qint64> gaps;
        qint64 previous = -1;
        for (const QJsonObject& beat : m_program.entries("heartbeat", since)) {
            const qint64 at = beat.value("timeMs").toInteger();
            if (previous >= 0) {
                gaps.push_back(at - previous);
            }
            previous = at;
        }
        std::sort(gaps.begin(), gaps.end());
        return gaps.empty() ? qint64(-1) : gaps[gaps.size() / 2];
    };
    const qint64 hidden = medianGap(20);
    study->setVisibleProperty(true);
    QVERIFY(QTest::qWaitForWindowExposed(study));
    const qint64 shown = medianGap(12);
    qInfo("plain 250 ms page timer: median beat gap hidden %lld ms, shown %lld ms", hidden, shown);
    QVERIFY2(hidden > 0 && hidden < 400, qPrintable(QString::number(hidden)));
    QVERIFY2(shown > 0 && shown < 400, qPrintable(QString::number(shown)));
}

} // namespace qilan

int main(int argc, char** argv)
{
    qilan::prepareBrowserEngine(argc, argv);
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    qilan::AutoStudyTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "auto_study_test.moc"
