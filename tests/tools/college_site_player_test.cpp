// The simulated play pages in a real browser engine: a three-split-screen page
// pauses under every point the study window clicks and goes on after a click; a
// single-video page stands still while its message boxes wait for an answer and
// leaves the play address once the course is finished.
#include "support/sim_site.h"

#include <QApplication>
#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <functional>
#include <memory>
#include <optional>

#ifndef _WIN32
#include <unistd.h>
#endif

using qilan::test::SimSite;

namespace {

// The study window's click points (its client coordinates) and its start click;
// its browser sits at (8, 56), so the page sees each point shifted by that much.
const QList<QPoint> kClickPoints = {
    {670, 595}, {668, 555}, {639, 536}, {385, 382}, {450, 555}, {536, 555}, {670, 512},
    {379, 300}, {650, 390}, {750, 390}, {640, 420}, {753, 420}, {360, 365}, {700, 461},
    {815, 461}, {360, 365}, {658, 465}, {770, 461}, {670, 560},
};
const QPoint kBrowserOrigin{8, 56};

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

class CollegeSitePlayerTest : public QObject {
    Q_OBJECT

private:
    SimSite m_site;

    bool hasEvent(const std::function<bool(const QJsonObject&)>& pred)
    {
        for (const QJsonObject& e : m_site.log()) {
            if (pred(e)) {
                return true;
            }
        }
        return false;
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

    // For every click point: the id of the element under it and whether the pause overlay covers it.
    static QVariantList underClickPoints(QWebEnginePage& page)
    {
        QStringList points;
        for (const QPoint& p : kClickPoints) {
            const QPoint inPage = p - kBrowserOrigin;
            points << QStringLiteral("[%1,%2]").arg(inPage.x()).arg(inPage.y());
        }
        return evaluate(page, "[" + points.join(',') +
                                  "].map(function (p) { var e = document.elementFromPoint(p[0], p[1]);"
                                  " return e ? [e.id || e.tagName, !!e.closest('#overlay')] : ['', false]; })")
            .toList();
    }

    void openPlayPage(QWebEngineView& view, const QString& courseId)
    {
        QSignalSpy loaded(view.page(), &QWebEnginePage::loadFinished);
        view.load(QUrl(m_site.baseUrl() + "/play/play.aspx?course_id=" + courseId));
        QTRY_VERIFY_WITH_TIMEOUT(!loaded.isEmpty(), 15000);
        QVERIFY(loaded.first().first().toBool());
    }

private slots:
    void init() { QVERIFY2(m_site.start(), qPrintable(m_site.lastError())); }
    void cleanup() { m_site.stop(); }

    void threeSplitScreenPausesUnderTheClickPointsAndAClickResumes()
    {
        QVERIFY(m_site.setScenario(R"({"playRequiresSession": false, "heartbeatMs": 200, "courses": [
            {"id": "3001", "name": "三分屏课程", "type": "三分屏", "requiredSeconds": 60, "pauseEveryMs": 600},
            {"id": "3003", "name": "不暂停的课程", "type": "三分屏", "requiredSeconds": 60}]})"));
        QWebEngineView view;
        RecordingPage page(&view);
        view.setPage(&page);
        view.resize(1136, 608);
        view.show();

        // While playing, every point lands on a part of the player, never on the bare page.
        openPlayPage(view, "3003");
        if (QTest::currentTestFailed()) {
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(hasEvent([](const QJsonObject& e) { return e["counted"].toBool(); }), 10000);
        const QVariantList playing = underClickPoints(page);
        QCOMPARE(playing.size(), kClickPoints.size());
        for (qsizetype i = 0; i < playing.size(); ++i) {
            const QString id = playing[i].toList().value(0).toString();
            QVERIFY2(id != "BODY" && id != "HTML" && !id.isEmpty(), qPrintable(QString::number(i) + ": " + id));
        }

        openPlayPage(view, "3001");
        if (QTest::currentTestFailed()) {
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(hasEvent([](const QJsonObject& e) {
                                     return e["type"] == "heartbeat" && e["courseId"] == "3001" &&
                                            e["state"] == "paused";
                                 }),
                                 10000);
        const QVariantList paused = underClickPoints(page);
        QCOMPARE(paused.size(), kClickPoints.size());
        for (qsizetype i = 0; i < paused.size(); ++i) {
            QVERIFY2(paused[i].toList().value(1).toBool(), qPrintable(QString::number(i)));
        }
        const qint64 pausedStudy = m_site.state().value("scenario")["courses"][0]["studiedMs"].toInteger();
        QTest::qWait(600);
        QCOMPARE(m_site.state().value("scenario")["courses"][0]["studiedMs"].toInteger(), pausedStudy);

        const QPoint start = QPoint(670, 560) - kBrowserOrigin;
        QTest::mouseClick(view.focusProxy(), Qt::LeftButton, {}, start);
        QTRY_VERIFY_WITH_TIMEOUT(hasEvent([&](const QJsonObject& e) {
                                     return e["type"] == "click" && e["resumed"].toBool() &&
                                            e["x"].toInt() == start.x() && e["y"].toInt() == start.y();
                                 }),
                                 5000);
        QTRY_VERIFY_WITH_TIMEOUT(m_site.state().value("scenario")["courses"][0]["studiedMs"].toInteger() > pausedStudy,
                                 5000);
        QCOMPARE(view.url().path(), QStringLiteral("/play/play.aspx"));
    }

    void singleVideoWaitsForItsBoxesAndLeavesWhenFinished()
    {
        QVERIFY(m_site.setScenario(R"({"playRequiresSession": false, "heartbeatMs": 200, "courses": [
            {"id": "3002", "name": "单视频课程", "type": "单视频", "requiredSeconds": 1, "dialogs": [
                {"atMs": 0, "kind": "alert", "text": "请认真学习"},
                {"atMs": 200, "kind": "confirm", "text": "是否继续学习？"}]}]})"));
        QWebEngineView view;
        RecordingPage page(&view);
        view.setPage(&page);
        view.resize(1136, 608);
        view.show();
        page.confirmAnswers = {false, true};
        int heartbeatsWhileAlertOpen = -1;
        page.whileBoxOpen = [&] {
            if (page.boxes.size() == 1) {
                QTest::qWait(800);
                heartbeatsWhileAlertOpen = static_cast<int>(m_site.events("heartbeat").size());
            }
        };

        openPlayPage(view, "3002");
        const QString finished = m_site.baseUrl() + "/play/finished.aspx?course_id=3002";
        QTRY_COMPARE_WITH_TIMEOUT(view.url().toString(), finished, 15000);

        QCOMPARE(heartbeatsWhileAlertOpen, 0);
        QCOMPARE(page.boxes, (QStringList{"alert:请认真学习", "confirm:是否继续学习？", "confirm:是否继续学习？"}));
        QStringList answers;
        for (const QJsonObject& e : m_site.events("dialog")) {
            answers << e["kind"].toString() + "=" + QString::number(e["answer"].toInt());
        }
        QCOMPARE(answers, (QStringList{"alert=1", "confirm=0", "confirm=1"}));
        QVERIFY(hasEvent([](const QJsonObject& e) { return e["state"] == "dialog" && !e["counted"].toBool(); }));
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
