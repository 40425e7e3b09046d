#include "host/ui/cookie_bridge.h"

#include <QDateTime>
#include <QWebEngineCookieStore>

namespace qilan {

namespace {

// Expiry the engine is given to drop a cookie: long past, so that it deletes the one
// cookie with that key and no other.
constexpr qint64 kLongPast = 86400;

} // namespace

Cookie cookieFromNetworkCookie(const QNetworkCookie& cookie)
{
    Cookie result;
    result.name = cookie.name().toStdString();
    result.value = cookie.value().toStdString();
    // The engine reports domain cookies with a leading dot, host-only ones without.
    QString domain = cookie.domain();
    result.hostOnly = !domain.startsWith(QLatin1Char('.'));
    while (domain.startsWith(QLatin1Char('.'))) {
        domain.remove(0, 1);
    }
    result.domain = domain.toLower().toStdString();
    result.path = cookie.path().isEmpty() ? std::string("/") : cookie.path().toStdString();
    result.secure = cookie.isSecure();
    result.httpOnly = cookie.isHttpOnly();
    result.expires = cookie.isSessionCookie() ? 0 : cookie.expirationDate().toSecsSinceEpoch();
    return result;
}

QNetworkCookie networkCookieFrom(const Cookie& cookie)
{
    QNetworkCookie result(QByteArray::fromStdString(cookie.name), QByteArray::fromStdString(cookie.value));
    if (!cookie.hostOnly) {
        result.setDomain(QLatin1Char('.') + QString::fromStdString(cookie.domain));
    }
    result.setPath(QString::fromStdString(cookie.path.empty() ? std::string("/") : cookie.path));
    result.setSecure(cookie.secure);
    result.setHttpOnly(cookie.httpOnly);
    if (cookie.expires != 0) {
        result.setExpirationDate(QDateTime::fromSecsSinceEpoch(cookie.expires, Qt::UTC));
    }
    return result;
}

QUrl cookieOrigin(const Cookie& cookie)
{
    QUrl origin;
    origin.setScheme(cookie.secure ? QStringLiteral("https") : QStringLiteral("http"));
    origin.setHost(QString::fromStdString(cookie.domain));
    origin.setPath(QString::fromStdString(cookie.path.empty() ? std::string("/") : cookie.path));
    return origin;
}

CookieBridge::CookieBridge(CookieStore& store, QWebEngineCookieStore* engineCookies, QObject* parent)
    : QObject(parent)
    , m_store(store)
    , m_engineCookies(engineCookies)
{
    connect(m_engineCookies, &QWebEngineCookieStore::cookieAdded, this, &CookieBridge::onEngineCookieAdded);
    connect(m_engineCookies, &QWebEngineCookieStore::cookieRemoved, this, &CookieBridge::onEngineCookieRemoved);
    m_listenerId = m_store.addListener([this](const Cookie& cookie, CookieStore::Change change) {
        onStoreChanged(cookie, change);
    });
    for (const Cookie& cookie : m_store.cookies()) {
        sendToEngine(cookie);
    }
    // Asks the engine to report the cookies it kept from earlier runs. Qt 6.4 reports
    // none of them, which is why the store keeps its own copy (browser_profile.cpp).
    m_engineCookies->loadAllCookies();
}

CookieBridge::~CookieBridge()
{
    m_store.removeListener(m_listenerId);
}

// The engine reports its changes in the order it made them, so applying each one
// leaves the store equal to the engine, also when an older cookie that the store sent
// comes back after a newer one.
void CookieBridge::onEngineCookieAdded(const QNetworkCookie& cookie)
{
    const Cookie added = cookieFromNetworkCookie(cookie);
    m_applyingEngineChange = true;
    m_store.set(added);
    m_applyingEngineChange = false;
}

void CookieBridge::onEngineCookieRemoved(const QNetworkCookie& cookie)
{
    const Cookie removed = cookieFromNetworkCookie(cookie);
    const CookieKey key = keyOf(removed);
    // An engine cookie that the store has since replaced (the engine reports the
    // replaced one as removed) must not take the newer value with it.
    const auto current = m_store.find(key);
    if (!current || current->value != removed.value) {
        return;
    }
    m_applyingEngineChange = true;
    m_store.remove(key);
    m_applyingEngineChange = false;
}

void CookieBridge::onStoreChanged(const Cookie& cookie, CookieStore::Change change)
{
    if (m_applyingEngineChange) {
        return;
    }
    if (change == CookieStore::Change::Set) {
        sendToEngine(cookie);
    } else {
        removeFromEngine(cookie);
    }
}

void CookieBridge::sendToEngine(const Cookie& cookie)
{
    m_engineCookies->setCookie(networkCookieFrom(cookie), cookieOrigin(cookie));
}

void CookieBridge::removeFromEngine(const Cookie& cookie)
{
    QNetworkCookie expired = networkCookieFrom(cookie);
    expired.setExpirationDate(QDateTime::fromSecsSinceEpoch(kLongPast, Qt::UTC));
    m_engineCookies->setCookie(expired, cookieOrigin(cookie));
}

} // namespace qilan
