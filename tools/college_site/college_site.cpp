/*
 * Runs an HTTP server that plays a college's course site (login, course lists, player, notices)
 * and fails in the ways a scenario asks for. A page request passes beforeRouting(), which logs it
 * and applies faults, then its handler, and afterResponse() writes the final status into the same
 * log entry. Handlers run on many worker threads and share the scenario, the sessions and the log,
 * all guarded by m_mutex; m_wake ends their timed waits. Requests under the control prefix skip
 * logging and faults, so a test can still steer a failing site. bind() must succeed before
 * serve(), and quit() ends serving.
 */
#include "college_site.h"

#include "connection_abort.h"
#include "gbk_encoding.h"
#include "site_media.h"
#include "site_pages.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>

#include <algorithm>
#include <memory>
#include <random>

namespace qilan::sim {

namespace {

// addEvent() drops the oldest entries beyond this count, so a long run cannot grow the log without
// end.
constexpr std::size_t kMaxLogEntries = 200000;
// A delayed or hanging request keeps its worker thread for the whole wait. The pool has to leave
// threads over for the control request that releases the hangs.
constexpr std::size_t kWorkerThreads = 64;
constexpr const char* kSessionCookie = "ASP.NET_SessionId";
// The closing slash is part of the match: "/__control" alone counts as an ordinary page and is
// logged.
constexpr const char* kControlPrefix = "/__control/";

// The request being handled on this worker thread, so that its log entry can be completed.
thread_local qint64 t_requestSeq = 0;

// One engine serves all threads and has no lock of its own. startSession() is its one user and
// runs with m_mutex held, so a new caller must hold that lock too.
std::mt19937_64& sessionRandom()
{
    static std::mt19937_64 engine{std::random_device{}()};
    return engine;
}

// Routes are regular expressions, so a plain path has to be escaped first: "/Login.aspx" becomes
// "/Login\.aspx". Unescaped, the dot would also match "/LoginXaspx".
std::string regexLiteral(const std::string& path)
{
    static const std::string special = R"(.^$|()[]{}*+?\)";
    std::string out;
    for (char c : path) {
        if (special.find(c) != std::string::npos) {
            out += '\\';
        }
        out += c;
    }
    return out;
}

bool isControlPath(const std::string& path)
{
    return path.rfind(kControlPrefix, 0) == 0;
}

// The notice pages belong to the publisher, not to the college, so a college outage spares them.
bool isPublisherPage(const std::string& path)
{
    return path == "/notice.html" || path == "/announcement.html";
}

// A parameter that was not sent reads as an empty string, so callers cannot tell it from one sent
// empty.
QString param(const httplib::Request& req, const char* name)
{
    return QString::fromStdString(req.get_param_value(name));
}

// A number the page measured, or null when it sent none (or garbage).
QJsonValue optionalNumber(const httplib::Request& req, const char* name)
{
    // Only whole numbers pass: "1200" gives 1200, while "12.5" and an empty value give null. That
    // keeps a measured 0 apart from no measurement.
    bool ok = false;
    const qint64 value = param(req, name).toLongLong(&ok);
    return ok ? QJsonValue(value) : QJsonValue(QJsonValue::Null);
}

// Returns each value sent under the session cookie's name, not just the first, because a request
// may carry several Cookie headers or repeat a name within one. The callers accept the request if
// one of the values is known.
std::vector<std::string> sessionCookies(const httplib::Request& req)
{
    std::vector<std::string> out;
    const std::string prefix = std::string(kSessionCookie) + "=";
    for (std::size_t i = 0; i < req.get_header_value_count("Cookie"); ++i) {
        const std::string header = req.get_header_value("Cookie", i);
        std::size_t pos = 0;
        // In "a=1; ASP.NET_SessionId=xyz" the first item ends at 3 and the next starts at 4 with a
        // space, which is trimmed before the prefix test; the result is "xyz". The last item sets
        // pos to size + 1, which ends the loop.
        while (pos <= header.size()) {
            std::size_t end = header.find(';', pos);
            if (end == std::string::npos) {
                end = header.size();
            }
            std::string item = header.substr(pos, end - pos);
            // For an item of spaces only, find_first_not_of() returns npos and erase() empties the
            // item, which then fails the prefix test.
            item.erase(0, item.find_first_not_of(' '));
            if (item.rfind(prefix, 0) == 0) {
                out.push_back(item.substr(prefix.size()));
            }
            pos = end + 1;
        }
    }
    return out;
}

// Keeps the browser from answering a repeated visit out of its cache; such a visit would never
// reach the server or its log.
void noStore(httplib::Response& res)
{
    res.set_header("Cache-Control", "no-cache, no-store");
}

void sendHtml(httplib::Response& res, const std::string& html, int status = 200)
{
    res.status = status;
    res.set_content(html, "text/html; charset=utf-8");
    noStore(res);
}

void sendJson(httplib::Response& res, const QJsonObject& json, int status = 200)
{
    res.status = status;
    res.set_content(QJsonDocument(json).toJson(QJsonDocument::Compact).toStdString(), "application/json");
    noStore(res);
}

void sendText(httplib::Response& res, const std::string& text)
{
    res.status = 200;
    res.set_content(text, "text/plain; charset=utf-8");
    noStore(res);
}

// The reply is sent up to half its body, then the connection drops, as a site
// that resets in the middle of a page would.
void truncateBody(httplib::Response& res)
{
    // The library calls the provider after the handler has returned, so the body must outlive this
    // function. The shared pointer is copied into the lambda and frees the text with it.
    auto body = std::make_shared<std::string>(std::move(res.body));
    res.body.clear();
    const std::string contentType = res.get_header_value("Content-Type");
    // set_content_provider() adds a Content-Type itself, and headers are a multimap, so the old
    // one would be sent a second time.
    res.headers.erase("Content-Type");
    // The full size is announced although only half is sent, so the client can tell that the page
    // was cut. With 1000 bytes the first call writes bytes 0 to 499, and the call at offset 500
    // returns false, which makes the library give up the connection.
    res.set_content_provider(body->size(), contentType,
                             [body](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                 const std::size_t half = body->size() / 2;
                                 if (offset >= half) {
                                     return false;
                                 }
                                 sink.write(body->data() + offset, std::min(length, half - offset));
                                 return true;
                             });
}

// Range requests answered as a media server answers them. The library's own handling
// (0.11) writes a Content-Range that runs past the end for "bytes=100-999999" and
// "a-b/len" instead of "*/len" on a 416, and a media loader checks those headers, so the
// one range a player asks for is cut here and the library is kept out of it. Several
// ranges at once are ignored (the whole body, 200), which the protocol allows.
void sendMediaBytes(const httplib::Request& req, httplib::Response& res, const std::string& body,
                    const std::string& contentType)
{
    res.set_header("Accept-Ranges", "bytes");
    noStore(res);
    // The ranges are copied before they are cleared, because the cut below still needs them. With
    // req.ranges empty, the library sends the body set here as it stands.
    const httplib::Ranges ranges = req.ranges;
    const_cast<httplib::Request&>(req).ranges.clear();
    const auto length = static_cast<qint64>(body.size());
    if (ranges.size() != 1) {
        res.status = 200;
        res.set_content(body, contentType);
        return;
    }
    // The library parses "a-b" as (a, b), "a-" as (a, -1) and "-n" as (-1, n), so a negative value
    // marks a missing end.
    const auto [from, to] = ranges.front();
    qint64 first = from;
    // The end is inclusive and limited to the body: for 1000 bytes, "100-999999" becomes 100 to
    // 999, and "100-" gives the same.
    qint64 last = to < 0 ? length - 1 : std::min<qint64>(to, length - 1);
    if (from < 0) { // "-n": the last n bytes
        // For 1000 bytes, "-200" arrives as (-1, 200) and gives 800 to 999. A suffix longer than
        // the body is raised to start at 0, so the whole body goes out, still as a 206.
        first = std::max<qint64>(0, length - to);
        last = length - 1;
    }
    // Nothing can be sent for an empty body, for a start at or past the end, or for "-0". The 416
    // reply then names only the total length.
    if (length == 0 || first >= length || (from < 0 && to == 0)) {
        res.status = 416;
        res.set_header("Content-Range", "bytes */" + std::to_string(length));
        res.set_content("", contentType);
        return;
    }
    res.status = 206;
    res.set_header("Content-Range",
                   "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" + std::to_string(length));
    // Both ends are included, hence the + 1: 100 to 999 is 900 bytes.
    res.set_content(body.data() + first, static_cast<std::size_t>(last - first + 1), contentType);
}

// A Host header the pages may name: a host name or IPv4 address (letters, digits, dots,
// hyphens) or a bracketed IPv6 literal, then optionally ':' and one to five digits.
bool validHost(const std::string& host)
{
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    const auto hex = [&](char c) { return digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); };
    const auto nameChar = [&](char c) {
        return digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '-';
    };
    std::size_t at = 0;
    if (!host.empty() && host[0] == '[') {
        const std::size_t close = host.find(']');
        // close == 1 is "[]", a literal with nothing between the brackets.
        if (close == std::string::npos || close == 1 ||
            !std::all_of(host.begin() + 1, host.begin() + close, [&](char c) { return hex(c) || c == ':' || c == '.'; })) {
            return false;
        }
        at = close + 1;
    } else {
        while (at < host.size() && nameChar(host[at])) {
            ++at;
        }
        // A name is required, so an empty host and one that starts with ':' are both refused.
        if (at == 0) {
            return false;
        }
    }
    if (at == host.size()) {
        return true;
    }
    const std::size_t digits = host.size() - at - 1;
    return host[at] == ':' && digits >= 1 && digits <= 5 && std::all_of(host.begin() + at + 1, host.end(), digit);
}

// Only a path on this site is followed after login; anything else goes to the statistics page.
std::string safeReturnUrl(const std::string& url)
{
    // "//host/x" begins with a slash, yet a browser reads it as an address on another host, and it
    // treats a backslash like a slash. Line breaks are refused because the value ends up in a
    // Location header. The empty result tells the login handlers to use their default page.
    if (url.empty() || url[0] != '/' || url.rfind("//", 0) == 0 || url.find_first_of("\\\r\n") != std::string::npos) {
        return {};
    }
    return url;
}

// Encodes '/', '?', '&' and '=' as well, so a whole target fits into one query value: "/a?b=1"
// becomes "%2Fa%3Fb%3D1".
std::string percentEncoded(const std::string& text)
{
    return QUrl::toPercentEncoding(QString::fromStdString(text)).toStdString();
}

// The bytes contain zeros, so the length is given explicitly; without it the string would end at
// the first zero.
const std::string kBarGif = std::string("GIF89a\x01\x00\x01\x00\x80\x00\x00\x2e\x8b\x57\xff\xff\xff\x21\xf9\x04\x01\x00"
                                        "\x00\x00\x00\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00\x3b",
                                        43);

} // namespace

