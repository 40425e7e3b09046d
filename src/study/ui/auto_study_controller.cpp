#include "study/ui/auto_study_controller.h"

#include "app/settings.h"
#include "app/shared_state.h"
#include "app/toolkit/window_toolkit.h"
#include "host/ui/browser_view.h"
#include "site/site_pages.h"
#include "study/ui/study_window.h"
#include "text/codepage.h"

#include <memory>

namespace qilan {

namespace {

constexpr int kShowAfterOpeningMs = 5000;
constexpr int kWaitBeforeClosingMs = 500;
constexpr int kWaitBetweenStopAndStartMs = 5000;

constexpr const char* kNoCourseMessage = "您没有正在学习的课程！请提前选择好准备自动学习的课程再点击自动学习！";

// Main window controls.
constexpr const char* kStudentNumberBox = "编辑框1";
constexpr const char* kRefreshCreditButton = "按钮4";
constexpr const char* kRefreshProgressButton = "按钮8";
constexpr const char* kShowStudyWindowButton = "按钮11";
constexpr const char* kCreditLabel = "标签7";
constexpr const char* kCourseNameLabel = "标签11";
constexpr const char* kCourseScoreLabel = "标签13";
constexpr const char* kProgressLabel = "标签15";
constexpr const char* kPollTimer = "时钟2";

// Study window controls.
constexpr const char* kStudyStartButton = "按钮1";

Text studentNumber()
{
    return fromQString(controlCaption(mainWindow(), kStudentNumberBox));
}

void setCaption(const char* name, const Text& caption)
{
    setControlCaption(mainWindow(), name, toQString(caption));
}

void setPollPeriod(int ms)
{
    ToolkitWindow* main = mainWindow();
    if (WindowTimer* poll = main ? main->timer(kPollTimer) : nullptr) {
        poll->setPeriod(ms);
    }
}

bool alive(const QPointer<StudyWindow>& window)
{
    return window && !window->isClosing() && !programExiting();
}

const Text& singleVideoType()
{
    static const Text type = gbk("单视频");
    return type;
}

} // namespace

void startAutoStudy()
{
    if (existingWindow(WindowKind::Course)) {
        closeWindow(WindowKind::Course);
    }
    sendKickRequest(studentNumber());
    QPointer<StudyWindow> study = qobject_cast<StudyWindow*>(loadWindow(WindowKind::Study));
    if (!alive(study)) {
        return;
    }
    study->setPositionProperty(kPositionCentred);
    setControlVisible(mainWindow(), kRefreshCreditButton, true);

    SharedState& state = sharedState();
    const Text query = readFirstCourseQuery(*state.courseListRegex);
    if (query.empty()) {
        setCaption(kCourseNameLabel, gbk(kNoCourseMessage));
    }
    // The play page loads in the background while the values below are fetched.
    if (BrowserView* browser = study->browser()) {
        browser->navigate(toQString(playRedirectAddress(query, studentNumber())));
    }
    setCaption(kCourseNameLabel, readCourseName(query, *state.courseNameRegex));
    setCaption(kCourseScoreLabel, readCourseScore(query, *state.courseScoreRegex) + gbk("分"));
    setCaption(kProgressLabel, readProgress(*state.progressRegex) + "%");
    const Text type = readCourseType(*state.courseTypeRegex);

    if (type != singleVideoType()) {
        delayProcessingEvents(kShowAfterOpeningMs);
        // A stop pressed during the wait has closed the window this start opened:
        // the start then ends here, and auto-study stays stopped.
        if (!alive(study)) {
            return;
        }
        study->setVisibleProperty(true);
        startClicking();
        // The start click waits for the window to be on the screen, and a stop can
        // close it meanwhile: the start ends there too.
        if (!alive(study)) {
            return;
        }
        study->setAlwaysOnTop(true);
    } else {
        setControlEnabled(study, kStudyStartButton, false);
        study->setVisibleProperty(false);
        enterSingleVideoMode();
    }

    ToolkitWindow* main = mainWindow();
    setControlVisible(main, kRefreshProgressButton, true);
    setPollPeriod(Settings::instance().pollIntervalMs());
    setControlVisible(main, kShowStudyWindowButton, true);
}

void stopAutoStudy()
{
    loadWindow(WindowKind::Study);
    setPollPeriod(0);
    ToolkitWindow* main = mainWindow();
    setControlVisible(main, kRefreshProgressButton, false);
    setControlVisible(main, kShowStudyWindowButton, false);
    setCaption(kCourseNameLabel, Text());
    setCaption(kCourseScoreLabel, gbk("分"));
    setCaption(kProgressLabel, "%");
    delayProcessingEvents(kWaitBeforeClosingMs);
    closeWindow(WindowKind::Study);
}

void pollStudyProgress()
{
    // The course name and score are read in instances of the poll's own.
    auto nameRegex = std::make_unique<RegexObject>();
    auto scoreRegex = std::make_unique<RegexObject>();
    SharedState& state = sharedState();

    sendKickRequest(studentNumber());
    const Text query = readFirstCourseQuery(*state.pollCourseListRegex);
    setCaption(kCreditLabel, readCredit() + gbk("分"));
    setCaption(kCourseNameLabel, readCourseName(query, *nameRegex));
    setCaption(kProgressLabel, readProgress(*state.pollProgressRegex) + "%");
    setCaption(kCourseScoreLabel, readCourseScore(query, *scoreRegex) + gbk("分"));

    StudyWindow* study = studyWindow();
    if (!study) {
        return;
    }
    const Text expected = playPageAddress(courseIdOf(query));
    BrowserView* browser = study->browser();
    const Text shown = browser ? fromQString(browser->currentAddress()) : Text();
    if (shown != expected) {
        // Off the play page of the course that heads the list: open that course.
        stopAutoStudy();
        delayProcessingEvents(kWaitBetweenStopAndStartMs);
        // A stop pressed during this wait does not prevent the start.
        if (programExiting() || !mainWindow()) {
            return;
        }
        startAutoStudy();
    }
}

void refreshProgress()
{
    setCaption(kProgressLabel, readProgress(*sharedState().progressRegex) + "%");
}

} // namespace qilan
