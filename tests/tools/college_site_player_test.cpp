// The simulated play pages in a real browser engine. Study time is credited only
// while the page's media really plays: a single-video page the engine refuses to
// start counts nothing, a three-split-screen page waits for a click on its start
// button (which no other click point touches), a page that pauses when hidden stops
// counting while the view is hidden. The pause overlay lies under every click point
// and a click resumes it; message boxes hold the page until answered; a finished
// course leaves the play address.
#include "support/sim_site.h"

#include <QApplication>
#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <functional>
#include <memory>
#include <optional>

#ifndef _WIN32
#include <unistd.h>
#endif

using qilan::test::SimSite;

namespace {

// The study window's click series (its client coordinates) and its start click; its
// browser sits at (8, 56), so the page sees each point shifted by that much.
const QList<QPoint> kSeriesPoints = {
    {670, 595}, {668, 555}, {639, 536}, {385, 382}, {450, 555}, {536, 555}, {670, 512}, {379, 300}, {650, 390},
    {750, 390}, {640, 420}, {753, 420}, {360, 365}, {700, 461}, {815, 461}, {360, 365}, {658, 465}, {770, 461},
};
const QPoint kStartClick{670, 560};
const QPoint kBrowserOrigin{8, 56};
constexpr int kHeartbeatMs = 200;

class RecordingPage : public QWebEnginePage {
public:
    using QWebEnginePage::QWebEnginePage;

    QStringList boxes;
    QList<bool> confirmAnswers;
    std::function<void()> whileBoxOpen;

protected:
    void javaScriptAlert(const QUrl&, const QString& msg) override
    {
        boxes << "alert:" + msg;
        if (whileBoxOpen) {
            whileBoxOpen();
        }
    }
    bool javaScriptConfirm(const QUrl&, const QString& msg) override
    {
        boxes << "confirm:" + msg;
        if (whileBoxOpen) {
            whileBoxOpen();
        }
        return confirmAnswers.isEmpty() ? true : confirmAnswers.takeFirst();
    }
};

// A view of the study window's browser size with a recording page. The engine's
// default asks for a user gesture before media plays; the program turns that off.
struct Player {
    explicit Player(bool playbackNeedsGesture = true)
    {
        page = new RecordingPage(&view);
        page->settings()->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, playbackNeedsGesture);
        view.setPage(page);
        view.resize(1136, 608);
        view.show();
    }
    QWebEngineView view;
    RecordingPage* page = nullptr;
};

class CollegeSitePlayerTest : public QObject {
    Q_OBJECT

private:
    SimSite m_site;

    qint64 lastSeq()
    {
        const QList<QJsonObject> log = m_site.log();
        return log.isEmpty() ? 0 : log.last().value("seq").toInteger();
    }

    // Entries of one type logged after seq.
    QList<QJsonObject> eventsAfter(qint64 seq, const QString& type)
    {
        QList<QJsonObject> out;
        for (const QJsonObject& e : m_site.log(seq)) {
            if (e.value("type") == type) {
                out << e;
            }
        }
        return out;
    }

    // Heartbeats logged after seq, once there are at least n (fewer when they never come).
    QList<QJsonObject> beatsAfter(qint64 seq, int n, int timeoutMs = 10000)
    {
        QList<QJsonObject> beats;
        QDeadlineTimer deadline(timeoutMs);
        for (;;) {
            beats = eventsAfter(seq, "heartbeat");
            if (beats.size() >= n || deadline.hasExpired()) {
                return beats;
            }
            QTest::qWait(50);
        }
    }

    // The first entry after seq that pred accepts, waiting for it; empty on time-out.
    QJsonObject waitForEntry(qint64 seq, const std::function<bool(const QJsonObject&)>& pred, int timeoutMs = 10000)
    {
        QDeadlineTimer deadline(timeoutMs);
        for (;;) {
            for (const QJsonObject& e : m_site.log(seq)) {
                if (pred(e)) {
                    return e;
                }
            }
            if (deadline.hasExpired()) {
                return {};
            }
            QTest::qWait(50);
        }
    }