// The server's callbacks capture this, so the object has to stay at one address for as long as the
// server may call them.
CollegeSite::CollegeSite(Scenario scenario) : m_scenario(std::move(scenario))
{
    // The library takes ownership of the pool and deletes it when listening ends.
    m_server.new_task_queue = [] { return new httplib::ThreadPool(kWorkerThreads); };
    m_server.set_keep_alive_max_count(100);
    m_server.set_payload_max_length(16 * 1024 * 1024);
    m_server.set_pre_routing_handler([this](const Request& req, Response& res) { return beforeRouting(req, res); });
    m_server.set_logger([this](const Request& req, const Response& res) { afterResponse(req, res); });
    // An exception thrown by a handler ends as an ordinary 500 page, which is logged like other
    // replies.
    m_server.set_exception_handler([](const Request&, Response& res, std::exception_ptr) {
        sendHtml(res, errorPage(500, "Internal Server Error", "The simulated site failed."), 500);
    });
    installRoutes();
}

CollegeSite::~CollegeSite()
{
    quit();
}

// Returns the port in use, or -1 when binding fails. Port 0 lets the system choose a free one, so
// callers must take the port from the result. Host and port are kept for stateJson() and for
// baseUrl() when a request has no usable Host header.
int CollegeSite::bind(const std::string& host, int port)
{
    m_host = host;
    if (port == 0) {
        m_port = m_server.bind_to_any_port(host);
    } else {
        m_port = m_server.bind_to_port(host, port) ? port : -1;
    }
    return m_port;
}

