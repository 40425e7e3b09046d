// BrowserView with the real engine under Xvfb, against small servers on loopback ports:
// the cookie store shared with fetchPage, new windows, the page's message boxes and a
// hidden page's timers.
#include "host/cookie_store.h"
#include "host/http_client.h"
#include "host/loopback_server.h"
#include "host/ui/browser_engine.h"
#include "host/ui/browser_view.h"
#include "host/ui/web_message_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEngineCookieStore>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <cstdint>
#include <functional>
#include <iostream>
#include <mutex>
#include <optional>

namespace qilan {
namespace {

using test::LoopbackServer;

constexpr int kPageTimeoutMs = 15000;

// PCM WAV, 16-bit mono at 8 kHz.
std::string toneWav(int seconds)
{
    const auto le = [](std::string& out, std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            out += static_cast<char>((value >> (8 * i)) & 0xff);
        }
    };
    const std::uint32_t rate = 8000;
    const std::uint32_t dataBytes = rate * 2 * static_cast<std::uint32_t>(seconds);
    std::string wav = "RIFF";
    le(wav, 36 + dataBytes, 4);
    wav += "WAVEfmt ";
    le(wav, 16, 4);
    le(wav, 1, 2); // PCM
    le(wav, 1, 2); // mono
    le(wav, rate, 4);
    le(wav, rate * 2, 4);
    le(wav, 2, 2);
    le(wav, 16, 2);
    wav += "data";
    le(wav, dataBytes, 4);
    for (std::uint32_t i = 0; i < dataBytes / 2; ++i) {
        le(wav, static_cast<std::uint16_t>((i / 10) % 2 ? 400 : -400), 2);
    }
    return wav;
}

struct SeenRequest {
    std::string path;
    std::string host;
    std::string cookie;
};

// A site on a loopback port that records which cookies each request brought.
class RecordingSite {
public:
    RecordingSite()
    {
        auto& s = m_server.server();
        s.Get("/echo", [this](const httplib::Request& request, httplib::Response& response) {
            record(request);
            response.set_content(request.get_header_value("Cookie"), "text/plain");
        });
        // Sets one cookie per query parameter; "domain" widens them to that domain.
        s.Get("/set", [this](const httplib::Request& request, httplib::Response& response) {
            record(request);
            const std::string domain = request.get_param_value("domain");
            for (const auto& [name, value] : request.params) {
                if (name == "domain") {
                    continue;
                }
                std::string cookie = name + "=" + value + "; Path=/";
                if (!domain.empty() && name.rfind("wide", 0) == 0) {
                    cookie += "; Domain=" + domain;
                }
                if (name.rfind("lasting", 0) == 0) {
                    cookie += "; Max-Age=3600";
                }
                response.set_header("Set-Cookie", cookie);
            }
            response.set_content("<html><body>set</body></html>", "text/html");
        });
        s.Get("/forget", [this](const httplib::Request& request, httplib::Response& response) {
            record(request);
            response.set_header("Set-Cookie", request.get_param_value("name") + "=; Path=/; Max-Age=0");
            response.set_content("forgotten", "text/plain");
        });
        // A page that sets a cookie by header and one by script.
        s.Get("/page-cookies", [this](const httplib::Request& request, httplib::Response& response) {
            record(request);
            response.set_header("Set-Cookie", "viaHeader=1; Path=/");
            response.set_content("<html><head><script>document.cookie = 'viaScript=2; path=/';"
                                 "document.title = 'done';</script></head><body></body></html>",
                                 "text/html");
        });
        s.Get("/page-forgets", [this](const httplib::Request& request, httplib::Response& response) {
            record(request);
            response.set_content("<html><head><script>document.cookie = 'viaScript=; path=/; max-age=0';"
                                 "document.title = 'done';</script></head><body></body></html>",
                                 "text/html");
        });
        s.Get("/redirect", [this](const httplib::Request& request, httplib::Response& response) {
            record(request);
            response.set_redirect("/landing?course=7", 302);
        });
        // Four seconds of a quiet tone, as a course's sound track.
        s.Get("/tone.wav", [](const httplib::Request&, httplib::Response& response) {
            response.set_content(toneWav(4), "audio/wav");
        });
        // Pages given by the test itself, as /html?name=...
        s.Get("/html", [this](const httplib::Request& request, httplib::Response& response) {
            record(request);
            std::lock_guard lock(m_mutex);
            response.set_content(m_pages[request.get_param_value("name")], "text/html; charset=utf-8");
        });
        s.Get(R"(/(landing|target|opened).*)", [this](const httplib::Request& request, httplib::Response& response) {
            record(request);
            response.set_content("<html><head><title>" + request.path + "</title></head></html>", "text/html");
        });
        m_server.start();
    }