    static bool isCountedBeat(const QJsonObject& e) { return e["type"] == "heartbeat" && e["counted"].toBool(); }

    qint64 studiedMs(int course = 0)
    {
        return m_site.state().value("scenario")["courses"][course]["studiedMs"].toInteger();
    }

    static QVariant evaluate(QWebEnginePage& page, const QString& script)
    {
        auto result = std::make_shared<std::optional<QVariant>>();
        page.runJavaScript(script, [result](const QVariant& v) { *result = v; });
        QDeadlineTimer deadline(5000);
        while (!result->has_value() && !deadline.hasExpired()) {
            QTest::qWait(10);
        }
        return result->value_or(QVariant());
    }

    // For every point (study-window coordinates): the id or tag of the element under it,
    // whether the pause overlay covers it and whether it is on the start button.
    static QVariantList underPoints(QWebEnginePage& page, const QList<QPoint>& points)
    {
        QStringList list;
        for (const QPoint& p : points) {
            const QPoint inPage = p - kBrowserOrigin;
            list << QStringLiteral("[%1,%2]").arg(inPage.x()).arg(inPage.y());
        }
        return evaluate(page, "[" + list.join(',') +
                                  "].map(function (p) { var e = document.elementFromPoint(p[0], p[1]);"
                                  " return e ? [e.id || e.tagName, !!e.closest('#overlay'), !!e.closest('#start')]"
                                  " : ['', false, false]; })")
            .toList();
    }

    static void click(QWebEngineView& view, const QPoint& studyWindowPoint)
    {
        QTest::mouseClick(view.focusProxy(), Qt::LeftButton, {}, studyWindowPoint - kBrowserOrigin);
    }

    void openPlayPage(QWebEngineView& view, const QString& courseId)
    {
        QSignalSpy loaded(view.page(), &QWebEnginePage::loadFinished);
        view.load(QUrl(m_site.baseUrl() + "/play/play.aspx?course_id=" + courseId));
        QTRY_VERIFY_WITH_TIMEOUT(!loaded.isEmpty(), 15000);
        QVERIFY(loaded.first().first().toBool());
    }

    void setCourses(const QByteArray& courses)
    {
        QVERIFY2(m_site.setScenario(R"({"playRequiresSession": false, "heartbeatMs": )" +
                                    QByteArray::number(kHeartbeatMs) + R"(, "courses": )" + courses + "}"),
                 qPrintable(m_site.lastError()));
    }

private slots:
    void init() { QVERIFY2(m_site.start(), qPrintable(m_site.lastError())); }
    void cleanup() { m_site.stop(); }

