// fetchPage against sites that misbehave on purpose, measured as the learner feels it:
// while a fetch waits on a silent site the window must go on answering, and the fetch
// must still end at its limits; an endless page or header costs memory unless the fetch
// stops it.
//
// QILAN_HOSTILE_DEFAULT_LIMITS=1 runs the silent-site cases with the limits a learner's
// copy has instead of short test limits (each case then takes half a minute).
#include "host/http_client.h"
#include "host/loopback_server.h"
#include "soak/hostile_peer.h"
#include "support/answer_gap.h"
#include "support/process_memory.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <random>

namespace qilan {
namespace {

using namespace std::chrono_literals;
using test::HostilePeer;
using test::LoopbackServer;
using test::PeerConnection;

class HostileSiteTest : public ::testing::Test {
protected:
    void SetUp() override { m_saved = currentFetchLimits(); }
    void TearDown() override { setFetchLimits(m_saved); }

private:
    FetchLimits m_saved{};
};

// Runs the fetch from a timer of the event loop, as the program's handlers do, and
// measures the longest gap between the ticks of a 20 ms timer (how long the window could
// not so much as repaint) and how long the fetch took.
struct WatchedFetch {
    std::string body;
    double seconds = 0;
    qint64 longestGapMs = 0;    // the program's own (support/answer_gap.h)
    qint64 longestRawGapMs = 0; // as the clock saw it
};

WatchedFetch fetchFromTheEventLoop(const std::string& address)
{
    WatchedFetch result;
    QEventLoop loop;
    test::AnswerGap gap;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { gap.tick(); });
    gap.start();
    ticker.start(20);
    QTimer::singleShot(100, &loop, [&] {
        QElapsedTimer clock;
        clock.start();
        result.body = fetchPage(address);
        result.seconds = double(clock.elapsed()) / 1000.0;
        // A few ticks more, so that a gap the fetch left is measured.
        QTimer::singleShot(200, &loop, &QEventLoop::quit);
    });
    loop.exec();
    result.longestGapMs = gap.longestMs();
    result.longestRawGapMs = gap.longestRawMs();
    return result;
}

// The window answers within this while a fetch waits; time the machine kept the thread
// from a core is not the program's (support/answer_gap.h).
constexpr qint64 kLongestAnswerGapMs = 100;

struct SilentCase {
    const char* name;
    HostilePeer::Behaviour behaviour;
    std::string expectedBody;
};

std::ostream& operator<<(std::ostream& out, const SilentCase& c)
{
    return out << c.name;
}

class SilentSite : public HostileSiteTest, public ::testing::WithParamInterface<SilentCase> {};

TEST_P(SilentSite, windowAnswersWhileTheFetchWaitsOutTheStallLimit)
{
    const SilentCase& c = GetParam();
    const bool defaults = qEnvironmentVariableIsSet("QILAN_HOSTILE_DEFAULT_LIMITS");
    const FetchLimits limits = defaults ? defaultFetchLimits() : FetchLimits{1000ms, 1500ms, 1u << 20};
    setFetchLimits(limits);
    HostilePeer site(c.behaviour);

    const WatchedFetch fetch = fetchFromTheEventLoop("http://127.0.0.1:" + std::to_string(site.port()) + "/");
    const double stall = std::chrono::duration<double>(limits.stallTimeout).count();
    std::printf("[ figures  ] %s: fetch ended after %.2f s with a stall limit of %.1f s%s; longest gap of the "
                "window's timer %lld ms (%lld ms by the clock)\n",
                c.name, fetch.seconds, stall, defaults ? " (the program's own limits)" : "",
                static_cast<long long>(fetch.longestGapMs), static_cast<long long>(fetch.longestRawGapMs));
    EXPECT_EQ(fetch.body, c.expectedBody);
    EXPECT_GE(fetch.seconds, stall - 0.1);
    // The stall is looked at about once a second while nothing arrives.
    EXPECT_LT(fetch.seconds, stall + 1.5);
    EXPECT_LT(fetch.longestGapMs, kLongestAnswerGapMs);
}

INSTANTIATE_TEST_SUITE_P(
    Sites, SilentSite,
    ::testing::Values(SilentCase{"takesTheRequestAndNeverAnswers",
                                 [](PeerConnection& connection) { connection.holdUntilClosed(); }, ""},
                      SilentCase{"statusLineThenNothing",
                                 [](PeerConnection& connection) {
                                     connection.readLine();
                                     connection.send("HTTP/1.0 200 OK\r\n");
                                     connection.holdUntilClosed();
                                 },
                                 ""},
                      SilentCase{"halfAPageThenNothing",
                                 [](PeerConnection& connection) {
                                     connection.readLine();
                                     connection.send("HTTP/1.0 200 OK\r\nContent-Length: 1000\r\n\r\n<html>half");
                                     connection.holdUntilClosed();
                                 },
                                 "<html>half"}),
    [](const auto& info) { return std::string(info.param.name); });

// A site that drips two bytes every half second never stalls; the overall deadline ends
// the fetch, with what had come.
TEST_F(HostileSiteTest, drippingSiteEndsAtTheOverallDeadline)
{
    HostilePeer site([](PeerConnection& connection) {
        connection.readLine();
        connection.send("HTTP/1.0 200 OK\r\n\r\n");
        for (int i = 0; i < 60 && connection.send("ab"); ++i) {
            std::this_thread::sleep_for(500ms);
        }
    });
    FetchLimits limits{1000ms, 1500ms, 1u << 20};
    limits.totalTimeout = 3000ms;
    setFetchLimits(limits);

    const WatchedFetch fetch = fetchFromTheEventLoop("http://127.0.0.1:" + std::to_string(site.port()) + "/");
    std::printf("[ figures  ] dripping site: fetch ended after %.2f s with %zu bytes; longest gap %lld ms (%lld ms "
                "by the clock)\n",
                fetch.seconds, fetch.body.size(), static_cast<long long>(fetch.longestGapMs),
                static_cast<long long>(fetch.longestRawGapMs));
    EXPECT_GE(fetch.seconds, 2.9);
    EXPECT_LT(fetch.seconds, 4.5);
    EXPECT_GE(fetch.body.size(), 8u);
    EXPECT_EQ(fetch.body.find_first_not_of("ab"), std::string::npos);
    EXPECT_LT(fetch.longestGapMs, kLongestAnswerGapMs);
}

// A page of 512 MiB, made up as it is sent.
struct HugePageCase {
    const char* name;
    bool chunked;
};

std::ostream& operator<<(std::ostream& out, const HugePageCase& c)
{
    return out << c.name;
}

class HugePage : public HostileSiteTest, public ::testing::WithParamInterface<HugePageCase> {};

TEST_P(HugePage, fetchStopsAtTheCapAndMemoryStaysNearIt)
{
    constexpr std::size_t kPage = 512u << 20;
    constexpr std::size_t kChunk = 64u << 10;
    const std::string chunk(kChunk, 'x');
    std::atomic<std::size_t> produced{0};
    LoopbackServer server;
    if (GetParam().chunked) {
        server.server().Get("/huge", [&](const httplib::Request&, httplib::Response& response) {
            response.set_chunked_content_provider("text/html", [&](std::size_t, httplib::DataSink& sink) {
                if (produced >= kPage || !sink.write(chunk.data(), chunk.size())) {
                    sink.done();
                    return false;
                }
                produced += chunk.size();
                return true;
            });
        });
    } else {
        server.server().Get("/huge", [&](const httplib::Request&, httplib::Response& response) {
            response.set_content_provider(kPage, "text/html",
                                          [&](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                              const std::size_t n = std::min(kChunk, kPage - offset);
                                              if (!sink.write(chunk.data(), n)) {
                                                  return false;
                                              }
                                              produced += n;
                                              return true;
                                          });
        });
    }
    server.start();
    const FetchLimits limits = defaultFetchLimits(); // the program's own cap
    setFetchLimits(limits);

    test::resetPeakRss();
    const long before = test::peakRssKiB();
    QElapsedTimer clock;
    clock.start();
    std::string body = fetchPage(server.url("/huge"));
    const double seconds = double(clock.elapsed()) / 1000.0;
    const long grewMiB = (test::peakRssKiB() - before) / 1024;
    const std::size_t length = body.size();
    const bool allX = body.find_first_not_of('x') == std::string::npos;
    body = std::string();
    server.stop();
    std::printf("[ figures  ] %s: %zu MiB kept of a 512 MiB page in %.2f s, the site got %zu MiB out, peak RSS "
                "+%ld MiB\n",
                GetParam().name, length >> 20, seconds, produced.load() >> 20, grewMiB);

    EXPECT_EQ(length, limits.maxBodyBytes);
    EXPECT_TRUE(allX);
    EXPECT_LT(produced.load(), limits.maxBodyBytes + (32u << 20)) << "the fetch went on reading past the cap";
    // The page kept, the buffer it grew in and the copy handed back, at most.
    EXPECT_LT(grewMiB, static_cast<long>(4 * (limits.maxBodyBytes >> 20)));
    EXPECT_LT(seconds, 10.0);
}

INSTANTIATE_TEST_SUITE_P(Pages, HugePage,
                         ::testing::Values(HugePageCase{"chunked", true}, HugePageCase{"withItsLength", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Endless replies before the body: curl's own header limits must end them.
struct EndlessCase {
    const char* name;
    std::string start;
    std::function<std::string()> more;
};

std::ostream& operator<<(std::ostream& out, const EndlessCase& c)
{
    return out << c.name;
}

class EndlessHeader : public HostileSiteTest, public ::testing::WithParamInterface<EndlessCase> {};

TEST_P(EndlessHeader, fetchFailsSoonWithLittleMemory)
{
    const EndlessCase& c = GetParam();
    HostilePeer site([&c](PeerConnection& connection) {
        connection.readLine();
        if (!connection.send(c.start)) {
            return;
        }
        // At most 256 MiB or 20 s, so that a client without bounds still comes to an end.
        const auto end = std::chrono::steady_clock::now() + 20s;
        for (std::size_t sent = 0; sent < (256u << 20) && std::chrono::steady_clock::now() < end;) {
            const std::string piece = c.more();
            if (!connection.send(piece)) {
                return;
            }
            sent += piece.size();
        }
    });
    setFetchLimits({2000ms, 2000ms, defaultFetchLimits().maxBodyBytes});

    test::resetPeakRss();
    const long before = test::peakRssKiB();
    QElapsedTimer clock;
    clock.start();
    const std::string body = fetchPage("http://127.0.0.1:" + std::to_string(site.port()) + "/");
    const double seconds = double(clock.elapsed()) / 1000.0;
    const long grewKiB = test::peakRssKiB() - before;
    site.stop();
    std::printf("[ figures  ] %s: ended after %.2f s, %zu body bytes, the site got %.1f MiB out, peak RSS +%ld KiB\n",
                c.name, seconds, body.size(), double(site.bytesSent()) / (1 << 20), grewKiB);
    EXPECT_EQ(body, "");
    EXPECT_LT(seconds, 5.0);
    EXPECT_LT(grewKiB, 16 * 1024);
}

std::string noise()
{
    static std::mt19937 random(20260001);
    std::string piece(64 * 1024, '\0');
    for (char& c : piece) {
        c = static_cast<char>(random() % 256);
    }
    return piece;
}

INSTANTIATE_TEST_SUITE_P(Replies, EndlessHeader,
                         ::testing::Values(EndlessCase{"oneEndlessHeaderLine", "HTTP/1.0 200 OK\r\nX-Junk: ",
                                                       [] { return std::string(64 * 1024, 'a'); }},
                                           EndlessCase{"headerLinesWithoutEnd", "HTTP/1.0 200 OK\r\n",
                                                       [] {
                                                           std::string piece;
                                                           for (int i = 0; piece.size() < 64 * 1024; ++i) {
                                                               piece += "X-Junk-" + std::to_string(i) + ": " +
                                                                        std::string(100, 'a') + "\r\n";
                                                           }
                                                           return piece;
                                                       }},
                                           EndlessCase{"binaryNoiseForAnAnswer", "", noise}),
                         [](const auto& info) { return std::string(info.param.name); });

// Two addresses that send the fetch to each other, each after a pause: the loop ends at
// the redirect limit, and the window answers all the while.
TEST_F(HostileSiteTest, slowRedirectLoopEndsAtTheRedirectLimit)
{
    constexpr auto kHop = 250ms;
    LoopbackServer server;
    std::atomic<int> hops{0};
    const auto bounce = [&](const char* to) {
        return [&, to](const httplib::Request&, httplib::Response& response) {
            ++hops;
            server.holdFor(kHop);
            response.set_redirect(to, 302);
        };
    };
    server.server().Get("/ping", bounce("/pong"));
    server.server().Get("/pong", bounce("/ping"));
    server.start();
    setFetchLimits({1000ms, 1000ms, defaultFetchLimits().maxBodyBytes});

    const WatchedFetch fetch = fetchFromTheEventLoop(server.url("/ping"));
    std::printf("[ figures  ] redirect loop: %d hops of %lld ms took %.2f s; longest gap %lld ms (%lld ms by the "
                "clock)\n",
                hops.load(), static_cast<long long>(kHop.count()), fetch.seconds,
                static_cast<long long>(fetch.longestGapMs), static_cast<long long>(fetch.longestRawGapMs));
    EXPECT_EQ(fetch.body, "");
    EXPECT_GT(hops.load(), 5);
    EXPECT_LE(hops.load(), 30);
    EXPECT_LT(fetch.seconds, hops.load() * 0.25 + 2.0);
    EXPECT_LT(fetch.longestGapMs, kLongestAnswerGapMs);
}

} // namespace
} // namespace qilan
