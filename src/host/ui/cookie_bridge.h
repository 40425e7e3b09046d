#pragma once
// Keeps the browser engine's cookie jar and the process's cookie store equal, both ways.
#include "host/cookie_store.h"

#include <QNetworkCookie>
#include <QObject>
#include <QUrl>

class QWebEngineCookieStore;

namespace qilan {

Cookie cookieFromNetworkCookie(const QNetworkCookie& cookie);
// Host-only cookies carry no domain: the origin URL alone makes them host-only.
QNetworkCookie networkCookieFrom(const Cookie& cookie);
// The address the engine is told a cookie comes from.
QUrl cookieOrigin(const Cookie& cookie);

class CookieBridge : public QObject {
    Q_OBJECT
public:
    // Copies the store into the engine and asks the engine for every cookie it kept
    // from earlier runs; from then on each side's changes reach the other.
    CookieBridge(CookieStore& store, QWebEngineCookieStore* engineCookies, QObject* parent = nullptr);
    ~CookieBridge() override;

private:
    void onEngineCookieAdded(const QNetworkCookie& cookie);
    void onEngineCookieRemoved(const QNetworkCookie& cookie);
    void onStoreChanged(const Cookie& cookie, CookieStore::Change change);
    void sendToEngine(const Cookie& cookie);
    void removeFromEngine(const Cookie& cookie);

    CookieStore& m_store;
    QWebEngineCookieStore* m_engineCookies;
    int m_listenerId = 0;
    // Set while a change that came from the engine is written into the store, so
    // that it is not sent back to the engine.
    bool m_applyingEngineChange = false;
};

} // namespace qilan
