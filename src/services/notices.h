#pragma once
// The publisher's two pages: the notice page (newest version, whether outdated copies
// must quit, the tutorial and download addresses) and the announcement page. Values sit
// between fixed markers; a page is taken as GBK bytes as it arrives and percent-decoded,
// so the publisher may write a value plainly or percent-encoded.
#include "text/text.h"

#include <string_view>

namespace qilan {

inline constexpr std::string_view kVersionMarker = "qlbanbenhao:";
// No colon: "qlshifouxiaohui:是" holds the colon too and means nothing.
inline constexpr std::string_view kQuitFlagMarker = "qlshifouxiaohui";
inline constexpr std::string_view kTutorialMarker = "jiaochengdizhi:";
inline constexpr std::string_view kDownloadMarker = "qlgengxinwangzhi:";
inline constexpr std::string_view kNoticeValueEnd = "</p>";
inline constexpr std::string_view kAnnouncementStart = "<p>";
inline constexpr std::string_view kAnnouncementEnd = "over";

// The quit flag that makes an outdated copy quit, exactly.
inline constexpr std::string_view kQuitFlagUtf8 = "是";
inline constexpr std::string_view kUpdateNoticeUtf8 = "软件有更新，可以点击更新选项下载最新版！";

// The page fetched afresh, cut at its first NUL byte and percent-decoded; empty when it
// cannot be fetched.
Text fetchNoticePage(const Text& address);

// The text between the first startMarker and the first endMarker after it, exact case,
// untrimmed; empty when either marker is missing.
Text noticeValue(const Text& decodedPage, const Text& startMarker, const Text& endMarker);

// fetchNoticePage and noticeValue in one.
Text readNoticeValue(const Text& address, const Text& startMarker, const Text& endMarker);

struct UpdateDecision {
    bool updateAvailable = false; // tell the user and show the update tab
    bool mustQuit = false;        // then end this copy
};

// Any difference between the two versions counts as an update (also an older or an
// empty remote one); the versions are compared byte for byte, never ordered. Only an
// outdated copy is ever told to quit.
UpdateDecision decideUpdate(const Text& ownVersion, const Text& decodedNoticePage);

// The publisher's two pages at the deployment's addresses; every value is a fetch of its own.
class Notices {
public:
    Notices(Text noticePageAddress, Text announcementPageAddress);

    // One fetch serves both the version and the quit flag.
    UpdateDecision checkForUpdate(const Text& ownVersion) const;
    Text announcement() const;     // as the page writes it, CR LF breaks included
    Text tutorialAddress() const;  // as the page writes it: check before opening
    Text downloadAddress() const;  // as the page writes it: check before opening

private:
    Text m_noticePage;
    Text m_announcementPage;
};

// Only http and https addresses are handed to the browser: the page is outside input,
// and a file path or another scheme would have the desktop open or run anything.
bool isOpenableWebAddress(const Text& address);

} // namespace qilan