// Blocks until the server stops. After quit() it returns true at once without listening, since
// m_quitting is not cleared again. The lock is given up before listening, because the handlers
// need it.
bool CollegeSite::serve()
{
    {
        Lock lock(m_mutex);
        if (m_quitting) {
            return true;
        }
    }
    return m_server.listen_after_bind();
}

// May be called more than once, from controlQuit() and again from the destructor. It takes m_mutex
// itself, so the caller must not hold it.
void CollegeSite::quit()
{
    {
        Lock lock(m_mutex);
        // Set under the lock, so that a waiting request cannot check the flag and fall asleep
        // between the change and the notify.
        m_quitting = true;
    }
    // Wakes delayed and hanging requests before the stop. Otherwise their worker threads would sit
    // out the full wait, and the pool joins its threads as it shuts down.
    m_wake.notify_all();
    m_server.stop();
}

// Registers a page handler and wraps it so that the scenario can cut its reply. Control endpoints
// are registered without this wrapper, so their replies stay whole. A method other than "POST" is
// registered as GET.
void CollegeSite::route(const char* method, const std::string& pattern, httplib::Server::Handler handler)
{
    auto wrapped = [this, handler](const Request& req, Response& res) {
        // The handler runs before the lock is taken here, because handlers lock m_mutex
        // themselves. Its reply must also be complete before it can be cut.
        handler(req, res);
        bool reset = false;
        {
            Lock lock(m_mutex);
            reset = pathMatches(m_scenario.resetMidBodyPaths, req.path, req.target);
            if (reset) {
                markRequest("truncated", true);
            }
        }
        if (reset) {
            truncateBody(res);
        }
    };
    if (std::string(method) == "POST") {
        m_server.Post(pattern, wrapped);
    } else {
        m_server.Get(pattern, wrapped);
    }
}

// The library tries routes in the order of registration, so the catch-all patterns have to remain
// last. Paths match case-sensitively: "/My/Statistics.aspx" and "/my/MyCourse.aspx" differ in
// their first folder.
void CollegeSite::installRoutes()
{
    using std::placeholders::_1;
    using std::placeholders::_2;
    const auto page = [this](const char* method, const std::string& path,
                             void (CollegeSite::*fn)(const Request&, Response&)) {
        route(method, regexLiteral(path), std::bind(fn, this, _1, _2));
    };
    page("GET", "/Login.aspx", &CollegeSite::loginGet);
    page("POST", "/Login.aspx", &CollegeSite::loginPost);
    page("GET", "/Logout.aspx", &CollegeSite::logout);
    page("GET", "/My/Statistics.aspx", &CollegeSite::statistics);
    page("GET", "/my/MyCourse.aspx", &CollegeSite::courseList);
    page("GET", "/course/Course.aspx", &CollegeSite::course);
    page("GET", "/play/redirect.aspx", &CollegeSite::playRedirect);
    page("GET", "/play/play.aspx", &CollegeSite::play);
    page("GET", "/play/heartbeat", &CollegeSite::heartbeat);
    page("GET", "/play/click", &CollegeSite::click);
    page("GET", "/play/dialog", &CollegeSite::dialog);
    page("GET", "/play/media", &CollegeSite::media);
    page("GET", "/play/media-event", &CollegeSite::mediaEvent);
    page("GET", "/play/visibility", &CollegeSite::visibility);
    page("GET", "/play/finished.aspx", &CollegeSite::finished);
    page("GET", "/notice.html", &CollegeSite::notice);
    page("GET", "/announcement.html", &CollegeSite::announcement);

    const auto home = [this](const Request& req, Response& res) {
        Lock lock(m_mutex);
        // hasSession() can use up a pending session expiry, so a visit to the home page may be the
        // one that ends the session.
        const bool signedIn = hasSession(req);
        sendHtml(res, homePage(m_scenario.learner, signedIn));
    };
    route("GET", "/", home);
    route("GET", regexLiteral("/Default.aspx"), home);
    route("GET", regexLiteral("/images/bar.gif"),
          [](const Request&, Response& res) { res.set_content(kBarGif, "image/gif"); });
    route("GET", regexLiteral("/help/tutorial.html"),
          [](const Request&, Response& res) { sendHtml(res, tutorialPage()); });
    route("GET", regexLiteral("/download/index.html"),
          [](const Request&, Response& res) { sendHtml(res, downloadPage()); });

    // Control endpoints go straight to the server, not through route(). A scenario that cuts every
    // path therefore cannot damage the replies a test relies on.
    const auto control = [this](const char* method, const std::string& path,
                                void (CollegeSite::*fn)(const Request&, Response&)) {
        if (std::string(method) != "POST") {
            m_server.Get(regexLiteral(path), httplib::Server::Handler(std::bind(fn, this, _1, _2)));
            return;
        }
        // A POST without Content-Length (curl -X POST with no data) would otherwise make the
        // library read the body until the client closes, which it never does.
        m_server.Post(
            regexLiteral(path), [this, fn](const Request& req, Response& res, const httplib::ContentReader& reader) {
                // With a content reader the library leaves req.body empty. The body is collected
                // into a copy of the request, so the control methods can read it as usual.
                Request withBody = req;
                const bool chunked = req.get_header_value("Transfer-Encoding").find("chunked") != std::string::npos;
                if (req.has_header("Content-Length") || chunked) {
                    reader([&](const char* data, std::size_t length) {
                        withBody.body.append(data, length);
                        return true;
                    });
                } else {
                    // The body counts as empty here. Closing the connection keeps bytes the client
                    // may still have sent from being read as its next request.
                    res.set_header("Connection", "close");
                }
                (this->*fn)(withBody, res);
            });
    };
    control("POST", "/__control/scenario", &CollegeSite::controlScenario);
    control("GET", "/__control/state", &CollegeSite::controlState);
    control("GET", "/__control/log", &CollegeSite::controlLog);
    control("POST", "/__control/reset-log", &CollegeSite::controlResetLog);
    control("POST", "/__control/release", &CollegeSite::controlRelease);
    control("POST", "/__control/quit", &CollegeSite::controlQuit);

    // The path comes from the client, so it is escaped before it is shown in the page.
    const auto notFound = [](const Request& req, Response& res) {
        sendHtml(res,
                 errorPage(404, "Not Found",
                           "The resource cannot be found: " + htmlEscape(QString::fromStdString(req.path))),
                 404);
    };
    route("GET", ".*", notFound);
    route("POST", ".*", notFound);
}

