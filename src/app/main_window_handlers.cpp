/*
 * Turns main window actions into calls on the program's site pages, auto-study and notices, and
 * puts the answers into labels, tabs and buttons. The helpers at the top do the lookups and text
 * conversion, so the handlers work in Text and the controls in QString. No state is kept here: the
 * student number is read from its box when needed. Auto-study reports back through signals, which
 * bindAutoStudy must connect before a study starts.
 */
#include "app/main_window_handlers.h"

#include "app/conveniences.h"
#include "app/login_splash_window.h"
#include "app/main_window.h"
#include "app/main_window_controls.h"
#include "app/program.h"
#include "app/remembered_credentials.h"
#include "host/version_info.h"
#include "services/shutdown_command.h"
#include "services/ui/url_opener.h"
#include "site/ui/course_window.h"
#include "text/codepage.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>

namespace qilan {

using namespace main_controls;

namespace {

// The carriage return code, as onMinutesKey receives it.
constexpr int kEnterKey = 13;

// Passes the length along, because a string_view need not end in a null character.
QString fromUtf8(std::string_view utf8)
{
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// Reads the box at each call, so an edit after login changes the number that a later start or poll
// uses.
Text studentNumber()
{
    return fromQString(controlCaption(mainWindow(), kStudentNumberBox.name));
}

void setCaption(const Control<QLabel>& label, const Text& caption)
{
    setControlCaption(mainWindow(), label.name, toQString(caption));
}

void showPersonalButtons(bool shown)
{
    setControlVisible(mainWindow(), kRefreshCreditButton.name, shown);
    setControlVisible(mainWindow(), kCourseListButton.name, shown);
}

// The suffix goes through gbk() to match the encoding of the Text it joins: "12" is shown as
// "12分", and an empty credit as "分" alone.
void showCredit(const Text& credit)
{
    setCaption(kCreditLabel, credit + gbk("分"));
}

void showTab(int index)
{
    if (QTabWidget* tabs = kTabs.in(mainWindow())) {
        tabs->setCurrentIndex(index);
    }
}

} // namespace

// The credentials are saved before the site is asked, so a failed attempt is remembered too. The
// kick request goes out before the login state is read, and the splash covers only that read: it
// is closed before either message box appears.
void loginCheck(Program& program)
{
    const SitePages& site = program.site();
    saveRememberedCredentials();
    site.sendKickRequest(studentNumber());
    loadWindow(kLoginSplashWindow);
    const bool loggedIn = site.isLoggedIn();
    closeWindow(kLoginSplashWindow);

    if (!loggedIn) {
        messageBox(QString::fromUtf8("未成功登陆！\r\n请检查用户名、密码或网络后重试！"),
                   QString::fromUtf8("登陆失败！"), kIconWarning);
        // Takes back the buttons that an earlier successful login may have shown.
        showPersonalButtons(false);
        return;
    }

    messageBox(QString::fromUtf8("恭喜您成功登陆！"), QString::fromUtf8("登陆成功！"), kIconInformation);
    ToolkitWindow* main = mainWindow();
    if (!main) {
        return; // the program ended while the box was open
    }
    // Buttons and tab are set before the credit and name are read, so they don't wait for the
    // site's answers.
    showPersonalButtons(true);
    showTab(kPersonalInformationTab);
    main->setVisibleProperty(true);
    showCredit(site.readCredit());
    setCaption(kLearnerNameLabel, site.readLearnerName());
}

void refreshCredit(Program& program)
{
    showCredit(program.site().readCredit());
}

void openCourseList(Program& program)
{
    openCourseWindowAt(program.site().courseListPageAddress());
}

void openSiteLoginPage(Program& program)
{
    openCourseWindowAt(program.site().siteLoginPageAddress());
}

void startAutoStudy(Program& program)
{
    program.autoStudy().start(studentNumber());
}

void stopAutoStudy(Program& program)
{
    program.autoStudy().stop();
}

// Each tick passes the number that is in the box at that moment, not the one given to start.
void pollStudyProgress(Program& program)
{
    program.autoStudy().poll(studentNumber());
}

void refreshProgress(Program& program)
{
    program.autoStudy().refreshProgress();
}

// Call once for each study: a second call would connect every signal twice. The lambdas capture
// nothing and find the window when a signal arrives, so binding can come before the main window
// exists, as it does in the Program constructor.
void bindAutoStudy(AutoStudy& study)
{
    QObject::connect(&study, &AutoStudy::starting, [] {
        if (existingWindow(kCourseWindow)) {
            closeWindow(kCourseWindow);
        }
    });
    QObject::connect(&study, &AutoStudy::studyWindowOpened,
                     [] { setControlVisible(mainWindow(), kRefreshCreditButton.name, true); });
    QObject::connect(&study, &AutoStudy::creditRead, [](const Text& credit) { showCredit(credit); });
    // Shares its label with courseNameRead, so whichever signal comes last is what the learner
    // sees.
    QObject::connect(&study, &AutoStudy::noCourse, [](const Text& message) { setCaption(kCourseNameLabel, message); });
    QObject::connect(&study, &AutoStudy::courseNameRead, [](const Text& name) { setCaption(kCourseNameLabel, name); });
    QObject::connect(&study, &AutoStudy::courseScoreRead,
                     [](const Text& score) { setCaption(kCourseScoreLabel, score + gbk("分")); });
    // The percent sign is ASCII, the same byte in GBK, so it needs no gbk(): "45" becomes "45%".
    QObject::connect(&study, &AutoStudy::progressRead,
                     [](const Text& percent) { setCaption(kProgressLabel, percent + "%"); });
    QObject::connect(&study, &AutoStudy::courseFinished, &tellCourseFinished);
    QObject::connect(&study, &AutoStudy::pollPeriodChanged, [](int ms) {
        if (WindowTimer* poll = kPollTimer.in(mainWindow())) {
            poll->setPeriod(ms);
        }
    });
    QObject::connect(&study, &AutoStudy::studyingChanged, [](bool studying) {
        setControlVisible(mainWindow(), kRefreshProgressButton.name, studying);
        setControlVisible(mainWindow(), kShowStudyWindowButton.name, studying);
    });
}

// A missing box counts as empty text and is left to orderShutdown to judge. After an accepted
// order the box stays disabled until cancelShutdown enables it again.
void scheduleShutdown()
{
    QLineEdit* box = kMinutesBox.in(mainWindow());
    const Text minutes = box ? fromQString(box->text()) : Text();
    if (!orderShutdown(minutes)) {
        messageBox(QString::fromUtf8("您输入错误！请重新填写！"), QString::fromUtf8("请重新输入！"), kIconNone, 0);
        return;
    }
    // The order is with the system now, whether its program started or not.
    if (QLineEdit* stillThere = kMinutesBox.in(mainWindow())) {
        stillThere->setEnabled(false);
    }
}

void cancelShutdown()
{
    orderShutdownAbort();
    if (QLineEdit* box = kMinutesBox.in(mainWindow())) {
        box->setEnabled(true);
    }
}

void onMinutesKey(int keyCode)
{
    if (keyCode == kEnterKey) {
        scheduleShutdown();
    }
}

// The quit flag is returned whatever the user answers in the box; the answer decides only whether
// the update tab opens. With no update available the flag is not looked at.
bool checkForUpdate(Program& program)
{
    const UpdateDecision decision = program.notices().checkForUpdate(ownFileVersion());
    if (!decision.updateAvailable) {
        return false;
    }
    if (messageBox(fromUtf8(kUpdateNoticeUtf8), QString(), kIconInformation, 0, nullptr) == 0) {
        showTab(kUpdateTab);
    }
    return decision.mustQuit;
}

void showAnnouncement(Program& program)
{
    // Fetched before the label is looked up, so a window that goes away during the fetch is simply
    // skipped.
    const Text announcement = program.notices().announcement();
    if (QLabel* label = kAnnouncementLabel.in(mainWindow())) {
        // The page's text as it stands (the label shows plain text, never markup).
        QString text = toQString(announcement);
        text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        label->setText(text);
    }
}

void showStartUpNotices(Program& program)
{
    const bool mustQuit = checkForUpdate(program);
    showAnnouncement(program);
    // An outdated copy closes only now: the announcement's fetch dispatches events, and
    // a close queued before it would end the program before the announcement came.
    if (mustQuit) {
        // Ends the run, since onMainWindowDestroyed calls exitProgram.
        closeWindow(kMainWindow);
    }
}

void openTutorialPage(Program& program)
{
    openWebAddress(program.notices().tutorialAddress());
}

void openUpdatePage(Program& program)
{
    openWebAddress(program.notices().downloadAddress());
}

} // namespace qilan
