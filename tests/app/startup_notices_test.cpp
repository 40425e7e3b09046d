// Start-up against a publisher that never answers: the main window is on the screen
// before the notice page has come, it answers all the while the notices wait, and the
// update check and then the announcement give up with their usual effects. Closing the
// main window ends the program, so each case runs in a process of its own (ctest runs
// the program once per case).
#include "app/main_window.h"
#include "app/main_window_controls.h"
#include "app/program.h"
#include "host/http_client.h"
#include "host/loopback_server.h"
#include "host/unanswered_port.h"
#include "soak/hostile_peer.h"
#include "study/shared_state.h"
#include "study/ui/study_window.h"
#include "support/answer_gap.h"
#include "support/message_box_recorder.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QWindow>

namespace qilan {
namespace {

using namespace std::chrono_literals;
using test::HostilePeer;
using test::MessageBoxRecorder;
using test::PeerConnection;
using test::UnansweredPort;

constexpr auto kGiveUp = 1500ms; // the test's connect and stall limits
// The window answers within this while a fetch waits, on a loaded machine too.
constexpr qint64 kLongestAnswerGapMs = 100;

struct StartUp {
    qint64 exposedMs = -1;      // the main window on the screen
    qint64 boxMs = -1;          // the update check gave up: an unreadable notice counts as an update
    qint64 announcedMs = -1;    // the announcement gave up and emptied its label
    qint64 longestGapMs = 0;    // of a 20 ms timer, from the window's exposure on (support/answer_gap.h)
    qint64 longestRawGapMs = 0; // the same as the clock saw it
    int tabAfterBox = -1;
    bool windowStayed = false;
};

// Starts the program's main window against a publisher at `port` and watches until the
// announcement has been dealt with.
StartUp startAgainstPublisherAt(int port)
{
    FetchLimits limits = defaultFetchLimits();
    limits.connectTimeout = kGiveUp;
    limits.stallTimeout = kGiveUp;
    setFetchLimits(limits);

    const QString publisher = QStringLiteral("http://127.0.0.1:%1").arg(port);
    Settings settings;
    settings.setValue("noticePageUrl", publisher + "/notice.html");
    settings.setValue("announcementPageUrl", publisher + "/announce.html");
    settings.setValue("siteBaseUrl", QStringLiteral("http://127.0.0.1:%1").arg(test::closedLoopbackPort()));
    // Like the program's own, it outlives every window: it is never freed.
    auto* program = new Program(settings);
    if (!sharedStateCreated()) {
        createSharedState();
    }
    registerMainWindow(*program);
    registerStudyWindow();

    StartUp result;
    QElapsedTimer clock;
    clock.start();
    MessageBoxRecorder boxes([&](const test::ShownBox&) { result.boxMs = clock.elapsed(); });

    QPointer<ToolkitWindow> main = loadWindow(kMainWindow);
    if (!main) {
        return result;
    }
    QLabel* announcement = main_controls::kAnnouncementLabel.in(main);
    announcement->setText(QStringLiteral("not yet"));

    // Looked at from a timer: the notices' waits run inside whatever dispatches first.
    test::AnswerGap gap;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        if (result.exposedMs < 0) {
            if (main->windowHandle() && main->windowHandle()->isExposed()) {
                result.exposedMs = clock.elapsed();
                gap.start();
            }
            return;
        }
        gap.tick();
        if (result.announcedMs < 0 && announcement->text().isEmpty()) {
            result.announcedMs = clock.elapsed();
        }
    });
    ticker.start(20);
    (void)QTest::qWaitFor([&] { return result.announcedMs >= 0 || !main; }, 20000);
    QTest::qWait(100); // a few ticks more, so that a gap at the end is measured
    ticker.stop();
    result.longestGapMs = gap.longestMs();
    result.longestRawGapMs = gap.longestRawMs();

    result.windowStayed = !main.isNull();
    if (main) {
        result.tabAfterBox = main_controls::kTabs.in(main)->currentIndex();
        destroyWindow(main);
    }
    setFetchLimits(defaultFetchLimits());
    return result;
}

