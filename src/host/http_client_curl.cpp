// fetchPage on libcurl, with the process's cookie store fed in before each fetch and
// the cookies the site answered with read back after it. Each fetch has a handle of its
// own, so that a fetch started by a handler that runs inside another fetch's wait does not
// wait for the outer one's connection.
#include "host/cookie_store.h"
#include "host/http_client.h"

#include <curl/curl.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>

#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace qilan {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A college site answers a page in well under a second; these bounds only stop a dead
// or hung server from holding a handler (and the poll behind it) for good.
// Connecting: 15 s rides out a slow DNS answer or a lost SYN being resent twice.
constexpr std::chrono::milliseconds kConnectTimeout = 15s;
// Silence: 30 s without a byte covers a busy server computing a long course list.
constexpr std::chrono::milliseconds kStallTimeout = 30s;
// Size: the largest site page is some hundred kilobytes; 32 MiB is far beyond any page
// but still a bounded amount of memory when a link leads to a video file.
constexpr std::size_t kMaxBodyBytes = 32u * 1024u * 1024u;
// The whole fetch (FetchLimits' default, 40 s): a poll makes six fetches, and six of
// these fit in its five minutes, so a poll against a site that trickles its bytes ends
// before the poll timer could enter it again. (A poll that restarts auto-study stops the
// timer first.)
// Long enough for any login hop chain, short enough that a loop ends at once.
constexpr long kMaxRedirects = 20;
constexpr char kUserAgent[] = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)";

FetchLimits g_limits{kConnectTimeout, kStallTimeout, kMaxBodyBytes};

struct Transfer {
    std::string body;
    std::size_t maxBodyBytes = 0;
    bool capped = false;
    std::chrono::milliseconds stallTimeout{};
    Clock::time_point lastData;
    std::atomic<bool> abandoned{false}; // the program ended while the fetch waited
};

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user)
{
    auto* transfer = static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    transfer->lastData = Clock::now();
    const std::size_t room = transfer->maxBodyBytes - transfer->body.size();
    if (length > room) {
        transfer->body.append(data, room);
        transfer->capped = true;
        return 0; // ends the transfer with CURLE_WRITE_ERROR
    }
    transfer->body.append(data, length);
    return length;
}

std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user)
{
    auto* transfer = static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    transfer->lastData = Clock::now();
    // Each response of a redirect chain starts with its status line; only the last
    // response's body is the page.
    if (length >= 5 && std::memcmp(data, "HTTP/", 5) == 0) {
        transfer->body.clear();
    }
    return length;
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    const auto* transfer = static_cast<const Transfer*>(user);
    return transfer->abandoned || Clock::now() - transfer->lastData > transfer->stallTimeout ? 1 : 0;
}

std::map<CookieKey, Cookie> curlCookies(CURL* curl)
{
    std::map<CookieKey, Cookie> result;
    curl_slist* list = nullptr;
    if (curl_easy_getinfo(curl, CURLINFO_COOKIELIST, &list) != CURLE_OK) {
        return result;
    }
    for (curl_slist* item = list; item != nullptr; item = item->next) {
        if (auto cookie = cookieFromNetscapeLine(item->data)) {
            result[keyOf(*cookie)] = *cookie;
        }
    }
    curl_slist_free_all(list);
    return result;
}

void loadCookies(CURL* curl, const CookieStore& store)
{
    curl_easy_setopt(curl, CURLOPT_COOKIELIST, "ALL");
    for (const Cookie& cookie : store.cookies()) {
        if (const auto line = netscapeLineOf(cookie)) {
            curl_easy_setopt(curl, CURLOPT_COOKIELIST, line->c_str());
        }
    }
}

