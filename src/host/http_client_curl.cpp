// fetchPage on libcurl, with the process's cookie store fed in before each fetch and
// the cookies the site answered with read back after it.
#include "host/cookie_store.h"
#include "host/http_client.h"

#include <curl/curl.h>

#include <cstring>
#include <map>
#include <mutex>
#include <optional>

namespace qilan {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A college site answers a page in well under a second; these bounds only stop a dead
// or hung server from freezing the window (a fetch blocks the GUI thread) for good.
// Connecting: 15 s rides out a slow DNS answer or a lost SYN being resent twice.
constexpr std::chrono::milliseconds kConnectTimeout = 15s;
// Silence: 30 s without a byte covers a busy server computing a long course list.
constexpr std::chrono::milliseconds kStallTimeout = 30s;
// Size: the largest site page is some hundred kilobytes; 32 MiB is far beyond any page
// but still a bounded amount of memory when a link leads to a video file.
constexpr std::size_t kMaxBodyBytes = 32u * 1024u * 1024u;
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
    return Clock::now() - transfer->lastData > transfer->stallTimeout ? 1 : 0;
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

// The process's one HTTP client, opened at the first fetch and kept until exit.
class HttpClient {
public:
    HttpClient()
    {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        m_curl = curl_easy_init();
        if (m_curl != nullptr) {
            curl_easy_setopt(m_curl, CURLOPT_COOKIEFILE, ""); // starts the cookie engine
        }
        m_headers = curl_slist_append(m_headers, "Accept: */*");
        m_headers = curl_slist_append(m_headers, "Cache-Control: no-cache");
        m_headers = curl_slist_append(m_headers, "Pragma: no-cache");
    }
    ~HttpClient()
    {
        if (m_curl != nullptr) {
            curl_easy_cleanup(m_curl);
        }
        curl_slist_free_all(m_headers);
    }
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    std::string fetch(const std::string& url, const FetchLimits& limits)
    {
        if (m_curl == nullptr) {
            return {};
        }
        Transfer transfer;
        transfer.maxBodyBytes = limits.maxBodyBytes;
        transfer.stallTimeout = limits.stallTimeout;
        transfer.lastData = Clock::now();
        configure(url, limits, transfer);

        CookieStore& store = sharedCookieStore();
        loadCookies(m_curl, store);
        const auto before = curlCookies(m_curl);
        const CURLcode result = curl_easy_perform(m_curl);
        storeChanges(before, curlCookies(m_curl), store);

        switch (result) {
        case CURLE_OK:
            return transfer.body;
        case CURLE_WRITE_ERROR:
            return transfer.capped ? transfer.body : std::string();
        case CURLE_TOO_MANY_REDIRECTS:
            return {};
        default:
            // A failure before the body leaves it empty; one inside it keeps what came.
            return transfer.body;
        }
    }

private:
    void configure(const std::string& url, const FetchLimits& limits, Transfer& transfer)
    {
        CURL* c = m_curl;
        curl_easy_setopt(c, CURLOPT_URL, url.c_str());
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(c, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0));
        // One connection per fetch, as HTTP/1.0 means: a server may close a kept connection
        // at any moment, and a request sent into a closed one fails.
        curl_easy_setopt(c, CURLOPT_FRESH_CONNECT, 1L);
        curl_easy_setopt(c, CURLOPT_FORBID_REUSE, 1L);
        curl_easy_setopt(c, CURLOPT_HTTPHEADER, m_headers);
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
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onBody);
        curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
        curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, onHeader);
        curl_easy_setopt(c, CURLOPT_HEADERDATA, &transfer);
        curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, onProgress);
        curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);
        curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
        // The progress check runs about once a second while a server is silent; the
        // speed check is the same rule in whole seconds and wakes curl up to look.
        const long stallSeconds = static_cast<long>((limits.stallTimeout.count() + 999) / 1000);
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, stallSeconds > 0 ? stallSeconds : 1L);
    }

    CURL* m_curl = nullptr;
    curl_slist* m_headers = nullptr;
};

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
    std::lock_guard lock(g_mutex);
    static HttpClient client;
    return client.fetch(url, g_limits);
}

} // namespace qilan