// Every request but the control's is logged on arrival, then meets the faults the scenario asks for.
httplib::Server::HandlerResponse CollegeSite::beforeRouting(const Request& req, Response& res)
{
    using HR = httplib::Server::HandlerResponse;
    // Worker threads are reused, so the number left by an earlier request must go first. Control
    // requests return with it at 0, which makes markRequest() and afterResponse() skip them.
    t_requestSeq = 0;
    if (isControlPath(req.path)) {
        return HR::Unhandled;
    }
    Lock lock(m_mutex);
    // addEvent() gives the entry this number and then advances the counter. The lock is held
    // across both, so no other event can take it.
    const qint64 seq = m_nextSeq;
    // Status 0 is a placeholder until afterResponse() runs, so a request that is still waiting
    // shows up in the log with 0.
    QJsonObject entry{
        {"type", "request"},
        {"method", QString::fromStdString(req.method)},
        {"target", QString::fromStdString(req.target)},
        {"path", QString::fromStdString(req.path)},
        {"version", QString::fromStdString(req.version)},
        {"cookie", QString::fromStdString(req.get_header_value("Cookie"))},
        {"userAgent", QString::fromStdString(req.get_header_value("User-Agent"))},
        {"status", 0},
    };
    if (req.has_header("Range")) {
        entry.insert("range", QString::fromStdString(req.get_header_value("Range")));
    }
    addEvent(entry);
    t_requestSeq = seq;
    const std::string& path = req.path;
    const std::string& target = req.target;
    const bool collegePage = !isPublisherPage(path);

    // Dropped connections come before delays and hangs, so they happen at once. closePaths applies
    // to publisher pages too, while siteDown spares them.
    if ((collegePage && m_scenario.siteDown == u"close") || pathMatches(m_scenario.closePaths, path, target)) {
        markRequest("aborted", true);
        // The log entry needs the lock; closing the connection does not, so other requests can go
        // on meanwhile.
        lock.unlock();
        abortConnection(req.remote_addr, req.remote_port, req.local_port);
        res.status = 503;
        return HR::Handled;
    }
    // Only the first matching delay counts. The loop must not go on after the wait: the lock was
    // released in it, and a new scenario may have replaced the list being walked.
    for (const auto& [pattern, ms] : m_scenario.delayPaths) {
        if (pathMatches({pattern}, path, target)) {
            waitInterruptibly(lock, ms);
            break;
        }
    }
    if (pathMatches(m_scenario.hangPaths, path, target)) {
        ++m_activeHangs;
        // A release frees only requests that are already hanging. One that starts with generation
        // 3 wakes when the counter reaches 4, while a request that comes later notes 4 and hangs
        // anew.
        const quint64 generation = m_releaseGeneration;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_scenario.hangMaxMs);
        addEvent(QJsonObject{{"type", "hang"}, {"event", "start"}, {"target", QString::fromStdString(target)}});
        // Returns false only if the deadline passes with none of the conditions met. The hang
        // paths are read afresh on each wake, so a new scenario that no longer lists this path
        // frees the request. The deadline itself stays as set at the start.
        const bool released = m_wake.wait_until(lock, deadline, [&] {
            return m_quitting || m_releaseGeneration != generation || !pathMatches(m_scenario.hangPaths, path, target);
        });
        --m_activeHangs;
        addEvent(QJsonObject{{"type", "hang"},
                             {"event", released ? "released" : "timeout"},
                             {"target", QString::fromStdString(target)}});
    }
    // Checked after the waits, because quit() cuts them short. A request freed in any other way
    // goes on through the remaining checks and can still get its normal page.
    if (m_quitting) {
        sendHtml(res, errorPage(503, "Service Unavailable", "The site is shutting down."), 503);
        return HR::Handled;
    }
    if (collegePage && m_scenario.siteDown == u"503") {
        sendHtml(res, errorPage(503, "Service Unavailable", "The college site is down for maintenance."), 503);
        return HR::Handled;
    }
    if (pathMatches(m_scenario.status500Paths, path, target)) {
        sendHtml(res, errorPage(500, "Internal Server Error", "Object reference not set to an instance of an object."),
                 500);
        return HR::Handled;
    }
    // The full target with its query is tried before the bare path, so a raw page for
    // "/course/Course.aspx?course_id=7" wins over one for "/course/Course.aspx".
    auto raw = m_scenario.rawPages.find(QString::fromStdString(target));
    if (raw == m_scenario.rawPages.end()) {
        raw = m_scenario.rawPages.find(QString::fromStdString(path));
    }
    if (raw != m_scenario.rawPages.end()) {
        res.status = raw->second.status;
        res.set_content(raw->second.body.toStdString(), raw->second.contentType.toStdString());
        noStore(res);
        // A raw page is answered before routing, so the wrapper made by route() never sees it and
        // the cut has to be applied here.
        if (pathMatches(m_scenario.resetMidBodyPaths, path, target)) {
            markRequest("truncated", true);
            truncateBody(res);
        }
        return HR::Handled;
    }
    return HR::Unhandled;
}

