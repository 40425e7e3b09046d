// Course media in the program's browser, per format, as the simulated site serves it:
// a single-video player that starts itself and pauses whenever its page reads itself
// hidden, in a window never shown, shown, and hidden again after being shown. The WebM
// and MP4 files are made by ffmpeg for this run (installed by the setup script); the WAV is the site's own.
#include "host/ui/browser_engine.h"
#include "host/ui/browser_view.h"
#include "support/sim_site.h"

#include <QApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>

namespace qilan {

using test::SimSite;

namespace {

constexpr int kHeartbeatMs = 300;
constexpr int kBeatsWatched = 8;

enum class Showing { NeverShown, Shown, HiddenAfterShown };

struct Watched {
    int beats = 0;
    int counted = 0;
    qint64 mediaAdvanceMs = 0; // media time covered by the watched beats
    qint64 wallMs = 0;
    QStringList problems;
};

} // namespace

class BrowserMediaTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void mediaPlaysThroughout_data();
    void mediaPlaysThroughout();
    void cleanupTestCase();

private:
    bool makeMedia(const QString& name, const QStringList& encoding);
    Watched watchBeats(const QString& courseId, qint64 since);

    SimSite m_site;
    QTemporaryDir m_files;
    QStringList m_report;
    int m_nextCourse = 5001; // each case its own course, so no late word of an earlier page counts
};

bool BrowserMediaTest::makeMedia(const QString& name, const QStringList& encoding)
{
    // Twelve seconds of a test picture with a tone: long enough that the loop never
    // wraps inside the beats watched.
    QProcess ffmpeg;
    ffmpeg.setProcessChannelMode(QProcess::MergedChannels);
    ffmpeg.start(QStringLiteral("ffmpeg"), QStringList{"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                                       "testsrc=size=320x240:rate=15", "-f", "lavfi", "-i",
                                                       "sine=frequency=440:sample_rate=44100", "-t", "12"} +
                                               encoding + QStringList{m_files.filePath(name)});
    if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitStatus() != QProcess::NormalExit || ffmpeg.exitCode() != 0) {
        qWarning().noquote() << "ffmpeg:" << ffmpeg.errorString() << ffmpeg.readAll();
        return false;
    }
    return true;
}

void BrowserMediaTest::initTestCase()
{
    QVERIFY(m_files.isValid());
    QVERIFY(makeMedia("course.webm", {"-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8", "-b:v",
                                      "200k", "-c:a", "libopus"}));
    QVERIFY(makeMedia("course.mp4", {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a",
                                     "aac", "-movflags", "+faststart"}));
    QVERIFY2(m_site.start(), qPrintable(m_site.lastError()));
}

void BrowserMediaTest::cleanupTestCase()
{
    qInfo().noquote() << "media by format (beats counted / watched, media time over wall time):\n  " +
                             m_report.join(QStringLiteral("\n  "));
}

void BrowserMediaTest::mediaPlaysThroughout_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("showing");
    const QList<QPair<const char*, QString>> formats = {
        {"WebM (VP9, Opus)", QStringLiteral("course.webm")},
        {"MP4 (H.264, AAC)", QStringLiteral("course.mp4")},
        {"WAV (PCM)", QString()},
    };
    const QList<QPair<const char*, Showing>> showings = {
        {"never shown", Showing::NeverShown},
        {"shown", Showing::Shown},
        {"hidden after shown", Showing::HiddenAfterShown},
    };
    for (const auto& [format, file] : formats) {
        for (const auto& [how, showing] : showings) {
            QTest::addRow("%s, %s", format, how) << file << static_cast<int>(showing);
        }
    }
}

