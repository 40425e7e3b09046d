// fetchPage against real servers on loopback ports.
#include "host/cookie_store.h"
#include "host/http_client.h"
#include "host/loopback_server.h"
#include "host/unanswered_port.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <poll.h>
#include <sys/socket.h>
#include <mutex>
#include <vector>

namespace qilan {
namespace {

using namespace std::chrono_literals;
using test::LoopbackServer;
using test::UnansweredPort;
using Clock = std::chrono::steady_clock;

// Measured on the steady clock, so a change of the system time during a test cannot shorten or
// stretch the result.
double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The fetch limits and the shared cookie store outlive a test, so the fixture saves the limits and
// restores them afterwards, and empties the store on both sides. A test may therefore set whatever
// limits and cookies it needs without cleaning up itself.
class FetchPageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_savedLimits = currentFetchLimits();
        sharedCookieStore().clear();
    }
    void TearDown() override
    {
        setFetchLimits(m_savedLimits);
        sharedCookieStore().clear();
    }

private:
    FetchLimits m_savedLimits{};
};

// The handler keeps a copy of the request as it arrived, and the checks run on that copy once the
// fetch has returned. The address carries two "#" signs and a "?" behind the first, so cutting at
// the last "#", or looking for the query after it, would show up in the target.
TEST_F(FetchPageTest, requestIsHttp10GetWithTheFixedHeadersAndNoFragment)
{
    LoopbackServer server;
    httplib::Request seen;
    std::mutex mutex;
    server.server().Get("/page", [&](const httplib::Request& request, httplib::Response& response) {
        // Handlers run on the server's own threads, so the copy is guarded here and again where
        // the test reads it.
        std::lock_guard lock(mutex);
        seen = request;
        response.set_content("hello", "text/html");
    });
    server.start();

    const std::string body = fetchPage(server.url("/page?x=1&y=%E4%B8%AD#part#more?z=2"));

    EXPECT_EQ(body, "hello");
    std::lock_guard lock(mutex);
    EXPECT_EQ(seen.method, "GET");
    EXPECT_EQ(seen.version, "HTTP/1.0");
    EXPECT_EQ(seen.get_header_value("User-Agent"), "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)");
    EXPECT_EQ(seen.get_header_value("Accept"), "*/*");
    EXPECT_EQ(seen.get_header_value("Cache-Control"), "no-cache");
    EXPECT_EQ(seen.get_header_value("Pragma"), "no-cache");
    EXPECT_FALSE(seen.has_header("Accept-Encoding")) << "the body must come back undecoded";
    // The target is compared as sent, so the percent escapes must pass through as they were,
    // neither decoded nor escaped a second time.
    EXPECT_EQ(seen.target, "/page?x=1&y=%E4%B8%AD");
}

TEST_F(FetchPageTest, bodyComesBackRawWhateverTheStatus)
{
    LoopbackServer server;
    // The length is given because the literal holds a zero byte: without it the string would end
    // after "a". With it all 5 bytes are kept, two of which are not valid UTF-8, so a text
    // conversion on the way would be noticed.
    const std::string binary("a\0b\xff\xfe", 5);
    server.server().Get("/missing", [](const httplib::Request&, httplib::Response& response) {
        response.status = 404;
        response.set_content("<p>not here</p>", "text/html");
    });
    server.server().Get("/broken", [](const httplib::Request&, httplib::Response& response) {
        response.status = 500;
        response.set_content("server fault page", "text/html");
    });
    server.server().Get("/binary", [&](const httplib::Request&, httplib::Response& response) {
        response.set_content(binary, "application/octet-stream");
    });
    server.start();

    EXPECT_EQ(fetchPage(server.url("/missing")), "<p>not here</p>");
    EXPECT_EQ(fetchPage(server.url("/broken")), "server fault page");
    EXPECT_EQ(fetchPage(server.url("/binary")), binary);
}