// Runs on the same worker thread as beforeRouting(), which is why the thread-local number still
// points to this request's entry.
void CollegeSite::afterResponse(const Request&, const Response& res)
{
    if (t_requestSeq == 0) {
        return;
    }
    Lock lock(m_mutex);
    markRequest("status", res.status);
    t_requestSeq = 0;
}

// ---- pages ------------------------------------------------------------------

void CollegeSite::loginGet(const Request& req, Response& res)
{
    Lock lock(m_mutex);
    Learner& learner = m_scenario.learner;
    if (req.has_param("Kick")) {
        // The site takes the kick request as "this learner is at the assistant": a learner
        // who is logged in on the site gets a session for it.
        const QString user = param(req, "UserId");
        bool issued = false;
        // Asks carriesKnownSession() and not hasSession(), which could use up a pending expiry. A
        // request that already carries a known token gets no second one. The answer is "ok" either
        // way; only the log tells whether a session was issued.
        if (learner.loggedIn && user == learner.number && !carriesKnownSession(req)) {
            startSession(res);
            issued = true;
        }
        addEvent(QJsonObject{{"type", "kick"}, {"userId", user}, {"sessionIssued", issued}});
        sendText(res, "ok");
        return;
    }
    const std::string returnUrl = safeReturnUrl(req.get_param_value("ReturnUrl"));
    if (req.has_param("login")) {
        // The number alone is enough on this path. An unknown number brings the form back with a
        // message and keeps the return address.
        if (param(req, "login") == learner.number) {
            learner.loggedIn = true;
            startSession(res);
            res.set_redirect(returnUrl.empty() ? "/My/Statistics.aspx" : returnUrl);
            noStore(res);
            return;
        }
        sendHtml(res, loginPage(learner, "学员编号不存在。", returnUrl));
        return;
    }
    sendHtml(res, loginPage(learner, {}, returnUrl));
}

void CollegeSite::loginPost(const Request& req, Response& res)
{
    Lock lock(m_mutex);
    Learner& learner = m_scenario.learner;
    const std::string returnUrl = safeReturnUrl(req.get_param_value("ReturnUrl"));
    const QString user = param(req, "txtUserName").trimmed();
    const QString password = param(req, "txtPassword");
    // An empty password in the scenario accepts whatever is typed. Spaces around the user name are
    // trimmed, those in the password count.
    if (user == learner.number && (learner.password.isEmpty() || password == learner.password)) {
        // hasSession() requires this flag as well as the token, so a session started without it
        // would not be accepted.
        learner.loggedIn = true;
        startSession(res);
        res.set_redirect(returnUrl.empty() ? "/My/Statistics.aspx" : returnUrl);
        noStore(res);
        return;
    }
    sendHtml(res, loginPage(learner, "学员编号或密码错误，请重新输入。", returnUrl));
}

void CollegeSite::logout(const Request&, Response& res)
{
    Lock lock(m_mutex);
    // Ends every session, not just the one this request carries. The cookie dated in the past
    // makes the browser drop its copy too.
    m_sessions.clear();
    m_scenario.learner.loggedIn = false;
    addEvent(QJsonObject{{"type", "session"}, {"event", "logout"}});
    res.set_header("Set-Cookie", std::string(kSessionCookie) + "=; path=/; expires=Thu, 01-Jan-1970 00:00:00 GMT");
    res.set_redirect("/Login.aspx");
    noStore(res);
}

// Without a valid session the learner is sent to the login page, which leads back to this address
// after login.
void CollegeSite::statistics(const Request& req, Response& res)
{
    Lock lock(m_mutex);
    if (!hasSession(req)) {
        redirectToLogin(req, res);
        return;
    }
    sendHtml(res, statisticsPage(m_scenario.learner, m_scenario.courses));
}

void CollegeSite::courseList(const Request& req, Response& res)
{
    Lock lock(m_mutex);
    if (!hasSession(req)) {
        redirectToLogin(req, res);
        return;
    }
    // type=1 lists the selected courses still to study; type=2 those already finished.
    const bool finishedOnes = req.get_param_value("type") == "2";
    std::vector<Course> listed;
    std::copy_if(m_scenario.courses.begin(), m_scenario.courses.end(), std::back_inserter(listed),
                 [&](const Course& c) { return c.finished() == finishedOnes; });
    sendHtml(res, courseListPage(baseUrl(req), m_scenario.learner, listed));
}

void CollegeSite::course(const Request& req, Response& res)
{
    Lock lock(m_mutex);
    const QString id = param(req, "course_id");
    // A missing id is passed on as a null course, as is one that findCourse() does not know. The
    // page is built under the lock, because a new scenario may replace the courses.
    sendHtml(res, coursePage(id.isEmpty() ? nullptr : m_scenario.findCourse(id)));
}

