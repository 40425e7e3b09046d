#pragma once
// Start-up's update check and announcement, and the two buttons that open
// the publisher's pages.
#include <QUrl>

#include <functional>

namespace qilan {

void checkForUpdate();
void showAnnouncement();
void openTutorialPage(); // 按钮12 "图文教程"
void openUpdatePage();   // 按钮10 "更  新"

// Hands a web address to the user's browser; the desktop's default one unless replaced.
using UrlOpener = std::function<bool(const QUrl&)>;
// Returns the opener installed before; an empty one restores the desktop's.
UrlOpener setUrlOpener(UrlOpener opener);

} // namespace qilan