    std::string url(const std::string& path, const std::string& host = "127.0.0.1") const
    {
        return m_server.url(path, host);
    }
    QString qurl(const std::string& path, const std::string& host = "127.0.0.1") const
    {
        return QString::fromStdString(url(path, host));
    }

    void setPage(const std::string& name, const std::string& html)
    {
        std::lock_guard lock(m_mutex);
        m_pages[name] = html;
    }

    // The first request for path (query excluded) since the last forget(), waiting for it.
    std::optional<SeenRequest> waitForRequest(const std::string& path)
    {
        std::optional<SeenRequest> found;
        static_cast<void>(QTest::qWaitFor(
            [&] {
                std::lock_guard lock(m_mutex);
                for (const SeenRequest& seen : m_seen) {
                    if (seen.path == path) {
                        found = seen;
                        return true;
                    }
                }
                return false;
            },
            kPageTimeoutMs));
        return found;
    }

    void forgetRequests()
    {
        std::lock_guard lock(m_mutex);
        m_seen.clear();
    }

private:
    void record(const httplib::Request& request)
    {
        std::lock_guard lock(m_mutex);
        m_seen.push_back({request.path, request.get_header_value("Host"), request.get_header_value("Cookie")});
    }

    LoopbackServer m_server;
    std::mutex m_mutex;
    std::vector<SeenRequest> m_seen;
    std::map<std::string, std::string> m_pages;
};

bool hasCookie(const std::string& cookieHeader, const std::string& pair)
{
    const std::string padded = "; " + cookieHeader + ";";
    return padded.find("; " + pair + ";") != std::string::npos;
}

class BrowserTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_window = std::make_unique<QWidget>();
        m_window->resize(800, 600);
        auto* layout = new QVBoxLayout(m_window.get());
        m_browser = new BrowserView(m_window.get());
        layout->addWidget(m_browser);
    }
    void TearDown() override
    {
        m_window.reset();
        sharedCookieStore().clear();
    }

    void showWindow()
    {
        m_window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
    }

    // Navigates and waits for the page to finish loading.
    bool load(const QString& address)
    {
        QSignalSpy finished(m_browser->webView()->page(), &QWebEnginePage::loadFinished);
        m_browser->navigate(address);
        return finished.wait(kPageTimeoutMs) || finished.count() > 0;
    }

    bool waitForTitle(const QString& title)
    {
        return QTest::qWaitFor([&] { return m_browser->webView()->page()->title() == title; }, kPageTimeoutMs);
    }

    QVariant evaluate(const QString& script)
    {
        std::optional<QVariant> result;
        m_browser->webView()->page()->runJavaScript(script, [&](const QVariant& value) { result = value; });
        static_cast<void>(QTest::qWaitFor([&] { return result.has_value(); }, kPageTimeoutMs));
        return result.value_or(QVariant());
    }

    // This test program run as the program would start, with the data folder under
    // home; the child's exit code.
    int runChild(const QString& mode, const QString& home)
    {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_DATA_HOME", home + "/data");
        environment.insert("XDG_CACHE_HOME", home + "/cache");
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(), {mode, m_site.qurl("")});
        EXPECT_TRUE(child.waitForFinished(60000));
        return child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
    }

    RecordingSite m_site;
    std::unique_ptr<QWidget> m_window;
    BrowserView* m_browser = nullptr;
};

bool waitForStoreValue(const CookieKey& key, const std::optional<std::string>& value)
{
    return QTest::qWaitFor(
        [&] {
            const auto cookie = sharedCookieStore().find(key);
            return value ? (cookie && cookie->value == *value) : !cookie;
        },
        kPageTimeoutMs);
}

TEST_F(BrowserTest, cookieFromAFetchReplyGoesWithTheBrowsersNextRequest)
{
    fetchPage(m_site.url("/set?login=abc"));
    m_browser->navigate(m_site.qurl("/echo"));
    auto seen = m_site.waitForRequest("/echo");
    ASSERT_TRUE(seen);
    EXPECT_TRUE(hasCookie(seen->cookie, "login=abc")) << seen->cookie;

    // A cookie the site deletes in a fetch reply is gone for the browser too.
    fetchPage(m_site.url("/forget?name=login"));
    m_site.forgetRequests();
    m_browser->navigate(m_site.qurl("/echo"));
    seen = m_site.waitForRequest("/echo");
    ASSERT_TRUE(seen);
    EXPECT_FALSE(hasCookie(seen->cookie, "login=abc")) << seen->cookie;
}

