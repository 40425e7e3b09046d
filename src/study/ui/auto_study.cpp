#include "study/ui/auto_study.h"

#include "host/ui/browser_view.h"
#include "site/site_pages.h"
#include "study/shared_state.h"
#include "study/ui/study_window.h"
#include "text/codepage.h"

#include <QPointer>

#include <memory>

namespace qilan {

namespace {

constexpr int kShowAfterOpeningMs = 5000;
constexpr int kWaitBeforeClosingMs = 500;
constexpr int kWaitBetweenStopAndStartMs = 5000;

constexpr const char* kNoCourseMessage = "您没有正在学习的课程！请提前选择好准备自动学习的课程再点击自动学习！";

const Text& singleVideoType()
{
    static const Text type = gbk("单视频");
    return type;
}

} // namespace

AutoStudy::AutoStudy(const SitePages& site, int pollIntervalMs, QObject* parent)
    : QObject(parent), m_site(site), m_pollIntervalMs(pollIntervalMs)
{
}

void AutoStudy::start(const Text& studentNumber)
{
    emit starting();
    m_site.sendKickRequest(studentNumber);
    QPointer<StudyWindow> study = qobject_cast<StudyWindow*>(loadWindow(kStudyWindow));
    if (!alive(study)) {
        return;
    }
    study->setPositionProperty(kPositionCentred);
    emit studyWindowOpened();

    // A stop can close the window during any fetch below: the start then ends at the
    // next look, as after its waits.
    SharedState& state = sharedState();
    const Text query = m_site.readFirstCourseQuery(*state.courseListRegex);
    if (!alive(study)) {
        return;
    }
    if (query.empty()) {
        emit noCourse(gbk(kNoCourseMessage));
    }
    m_studiedQuery = query;
    m_studiedName.clear();
    // The play page loads in the background while the values below are fetched.
    if (BrowserView* browser = study->browser()) {
        browser->navigate(toQString(m_site.playRedirectAddress(query, studentNumber)));
    }
    const Text courseName = m_site.readCourseName(query, *state.courseNameRegex);
    m_studiedName = courseName;
    if (!passOn(study, &AutoStudy::courseNameRead, courseName) ||
        !passOn(study, &AutoStudy::courseScoreRead, m_site.readCourseScore(query, *state.courseScoreRegex)) ||
        !passOn(study, &AutoStudy::progressRead, m_site.readProgress(*state.progressRegex))) {
        return;
    }
    const Text type = m_site.readCourseType(*state.courseTypeRegex);
    if (!alive(study)) {
        return;
    }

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
        // Real clicks land on whatever lies at their points; clicks handed to the page
        // reach it under any window, and the learner's windows may stay on top.
        if (study->clickInput() == ClickInput::Pointer) {
            study->setAlwaysOnTop(true);
        }
    } else {
        setControlEnabled(study, study_controls::kStudyStartButton, false);
        study->setVisibleProperty(false);
        enterSingleVideoMode();
    }

    emit pollPeriodChanged(m_pollIntervalMs);
    emit studyingChanged(true);
}

bool AutoStudy::passOn(const QPointer<StudyWindow>& study, void (AutoStudy::*signal)(const Text&), const Text& value)
{
    if (!alive(study)) {
        return false;
    }
    emit(this->*signal)(value);
    return true;
}

void AutoStudy::stop()
{
    loadWindow(kStudyWindow);
    emit pollPeriodChanged(0);
    emit studyingChanged(false);
    emit courseNameRead(Text());
    emit courseScoreRead(Text());
    emit progressRead(Text());
    delayProcessingEvents(kWaitBeforeClosingMs);
    closeWindow(kStudyWindow);
}

void AutoStudy::poll(const Text& studentNumber)
{
    // The course name and score are read in instances of the poll's own.
    auto nameRegex = std::make_unique<RegexObject>();
    auto scoreRegex = std::make_unique<RegexObject>();
    SharedState& state = sharedState();

    m_site.sendKickRequest(studentNumber);
    const Text query = m_site.readFirstCourseQuery(*state.pollCourseListRegex);
    const Text credit = m_site.readCredit();
    emit creditRead(credit);
    emit courseNameRead(m_site.readCourseName(query, *nameRegex));
    emit progressRead(m_site.readProgress(*state.pollProgressRegex));
    emit courseScoreRead(m_site.readCourseScore(query, *scoreRegex));

    StudyWindow* study = studyWindow();
    if (!study) {
        return;
    }
    const Text expected = m_site.playPageAddress(courseIdOf(query));
    BrowserView* browser = study->browser();
    const Text shown = browser ? fromQString(browser->currentAddress()) : Text();
    if (shown != expected) {
        // Off the play page of the course that heads the list: open that course.
        reportFinishedCourse(query, credit);
        stop();
        delayProcessingEvents(kWaitBetweenStopAndStartMs);
        // A stop pressed during this wait does not prevent the start; the program
        // ending does (closing the main window ends it).
        if (programExiting()) {
            return;
        }
        start(studentNumber);
    }
}

void AutoStudy::reportFinishedCourse(const Text& headQuery, const Text& credit)
{
    // A course leaves the head of the list when it is finished, but also when the learner
    // selects another one or the site cannot be read; only the finished list tells.
    const Text studiedId = courseIdOf(m_studiedQuery);
    if (studiedId.empty() || courseIdOf(headQuery) == studiedId || !m_site.isCourseFinished(studiedId)) {
        return;
    }
    m_studiedQuery.clear(); // told once, whatever the restart below finds
    emit courseFinished(m_studiedName, credit, headQuery.empty());
}

void AutoStudy::refreshProgress()
{
    emit progressRead(m_site.readProgress(*sharedState().progressRegex));
}

} // namespace qilan