void CollegeSite::playRedirect(const Request& req, Response& res)
{
    Lock lock(m_mutex);
    // The session is looked at only if the scenario requires one, so otherwise a pending expiry is
    // left for a later page.
    if (m_scenario.playRequiresSession && !hasSession(req)) {
        redirectToLogin(req, res);
        return;
    }
    // The course is not looked up here; play() deals with unknown ids. Encoding keeps the id a
    // single query value.
    res.set_redirect(baseUrl(req) + "/play/play.aspx?course_id=" + percentEncoded(req.get_param_value("course_id")));
    noStore(res);
}

void CollegeSite::play(const Request& req, Response& res)
{
    Lock lock(m_mutex);
    if (m_scenario.playRequiresSession && !hasSession(req)) {
        redirectToLogin(req, res);
        return;
    }
    const QString id = param(req, "course_id");
    // Null covers both a missing and an unknown id, and the page for it shows the id as it was
    // received.
    const Course* c = id.isEmpty() ? nullptr : m_scenario.findCourse(id);
    if (!c) {
        sendHtml(res, unknownCoursePage(id.toStdString()));
        return;
    }
    sendHtml(res, playPage(*c, m_scenario.heartbeatMs));
}

// Study time grows by heartbeatMs for every heartbeat that a playing page sends.
void CollegeSite::heartbeat(const Request& req, Response& res)
{
    Lock lock(m_mutex);
    const QString id = param(req, "course_id");
    const QString state = param(req, "state");
    Course* c = m_scenario.findCourse(id);
    QString reason;
    // The first reason that applies is reported. The null test has to come before c->finished(),
    // and a finished course takes no more time.
    if (m_scenario.playRequiresSession && !hasSession(req)) {
        reason = QStringLiteral("no session");
    } else if (!c) {
        reason = QStringLiteral("unknown course");
    } else if (c->finished()) {
        reason = QStringLiteral("finished");
    } else if (state != u"playing") {
        reason = QStringLiteral("not playing");
    }
    const bool counted = reason.isEmpty();
    if (counted) {
        c->studiedMs += m_scenario.heartbeatMs;
        // Reached only by the heartbeat that completes the course, since finished ones were turned
        // away above, so the credit is added once.
        if (c->finished()) {
            // The last heartbeat may overshoot: with 55000 of 60000 ms done and 10000 per
            // heartbeat, the sum of 65000 is set back to 60000.
            c->studiedMs = c->requiredMs();
            bool creditOk = false;
            bool scoreOk = false;
            const double credit = m_scenario.learner.credit.toDouble(&creditOk);
            const double score = c->score.toDouble(&scoreOk);
            // Credit and score are stored as text. If either is not a number, the credit stays as
            // it was.
            if (creditOk && scoreOk) {
                // Twelve significant digits hide binary rounding: 0.1 + 0.2 is stored as "0.3",
                // not as 0.30000000000000004.
                m_scenario.learner.credit = QString::number(credit + score, 'g', 12);
            }
            addEvent(QJsonObject{
                {"type", "course"}, {"event", "finished"}, {"courseId", id}, {"credit", m_scenario.learner.credit}});
        }
    }
    // Built after the time was added, so the page sees the new totals. For an unknown course the
    // totals are zero.
    QJsonObject reply{
        {"counted", counted},
        {"studiedMs", c ? c->studiedMs : 0},
        {"requiredMs", c ? c->requiredMs() : 0},
        {"progress", c ? c->progress() : 0},
        {"finished", c ? c->finished() : false},
    };
    if (!counted) {
        reply.insert("reason", reason);
    }
    // The event starts as a copy, so the fields added below go into the log but not into the
    // answer to the page.
    QJsonObject event = reply;
    event.insert("type", "heartbeat");
    event.insert("courseId", id);
    event.insert("state", state);
    event.insert("t", param(req, "t"));
    event.insert("mt", optionalNumber(req, "mt"));
    event.insert("vis", param(req, "vis"));
    addEvent(event);
    sendJson(res, reply);
}

void CollegeSite::click(const Request& req, Response& res)
{
    Lock lock(m_mutex);
    // Numbers that are missing or malformed are logged as 0, and a flag is true only for exactly
    // "1".
    addEvent(QJsonObject{
        {"type", "click"},
        {"courseId", param(req, "course_id")},
        {"x", param(req, "x").toInt()},
        {"y", param(req, "y").toInt()},
        {"target", param(req, "target")},
        {"resumed", param(req, "resumed") == u"1"},
        {"trusted", param(req, "trusted") == u"1"},
        {"pointerType", param(req, "pointerType")},
        {"screenX", param(req, "screenX").toInt()},
        {"screenY", param(req, "screenY").toInt()},
        {"hover", param(req, "hover") == u"1"},
        {"focus", param(req, "focus") == u"1"},
    });
    sendText(res, "ok");
}

void CollegeSite::dialog(const Request& req, Response& res)
{
    Lock lock(m_mutex);
    addEvent(QJsonObject{
        {"type", "dialog"},
        {"courseId", param(req, "course_id")},
        {"kind", param(req, "kind")},
        {"answer", param(req, "answer").toInt()},
    });
    sendText(res, "ok");
}