TEST_F(BrowserTest, cookiesSetInTheBrowserGoWithTheNextFetch)
{
    ASSERT_TRUE(load(m_site.qurl("/page-cookies")));
    ASSERT_TRUE(waitForTitle("done"));
    ASSERT_TRUE(waitForStoreValue({"viaHeader", "127.0.0.1", true, "/"}, "1"));
    ASSERT_TRUE(waitForStoreValue({"viaScript", "127.0.0.1", true, "/"}, "2"));

    std::string sent = fetchPage(m_site.url("/echo"));
    EXPECT_NE(sent.find("viaHeader=1"), std::string::npos) << sent;
    EXPECT_NE(sent.find("viaScript=2"), std::string::npos) << sent;

    // Deleted by the page: the next fetch goes without it.
    ASSERT_TRUE(load(m_site.qurl("/page-forgets")));
    ASSERT_TRUE(waitForStoreValue({"viaScript", "127.0.0.1", true, "/"}, std::nullopt));
    sent = fetchPage(m_site.url("/echo"));
    EXPECT_NE(sent.find("viaHeader=1"), std::string::npos) << sent;
    EXPECT_EQ(sent.find("viaScript"), std::string::npos) << sent;
}

// What the engine reports of its cookies, as "name=value"; connected after the
// browser's own bridge, so that the bridge has handled each report when it lands here.
struct EngineCookieReports {
    explicit EngineCookieReports(BrowserView* browser)
    {
        QWebEngineCookieStore* engine = browser->webView()->page()->profile()->cookieStore();
        QObject::connect(engine, &QWebEngineCookieStore::cookieAdded, &context,
                         [this](const QNetworkCookie& c) { added << QString::fromUtf8(c.name() + '=' + c.value()); });
        QObject::connect(engine, &QWebEngineCookieStore::cookieRemoved, &context,
                         [this](const QNetworkCookie& c) { removed << QString::fromUtf8(c.name() + '=' + c.value()); });
    }
    QObject context;
    QStringList added;
    QStringList removed;
};

TEST_F(BrowserTest, valueChangedByAFetchReplacesTheBrowsersCookie)
{
    EngineCookieReports reports(m_browser);
    ASSERT_TRUE(load(m_site.qurl("/set?token=old")));
    ASSERT_TRUE(waitForStoreValue({"token", "127.0.0.1", true, "/"}, "old"));
    // The engine's report of the first setting is in.
    ASSERT_TRUE(QTest::qWaitFor([&] { return reports.added.contains("token=old"); }, kPageTimeoutMs));
    // The engine reports the old cookie as removed when the new one replaces it; that
    // must not drop the store's newer value, not even for a moment (a fetch made then
    // would go without the site's login).
    int removals = 0;
    const int listener = sharedCookieStore().addListener([&](const Cookie& cookie, CookieStore::Change change) {
        removals += cookie.name == "token" && change == CookieStore::Change::Removed ? 1 : 0;
    });
    fetchPage(m_site.url("/set?token=new"));
    m_site.forgetRequests();
    m_browser->navigate(m_site.qurl("/echo"));
    const auto seen = m_site.waitForRequest("/echo");
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->cookie, "token=new");
    // The engine has reported the old cookie removed and the new one added: the bridge
    // has had both reports by now.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return reports.removed.contains("token=old") && reports.added.contains("token=new"); },
        kPageTimeoutMs))
        << "removed " << reports.removed.join(' ').toStdString() << ", added "
        << reports.added.join(' ').toStdString();
    sharedCookieStore().removeListener(listener);
    EXPECT_EQ(removals, 0);
    EXPECT_EQ(sharedCookieStore().find({"token", "127.0.0.1", true, "/"})->value, "new");
}

// Names under "localhost" reach the loopback server in both clients, so host-only and
// domain cookies can be told apart: a.localhost's host-only cookie must not reach
// b.a.localhost, its domain cookie must.
TEST_F(BrowserTest, hostOnlyCookiesStayWithTheirHostBothWays)
{
    fetchPage(m_site.url("/set?narrowF=1&wideF=1&domain=a.localhost", "a.localhost"));
    ASSERT_TRUE(load(m_site.qurl("/set?narrowB=1&wideB=1&domain=a.localhost", "a.localhost")));
    ASSERT_TRUE(waitForStoreValue({"narrowB", "a.localhost", true, "/"}, "1"));
    ASSERT_TRUE(waitForStoreValue({"wideB", "a.localhost", false, "/"}, "1"));

    m_site.forgetRequests();
    m_browser->navigate(m_site.qurl("/echo", "b.a.localhost"));
    auto seen = m_site.waitForRequest("/echo");
    ASSERT_TRUE(seen);
    EXPECT_TRUE(hasCookie(seen->cookie, "wideF=1")) << seen->cookie;
    EXPECT_TRUE(hasCookie(seen->cookie, "wideB=1")) << seen->cookie;
    EXPECT_FALSE(hasCookie(seen->cookie, "narrowF=1")) << seen->cookie;
    EXPECT_FALSE(hasCookie(seen->cookie, "narrowB=1")) << seen->cookie;

    m_site.forgetRequests();
    m_browser->navigate(m_site.qurl("/echo", "a.localhost"));
    seen = m_site.waitForRequest("/echo");
    ASSERT_TRUE(seen);
    EXPECT_TRUE(hasCookie(seen->cookie, "narrowF=1")) << seen->cookie;

    const std::string fetched = fetchPage(m_site.url("/echo", "b.a.localhost"));
    EXPECT_TRUE(hasCookie(fetched, "wideB=1")) << fetched;
    EXPECT_TRUE(hasCookie(fetched, "wideF=1")) << fetched;
    EXPECT_FALSE(hasCookie(fetched, "narrowB=1")) << fetched;

    // And an address, whose cookies are always host-only, keeps them from its name.
    fetchPage(m_site.url("/set?ipOnly=1"));
    const std::string byName = fetchPage(m_site.url("/echo", "localhost"));
    EXPECT_FALSE(hasCookie(byName, "ipOnly=1")) << byName;
    m_site.forgetRequests();
    m_browser->navigate(m_site.qurl("/echo", "localhost"));
    seen = m_site.waitForRequest("/echo");
    ASSERT_TRUE(seen);
    EXPECT_FALSE(hasCookie(seen->cookie, "ipOnly=1")) << seen->cookie;
}