// Passes through an absolute address under another host name, a relative path and a path with a
// query, with a different status for each hop. The exact match on the last body also shows that
// the text sent along with the redirects is not put in front of it.
TEST_F(FetchPageTest, redirectChainIsFollowedToTheLastBody)
{
    LoopbackServer server;
    server.server().Get("/a", [&](const httplib::Request&, httplib::Response& response) {
        // The address is built when the request comes in, after start(), and not when the handler
        // is registered.
        response.set_redirect(server.url("/b", "localhost"), 302);
        response.set_content("moved to b", "text/html");
    });
    server.server().Get("/b", [](const httplib::Request&, httplib::Response& response) {
        response.set_redirect("/c", 301);
        response.set_content("moved to c", "text/html");
    });
    server.server().Get("/c", [](const httplib::Request&, httplib::Response& response) {
        response.set_redirect("/d?q=1", 303);
    });
    server.server().Get("/d", [](const httplib::Request& request, httplib::Response& response) {
        response.set_content("arrived " + request.get_param_value("q"), "text/html");
    });
    server.start();

    EXPECT_EQ(fetchPage(server.url("/a")), "arrived 1");
}

// A loop ends at the redirect limit; a finite chain of exactly that many redirects
// still arrives and one more fails, so the limit a loop meets is the one every chain has.
TEST_F(FetchPageTest, redirectsBeyondTheLimitFailAndAChainUpToItArrives)
{
    LoopbackServer server;
    // Counted on the server's threads and read by the test, hence atomic.
    std::atomic<int> hops{0};
    server.server().Get("/loop", [&](const httplib::Request&, httplib::Response& response) {
        ++hops;
        response.set_redirect("/loop", 302);
        response.set_content("again", "text/html");
    });
    server.server().Get("/chain", [](const httplib::Request& request, httplib::Response& response) {
        // The number in the query is how many redirects are still to come: left=2 leads to left=1
        // and then left=0, which is two redirects and three requests.
        const int left = std::stoi(request.get_param_value("left"));
        if (left == 0) {
            response.set_content("arrived", "text/html");
            return;
        }
        response.set_redirect("/chain?left=" + std::to_string(left - 1), 302);
        response.set_content("moved", "text/html");
    });
    server.start();

    const auto start = Clock::now();
    EXPECT_EQ(fetchPage(server.url("/loop")), "");
    EXPECT_LT(secondsSince(start), 5.0);
    // The limit is measured here instead of being written down, so the chain checks below follow
    // it if it changes. With 11 requests seen, 10 redirects were followed, so left=10 must arrive
    // and left=11 must fail.
    const int followed = hops.load() - 1; // the first request is no redirect followed
    // A login passes a handful of redirects; a loop must not run on for long.
    EXPECT_GE(followed, 5);
    EXPECT_LE(followed, 30);

    EXPECT_EQ(fetchPage(server.url("/chain?left=" + std::to_string(followed))), "arrived");
    EXPECT_EQ(fetchPage(server.url("/chain?left=" + std::to_string(followed + 1))), "")
        << "one redirect beyond the limit";
}

// Covers nothing at all, an address that is empty once its fragment is cut, a bracket left open,
// text without a scheme, schemes other than http, and a port that takes no connection. The time is
// checked for each address, since a failure that first waits out a timeout would hold up the
// caller.
TEST_F(FetchPageTest, addressesThatCannotBeFetchedGiveEmptyBytes)
{
    const std::string refused = "http://127.0.0.1:" + std::to_string(test::closedLoopbackPort()) + "/";
    const std::vector<std::string> addresses = {
        "",
        "#http://127.0.0.1/",
        "http://[::1",
        "not an address",
        "file:///etc/hostname", // only web pages, never local files
        "ftp://127.0.0.1/",
        refused,
    };
    for (const std::string& address : addresses) {
        const auto start = Clock::now();
        EXPECT_EQ(fetchPage(address), "") << address;
        EXPECT_LT(secondsSince(start), 3.0) << address;
    }
}

// The ban on local files has to hold for the target of a redirect as well as for the address
// passed in, because here it is the site that picks the scheme.
TEST_F(FetchPageTest, redirectToALocalFileIsNotFollowed)
{
    LoopbackServer server;
    server.server().Get("/evil", [](const httplib::Request&, httplib::Response& response) {
        response.set_redirect("file:///etc/hostname", 302);
    });
    server.start();
    EXPECT_EQ(fetchPage(server.url("/evil")), "");
}

