#pragma once
// The process's one cookie jar. Page fetches and every embedded browser read and
// write it, so a login made by one is seen by the other.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace qilan {

struct Cookie {
    std::string name;
    std::string value;
    std::string domain; // lower case, never with a leading dot
    bool hostOnly = true; // sent to exactly `domain`, not to its sub-domains
    std::string path = "/";
    bool secure = false;
    bool httpOnly = false;
    std::int64_t expires = 0; // seconds since the epoch; 0 = ends with the session

    bool operator==(const Cookie&) const = default;
};

// Two cookies with the same key replace one another.
struct CookieKey {
    std::string name;
    std::string domain;
    bool hostOnly = true;
    std::string path;

    auto operator<=>(const CookieKey&) const = default;
};
CookieKey keyOf(const Cookie& cookie);

// Used on the GUI thread only, like everything that touches the site.
class CookieStore {
public:
    enum class Change { Set, Removed };
    using Listener = std::function<void(const Cookie&, Change)>;

    // Unexpired cookies, in key order.
    std::vector<Cookie> cookies() const;
    std::optional<Cookie> find(const CookieKey& key) const;

    // Adds or replaces; a cookie whose expiry has passed removes its key instead.
    // Listeners hear of a real change only, so a write-back of an equal cookie ends there.
    void set(const Cookie& cookie);
    void remove(const CookieKey& key);
    void clear();

    int addListener(Listener listener); // returns an id for removeListener
    void removeListener(int id);

private:
    void notify(const Cookie& cookie, Change change);

    std::map<CookieKey, Cookie> m_cookies;
    std::map<int, Listener> m_listeners;
    int m_nextListenerId = 1;
};

// One line of the Netscape cookie-file format, as curl reads and writes it: host-only
// cookies carry no leading dot and "FALSE" in the sub-domain column. None for a cookie
// that the format cannot hold (a tab or line break in a field).
std::optional<std::string> netscapeLineOf(const Cookie& cookie);
std::optional<Cookie> cookieFromNetscapeLine(std::string line);

// The store that fetchPage and the browsers share.
CookieStore& sharedCookieStore();

} // namespace qilan