TEST_F(BrowserTest, currentAddressIsTheDocumentShownAfterRedirects)
{
    EXPECT_EQ(m_browser->currentAddress(), "");
    ASSERT_TRUE(load(m_site.qurl("/redirect")));
    EXPECT_EQ(m_browser->currentAddress(), m_site.qurl("/landing?course=7"));
}

TEST_F(BrowserTest, addressesOtherThanWebPagesAreNotOpened)
{
    ASSERT_TRUE(load(m_site.qurl("/landing")));
    QStringList started;
    QObject::connect(m_browser->webView()->page(), &QWebEnginePage::loadingChanged, m_browser,
                     [&](const QWebEngineLoadingInfo& info) {
                         if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus) {
                             started << info.url().toString();
                         }
                     });
    for (const char* address : {"file:///etc/hostname", "javascript:document.title='x'", "", "about:blank"}) {
        m_browser->navigate(QString::fromUtf8(address));
    }
    EXPECT_EQ(m_browser->currentAddress(), m_site.qurl("/landing"));
    EXPECT_NE(evaluate("document.title").toString(), QStringLiteral("x")) << "the script address ran";
    // A web address after them: once it has loaded, any of them that had been opened
    // would have started loading before it.
    ASSERT_TRUE(load(m_site.qurl("/landing?after")));
    EXPECT_EQ(started, QStringList{m_site.qurl("/landing?after")});
}

TEST_F(BrowserTest, newWindowOpensInPlaceWithItsAddressAsStatusText)
{
    m_site.setPage("links", "<html><body>"
                            "<a id='blank' href='/target?via=link' target='_blank'>open</a>"
                            "</body></html>");
    ASSERT_TRUE(load(m_site.qurl("/html?name=links")));
    QSignalSpy requested(m_browser, &BrowserView::newWindowRequested);
    QString statusAtSignal;
    QObject::connect(m_browser, &BrowserView::newWindowRequested, m_browser,
            [&] { statusAtSignal = m_browser->statusText(); });

    // Run after the answer: the page is gone before a result could come back.
    evaluate("setTimeout(function () { document.getElementById('blank').click(); }, 0)");
    ASSERT_TRUE(requested.wait(kPageTimeoutMs) || requested.count() > 0);
    EXPECT_EQ(statusAtSignal, m_site.qurl("/target?via=link"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_browser->currentAddress() == m_site.qurl("/target?via=link"); },
                                kPageTimeoutMs));

    evaluate("setTimeout(function () { window.open('/opened?via=script'); }, 0)");
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_browser->currentAddress() == m_site.qurl("/opened?via=script"); },
                                kPageTimeoutMs));
    EXPECT_EQ(requested.count(), 2);
    EXPECT_EQ(QApplication::topLevelWidgets().count(), 1) << "no window of its own";
}

TEST_F(BrowserTest, newWindowIsOnlySignalledWhenNotOpenedInPlace)
{
    m_browser->setOpensNewWindowsInPlace(false);
    ASSERT_TRUE(load(m_site.qurl("/landing")));
    QSignalSpy requested(m_browser, &BrowserView::newWindowRequested);
    QSignalSpy started(m_browser->webView(), &QWebEngineView::loadStarted);
    evaluate("setTimeout(function () { window.open('/opened?via=script'); }, 0)");
    ASSERT_TRUE(requested.wait(kPageTimeoutMs) || requested.count() > 0);
    EXPECT_EQ(m_browser->statusText(), m_site.qurl("/opened?via=script"));
    // An in-place open would have been asked for in the same step as the signal; a
    // round trip through the page comes after its start.
    EXPECT_EQ(evaluate("location.pathname").toString(), QStringLiteral("/landing"));
    EXPECT_EQ(started.count(), 0);
    EXPECT_EQ(m_browser->currentAddress(), m_site.qurl("/landing"));
}