// libcurl takes proxies from these variables unless told otherwise. The proxy named here is a
// closed port, so a fetch that went through it would fail, and getting the page shows that it was
// bypassed.
TEST_F(FetchPageTest, proxySettingsOfTheEnvironmentAreIgnored)
{
    LoopbackServer server;
    server.server().Get("/direct", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("direct", "text/plain");
    });
    server.start();
    const std::string deadProxy = "http://127.0.0.1:" + std::to_string(test::closedLoopbackPort());
    setenv("http_proxy", deadProxy.c_str(), 1);
    setenv("ALL_PROXY", deadProxy.c_str(), 1);
    const std::string body = fetchPage(server.url("/direct"));
    // The environment belongs to the whole process, so the variables are removed as soon as the
    // fetch is over, before they can reach later tests.
    unsetenv("http_proxy");
    unsetenv("ALL_PROXY");
    EXPECT_EQ(body, "direct");
}

// Both handlers hold for 20 s, far beyond the upper bound of 3.5 s, so an early end must come from
// the client. The connect limit of 5 s lies above that bound too, which leaves the stall limit of
// 1.2 s as the one being measured.
TEST_F(FetchPageTest, silentServerEndsTheFetchAfterTheStallTimeout)
{
    LoopbackServer server;
    server.server().Get("/silent", [&](const httplib::Request&, httplib::Response& response) {
        server.holdFor(20s);
        response.set_content("too late", "text/plain");
    });
    // Sends part of the body, then falls silent: what came is kept.
    server.server().Get("/half", [&](const httplib::Request&, httplib::Response& response) {
        // Announces 100 bytes but delivers 10. The provider is called again with offset 10, holds,
        // and then gives up by returning false, so the client is left waiting in the middle of a
        // body.
        response.set_content_provider(100, "text/plain",
                                      [&](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                          if (offset == 0) {
                                              sink.write("first part", 10);
                                              return true;
                                          }
                                          server.holdFor(20s);
                                          return false;
                                      });
    });
    server.start();
    setFetchLimits({5s, 1200ms, defaultFetchLimits().maxBodyBytes});

    auto start = Clock::now();
    EXPECT_EQ(fetchPage(server.url("/silent")), "");
    double elapsed = secondsSince(start);
    // Just under the 1.2 s limit, to allow for timer rounding. The upper bound is wider because a
    // stall is noticed at intervals and not at the very moment the limit passes.
    EXPECT_GE(elapsed, 1.1);
    EXPECT_LT(elapsed, 3.5);

    start = Clock::now();
    EXPECT_EQ(fetchPage(server.url("/half")), "first part");
    elapsed = secondsSince(start);
    EXPECT_GE(elapsed, 1.1);
    EXPECT_LT(elapsed, 3.5);
}

TEST_F(FetchPageTest, unansweredConnectEndsAfterTheConnectTimeout)
{
    UnansweredPort port;
    // The stall limit is set to 10 s so that it cannot be what ends the fetch within the 2.5 s
    // allowed below; the connect limit of 0.8 s must do it.
    setFetchLimits({800ms, 10s, defaultFetchLimits().maxBodyBytes});
    const auto start = Clock::now();
    EXPECT_EQ(fetchPage("http://127.0.0.1:" + std::to_string(port.port()) + "/"), "");
    const double elapsed = secondsSince(start);
    EXPECT_GE(elapsed, 0.7);
    EXPECT_LT(elapsed, 2.5);
}

TEST_F(FetchPageTest, bodyIsCutAtTheSizeLimit)
{
    LoopbackServer server;
    std::string big;
    // Running numbers make the text differ from place to place, so a block that is lost, repeated
    // or out of order fails the comparison even when the length is right.
    for (int i = 0; big.size() < 300000; ++i) {
        big += std::to_string(i) + ",";
    }
    server.server().Get("/big", [&](const httplib::Request&, httplib::Response& response) {
        response.set_content(big, "text/plain");
    });
    server.start();

    setFetchLimits({5s, 5s, 100000});
    EXPECT_EQ(fetchPage(server.url("/big")), big.substr(0, 100000));
    // The boundary case: with the limit equal to the size, nothing may be cut and the fetch may
    // not count as failed.
    setFetchLimits({5s, 5s, big.size()});
    EXPECT_EQ(fetchPage(server.url("/big")), big) << "a body of exactly the limit is whole";
}