    void threeSplitScreenStaysStoppedUntilItsStartButtonIsClicked()
    {
        setCourses(R"([{"id": "3003", "name": "三分屏课程", "type": "三分屏", "requiredSeconds": 60}])");
        Player player; // the engine's default: no playback without a gesture
        openPlayPage(player.view, "3003");
        if (QTest::currentTestFailed()) {
            return;
        }

        // Only the start click is on the start button.
        QCOMPARE(underPoints(*player.page, {kStartClick}).value(0).toList().value(0).toString(), QString("start"));
        const QVariantList series = underPoints(*player.page, kSeriesPoints);
        QCOMPARE(series.size(), kSeriesPoints.size());
        for (qsizetype i = 0; i < series.size(); ++i) {
            QVERIFY2(!series[i].toList().value(2).toBool(), qPrintable(QString::number(i)));
        }

        QList<QJsonObject> beats = beatsAfter(0, 3);
        QVERIFY(beats.size() >= 3);
        for (const QJsonObject& beat : beats) {
            QCOMPARE(beat["state"].toString(), QString("stopped"));
            QVERIFY(!beat["counted"].toBool());
            QCOMPARE(beat["mt"].toInteger(), 0);
        }

        // A click 2 px above the button is a click on the player, not a start.
        const qint64 beforeMiss = lastSeq();
        click(player.view, {668, 555});
        const QJsonObject miss = waitForEntry(beforeMiss, [](const QJsonObject& e) { return e["type"] == "click"; });
        QCOMPARE(miss["target"].toString(), QString("controls"));
        // The report tells the browser's own input from a script's click().
        QVERIFY(miss["trusted"].toBool());
        QCOMPARE(miss["pointerType"].toString(), QString("mouse"));
        const qint64 beforeScripted = lastSeq();
        evaluate(*player.page, "document.getElementById('controls').click()");
        const QJsonObject scripted =
            waitForEntry(beforeScripted, [](const QJsonObject& e) { return e["type"] == "click"; });
        QCOMPARE(scripted["target"].toString(), QString("controls"));
        QVERIFY(!scripted["trusted"].toBool());
        beats = beatsAfter(miss["seq"].toInteger(), 3);
        QVERIFY(beats.size() >= 3);
        for (const QJsonObject& beat : beats) {
            QCOMPARE(beat["state"].toString(), QString("stopped"));
        }
        QCOMPARE(studiedMs(), 0);

        const qint64 beforeStart = lastSeq();
        click(player.view, kStartClick);
        const QJsonObject start = waitForEntry(beforeStart, [](const QJsonObject& e) { return e["type"] == "click"; });
        QCOMPARE(start["target"].toString(), QString("start"));
        QVERIFY(!waitForEntry(beforeStart, isCountedBeat).isEmpty());
        QVERIFY(!waitForEntry(beforeStart, [](const QJsonObject& e) {
                     return e["type"] == "media" && e["event"] == "play";
                 }).isEmpty());
        QVERIFY(eventsAfter(0, "media").size() >= 1);
        for (const QJsonObject& e : eventsAfter(0, "media")) {
            QVERIFY2(e["event"] != "blocked", qPrintable(e["detail"].toString()));
        }

        // Once playing, every point still lands on a part of the player, never on the bare page.
        const QVariantList playing = underPoints(*player.page, kSeriesPoints + QList<QPoint>{kStartClick});
        QCOMPARE(playing.size(), kSeriesPoints.size() + 1);
        for (qsizetype i = 0; i < playing.size(); ++i) {
            const QString id = playing[i].toList().value(0).toString();
            QVERIFY2(id != "BODY" && id != "HTML" && !id.isEmpty(), qPrintable(QString::number(i) + ": " + id));
        }
    }

    // A start click that lands is still no study while the media server keeps the bytes back.
    void threeSplitScreenCountsNothingWhileItsMediaDoesNotArrive()
    {
        setCourses(R"([{"id": "3007", "name": "三分屏课程", "type": "三分屏", "requiredSeconds": 60}],
                       "hangPaths": ["/play/media"], "hangMaxMs": 60000)");
        Player player;
        openPlayPage(player.view, "3007");
        if (QTest::currentTestFailed()) {
            return;
        }
        QTRY_COMPARE_WITH_TIMEOUT(m_site.state().value("activeHangs").toInt(), 1, 10000);
        const qint64 beforeStart = lastSeq();
        click(player.view, kStartClick);
        const QJsonObject start = waitForEntry(beforeStart, [](const QJsonObject& e) { return e["type"] == "click"; });
        QCOMPARE(start["target"].toString(), QString("start"));
        const QList<QJsonObject> beats = beatsAfter(start["seq"].toInteger(), 4);
        QVERIFY(beats.size() >= 4);
        for (const QJsonObject& beat : beats) {
            QCOMPARE(beat["state"].toString(), QString("stopped"));
            QCOMPARE(beat["mt"].toInteger(), 0);
        }
        QCOMPARE(studiedMs(), 0);

        const qint64 beforeRelease = lastSeq();
        QVERIFY(m_site.releaseHangs());
        QVERIFY(!waitForEntry(beforeRelease, isCountedBeat).isEmpty());
    }