// Answers the page's message boxes as the study window's dismisser does: finds the
// top-level box by its exact title, a direct child button by its exact caption, and
// posts it a left press and release at (5, 5). Runs inside the box's own loop.
class MessageAnswerer : public QObject {
public:
    struct Seen {
        QStringList buttons; // captions of the direct child buttons
        QString text;
        bool modal = false;
    };

    explicit MessageAnswerer(std::function<QString(const Seen&)> choose)
        : m_choose(std::move(choose))
    {
        connect(&m_timer, &QTimer::timeout, this, &MessageAnswerer::tick);
        m_timer.start(100);
    }

    std::vector<Seen> seen;

private:
    void tick()
    {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QDialog*>(top);
            if (!dialog || !dialog->isVisible() || dialog->windowTitle() != QStringLiteral("来自网页的消息")
                || dialog == m_answered) {
                continue;
            }
            Seen s;
            s.modal = dialog->isModal() || dialog->windowModality() != Qt::NonModal;
            for (QLabel* label : dialog->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly)) {
                s.text += label->text();
            }
            const auto buttons = dialog->findChildren<QPushButton*>(QString(), Qt::FindDirectChildrenOnly);
            for (QPushButton* button : buttons) {
                s.buttons << button->text();
            }
            seen.push_back(s);
            const QString caption = m_choose(s);
            for (QPushButton* button : buttons) {
                if (button->text() == caption) {
                    const QPointF point(5, 5);
                    QCoreApplication::postEvent(button, new QMouseEvent(QEvent::MouseButtonPress, point,
                                                                        button->mapToGlobal(point), Qt::LeftButton,
                                                                        Qt::LeftButton, Qt::NoModifier));
                    QCoreApplication::postEvent(button, new QMouseEvent(QEvent::MouseButtonRelease, point,
                                                                        button->mapToGlobal(point), Qt::LeftButton,
                                                                        Qt::NoButton, Qt::NoModifier));
                    m_answered = dialog;
                }
            }
            return; // the choice may have closed windows of the list
        }
    }

    QTimer m_timer;
    std::function<QString(const Seen&)> m_choose;
    QPointer<QDialog> m_answered;
};

TEST_F(BrowserTest, pageMessageBoxesAreAnsweredByAPostedClick)
{
    // The window stays hidden, as in single-video mode.
    m_site.setPage("boxes", "<html><head><meta charset='utf-8'><script>"
                            "setTimeout(function () {"
                            "  alert('请继续学习');"
                            "  var first = confirm('确定离开吗？');"
                            "  var second = confirm('再问一次');"
                            "  document.title = 'answers:' + first + ',' + second;"
                            "}, 0);"
                            "</script></head><body></body></html>");
    int asked = 0;
    MessageAnswerer answerer([&](const MessageAnswerer::Seen&) {
        ++asked;
        return asked == 2 ? QStringLiteral("取消") : QStringLiteral("确定");
    });
    m_browser->navigate(m_site.qurl("/html?name=boxes"));
    ASSERT_TRUE(waitForTitle("answers:false,true"));

    ASSERT_EQ(answerer.seen.size(), 3u);
    EXPECT_EQ(answerer.seen[0].buttons, QStringList{"确定"});
    EXPECT_TRUE(answerer.seen[0].text.contains("请继续学习")) << answerer.seen[0].text.toStdString();
    EXPECT_EQ(answerer.seen[1].buttons, (QStringList{"确定", "取消"}));
    EXPECT_TRUE(answerer.seen[1].text.contains("确定离开吗？"));
    for (const auto& s : answerer.seen) {
        EXPECT_TRUE(s.modal);
    }
}

TEST_F(BrowserTest, closingTheViewWhileAMessageBoxWaitsIsSafe)
{
    m_site.setPage("alert", "<html><head><script>setTimeout(function () { alert('bye'); }, 0);"
                            "</script></head><body></body></html>");
    bool closed = false;
    QPointer<BrowserView> browser = m_browser;
    MessageAnswerer closer([&](const MessageAnswerer::Seen&) {
        // As the study window does when auto-study stops while a box is open.
        m_window.reset();
        closed = true;
        return QString();
    });
    browser->navigate(m_site.qurl("/html?name=alert"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return closed; }, kPageTimeoutMs));
    EXPECT_TRUE(browser.isNull());
    // The box is gone and the engine goes on serving new views.
    EXPECT_TRUE(QTest::qWaitFor(
        [] {
            for (QWidget* top : QApplication::topLevelWidgets()) {
                if (top->isVisible() && top->windowTitle() == QStringLiteral("来自网页的消息")) {
                    return false;
                }
            }
            return true;
        },
        kPageTimeoutMs));
    SetUp();
    EXPECT_TRUE(load(m_site.qurl("/landing")));
}