void expectTheWindowFirstAndTheNoticesInOrder(const StartUp& startUp)
{
    std::printf("[ figures  ] window on the screen at %lld ms, update box at %lld ms, announcement given up at "
                "%lld ms; longest gap of the window's timer %lld ms (%lld ms by the clock)\n",
                static_cast<long long>(startUp.exposedMs), static_cast<long long>(startUp.boxMs),
                static_cast<long long>(startUp.announcedMs), static_cast<long long>(startUp.longestGapMs),
                static_cast<long long>(startUp.longestRawGapMs));
    ASSERT_GE(startUp.exposedMs, 0) << "the main window never came on the screen";
    ASSERT_GE(startUp.boxMs, 0) << "the update check never gave up";
    ASSERT_GE(startUp.announcedMs, 0) << "the announcement never gave up";
    const auto giveUpMs = std::chrono::milliseconds(kGiveUp).count();
    EXPECT_LT(startUp.exposedMs, startUp.boxMs) << "the window waited for the notice page";
    EXPECT_GE(startUp.boxMs - startUp.exposedMs, giveUpMs - 600) << "the update check gave up early";
    EXPECT_GE(startUp.announcedMs - startUp.boxMs, giveUpMs - 100) << "the announcement was not fetched after it";
    EXPECT_LT(startUp.longestGapMs, kLongestAnswerGapMs);
    EXPECT_TRUE(startUp.windowStayed) << "no quit flag was read, so the copy stays";
    EXPECT_EQ(startUp.tabAfterBox, main_controls::kUpdateTab);
}

TEST(StartUpNoticesTest, publisherThatTakesTheRequestAndNeverAnswers)
{
    HostilePeer publisher([](PeerConnection& connection) { connection.holdUntilClosed(); });
    const StartUp startUp = startAgainstPublisherAt(publisher.port());
    expectTheWindowFirstAndTheNoticesInOrder(startUp);

    publisher.stop();
    const auto conversations = publisher.conversations();
    ASSERT_EQ(conversations.size(), 2u);
    ASSERT_FALSE(conversations[0].empty());
    ASSERT_FALSE(conversations[1].empty());
    EXPECT_EQ(conversations[0].front().text, "GET /notice.html HTTP/1.0\r\n");
    EXPECT_EQ(conversations[1].front().text, "GET /announce.html HTTP/1.0\r\n");
}

TEST(StartUpNoticesTest, publisherThatDropsEveryPacket)
{
    UnansweredPort publisher;
    expectTheWindowFirstAndTheNoticesInOrder(startAgainstPublisherAt(publisher.port()));
}

// Esc while the notice page is awaited: the program ends at once, not when the
// publisher's silence runs out.
TEST(StartUpNoticesTest, escWhileTheNoticesWaitEndsTheProgramAtOnce)
{
    HostilePeer publisher([](PeerConnection& connection) { connection.holdUntilClosed(); });
    Settings settings;
    settings.setValue("noticePageUrl", QStringLiteral("http://127.0.0.1:%1/notice.html").arg(publisher.port()));
    settings.setValue("siteBaseUrl", QStringLiteral("http://127.0.0.1:%1").arg(test::closedLoopbackPort()));
    auto* program = new Program(settings); // outlives every window, as the program's own
    createSharedState();
    registerExitCleanup(releaseSharedState);
    registerMainWindow(*program);
    registerStudyWindow();
    MessageBoxRecorder boxes;

    QPointer<ToolkitWindow> main = loadWindow(kMainWindow);
    ASSERT_TRUE(main);
    QElapsedTimer sinceEsc;
    QTimer press;
    QObject::connect(&press, &QTimer::timeout, [&] {
        // Pressed once the notice fetch is under way: the publisher has the connection.
        if (!sinceEsc.isValid() && main && main->windowHandle() && main->windowHandle()->isExposed() &&
            publisher.accepted() > 0) {
            sinceEsc.start();
            QTest::keyClick(main, Qt::Key_Escape);
        }
    });
    press.start(20);
    QTimer::singleShot(20000, [] { QCoreApplication::exit(99); });
    EXPECT_EQ(QApplication::exec(), 0);
    ASSERT_TRUE(sinceEsc.isValid());
    std::printf("[ figures  ] Esc during the notice fetch: the program ended %lld ms later\n",
                static_cast<long long>(sinceEsc.elapsed()));
    EXPECT_LT(sinceEsc.elapsed(), 500);
    EXPECT_TRUE(programExiting());
    EXPECT_TRUE(boxes.boxes().empty()) << "no update box after the end";
}

} // namespace
} // namespace qilan