// The program's own limits, against a site that is slow but alive: a pause of a couple
// of seconds mid-body is waited out, and a large real page comes back whole.
TEST_F(FetchPageTest, programsOwnLimitsLetASlowSiteAndALargePageThrough)
{
    LoopbackServer server;
    server.server().Get("/pausing", [&](const httplib::Request&, httplib::Response& response) {
        // The announced length of 20 is sent as two pieces of 10. The second call comes with
        // offset 10 and pauses for 2.5 s first, which the default stall limit has to outlast.
        response.set_content_provider(20, "text/plain", [&](std::size_t offset, std::size_t, httplib::DataSink& sink) {
            if (offset == 0) {
                sink.write("opening 1 ", 10);
            } else {
                server.holdFor(2500ms);
                sink.write("second bit", 10);
            }
            return true;
        });
    });
    // Far larger than any page of the college site, and still whole.
    std::string large;
    // Grows to just over 4 MiB, with numbered rows so that a missing or repeated part is noticed.
    for (int i = 0; large.size() < (4u << 20); ++i) {
        large += "<tr><td>course " + std::to_string(i) + "</td></tr>\n";
    }
    server.server().Get("/large", [&](const httplib::Request&, httplib::Response& response) {
        response.set_content(large, "text/html");
    });
    server.start();
    setFetchLimits(defaultFetchLimits());

    EXPECT_EQ(fetchPage(server.url("/pausing")), "opening 1 second bit");
    EXPECT_EQ(fetchPage(server.url("/large")), large);
}

// The cookie jar that fetches share with the browsers.
class FetchCookieTest : public FetchPageTest {
protected:
    // The base version must run as well: it reads the limits that TearDown later puts back, and
    // empties the store. The routes are registered before start(), and the tests then steer them
    // through the query of the address they fetch.
    void SetUp() override
    {
        FetchPageTest::SetUp();
        m_server.server().Get("/set", [](const httplib::Request& request, httplib::Response& response) {
            // Turns each query parameter into a Set-Cookie header of its own, as set_header adds a
            // header instead of replacing one: "/set?a=1&b=2" sets two cookies.
            for (const auto& [name, value] : request.params) {
                response.set_header("Set-Cookie", name + "=" + value + "; Path=/");
            }
            response.set_content("set", "text/plain");
        });
        m_server.server().Get("/set-domain", [](const httplib::Request&, httplib::Response& response) {
            // The first cookie names a domain and so also goes to hosts below it; the second names
            // none and belongs to the answering host alone.
            response.set_header("Set-Cookie", "wide=1; Domain=a.localhost; Path=/");
            response.set_header("Set-Cookie", "narrow=1; Path=/");
            response.set_content("set", "text/plain");
        });
        m_server.server().Get("/forget", [](const httplib::Request& request, httplib::Response& response) {
            // A Max-Age of 0 tells the client to drop the cookie of that name and path at once.
            response.set_header("Set-Cookie", request.get_param_value("name") + "=; Path=/; Max-Age=0");
            response.set_content("forgotten", "text/plain");
        });
        m_server.server().Get("/login", [](const httplib::Request&, httplib::Response& response) {
            response.set_header("Set-Cookie", "session=abc; Path=/; HttpOnly");
            response.set_redirect("/echo", 302);
        });
        // Replies with the Cookie header it was sent, so the body of a fetch shows which cookies
        // went out; it is empty when there were none.
        m_server.server().Get("/echo", [](const httplib::Request& request, httplib::Response& response) {
            response.set_content(request.get_header_value("Cookie"), "text/plain");
        });
        m_server.start();
    }

    LoopbackServer m_server;
};

// The cookie arrives with a redirect, not with a final page, and must already be in use for the
// next hop. The second fetch then shows that it outlasts the first.
TEST_F(FetchCookieTest, cookieSetInAReplyGoesWithTheNextFetchAndIntoTheStore)
{
    EXPECT_EQ(fetchPage(m_server.url("/login")), "session=abc") << "sent along the redirect";
    EXPECT_EQ(fetchPage(m_server.url("/echo")), "session=abc");

    // The key is name, host, the host-only flag and path. The flag is true because the reply named
    // no domain.
    const auto stored = sharedCookieStore().find({"session", "127.0.0.1", true, "/"});
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->value, "abc");
    EXPECT_TRUE(stored->httpOnly);
    EXPECT_FALSE(stored->secure);
    // Zero stands for a cookie without an expiry time, as this one was set with neither Expires
    // nor Max-Age.
    EXPECT_EQ(stored->expires, 0);
}

TEST_F(FetchCookieTest, cookieRemovedByTheSiteLeavesStoreAndRequests)
{
    fetchPage(m_server.url("/set?a=1&b=2"));
    EXPECT_EQ(sharedCookieStore().cookies().size(), 2u);
    fetchPage(m_server.url("/forget?name=a"));
    EXPECT_FALSE(sharedCookieStore().find({"a", "127.0.0.1", true, "/"}).has_value());
    EXPECT_EQ(fetchPage(m_server.url("/echo")), "b=2");
}

