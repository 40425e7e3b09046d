#include "host/ui/browser_profile.h"

#include "host/cookie_store.h"
#include "host/ui/cookie_bridge.h"

#include <QCoreApplication>
#include <QPointer>
#include <QStandardPaths>
#include <QWebEngineProfile>

namespace qilan {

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
    new CookieBridge(sharedCookieStore(), profile->cookieStore(), profile);
    return profile;
}

} // namespace qilan
