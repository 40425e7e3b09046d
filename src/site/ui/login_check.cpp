/*
 * Checks the login and brings the main window into line with the result, and opens site pages in
 * the course window. The check saves the credentials and sends the kick request before it asks
 * whether the learner is logged in. A failure hides the two personal buttons and ends there; a
 * success shows them, selects the personal tab and fills in the credit and name.
 */
#include "site/ui/login_check.h"

#include "app/toolkit/window_toolkit.h"
#include "app/ui/remembered_credentials.h"
#include "host/ui/browser_view.h"
#include "site/site_pages.h"
#include "site/ui/course_window.h"
#include "text/codepage.h"

#include <QTabWidget>

namespace qilan {

namespace {

constexpr int kPersonalInformationTab = 1;

Text studentNumber()
{
    return fromQString(controlCaption(mainWindow(), "编辑框1"));
}

void showPersonalButtons(bool shown)
{
    setControlVisible(mainWindow(), "按钮4", shown);
    setControlVisible(mainWindow(), "按钮9", shown);
}

void showCredit()
{
    // A credit of "12" is shown as "12分"; an empty one leaves the unit alone.
    setControlCaption(mainWindow(), "标签7", toQString(readCredit() + gbk("分")));
}

// Shows the course window and sends its browser to the address.
void openInCourseWindow(const Text& address)
{
    ToolkitWindow* window = loadWindow(WindowKind::Course);
    if (!window) {
        return;
    }
    window->setVisibleProperty(true);
    if (auto* browser = window->control<BrowserView>(kCourseBrowserName)) {
        browser->navigate(toQString(address));
    }
}

} // namespace

void loginCheck()
{
    saveRememberedCredentials();
    sendKickRequest(studentNumber());
    loadWindow(WindowKind::LoginSplash);
    const bool loggedIn = isLoggedIn();
    closeWindow(WindowKind::LoginSplash);

    if (!loggedIn) {
        messageBox(QString::fromUtf8("未成功登陆！\r\n请检查用户名、密码或网络后重试！"),
                   QString::fromUtf8("登陆失败！"), kIconWarning);
        // Only the buttons change here: credit and name captions from an earlier login stay.
        showPersonalButtons(false);
        return;
    }

    messageBox(QString::fromUtf8("恭喜您成功登陆！"), QString::fromUtf8("登陆成功！"), kIconInformation);
    ToolkitWindow* main = mainWindow();
    if (!main) {
        return; // the program ended while the box was open
    }
    showPersonalButtons(true);
    if (auto* tabs = main->control<QTabWidget>("选择夹1")) {
        tabs->setCurrentIndex(kPersonalInformationTab);
    }
    main->setVisibleProperty(true);
    showCredit();
    // Looked up again instead of using main, since the credit fetch dispatches events and the
    // window can close meanwhile.
    setControlCaption(mainWindow(), "标签5", toQString(readLearnerName()));
}

void refreshCredit()
{
    showCredit();
}

void openCourseWindow()
{
    openInCourseWindow(courseListPageAddress());
}

void openSiteLoginPage()
{
    openInCourseWindow(siteLoginPageAddress());
}

} // namespace qilan