// The beats of the course since a log position, once kBeatsWatched have come after its
// first counted one.
Watched BrowserMediaTest::watchBeats(const QString& courseId, qint64 since)
{
    const auto ofCourse = [&] {
        QList<QJsonObject> entries;
        for (const QJsonObject& entry : m_site.log(since)) {
            if (entry.value("courseId").toString() == courseId) {
                entries << entry;
            }
        }
        return entries;
    };
    Watched watched;
    QList<QJsonObject> beats;
    const bool enough = QTest::qWaitFor(
        [&] {
            beats.clear();
            bool started = false;
            for (const QJsonObject& entry : ofCourse()) {
                if (entry.value("type") != "heartbeat") {
                    continue;
                }
                started = started || entry.value("counted").toBool();
                if (started) {
                    beats << entry;
                }
            }
            return beats.size() > kBeatsWatched;
        },
        30000);
    if (!enough) {
        watched.problems << QStringLiteral("only %1 beats after the media started").arg(beats.size());
        return watched;
    }
    beats = beats.mid(0, kBeatsWatched + 1);
    for (qsizetype i = 1; i < beats.size(); ++i) {
        ++watched.beats;
        watched.counted += beats[i].value("counted").toBool() ? 1 : 0;
        if (beats[i].value("vis").toString() != QStringLiteral("visible")) {
            watched.problems << "page read itself " + beats[i].value("vis").toString();
        }
    }
    watched.mediaAdvanceMs = beats.back().value("mt").toInteger() - beats.front().value("mt").toInteger();
    watched.wallMs = beats.back().value("timeMs").toInteger() - beats.front().value("timeMs").toInteger();
    for (const QJsonObject& entry : ofCourse()) {
        const QString type = entry.value("type").toString();
        if (type == "visibility" && entry.value("state") != "visible") {
            watched.problems << QStringLiteral("page saw itself hidden");
        }
        if (type == "media" && entry.value("event") != "play") {
            watched.problems << "media " + entry.value("event").toString() + " " + entry.value("detail").toString();
        }
    }
    return watched;
}

void BrowserMediaTest::mediaPlaysThroughout()
{
    QFETCH(QString, file);
    QFETCH(int, showing);
    const QString mediaFile = file.isEmpty() ? QString() : m_files.filePath(file);
    const QString course = QString::number(m_nextCourse++);
    QVERIFY(m_site.setScenario(QStringLiteral(R"({"playRequiresSession": false, "heartbeatMs": %1, "courses": [
        {"id": "%3", "name": "单视频课程", "type": "单视频", "requiredSeconds": 600, "pauseWhenHidden": true,
         "mediaFile": "%2"}]})")
                                   .arg(kHeartbeatMs)
                                   .arg(mediaFile, course)
                                   .toUtf8()));
    const qint64 since = m_site.log().isEmpty() ? 0 : m_site.log().back().value("seq").toInteger();

    QWidget window;
    window.resize(1136, 608);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* browser = new BrowserView(&window);
    layout->addWidget(browser);
    if (showing != static_cast<int>(Showing::NeverShown)) {
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }
    browser->navigate(m_site.baseUrl() + "/play/play.aspx?course_id=" + course);
    if (showing == static_cast<int>(Showing::HiddenAfterShown)) {
        QTRY_VERIFY_WITH_TIMEOUT(!m_site.events("heartbeat").isEmpty(), 15000);
        window.hide();
    }
    const Watched watched = watchBeats(course, since);
    m_report << QStringLiteral("%1: %2/%3, %4 ms over %5 ms%6")
                    .arg(QString::fromUtf8(QTest::currentDataTag()))
                    .arg(watched.counted)
                    .arg(watched.beats)
                    .arg(watched.mediaAdvanceMs)
                    .arg(watched.wallMs)
                    .arg(watched.problems.isEmpty() ? QString() : "; " + watched.problems.join(", "));
    QVERIFY2(watched.problems.isEmpty(), qPrintable(watched.problems.join(", ")));
    QCOMPARE(watched.counted, kBeatsWatched);
    // Each beat found the media further on; over all of them it kept up with the page's
    // own clock (the beats' arrival at the site is too uneven to time it by).
    QVERIFY2(watched.mediaAdvanceMs >= kBeatsWatched * kHeartbeatMs * 8 / 10,
             qPrintable(QString::number(watched.mediaAdvanceMs)));
}

} // namespace qilan

int main(int argc, char** argv)
{
    // The browser profile and its cookies go to a folder of this run only.
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.path() + "/data"));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(home.path() + "/cache"));
    qilan::prepareBrowserEngine(argc, argv);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("qilan-media-test"));
    qilan::BrowserMediaTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "browser_media_test.moc"
