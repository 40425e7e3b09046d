#include "host/ui/browser_profile.h"

#include "host/cookie_store.h"
#include "host/ui/cookie_bridge.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QPointer>
#include <QStandardPaths>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

namespace qilan {

namespace {

// The engine keeps its own cookies between runs but does not tell of them, so the
// shared store keeps its own copy beside them, written at every change.
QString cookieFilePath(const QString& storagePath)
{
    return storagePath + QStringLiteral("/shared-cookies.txt");
}

void loadCookieFile(const QString& path, CookieStore& store)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return;
    }
    while (!file.atEnd()) {
        if (const auto cookie = cookieFromNetscapeLine(file.readLine().toStdString())) {
            store.set(*cookie);
        }
    }
}

void saveCookieFile(const QString& path, const CookieStore& store)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return;
    }
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner); // a login is in it
    for (const Cookie& cookie : store.cookies()) {
        if (const auto line = netscapeLineOf(cookie)) {
            file.write(QByteArray::fromStdString(*line + "\n"));
        }
    }
    file.commit();
}

} // namespace

QWebEngineProfile* browserProfile()
{
    static QPointer<QWebEngineProfile> profile;
    if (profile) {
        return profile;
    }
    profile = new QWebEngineProfile(QStringLiteral("qilan"), QCoreApplication::instance());
    profile->setPersistentStoragePath(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
                                      + QStringLiteral("/browser"));
    profile->setCachePath(QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/browser"));
    // A site's session cookie is its login; keeping it lets the learner skip logging in
    // again after a restart, while the site still decides when the login ends.
    profile->setPersistentCookiesPolicy(QWebEngineProfile::ForcePersistentCookies);
    // Course players start their media from the page's script or by autoplay, in a
    // window nobody clicks (a single-video course plays hidden): media needs no
    // gesture here, as in the browser control the college's players were made for.
    profile->settings()->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
    const QString cookieFile = cookieFilePath(profile->persistentStoragePath());
    CookieStore& store = sharedCookieStore();
    loadCookieFile(cookieFile, store);
    saveCookieFile(cookieFile, store); // holds what fetches set before the browser opened
    store.addListener([cookieFile](const Cookie&, CookieStore::Change) { saveCookieFile(cookieFile, sharedCookieStore()); });
    new CookieBridge(store, profile->cookieStore(), profile);
    return profile;
}

} // namespace qilan
