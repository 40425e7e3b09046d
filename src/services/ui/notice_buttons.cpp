#include "services/ui/notice_buttons.h"

#include "app/settings.h"
#include "app/toolkit/window_toolkit.h"
#include "host/version_info.h"
#include "services/notices.h"
#include "text/codepage.h"

#include <QApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QTabWidget>

#include <utility>

namespace qilan {

namespace {

constexpr int kUpdateTab = 5; // "公告设置": the update button and the announcement

UrlOpener& installedOpener()
{
    static UrlOpener opener;
    return opener;
}

QString fromUtf8(std::string_view utf8)
{
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

Text noticePageAddress()
{
    return fromQString(Settings::instance().noticePageUrl());
}

// A forced quit has already queued the main window's destruction when the announcement
// comes; start-up still fills the window it is about to lose.
ToolkitWindow* mainWindowOfStartUp()
{
    if (ToolkitWindow* window = mainWindow()) {
        return window;
    }
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* window = qobject_cast<ToolkitWindow*>(widget);
        if (window && window->kind() == WindowKind::Main && !window->property("qilanDestroying").toBool()) {
            return window;
        }
    }
    return nullptr;
}

void openNoticeAddress(std::string_view marker)
{
    const Text address = readNoticeValue(noticePageAddress(), Text(marker), Text(kNoticeValueEnd));
    if (!isOpenableWebAddress(address)) {
        return;
    }
    const QUrl url(toQString(address), QUrl::StrictMode);
    if (const UrlOpener& opener = installedOpener()) {
        opener(url);
    } else {
        QDesktopServices::openUrl(url);
    }
}

} // namespace

void checkForUpdate()
{
    // One fetch serves both the version and the quit flag.
    const UpdateDecision decision = decideUpdate(ownFileVersion(), fetchNoticePage(noticePageAddress()));
    if (!decision.updateAvailable) {
        return;
    }
    if (messageBox(fromUtf8(kUpdateNoticeUtf8), QString(), kIconInformation, 0, nullptr) == 0) {
        if (ToolkitWindow* window = mainWindow()) {
            if (auto* tabs = window->control<QTabWidget>("选择夹1")) {
                tabs->setCurrentIndex(kUpdateTab);
            }
        }
    }
    if (decision.mustQuit) {
        // Queued: start-up goes on to the announcement, and the window goes at the next dispatch.
        closeWindow(WindowKind::Main);
    }
}

void showAnnouncement()
{
    const Text announcement = readNoticeValue(fromQString(Settings::instance().announcementPageUrl()),
                                              Text(kAnnouncementStart), Text(kAnnouncementEnd));
    ToolkitWindow* window = mainWindowOfStartUp();
    if (!window) {
        return;
    }
    if (auto* label = window->control<QLabel>("标签19")) {
        // The page's text as it stands: markup in it is shown, never interpreted.
        label->setTextFormat(Qt::PlainText);
        QString text = toQString(announcement);
        text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        label->setText(text);
    }
}

void openTutorialPage()
{
    openNoticeAddress(kTutorialMarker);
}

void openUpdatePage()
{
    openNoticeAddress(kDownloadMarker);
}

UrlOpener setUrlOpener(UrlOpener opener)
{
    return std::exchange(installedOpener(), std::move(opener));
}

} // namespace qilan