// A study page in a hidden window goes on as a shown page: its timers keep their rate,
// and it reads itself visible, never told of a change, from its first load on.
TEST_F(BrowserTest, hiddenPageRunsAsAShownPage)
{
    m_site.setPage("ticker", "<html><head><script>window.ticks = 0; window.changes = [];"
                             "document.addEventListener('visibilitychange', function () {"
                             "  window.changes.push(document.visibilityState); });"
                             "setInterval(function () { window.ticks++; }, 100);"
                             "</script></head><body>ticking</body></html>");
    const auto ticksPerSecond = [&] {
        const double before = evaluate("window.ticks").toDouble();
        QElapsedTimer clock;
        clock.start();
        QTest::qWait(2000);
        const double after = evaluate("window.ticks").toDouble();
        return (after - before) * 1000.0 / static_cast<double>(clock.elapsed());
    };
    const auto seen = [&] {
        return evaluate("[document.visibilityState, document.hidden, window.changes.join(',')].join(' ')").toString();
    };

    ASSERT_TRUE(load(m_site.qurl("/html?name=ticker"))); // never shown yet
    const double neverShown = ticksPerSecond();
    EXPECT_EQ(seen(), QStringLiteral("visible false "));
    showWindow();
    const double shown = ticksPerSecond();
    m_window->hide();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_window->windowHandle()->isExposed(); }));
    const double hidden = ticksPerSecond();
    EXPECT_EQ(seen(), QStringLiteral("visible false "));
    m_window->showMinimized();
    // The page goes on ticking after the change; by then it would have been told of it.
    const double ticksAtMinimise = evaluate("window.ticks").toDouble();
    EXPECT_TRUE(QTest::qWaitFor([&] { return evaluate("window.ticks").toDouble() >= ticksAtMinimise + 3; },
                                kPageTimeoutMs));
    EXPECT_EQ(seen(), QStringLiteral("visible false "));
    std::cout << "setInterval(100) ticks per second: shown " << shown << ", hidden " << hidden << ", never shown "
              << neverShown << "\n";

    EXPECT_GT(shown, 7.0);
    EXPECT_GT(hidden, shown * 0.8);
    EXPECT_GT(neverShown, shown * 0.8);
    EXPECT_EQ(m_browser->webView()->page()->lifecycleState(), QWebEnginePage::LifecycleState::Active);
}

// A course player starts its media from script, with nobody clicking: in a window never
// shown, then shown, then hidden, the media plays on.
TEST_F(BrowserTest, pageMediaPlaysWithoutAGesture)
{
    m_site.setPage("player", "<html><body><audio id='media' src='/tone.wav' loop></audio><script>"
                             "window.outcome = 'pending';"
                             "document.getElementById('media').play().then("
                             "  function () { window.outcome = 'playing'; },"
                             "  function (e) { window.outcome = e.name; });"
                             "</script></body></html>");
    ASSERT_TRUE(load(m_site.qurl("/html?name=player")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return evaluate("window.outcome").toString() != "pending"; }, kPageTimeoutMs));
    EXPECT_EQ(evaluate("window.outcome").toString(), QStringLiteral("playing"));
    const auto advances = [&] {
        const double before = evaluate("document.getElementById('media').currentTime").toDouble();
        const bool moved = QTest::qWaitFor(
            [&] { return evaluate("document.getElementById('media').currentTime").toDouble() != before; },
            kPageTimeoutMs);
        return moved && !evaluate("document.getElementById('media').paused").toBool();
    };
    EXPECT_TRUE(advances()) << "never shown";
    showWindow();
    EXPECT_TRUE(advances()) << "shown";
    m_window->hide();
    EXPECT_TRUE(advances()) << "hidden";
}

// The engine takes no input for a page before its first paint. A page counts as
// painted once it has been, in a window never shown too (its page is kept visible),
// and each new document starts unpainted.
// Asked only of a shown view (the start click asks once its window is on the screen):
// a view never shown has no surface, and the engine need not present a first paint.
TEST_F(BrowserTest, pageCountsAsPaintedOnceItHasBeen)
{
    showWindow();
    m_site.setPage("text", "<html><body><p>painted</p></body></html>");
    ASSERT_TRUE(load(m_site.qurl("/html?name=text")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_browser->pageHasBeenPainted(); }, kPageTimeoutMs));

    QSignalSpy started(m_browser->webView()->page(), &QWebEnginePage::loadStarted);
    QSignalSpy finished(m_browser->webView()->page(), &QWebEnginePage::loadFinished);
    m_browser->navigate(m_site.qurl("/html?name=text&again=1"));
    ASSERT_TRUE(started.wait(kPageTimeoutMs) || started.count() > 0);
    EXPECT_FALSE(m_browser->pageHasBeenPainted());
    EXPECT_TRUE(m_browser->isLoading());
    ASSERT_TRUE(finished.wait(kPageTimeoutMs) || finished.count() > 0);
    EXPECT_FALSE(m_browser->isLoading());
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_browser->pageHasBeenPainted(); }, kPageTimeoutMs));
}