// What the fetch changed, by comparing curl's jar before and after it (comparing with
// the store instead would count cookies curl refused to load as deleted).
void storeChanges(const std::map<CookieKey, Cookie>& before, const std::map<CookieKey, Cookie>& after,
                  CookieStore& store)
{
    for (const auto& [key, cookie] : after) {
        const auto old = before.find(key);
        if (old == before.end() || !(old->second == cookie)) {
            store.set(cookie);
        }
    }
    for (const auto& [key, cookie] : before) {
        if (after.count(key) == 0) {
            store.remove(key);
        }
    }
}

// What every fetch shares: libcurl set up once and the fixed request headers. Made at
// the first fetch and kept until the process ends, also past the end of main(): a fetch
// abandoned at exit may still be unwinding on its worker.
class HttpClient {
public:
    HttpClient()
    {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        m_headers = curl_slist_append(m_headers, "Accept: */*");
        m_headers = curl_slist_append(m_headers, "Cache-Control: no-cache");
        m_headers = curl_slist_append(m_headers, "Pragma: no-cache");
    }
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    const curl_slist* headers() const { return m_headers; }

private:
    curl_slist* m_headers = nullptr;
};

HttpClient& httpClient()
{
    static auto* client = new HttpClient; // never deleted, see above
    return *client;
}

// One GET on a handle of its own: set up and its cookies loaded on the caller's thread,
// performed on any one thread, and its cookies and body taken back on the caller's.
class Fetch {
public:
    Fetch(const std::string& url, const FetchLimits& limits) : m_curl(curl_easy_init()), m_multi(curl_multi_init())
    {
        if (m_curl == nullptr || m_multi == nullptr) {
            return;
        }
        m_transfer.maxBodyBytes = limits.maxBodyBytes;
        m_transfer.stallTimeout = limits.stallTimeout;
        m_transfer.lastData = Clock::now();
        configure(url, limits);
        curl_easy_setopt(m_curl, CURLOPT_COOKIEFILE, ""); // starts the handle's cookie engine
        loadCookies(m_curl, sharedCookieStore());
        m_cookiesBefore = curlCookies(m_curl);
    }
    ~Fetch()
    {
        if (m_multi != nullptr) {
            curl_multi_cleanup(m_multi);
        }
        if (m_curl != nullptr) {
            curl_easy_cleanup(m_curl);
        }
    }
    Fetch(const Fetch&) = delete;
    Fetch& operator=(const Fetch&) = delete;

    // The transfer through a multi handle of its own rather than curl_easy_perform: its
    // wait can be woken, so that an abandoned fetch ends at once instead of at curl's
    // next look at the clock.
    void perform()
    {
        if (m_curl == nullptr || m_multi == nullptr) {
            return;
        }
        curl_multi_add_handle(m_multi, m_curl);
        int running = 1;
        while (!m_transfer.abandoned) {
            if (curl_multi_perform(m_multi, &running) != CURLM_OK || running == 0) {
                break;
            }
            curl_multi_poll(m_multi, nullptr, 0, 1000, nullptr);
        }
        m_result = CURLE_ABORTED_BY_CALLBACK;
        int left = 0;
        while (const CURLMsg* message = curl_multi_info_read(m_multi, &left)) {
            if (message->msg == CURLMSG_DONE) {
                m_result = message->data.result;
            }
        }
        curl_multi_remove_handle(m_multi, m_curl);
    }

    // From any thread, while perform() runs or before it does.
    void abandon()
    {
        m_transfer.abandoned = true;
        if (m_multi != nullptr) {
            curl_multi_wakeup(m_multi);
        }
    }

    // The cookies the site set or removed go into the store once, as soon as the
    // transfer is over.
    void storeCookies()
    {
        if (m_curl == nullptr || m_cookiesStored) {
            return;
        }
        m_cookiesStored = true;
        storeChanges(m_cookiesBefore, curlCookies(m_curl), sharedCookieStore());
    }