    void threeSplitScreenPausesUnderTheClickPointsAndAClickResumes()
    {
        setCourses(R"([{"id": "3001", "name": "三分屏课程", "type": "三分屏", "requiredSeconds": 60,
                        "pauseEveryMs": 600}])");
        Player player;
        openPlayPage(player.view, "3001");
        if (QTest::currentTestFailed()) {
            return;
        }
        click(player.view, kStartClick);
        const QJsonObject pausedBeat =
            waitForEntry(0, [](const QJsonObject& e) { return e["type"] == "heartbeat" && e["state"] == "paused"; });
        QVERIFY(!pausedBeat.isEmpty());
        QVERIFY(evaluate(*player.page, "document.getElementById('media').paused").toBool());

        const QVariantList paused = underPoints(*player.page, kSeriesPoints + QList<QPoint>{kStartClick});
        QCOMPARE(paused.size(), kSeriesPoints.size() + 1);
        for (qsizetype i = 0; i < paused.size(); ++i) {
            QVERIFY2(paused[i].toList().value(1).toBool(), qPrintable(QString::number(i)));
        }
        const qint64 pausedStudy = studiedMs();
        const QList<QJsonObject> whilePaused = beatsAfter(pausedBeat["seq"].toInteger(), 3);
        QVERIFY(whilePaused.size() >= 3);
        for (const QJsonObject& beat : whilePaused) {
            QCOMPARE(beat["state"].toString(), QString("paused"));
        }
        QCOMPARE(studiedMs(), pausedStudy);

        const QPoint resumeAt = kStartClick - kBrowserOrigin;
        const qint64 beforeResume = lastSeq();
        click(player.view, kStartClick);
        QVERIFY(!waitForEntry(beforeResume, [&](const QJsonObject& e) {
                     return e["type"] == "click" && e["resumed"].toBool() && e["x"].toInt() == resumeAt.x() &&
                            e["y"].toInt() == resumeAt.y();
                 }).isEmpty());
        QVERIFY(!waitForEntry(beforeResume, isCountedBeat).isEmpty());
        QVERIFY(studiedMs() > pausedStudy);
        QCOMPARE(player.view.url().path(), QStringLiteral("/play/play.aspx"));
    }

    void singleVideoUnderTheDefaultAutoplayPolicyIsBlockedAndNeverCounts()
    {
        setCourses(R"([{"id": "3004", "name": "单视频课程", "type": "单视频", "requiredSeconds": 60}])");
        Player player; // the engine's default: no playback without a gesture
        openPlayPage(player.view, "3004");
        if (QTest::currentTestFailed()) {
            return;
        }
        // Refused at load and again at the following beats, as a real player keeps trying.
        QDeadlineTimer deadline(10000);
        while (eventsAfter(0, "media").size() < 3 && !deadline.hasExpired()) {
            QTest::qWait(50);
        }
        const QList<QJsonObject> media = eventsAfter(0, "media");
        QVERIFY(media.size() >= 3);
        for (const QJsonObject& e : media) {
            QCOMPARE(e["event"].toString(), QString("blocked"));
            QCOMPARE(e["detail"].toString(), QString("NotAllowedError"));
            QCOMPARE(e["courseId"].toString(), QString("3004"));
        }
        const QList<QJsonObject> beats = beatsAfter(0, 3);
        QVERIFY(beats.size() >= 3);
        for (const QJsonObject& beat : beats) {
            QCOMPARE(beat["state"].toString(), QString("stopped"));
            QVERIFY(!beat["counted"].toBool());
            QCOMPARE(beat["mt"].toInteger(), 0);
            QCOMPARE(beat["vis"].toString(), QString("visible"));
        }
        QCOMPARE(studiedMs(), 0);
        QVERIFY(evaluate(*player.page, "document.getElementById('media').paused").toBool());
    }

    void singleVideoPlaysWhenTheEngineNeedsNoGesture()
    {
        setCourses(R"([{"id": "3005", "name": "单视频课程", "type": "单视频", "requiredSeconds": 60}])");
        Player player(false);
        openPlayPage(player.view, "3005");
        if (QTest::currentTestFailed()) {
            return;
        }
        QList<QJsonObject> counted;
        QDeadlineTimer deadline(15000);
        while (counted.size() < 4 && !deadline.hasExpired()) {
            counted.clear();
            for (const QJsonObject& beat : eventsAfter(0, "heartbeat")) {
                if (beat["counted"].toBool()) {
                    counted << beat;
                }
            }
            QTest::qWait(50);
        }
        QVERIFY(counted.size() >= 4);
        // Each credited beat saw the media's clock further on than the one before.
        for (qsizetype i = 1; i < counted.size(); ++i) {
            QVERIFY2(counted[i]["mt"].toInteger() > counted[i - 1]["mt"].toInteger(), qPrintable(QString::number(i)));
            QCOMPARE(counted[i]["t"].toString().toLongLong(),
                     counted[i - 1]["t"].toString().toLongLong() + kHeartbeatMs);
        }
        QVERIFY(counted.first()["mt"].toInteger() > 0);
        QVERIFY(studiedMs() >= 4 * kHeartbeatMs);
        QStringList mediaEvents;
        for (const QJsonObject& e : eventsAfter(0, "media")) {
            mediaEvents << e["event"].toString();
        }
        QVERIFY2(mediaEvents.contains("play") && !mediaEvents.contains("blocked"), qPrintable(mediaEvents.join(',')));
        const QList<QJsonObject> visibility = eventsAfter(0, "visibility");
        QVERIFY(!visibility.isEmpty());
        QCOMPARE(visibility.first()["state"].toString(), QString("visible"));
        QVERIFY(visibility.first()["initial"].toBool());
    }

    void singleVideoWithMissingMediaReportsTheErrorAndNeverCounts()
    {
        setCourses(R"([{"id": "3008", "name": "单视频课程", "type": "单视频", "requiredSeconds": 60,
                        "mediaFile": "/nonexistent/qilan/lecture.webm"}])");
        Player player(false);
        openPlayPage(player.view, "3008");
        if (QTest::currentTestFailed()) {
            return;
        }
        const QJsonObject error =
            waitForEntry(0, [](const QJsonObject& e) { return e["type"] == "media" && e["event"] == "error"; });
        QCOMPARE(error["detail"].toString(), QString("4")); // MEDIA_ERR_SRC_NOT_SUPPORTED
        const QList<QJsonObject> beats = beatsAfter(error["seq"].toInteger(), 3);
        QVERIFY(beats.size() >= 3);
        for (const QJsonObject& beat : beats) {
            QCOMPARE(beat["state"].toString(), QString("stopped"));
        }
        QCOMPARE(studiedMs(), 0);
        QVERIFY(!m_site.requestsTo("/play/media").isEmpty());
        for (const QJsonObject& request : m_site.requestsTo("/play/media")) {
            QCOMPARE(request["status"].toInt(), 404);
        }
    }

    void hidingTheView_data()
    {
        QTest::addColumn<bool>("pauseWhenHidden");
        QTest::newRow("page pauses when hidden") << true;
        QTest::newRow("page plays on when hidden") << false;
    }

    // The engine hides the page when its view is hidden, as when the study window is minimised.
    void hidingTheView()
    {
        QFETCH(bool, pauseWhenHidden);
        setCourses(QByteArray(R"([{"id": "3006", "name": "单视频课程", "type": "单视频", "requiredSeconds": 600,
                                   "pauseWhenHidden": )") +
                   (pauseWhenHidden ? "true" : "false") + "}]");
        Player player(false);
        openPlayPage(player.view, "3006");
        if (QTest::currentTestFailed()) {
            return;
        }
        QVERIFY(!waitForEntry(0, isCountedBeat).isEmpty());

        const qint64 beforeHide = lastSeq();
        player.view.hide();
        const QJsonObject hidden = waitForEntry(
            beforeHide, [](const QJsonObject& e) { return e["type"] == "visibility" && e["state"] == "hidden"; });
        QVERIFY(!hidden.isEmpty());
        QVERIFY(!hidden["initial"].toBool());
        const qint64 hiddenStudy = studiedMs();
        // The beat that was under way when the page was hidden may still be counted.
        const QList<QJsonObject> whileHidden = beatsAfter(hidden["seq"].toInteger(), 4);
        QVERIFY(whileHidden.size() >= 4);
        for (const QJsonObject& beat : whileHidden.mid(1)) {
            QCOMPARE(beat["vis"].toString(), QString("hidden"));
            QCOMPARE(beat["state"].toString(), QString(pauseWhenHidden ? "paused" : "playing"));
            QCOMPARE(beat["counted"].toBool(), !pauseWhenHidden);
        }
        QCOMPARE(evaluate(*player.page, "document.getElementById('media').paused").toBool(), pauseWhenHidden);
        if (pauseWhenHidden) {
            QVERIFY(studiedMs() <= hiddenStudy + kHeartbeatMs);
            QVERIFY(!waitForEntry(beforeHide, [](const QJsonObject& e) {
                         return e["type"] == "media" && e["event"] == "pause";
                     }).isEmpty());
        } else {
            QVERIFY(studiedMs() > hiddenStudy);
        }

        const qint64 beforeShow = lastSeq();
        player.view.show();
        QVERIFY(!waitForEntry(beforeShow, [](const QJsonObject& e) {
                     return e["type"] == "visibility" && e["state"] == "visible" && !e["initial"].toBool();
                 }).isEmpty());
        QVERIFY(!waitForEntry(beforeShow, [](const QJsonObject& e) {
                     return isCountedBeat(e) && e["vis"] == "visible";
                 }).isEmpty());
    }

    void singleVideoWaitsForItsBoxesAndLeavesWhenFinished()
    {
        setCourses(R"([{"id": "3002", "name": "单视频课程", "type": "单视频", "requiredSeconds": 1, "dialogs": [
                {"atMs": 0, "kind": "alert", "text": "请认真学习"},
                {"atMs": 200, "kind": "confirm", "text": "是否继续学习？"}]}])");
        Player player(false);
        RecordingPage& page = *player.page;
        page.confirmAnswers = {false, true};
        int heartbeatsWhileAlertOpen = -1;
        page.whileBoxOpen = [&] {
            // Each box held open for four beats: the alert before any beat was sent, the refused confirm
            // with the media already under way.
            QTest::qWait(4 * kHeartbeatMs);
            if (page.boxes.size() == 1) {
                heartbeatsWhileAlertOpen = static_cast<int>(m_site.events("heartbeat").size());
            }
        };

        openPlayPage(player.view, "3002");
        const QString finished = m_site.baseUrl() + "/play/finished.aspx?course_id=3002";
        QTRY_COMPARE_WITH_TIMEOUT(player.view.url().toString(), finished, 15000);

        QCOMPARE(heartbeatsWhileAlertOpen, 0);
        QCOMPARE(page.boxes, (QStringList{"alert:请认真学习", "confirm:是否继续学习？", "confirm:是否继续学习？"}));
        QStringList answers;
        for (const QJsonObject& e : m_site.events("dialog")) {
            answers << e["kind"].toString() + "=" + QString::number(e["answer"].toInt());
        }
        QCOMPARE(answers, (QStringList{"alert=1", "confirm=0", "confirm=1"}));
        // The media stood still under the refused confirm: the beat that brought it back saw the
        // media's clock where the refused one left it.
        QList<QJsonObject> confirmBeats;
        for (const QJsonObject& e : m_site.events("heartbeat")) {
            if (e["state"] == "dialog") {
                QVERIFY(!e["counted"].toBool());
                confirmBeats << e;
            }
        }
        QCOMPARE(confirmBeats.size(), 3); // the alert's beat and the confirm's two
        QVERIFY(confirmBeats[1]["mt"].toInteger() > 0);
        QVERIFY2(confirmBeats[2]["mt"].toInteger() - confirmBeats[1]["mt"].toInteger() < kHeartbeatMs,
                 qPrintable(QString::number(confirmBeats[2]["mt"].toInteger() - confirmBeats[1]["mt"].toInteger())));
        QVERIFY(m_site.state().value("scenario")["courses"][0]["finished"].toBool());
    }
};

} // namespace

int main(int argc, char** argv)
{
#ifndef _WIN32
    // The engine will not start its sandbox as root.
    if (::geteuid() == 0) {
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    }
#endif
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    CollegeSitePlayerTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "college_site_player_test.moc"