// Text the page leaves at the default size comes out as large as a bare engine view
// draws it, in device pixels: the control changes neither the page's zoom nor the
// engine's default font size, and "medium" in the page is that same size.
TEST_F(BrowserTest, textSizeIsMedium)
{
    m_site.setPage("text", "<html><body><p id='plain'>学员须知 notice</p>"
                           "<p id='medium' style='font-size: medium'>学员须知 notice</p></body></html>");
    // Font size of each paragraph and the height of its line box, as the screen gets them.
    const QString measure = QStringLiteral(
        "['plain', 'medium'].map(function (id) {"
        "  var p = document.getElementById(id);"
        "  return [parseFloat(getComputedStyle(p).fontSize) * window.devicePixelRatio,"
        "          p.getBoundingClientRect().height * window.devicePixelRatio];"
        "})");
    showWindow();
    ASSERT_TRUE(load(m_site.qurl("/html?name=text")));
    const QVariantList ours = evaluate(measure).toList();

    QWebEngineView bare;
    bare.resize(m_browser->size());
    bare.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bare));
    QSignalSpy bareLoaded(bare.page(), &QWebEnginePage::loadFinished);
    bare.setUrl(QUrl(m_site.qurl("/html?name=text")));
    ASSERT_TRUE(bareLoaded.wait(kPageTimeoutMs) || bareLoaded.count() > 0);
    std::optional<QVariant> bareAnswer;
    bare.page()->runJavaScript(measure, [&](const QVariant& value) { bareAnswer = value; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return bareAnswer.has_value(); }, kPageTimeoutMs));
    const QVariantList theirs = bareAnswer->toList();

    ASSERT_EQ(ours.size(), 2);
    ASSERT_EQ(theirs.size(), 2);
    const QVariantList plain = ours[0].toList();
    const QVariantList medium = ours[1].toList();
    const QVariantList barePlain = theirs[0].toList();
    ASSERT_EQ(plain.size(), 2);
    ASSERT_EQ(barePlain.size(), 2);
    EXPECT_GT(plain[0].toDouble(), 0.0);
    EXPECT_DOUBLE_EQ(plain[0].toDouble(), barePlain[0].toDouble()) << "font size";
    EXPECT_DOUBLE_EQ(plain[1].toDouble(), barePlain[1].toDouble()) << "line height";
    EXPECT_EQ(medium, plain) << "the page's medium is the size it gets by default";
}

// Two runs of the program with one data folder, as on an office computer where the
// next person starts the program after the last one: the test runs itself twice.
// Session cookies, the site's login among them, end with the first run, whether a
// fetch reply or the browser got them; cookies with an expiry are there in the second
// run, for its fetches and for its browser alike.
TEST_F(BrowserTest, sessionCookiesEndWithTheRunLastingOnesStay)
{
    QTemporaryDir home;
    const auto run = [&](const QString& mode) { return runChild(mode, home.path()); };
    ASSERT_EQ(run("--child-log-in"), 0);
    // The cookie file of an earlier version, which kept session cookies as well.
    QFile cookieFile(home.path() + "/data/qilan-host-test/browser/shared-cookies.txt");
    ASSERT_TRUE(cookieFile.open(QIODevice::Append));
    cookieFile.write("127.0.0.1\tFALSE\t/\tFALSE\t0\tstaleSession\t1\n");
    cookieFile.close();

    m_site.forgetRequests();
    ASSERT_EQ(run("--child-come-back"), 0);
    const auto fetched = m_site.waitForRequest("/echo");
    const auto browsed = m_site.waitForRequest("/landing");
    ASSERT_TRUE(fetched && browsed);
    for (const auto& [who, header] : {std::pair{"fetch", fetched->cookie}, std::pair{"browser", browsed->cookie}}) {
        EXPECT_TRUE(hasCookie(header, "lasting=1")) << who << ": " << header;
        EXPECT_TRUE(hasCookie(header, "lastingFetch=1")) << who << ": " << header;
        EXPECT_FALSE(hasCookie(header, "session=1")) << who << ": " << header;
        EXPECT_FALSE(hasCookie(header, "sessionFetch=1")) << who << ": " << header;
        EXPECT_FALSE(hasCookie(header, "staleSession=1")) << who << ": " << header;
    }
}