// Goes the other way from the tests above: cookies are put straight into the store, and the echoed
// header shows which of them a fetch sends.
TEST_F(FetchCookieTest, cookiePutIntoTheStoreIsSent)
{
    sharedCookieStore().set({"fromBrowser", "x y", "127.0.0.1", true, "/", false, true, 0});
    const std::int64_t nextYear = static_cast<std::int64_t>(std::time(nullptr)) + 365 * 24 * 3600;
    sharedCookieStore().set({"kept", "1", "127.0.0.1", true, "/", false, false, nextYear});
    sharedCookieStore().set({"old", "1", "127.0.0.1", true, "/", false, false, 1000}); // long expired
    sharedCookieStore().set({"bad", "a\tb", "127.0.0.1", true, "/", false, false, 0}); // cannot be written
    const std::string sent = fetchPage(m_server.url("/echo"));
    // Looked for one by one, so the test does not depend on the order in which the cookies are
    // sent.
    EXPECT_NE(sent.find("fromBrowser=x y"), std::string::npos) << sent;
    EXPECT_NE(sent.find("kept=1"), std::string::npos) << sent;
    EXPECT_EQ(sent.find("old="), std::string::npos) << sent;
    EXPECT_EQ(sent.find("bad="), std::string::npos) << sent;
    EXPECT_TRUE(sharedCookieStore().find({"bad", "127.0.0.1", true, "/"}).has_value())
        << "a cookie curl cannot take is not deleted by a fetch";
}

TEST_F(FetchCookieTest, hostOnlyCookieStaysWithItsHost)
{
    fetchPage(m_server.url("/set-domain", "a.localhost"));
    // The two lookups differ in the host-only flag as well as the name, so they also check that
    // the store recorded the missing and the given Domain correctly.
    const auto narrow = sharedCookieStore().find({"narrow", "a.localhost", true, "/"});
    const auto wide = sharedCookieStore().find({"wide", "a.localhost", false, "/"});
    ASSERT_TRUE(narrow.has_value());
    ASSERT_TRUE(wide.has_value());

    // An exact match, so it shows both that the domain cookie reaches the host below and that the
    // host-only one does not.
    EXPECT_EQ(fetchPage(m_server.url("/echo", "b.a.localhost")), "wide=1");
    const std::string sameHost = fetchPage(m_server.url("/echo", "a.localhost"));
    EXPECT_NE(sameHost.find("narrow=1"), std::string::npos) << sameHost;
    EXPECT_NE(sameHost.find("wide=1"), std::string::npos) << sameHost;

    // The same holds for cookies that came from the browser side.
    sharedCookieStore().set({"mine", "1", "b.a.localhost", true, "/", false, false, 0});
    // The host is one level below that of "mine", which must stay behind, while "wide" still
    // matches two levels below its domain.
    EXPECT_EQ(fetchPage(m_server.url("/echo", "c.b.a.localhost")), "wide=1");
}

TEST_F(FetchCookieTest, listenersHearOnlyRealChanges)
{
    std::vector<std::pair<std::string, CookieStore::Change>> heard;
    const int id = sharedCookieStore().addListener(
        [&](const Cookie& cookie, CookieStore::Change change) { heard.emplace_back(cookie.name + "=" + cookie.value, change); });

    fetchPage(m_server.url("/set?a=1"));
    fetchPage(m_server.url("/set?a=1")); // same cookie again: nothing to tell
    fetchPage(m_server.url("/set?a=2"));
    fetchPage(m_server.url("/forget?name=a"));
    // The listener refers to a local vector, so it has to go before the test returns and TearDown
    // clears the store. The fetch after it checks that a removed listener hears nothing more.
    sharedCookieStore().removeListener(id);
    fetchPage(m_server.url("/set?a=3"));

    using Change = CookieStore::Change;
    // The removal is reported with the value the cookie last had, "a=2", not with the empty value
    // of the header that deleted it. The repeated "a=1" leaves no entry.
    const std::vector<std::pair<std::string, Change>> expected = {
        {"a=1", Change::Set}, {"a=2", Change::Set}, {"a=2", Change::Removed}};
    EXPECT_EQ(heard, expected);
}

} // namespace
} // namespace qilan
