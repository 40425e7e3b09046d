#include "host/cookie_store.h"

#include <algorithm>
#include <cctype>
#include <ctime>

namespace qilan {

namespace {

std::string lowerAscii(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool hasExpired(const Cookie& cookie, std::int64_t now)
{
    return cookie.expires != 0 && cookie.expires <= now;
}

std::int64_t nowSeconds()
{
    return static_cast<std::int64_t>(std::time(nullptr));
}

Cookie normalised(Cookie cookie)
{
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
    const Cookie n = normalised(cookie);
    return {n.name, n.domain, n.hostOnly, n.path};
}

std::vector<Cookie> CookieStore::cookies() const
{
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
    if (it != m_cookies.end() && it->second == n) {
        return;
    }
    m_cookies[key] = n;
    notify(n, Change::Set);
}

void CookieStore::remove(const CookieKey& key)
{
    const auto it = m_cookies.find(key);
    if (it == m_cookies.end()) {
        return;
    }
    const Cookie gone = it->second;
    m_cookies.erase(it);
    notify(gone, Change::Removed);
}

void CookieStore::clear()
{
    while (!m_cookies.empty()) {
        remove(m_cookies.begin()->first);
    }
}

int CookieStore::addListener(Listener listener)
{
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
        if (m_listeners.count(id) != 0) {
            listener(cookie, change);
        }
    }
}

CookieStore& sharedCookieStore()
{
    static CookieStore store;
    return store;
}

} // namespace qilan