// An earlier version kept session cookies in the engine's own store too: a login
// that one made is gone once this version starts.
TEST_F(BrowserTest, sessionCookiesAnEarlierVersionKeptAreDropped)
{
    QTemporaryDir home;
    ASSERT_EQ(runChild("--child-log-in-as-before", home.path()), 0);
    m_site.forgetRequests();
    ASSERT_EQ(runChild("--child-come-back", home.path()), 0);
    const auto browsed = m_site.waitForRequest("/landing");
    ASSERT_TRUE(browsed);
    EXPECT_FALSE(hasCookie(browsed->cookie, "session=1")) << browsed->cookie;
}

// The runs of the two tests above. The first logs in by a fetch and in the browser;
// each of the two shares its cookies with the other.
int childLogIn(const std::string& base)
{
    BrowserView browser;
    fetchPage(base + "/set?sessionFetch=1&lastingFetch=1");
    QSignalSpy finished(browser.webView()->page(), &QWebEnginePage::loadFinished);
    browser.navigate(QString::fromStdString(base + "/set?lasting=1&session=1"));
    const bool stored = QTest::qWaitFor([] { return sharedCookieStore().cookies().size() == 4; }, kPageTimeoutMs);
    // The page's load ends before its view goes with the process.
    const bool loaded = QTest::qWaitFor([&] { return !finished.isEmpty(); }, kPageTimeoutMs);
    const std::string shared = fetchPage(base + "/echo");
    const bool fetchHasAll = hasCookie(shared, "session=1") && hasCookie(shared, "sessionFetch=1")
                             && hasCookie(shared, "lasting=1") && hasCookie(shared, "lastingFetch=1");
    if (!fetchHasAll) {
        std::cerr << "the fetch in the first run sent: " << shared << "\n";
    }
    return stored && loaded && fetchHasAll ? 0 : 1;
}

// A login in the browser as earlier versions kept it: session cookies on disk.
int childLogInAsBefore(const std::string& base)
{
    BrowserView browser;
    browser.webView()->page()->profile()->setPersistentCookiesPolicy(QWebEngineProfile::ForcePersistentCookies);
    QSignalSpy finished(browser.webView()->page(), &QWebEnginePage::loadFinished);
    browser.navigate(QString::fromStdString(base + "/set?session=1"));
    const bool stored = QTest::qWaitFor([] { return !sharedCookieStore().cookies().empty(); }, kPageTimeoutMs);
    const bool loaded = QTest::qWaitFor([&] { return !finished.isEmpty(); }, kPageTimeoutMs);
    return stored && loaded ? 0 : 1;
}

// The later run fetches and browses once the engine has the kept cookies.
int childComeBack(const std::string& base)
{
    BrowserView browser; // opening the profile hands the kept cookies to the engine
    const std::size_t kept = sharedCookieStore().cookies().size();
    std::size_t added = 0;
    QObject::connect(browser.webView()->page()->profile()->cookieStore(), &QWebEngineCookieStore::cookieAdded,
                     [&](const QNetworkCookie&) { ++added; });
    // The engine takes cookies up (and reports them) once it has started a first page.
    QSignalSpy blank(browser.webView()->page(), &QWebEnginePage::loadFinished);
    browser.webView()->page()->setUrl(QUrl(QStringLiteral("about:blank")));
    const bool started = QTest::qWaitFor([&] { return !blank.isEmpty() && added >= kept; }, kPageTimeoutMs);
    fetchPage(base + "/echo");
    QSignalSpy finished(browser.webView()->page(), &QWebEnginePage::loadFinished);
    browser.navigate(QString::fromStdString(base + "/landing"));
    const bool loaded = QTest::qWaitFor([&] { return !finished.isEmpty(); }, kPageTimeoutMs);
    return started && loaded ? 0 : 1;
}

} // namespace
} // namespace qilan

int main(int argc, char** argv)
{
    // The profile and its cookie file go to a folder of this run only (a child run of
    // sessionCookiesEndWithTheRunLastingOnesStay is given its folder).
    const bool child = argc == 3 && std::string(argv[1]).rfind("--child-", 0) == 0;
    QTemporaryDir home;
    if (!child) {
        qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
        qputenv("XDG_CACHE_HOME", (home.path() + "/cache").toUtf8());
    }
    qilan::prepareBrowserEngine(argc, argv);
    QApplication app(argc, argv);
    QApplication::setApplicationName("qilan-host-test");
    if (child) {
        const std::string mode = argv[1];
        if (mode == "--child-log-in") {
            return qilan::childLogIn(argv[2]);
        }
        return mode == "--child-log-in-as-before" ? qilan::childLogInAsBefore(argv[2]) : qilan::childComeBack(argv[2]);
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
