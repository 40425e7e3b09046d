/*
 * Keeps cookies in a map ordered by key, tells listeners about changes, and converts single
 * cookies to and from cookie-file lines. A cookie is normalised on its way in, whether through set
 * or from a line, so that equal cookies compare equal and share a key. Expiry is checked when a
 * cookie is set or read; no timer removes one that runs out later.
 */
#include "host/cookie_store.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <ctime>

namespace qilan {

namespace {

std::string lowerAscii(std::string text)
{
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // bytes above 127 become where char is signed.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool hasExpired(const Cookie& cookie, std::int64_t now)
{
    // The expiry second itself already counts as expired: expires 100 is gone at now 100, and
    // still there at 99.
    return cookie.expires != 0 && cookie.expires <= now;
}

constexpr char kHttpOnlyPrefix[] = "#HttpOnly_";

std::int64_t nowSeconds()
{
    return static_cast<std::int64_t>(std::time(nullptr));
}

Cookie normalised(Cookie cookie)
{
    // Strips every leading dot, so "..A.test" and "a.test" end up as the same domain. Whether
    // sub-domains are included is held by hostOnly alone.
    while (!cookie.domain.empty() && cookie.domain.front() == '.') {
        cookie.domain.erase(0, 1);
    }
    cookie.domain = lowerAscii(cookie.domain);
    if (cookie.path.empty()) {
        cookie.path = "/";
    }
    return cookie;
}

} // namespace

CookieKey keyOf(const Cookie& cookie)
{
    // Normalising here lets callers pass a raw cookie and still get the key under which set stores
    // it.
    const Cookie n = normalised(cookie);
    return {n.name, n.domain, n.hostOnly, n.path};
}

std::vector<Cookie> CookieStore::cookies() const
{
    // One reading of the clock serves the whole list, so all cookies are judged at the same
    // moment.
    const std::int64_t now = nowSeconds();
    std::vector<Cookie> result;
    result.reserve(m_cookies.size());
    for (const auto& [key, cookie] : m_cookies) {
        if (!hasExpired(cookie, now)) {
            result.push_back(cookie);
        }
    }
    return result;
}

std::optional<Cookie> CookieStore::find(const CookieKey& key) const
{
    // The key is compared as given, so its domain must already be normalised, as keyOf makes it.
    // An expired entry is reported as absent but stays in the map.
    const auto it = m_cookies.find(key);
    if (it == m_cookies.end() || hasExpired(it->second, nowSeconds())) {
        return std::nullopt;
    }
    return it->second;
}

void CookieStore::set(const Cookie& cookie)
{
    const Cookie n = normalised(cookie);
    const CookieKey key = keyOf(n);
    if (hasExpired(n, nowSeconds())) {
        remove(key);
        return;
    }
    auto it = m_cookies.find(key);
    // The equality test covers value, flags and expiry too. It also ends the loop that would arise
    // when a listener writes the same cookie back.
    if (it != m_cookies.end() && it->second == n) {
        return;
    }
    // The map is updated before listeners run, so a listener that reads the store sees the new
    // cookie.
    m_cookies[key] = n;
    notify(n, Change::Set);
}

void CookieStore::remove(const CookieKey& key)
{
    const auto it = m_cookies.find(key);
    if (it == m_cookies.end()) {
        return;
    }
    // The copy outlives the erase, and listeners need it. key may refer into the erased entry, as
    // it does when clear calls, so it must not be used after the erase.
    const Cookie gone = it->second;
    m_cookies.erase(it);
    notify(gone, Change::Removed);
}

void CookieStore::clear()
{
    // Starts from begin() each time because listeners run inside remove and may change the map,
    // which could invalidate a held iterator.
    while (!m_cookies.empty()) {
        remove(m_cookies.begin()->first);
    }
}

int CookieStore::addListener(Listener listener)
{
    // Ids count up from 1 and are not reused on removal; as the map's keys they also make
    // listeners hear a change in the order they were added.
    const int id = m_nextListenerId++;
    m_listeners.emplace(id, std::move(listener));
    return id;
}

void CookieStore::removeListener(int id)
{
    m_listeners.erase(id);
}

void CookieStore::notify(const Cookie& cookie, Change change)
{
    // A listener may add or remove listeners while it is told.
    const auto listeners = m_listeners;
    for (const auto& [id, listener] : listeners) {
        // A listener removed by an earlier one in this round is skipped; one added during the
        // round hears only later changes.
        if (m_listeners.count(id) != 0) {
            listener(cookie, change);
        }
    }
}

std::optional<std::string> netscapeLineOf(const Cookie& cookie)
{
    for (const std::string* field : {&cookie.name, &cookie.value, &cookie.domain, &cookie.path}) {
        if (field->find_first_of("\t\r\n") != std::string::npos) {
            return std::nullopt; // would shift or split the columns
        }
    }
    if (cookie.name.empty() || cookie.domain.empty()) {
        return std::nullopt;
    }
    std::string line;
    if (cookie.httpOnly) {
        line += kHttpOnlyPrefix;
    }
    line += cookie.hostOnly ? cookie.domain : "." + cookie.domain;
    // This column says whether sub-domains are included, the opposite of hostOnly: a host-only
    // cookie gives "a.test" and FALSE, otherwise ".a.test" and TRUE.
    line += cookie.hostOnly ? "\tFALSE\t" : "\tTRUE\t";
    line += cookie.path.empty() ? "/" : cookie.path;
    line += cookie.secure ? "\tTRUE\t" : "\tFALSE\t";
    line += std::to_string(cookie.expires);
    line += "\t" + cookie.name + "\t" + cookie.value;
    return line;
}

std::optional<Cookie> cookieFromNetscapeLine(std::string line)
{
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) {
        line.pop_back();
    }
    Cookie cookie;
    // Must come before the test for '#', or every HttpOnly cookie would be dropped as a comment
    // line.
    if (line.rfind(kHttpOnlyPrefix, 0) == 0) {
        cookie.httpOnly = true;
        line.erase(0, std::strlen(kHttpOnlyPrefix));
    } else if (!line.empty() && line.front() == '#') {
        return std::nullopt;
    }
    std::vector<std::string> fields;
    std::size_t start = 0;
    // Stops after six tabs, leaving the rest of the line as the seventh field. A line with five
    // tabs gives six fields and gets an empty value below; fewer tabs are refused.
    while (fields.size() < 6) {
        const std::size_t tab = line.find('\t', start);
        if (tab == std::string::npos) {
            break;
        }
        fields.push_back(line.substr(start, tab - start));
        start = tab + 1;
    }
    fields.push_back(line.substr(start)); // the value may hold anything but a tab
    if (fields.size() == 6) {
        fields.emplace_back(); // a cookie without a value
    }
    if (fields.size() != 7) {
        return std::nullopt;
    }
    cookie.domain = fields[0];
    cookie.hostOnly = fields[1] != "TRUE";
    cookie.path = fields[2];
    cookie.secure = fields[3] == "TRUE";
    try {
        cookie.expires = std::stoll(fields[4]);
    } catch (...) {
        // An expiry that does not start with a number, or overflows, makes a session cookie
        // instead of losing the cookie.
        cookie.expires = 0;
    }
    cookie.name = fields[5];
    cookie.value = fields[6];
    if (cookie.name.empty() || cookie.domain.empty()) {
        return std::nullopt;
    }
    return normalised(cookie);
}

CookieStore& sharedCookieStore()
{
    // Built on the first call, and the same object is returned from then on.
    static CookieStore store;
    return store;
}

} // namespace qilan
