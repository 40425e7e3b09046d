// The real program against a notice page that tells outdated copies to quit: the update
// box comes up during start-up, the announcement is still fetched after it, and once the
// box is answered the program ends by itself with code 0. Runs under its own X server;
// the box is found by its title and answered with a real key press.
#include "host/loopback_server.h"
#include "text/codepage.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <iostream>
#include <mutex>

using namespace qilan;
using namespace qilan::test;

namespace {

constexpr int kBoxWaitMs = 60000; // start-up loads the study window's browser engine first
constexpr int kExitWaitMs = 20000;

// Waits at most five seconds and ignores the exit code. A tool that cannot start, finds nothing or
// prints nothing yields an empty string, which the search loop below reads as "not there yet".
QString runTool(const QString& program, const QStringList& args)
{
    QProcess tool;
    tool.start(program, args);
    tool.waitForFinished(5000);
    return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
}

TEST(ForcedQuitTest, outdatedCopyShowsTheBoxLoadsTheAnnouncementAndEndsWithCodeZero)
{
    const QString program = QDir(qEnvironmentVariable("QILAN_BUILD_DIR")).filePath(QStringLiteral("qilan-study"));
    if (!QFile::exists(program)) {
        GTEST_SKIP() << "no program binary at " << program.toStdString();
    }
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty() || qEnvironmentVariableIsEmpty("DISPLAY")) {
        GTEST_SKIP() << "needs xdotool and an X server";
    }

    // Declared before the site so that they outlive it: the request handler holds references to
    // both and runs on the server's threads, hence the lock around each access.
    std::mutex mutex;
    std::vector<std::string> requests;
    LoopbackServer site;
    site.server().Get(R"(/(notice|announce)\.html)", [&](const httplib::Request& request, httplib::Response& response) {
        {
            std::lock_guard lock(mutex);
            requests.push_back(request.path);
        }
        if (request.path == "/notice.html") {
            response.set_content("<p>qlbanbenhao:9.9.9.9</p><p>qlshifouxiaohui" + gbk("是") + "</p>", "text/html");
        } else {
            response.set_content("<p>" + gbk("请下载新版") + "over", "text/html");
        }
    });
    site.start();

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString settingsPath = dir.filePath(QStringLiteral("settings.ini"));
    QFile settings(settingsPath);
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    // All three addresses lie on loopback, so what the program builds from these settings stays on
    // this machine.
    settings.write(("[deployment]\nnoticePageUrl=" + site.url("/notice.html") +
                    "\nannouncementPageUrl=" + site.url("/announce.html") +
                    "\nsiteBaseUrl=http://127.0.0.1:" + std::to_string(closedLoopbackPort()) + "/\n")
                       .c_str());
    // Closing flushes the buffered text, so the file is complete before the program is started
    // with it.
    settings.close();

    QProcess copy;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The Chromium sandbox inside Qt WebEngine refuses to start in some environments, for instance
    // when everything runs as root in a container.
    env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
    copy.setProcessEnvironment(env);
    copy.setProcessChannelMode(QProcess::ForwardedChannels);
    QElapsedTimer clock;
    clock.start();
    copy.start(program, {QStringLiteral("--settings"), settingsPath});
    ASSERT_TRUE(copy.waitForStarted(5000));

    QString box;
    // Three things end the wait: the box was found, the time ran out, or the program died. The
    // last one spares a full minute after an early crash.
    while (box.isEmpty() && clock.elapsed() < kBoxWaitMs && copy.state() == QProcess::Running) {
        // The name is a regular expression, so the anchors keep longer titles from matching. The
        // tool prints one window id per line and the first is taken.
        box =
            runTool(QStringLiteral("xdotool"), {"search", "--name", QString::fromUtf8("^信息：$")}).section('\n', 0, 0);
        if (box.isEmpty()) {
            QThread::msleep(100);
        }
    }
    ASSERT_FALSE(box.isEmpty()) << "the update box never came up";
    ASSERT_EQ(copy.state(), QProcess::Running) << "the program waits for the box to be answered";
    const qint64 boxAfterMs = clock.elapsed();
    {
        // Read while the box is still unanswered, so an announcement fetched too early would show
        // up here as a second entry.
        std::lock_guard lock(mutex);
        EXPECT_EQ(requests, std::vector<std::string>{"/notice.html"}) << "the box comes before the announcement";
    }

    // With --sync the tool returns once the focus has moved; without it the key press could land
    // in another window.
    runTool(QStringLiteral("xdotool"), {"windowfocus", "--sync", box});
    runTool(QStringLiteral("xdotool"), {"key", "Return"});
    clock.restart();
    const bool ended = copy.waitForFinished(kExitWaitMs);
    // The program is put down before ASSERT_TRUE leaves the test, so a hanging copy does not stay
    // behind.
    if (!ended) {
        copy.kill();
        copy.waitForFinished(5000);
    }
    ASSERT_TRUE(ended) << "the program did not end after the box";
    // Checked along with the code, because an exit code means nothing after a crash.
    EXPECT_EQ(copy.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(copy.exitCode(), 0);
    std::lock_guard lock(mutex);
    // Comparing the whole list checks order and count together: a repeated fetch of either page
    // fails too.
    EXPECT_EQ(requests, (std::vector<std::string>{"/notice.html", "/announce.html"}))
        << "the notice page once, then the announcement";
    std::cout << "box after " << boxAfterMs << " ms; program ended " << clock.elapsed() << " ms after OK" << std::endl;
}

} // namespace