    std::string body()
    {
        storeCookies();
        switch (m_result) {
        case CURLE_OK:
            return std::move(m_transfer.body);
        case CURLE_WRITE_ERROR:
            return m_transfer.capped ? std::move(m_transfer.body) : std::string();
        case CURLE_TOO_MANY_REDIRECTS:
            return {};
        default:
            // A failure before the body leaves it empty; one inside it keeps what came.
            return std::move(m_transfer.body);
        }
    }

private:
    void configure(const std::string& url, const FetchLimits& limits)
    {
        CURL* c = m_curl;
        Transfer* transfer = &m_transfer;
        curl_easy_setopt(c, CURLOPT_URL, url.c_str());
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(c, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0));
        // One connection per fetch, as HTTP/1.0 means: a server may close a kept connection
        // at any moment, and a request sent into a closed one fails.
        curl_easy_setopt(c, CURLOPT_FRESH_CONNECT, 1L);
        curl_easy_setopt(c, CURLOPT_FORBID_REUSE, 1L);
        curl_easy_setopt(c, CURLOPT_HTTPHEADER, httpClient().headers());
        curl_easy_setopt(c, CURLOPT_USERAGENT, kUserAgent);
        // Only web pages: a redirect must never lead to a local file or another protocol.
        curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(c, CURLOPT_MAXREDIRS, kMaxRedirects);
        curl_easy_setopt(c, CURLOPT_PROXY, ""); // direct, whatever the environment says
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
        curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connectTimeout.count()));
        curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.totalTimeout.count()));
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onBody);
        curl_easy_setopt(c, CURLOPT_WRITEDATA, transfer);
        curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, onHeader);
        curl_easy_setopt(c, CURLOPT_HEADERDATA, transfer);
        curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, onProgress);
        curl_easy_setopt(c, CURLOPT_XFERINFODATA, transfer);
        curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
        // The progress check runs about once a second while a server is silent; the
        // speed check is the same rule in whole seconds and wakes curl up to look.
        const long stallSeconds = static_cast<long>((limits.stallTimeout.count() + 999) / 1000);
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, stallSeconds > 0 ? stallSeconds : 1L);
    }

    CURL* m_curl = nullptr;
    CURLM* m_multi = nullptr;
    Transfer m_transfer;
    std::map<CookieKey, Cookie> m_cookiesBefore;
    CURLcode m_result = CURLE_FAILED_INIT;
    bool m_cookiesStored = false;
};

// The thread that runs the application's event loop, where waiting means dispatching.
bool onEventLoopThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app != nullptr && QThread::currentThread() == app->thread();
}

// The transfer on a worker while this thread dispatches events. The loop also returns
// when the program ends (every loop on the stack does then): the transfer is abandoned
// at once and the worker joined, so nothing of the fetch outlives this call.
void performWhileDispatching(Fetch& fetch)
{
    QEventLoop loop;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        fetch.perform();
        done = true;
        QMetaObject::invokeMethod(
            &loop,
            [&] {
                fetch.storeCookies();
                loop.quit();
            },
            Qt::QueuedConnection);
    });
    if (!done) {
        loop.exec(QEventLoop::AllEvents);
    }
    if (!done) {
        fetch.abandon();
    }
    worker.join();
}

std::mutex g_mutex;

} // namespace

FetchLimits defaultFetchLimits()
{
    return {kConnectTimeout, kStallTimeout, kMaxBodyBytes};
}

FetchLimits currentFetchLimits()
{
    std::lock_guard lock(g_mutex);
    return g_limits;
}

void setFetchLimits(const FetchLimits& limits)
{
    std::lock_guard lock(g_mutex);
    g_limits = limits;
}

std::string fetchPage(const std::string& address)
{
    const std::string url = address.substr(0, address.find('#'));
    if (url.empty()) {
        return {};
    }
    Fetch fetch(url, currentFetchLimits());
    if (onEventLoopThread()) {
        performWhileDispatching(fetch);
    } else {
        fetch.perform();
    }
    return fetch.body();
}

} // namespace qilan