// The bytes of the course's media. The session rule stays off here: the browser's media
// loader asks on its own, and the page that embeds it was already let in.
void CollegeSite::media(const Request& req, Response& res)
{
    // The lock covers only the lookup. The path is copied out, so reading and cutting a large file
    // does not hold up other requests, and the course pointer is not used once the lock is gone.
    QString file;
    {
        Lock lock(m_mutex);
        const QString id = param(req, "course_id");
        const Course* c = id.isEmpty() ? nullptr : m_scenario.findCourse(id);
        if (!c) {
            sendHtml(res, errorPage(404, "Not Found", "No such course."), 404);
            return;
        }
        file = c->mediaFile;
    }
    std::string body;
    std::string contentType = "audio/wav";
    // A course without a media file of its own plays a generated WAV tone.
    if (file.isEmpty()) {
        body = studyToneWav();
    } else {
        // Read on every request, so that a test may rewrite the file between two plays.
        QFile in(file);
        if (!in.open(QIODevice::ReadOnly)) {
            sendHtml(res, errorPage(404, "Not Found", "The course's media file is missing."), 404);
            return;
        }
        body = in.readAll().toStdString();
        contentType = mediaContentType(file);
    }
    // Every successful reply goes through here, so the tone and a file answer range requests
    // alike.
    sendMediaBytes(req, res, body, contentType);
}

void CollegeSite::mediaEvent(const Request& req, Response& res)
{
    Lock lock(m_mutex);
    addEvent(QJsonObject{
        {"type", "media"},
        {"courseId", param(req, "course_id")},
        {"event", param(req, "event")},
        {"detail", param(req, "detail")},
        {"mt", optionalNumber(req, "mt")},
    });
    sendText(res, "ok");
}

void CollegeSite::visibility(const Request& req, Response& res)
{
    Lock lock(m_mutex);
    addEvent(QJsonObject{
        {"type", "visibility"},
        {"courseId", param(req, "course_id")},
        {"state", param(req, "state")},
        {"initial", param(req, "initial") == u"1"},
    });
    sendText(res, "ok");
}

void CollegeSite::finished(const Request& req, Response& res)
{
    Lock lock(m_mutex);
    const QString id = param(req, "course_id");
    // As in course(), a missing or unknown id reaches the page as a null course.
    sendHtml(res, finishedPage(id.isEmpty() ? nullptr : m_scenario.findCourse(id)));
}

// The publisher writes GBK; the bytes go out as they are, with no charset conversion.
void CollegeSite::notice(const Request& req, Response& res)
{
    Lock lock(m_mutex);
    const NoticeConfig& n = m_scenario.notice;
    // A raw body in the scenario replaces the generated page, which lets a test send bytes that
    // the generator would not produce.
    const std::optional<QByteArray> raw = decodeRawBody(n.rawBase64, n.rawHex);
    const std::string body = raw ? raw->toStdString() : utf8ToGbkBytes(noticePageUtf8(n, baseUrl(req)));
    // The label says gb2312 although the bytes are GBK; browsers decode that label as GBK, so
    // characters outside GB2312 still show.
    res.set_content(body, "text/html; charset=gb2312");
    noStore(res);
}

void CollegeSite::announcement(const Request&, Response& res)
{
    Lock lock(m_mutex);
    const AnnouncementConfig& a = m_scenario.announcement;
    // Works as in notice(): raw bytes go out unchanged if present, otherwise the page is generated
    // and converted to GBK.
    const std::optional<QByteArray> raw = decodeRawBody(a.rawBase64, a.rawHex);
    const std::string body = raw ? raw->toStdString() : utf8ToGbkBytes(announcementPageUtf8(a));
    res.set_content(body, "text/html; charset=gb2312");
    noStore(res);
}

// ---- control ----------------------------------------------------------------

void CollegeSite::controlScenario(const Request& req, Response& res)
{
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(req.body), &parseError);
    if (!doc.isObject()) {
        sendJson(res,
                 QJsonObject{{"error", parseError.error != QJsonParseError::NoError ? parseError.errorString()
                                                                                    : QStringLiteral("not an object")}},
                 400);
        return;
    }
    const std::string mode = req.has_param("mode") ? req.get_param_value("mode") : "replace";
    if (mode != "replace" && mode != "merge") {
        sendJson(res, QJsonObject{{"error", "mode must be replace or merge"}}, 400);
        return;
    }
    Lock lock(m_mutex);
    // "merge" lays the document over the current scenario; "replace" takes the document alone. The
    // merge reads m_scenario, so the lock must already be held.
    const QJsonObject source = mode == "merge" ? mergeScenarioJson(m_scenario.toJson(), doc.object()) : doc.object();
    QString error;
    std::optional<Scenario> next = Scenario::fromJson(source, &error);
    if (!next) {
        sendJson(res, QJsonObject{{"error", error}}, 400);
        return;
    }
    m_scenario = std::move(*next);
    // A replaced scenario starts without logins, while a merge keeps them, so a test can change
    // one setting in mid-session.
    if (mode == "replace") {
        m_sessions.clear();
    }
    addEvent(QJsonObject{{"type", "scenario"}, {"mode", QString::fromStdString(mode)}});
    lock.unlock();
    // Hanging requests check their path against the new scenario only when woken. Requests in a
    // delay are woken as well but go on waiting, since only quit() ends a delay.
    m_wake.notify_all();
    lock.lock();
    // The lock was released for a moment, so the reply shows the state as it is now, possibly
    // already changed by another request.
    sendJson(res, stateJson());
}

void CollegeSite::controlState(const Request&, Response& res)
{
    Lock lock(m_mutex);
    sendJson(res, stateJson());
}

// Sends one JSON object per line. since is exclusive: since=5 returns entries from 6 on, so a
// client passes the last number it has seen. A malformed value counts as 0.
void CollegeSite::controlLog(const Request& req, Response& res)
{
    const qint64 since = req.has_param("since") ? QString::fromStdString(req.get_param_value("since")).toLongLong() : 0;
    std::string out;
    Lock lock(m_mutex);
    for (const QJsonObject& entry : m_log) {
        if (entry.value("seq").toInteger() > since) {
            out += QJsonDocument(entry).toJson(QJsonDocument::Compact).toStdString();
            out += '\n';
        }
    }
    res.set_content(out, "application/x-ndjson; charset=utf-8");
    noStore(res);
}

