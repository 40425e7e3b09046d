/*
 * Fetches a publisher page, decodes it and cuts single values out by their markers. Notices stores
 * only the two addresses and fetches anew at each call, so two values may come from different
 * states of a page. decideUpdate works on a page already decoded and needs no network. A failed
 * fetch looks the same as a missing marker: the value is empty.
 */
#include "services/notices.h"

#include "host/http_client.h"
#include "text/codepage.h"

#include <QUrl>

#include <algorithm>
#include <utility>

namespace qilan {

Text fetchNoticePage(const Text& address)
{
    // The publisher writes the pages in GBK; nothing is converted, "%XX" becomes one byte.
    return percentDecode(textUpToNul(fetchPage(address)), false);
}

Text noticeValue(const Text& decodedPage, const Text& startMarker, const Text& endMarker)
{
    return textBetween(decodedPage, startMarker, endMarker, 1, false);
}

Text readNoticeValue(const Text& address, const Text& startMarker, const Text& endMarker)
{
    return noticeValue(fetchNoticePage(address), startMarker, endMarker);
}

UpdateDecision decideUpdate(const Text& ownVersion, const Text& decodedNoticePage)
{
    const Text end(kNoticeValueEnd);
    const Text remoteVersion = noticeValue(decodedNoticePage, Text(kVersionMarker), end);
    if (equal(ownVersion, remoteVersion)) {
        return {};
    }
    // After a failed fetch the empty remote version differs from a non-empty own one, so an update
    // is reported; the flag is empty too and mustQuit stays false.
    const Text quitFlag = noticeValue(decodedNoticePage, Text(kQuitFlagMarker), end);
    return {true, equal(quitFlag, gbk(kQuitFlagUtf8))};
}

bool isOpenableWebAddress(const Text& address)
{
    // Blanks and control bytes have no place in an address; a lenient parser would
    // drop or encode them and open something other than what the page says.
    if (address.empty() || std::any_of(address.begin(), address.end(),
                                       [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7F; })) {
        return false;
    }
    // Strict mode refuses a malformed address instead of repairing it. One like "http:page" names
    // no host and is refused too.
    const QUrl url(toQString(address), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) {
        return false;
    }
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

Notices::Notices(Text noticePageAddress, Text announcementPageAddress)
    : m_noticePage(std::move(noticePageAddress)), m_announcementPage(std::move(announcementPageAddress))
{
}

UpdateDecision Notices::checkForUpdate(const Text& ownVersion) const
{
    return decideUpdate(ownVersion, fetchNoticePage(m_noticePage));
}

Text Notices::announcement() const
{
    // The text ends at the first "over", even inside a longer word.
    return readNoticeValue(m_announcementPage, Text(kAnnouncementStart), Text(kAnnouncementEnd));
}

Text Notices::tutorialAddress() const
{
    return readNoticeValue(m_noticePage, Text(kTutorialMarker), Text(kNoticeValueEnd));
}

Text Notices::downloadAddress() const
{
    return readNoticeValue(m_noticePage, Text(kDownloadMarker), Text(kNoticeValueEnd));
}

} // namespace qilan
