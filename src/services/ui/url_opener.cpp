#include "services/ui/url_opener.h"

#include "services/notices.h"
#include "text/codepage.h"

#include <QDesktopServices>

#include <utility>

namespace qilan {

namespace {

UrlOpener& installedOpener()
{
    static UrlOpener opener;
    return opener;
}

} // namespace

bool openWebAddress(const Text& address)
{
    if (!isOpenableWebAddress(address)) {
        return false;
    }
    const QUrl url(toQString(address), QUrl::StrictMode);
    if (const UrlOpener& opener = installedOpener()) {
        return opener(url);
    }
    return QDesktopServices::openUrl(url);
}

UrlOpener setUrlOpener(UrlOpener opener)
{
    return std::exchange(installedOpener(), std::move(opener));
}

} // namespace qilan