void CollegeSite::controlResetLog(const Request&, Response& res)
{
    Lock lock(m_mutex);
    // The numbering goes on and does not restart, so a since value taken earlier stays usable.
    // Requests logged before the reset are recognised as gone by markRequest().
    m_log.clear();
    sendJson(res, QJsonObject{{"ok", true}, {"nextSeq", m_nextSeq}});
}

void CollegeSite::controlRelease(const Request&, Response& res)
{
    Lock lock(m_mutex);
    ++m_releaseGeneration;
    // Read before the waiting threads are woken, because each of them lowers the count as soon as
    // it gets the lock.
    const int hung = m_activeHangs;
    lock.unlock();
    m_wake.notify_all();
    sendJson(res, QJsonObject{{"released", hung}});
}

void CollegeSite::controlQuit(const Request&, Response& res)
{
    // The reply is prepared first and no lock is held, as quit() takes m_mutex itself.
    sendText(res, "bye");
    quit();
}

// ---- helpers ----------------------------------------------------------------

bool CollegeSite::hasSession(const Request& req)
{
    const Learner& learner = m_scenario.learner;
    bool valid = false;
    for (const std::string& token : sessionCookies(req)) {
        const auto it = m_sessions.find(token);
        // A token counts only for the scenario's current learner and only while that learner is
        // logged in, so a merge that changes the number invalidates older tokens.
        valid = valid || (it != m_sessions.end() && it->second == learner.number && learner.loggedIn);
    }
    // The expiry strikes once, on the first request with a valid session, and then clears its own
    // flag. loggedIn stays true, so a later kick request can still obtain a new session.
    if (valid && m_scenario.sessionExpires) {
        m_sessions.clear();
        m_scenario.sessionExpires = false;
        addEvent(QJsonObject{{"type", "session"}, {"event", "expired"}});
        return false;
    }
    return valid;
}

// Looks tokens up without side effects and without regard to loggedIn or a pending expiry.
bool CollegeSite::carriesKnownSession(const Request& req) const
{
    for (const std::string& token : sessionCookies(req)) {
        const auto it = m_sessions.find(token);
        if (it != m_sessions.end() && it->second == m_scenario.learner.number) {
            return true;
        }
    }
    return false;
}

// The caller must hold m_mutex, which also protects the random engine, and must see to it that the
// learner is logged in. Earlier sessions stay valid.
std::string CollegeSite::startSession(Response& res)
{
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyz012345";
    std::string token;
    for (int i = 0; i < 24; ++i) {
        // The alphabet has 26 letters and 6 digits, 32 in all, so the remainder is always a valid
        // index and each character is equally likely.
        token += alphabet[sessionRandom()() % 32];
    }
    m_sessions[token] = m_scenario.learner.number;
    res.set_header("Set-Cookie", std::string(kSessionCookie) + "=" + token + "; path=/; HttpOnly");
    addEvent(QJsonObject{{"type", "session"}, {"event", "created"}, {"learner", m_scenario.learner.number}});
    return token;
}

// Entries are numbered consecutively, so the request's entry is found by its distance from the first.
void CollegeSite::markRequest(const QString& key, const QJsonValue& value)
{
    if (t_requestSeq == 0 || m_log.empty()) {
        return;
    }
    // With 101 as the first number in the log, request 105 is at index 4. If the log was reset or
    // trimmed and now starts at 110, the index is -5 and the mark is dropped.
    const qint64 index = t_requestSeq - m_log.front().value("seq").toInteger();
    if (index >= 0 && index < static_cast<qint64>(m_log.size())) {
        m_log[static_cast<std::size_t>(index)].insert(key, value);
    }
}

// Callers hold m_mutex. Entries are added only here and removed only from the front or all at
// once, which keeps the numbers in the log consecutive, as markRequest() needs.
void CollegeSite::addEvent(QJsonObject event)
{
    event.insert("seq", m_nextSeq++);
    event.insert("timeMs", elapsedMs());
    m_log.push_back(std::move(event));
    while (m_log.size() > kMaxLogEntries) {
        m_log.pop_front();
    }
}

// Reads shared state without locking, so callers must hold m_mutex.
QJsonObject CollegeSite::stateJson() const
{
    return QJsonObject{
        {"port", m_port},
        {"baseUrl", QString::fromStdString("http://" + m_host + ":" + std::to_string(m_port))},
        {"sessions", static_cast<int>(m_sessions.size())},
        {"activeHangs", m_activeHangs},
        {"nextSeq", m_nextSeq},
        {"scenario", m_scenario.toJson()},
    };
}

void CollegeSite::redirectToLogin(const Request& req, Response& res)
{
    // The target includes the query, so after login the learner returns to the same course or
    // list.
    res.set_redirect("/Login.aspx?ReturnUrl=" + percentEncoded(req.target));
    noStore(res);
}

std::string CollegeSite::baseUrl(const Request& req) const
{
    const std::string host = req.get_header_value("Host");
    if (!host.empty() && validHost(host)) {
        return "http://" + host;
    }
    return "http://" + m_host + ":" + std::to_string(m_port);
}

qint64 CollegeSite::elapsedMs() const
{
    // The steady clock keeps log times in order even if the system time is changed during a run.
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_started).count();
}

void CollegeSite::waitInterruptibly(Lock& lock, int ms)
{
    // The lock is released during the wait and held again on return, so whatever was read from the
    // scenario before may be out of date. Other wake-ups do not shorten the wait.
    m_wake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_quitting; });
}

} // namespace qilan::sim
