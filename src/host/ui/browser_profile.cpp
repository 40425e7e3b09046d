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

// The engine keeps its own persistent cookies between runs but does not tell of them,
// so the shared store keeps a copy of the cookies that outlive the run, written at
// every change.
QString cookieFilePath(const QString& storagePath)
{
    return storagePath + QStringLiteral("/shared-cookies.txt");
}

// A cookie without an expiry is a session cookie and ends with the program.
bool outlivesTheRun(const Cookie& cookie)
{
    return cookie.expires != 0;
}

// Files of earlier versions also hold session cookies; those are not taken up.
void loadCookieFile(const QString& path, CookieStore& store)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return;
    }
    while (!file.atEnd()) {
        const auto cookie = cookieFromNetscapeLine(file.readLine().toStdString());
        if (cookie && outlivesTheRun(*cookie)) {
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
        if (!outlivesTheRun(cookie)) {
            continue;
        }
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
    // Cookies with an expiry are kept as the site set them; session cookies (the site's
    // login) end with the program, as in every browser, so that the next person at the
    // computer is not logged in as the last one. Under this policy the engine also
    // drops the session cookies that earlier versions (which forced them onto disk)
    // left in its store.
    profile->setPersistentCookiesPolicy(QWebEngineProfile::AllowPersistentCookies);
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
