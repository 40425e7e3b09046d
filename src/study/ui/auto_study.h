#pragma once
// Auto-study: plays the course at the head of the learner's list in the study window,
// keeps it going, and reads the site's values for whoever shows them. Its state is
// only the poll period it asks for and the study window.
#include "text/text.h"

#include <QObject>
#include <QPointer>

namespace qilan {

class SitePages;
class StudyWindow;

class AutoStudy : public QObject {
    Q_OBJECT
public:
    // pollIntervalMs: how often a running study wants poll() called.
    AutoStudy(const SitePages& site, int pollIntervalMs, QObject* parent = nullptr);

    void start(const Text& studentNumber); // 按钮5 "开始自动学习"
    void stop();                           // 按钮7 "停止自动学习"
    void poll(const Text& studentNumber);  // each poll period
    void refreshProgress();                // 按钮8 " 刷 新 "

signals:
    // First thing of every start, before the site is asked anything.
    void starting();
    // The study window of a start is loaded (the credit can be refreshed from now on).
    void studyWindowOpened();
    // The site's values, as read; empty when the site gave none.
    void creditRead(const Text& credit);
    void courseNameRead(const Text& courseName);
    void courseScoreRead(const Text& score);
    void progressRead(const Text& percent);
    // The no-course message in place of a course name.
    void noCourse(const Text& message);
    // A poll found the course the last start opened on the learner's list of finished
    // courses: its name as that start read it, the credit the poll has just read, and
    // whether the list of courses to study is now empty.
    void courseFinished(const Text& courseName, const Text& credit, bool noCourseLeft);
    // 0: no polling.
    void pollPeriodChanged(int ms);
    void studyingChanged(bool studying);

private:
    // Every fetch waits while dispatching events, so a stop can close the study window
    // during any of them. Emits the value only while the start's window lives; false
    // when the start must end.
    bool passOn(const QPointer<StudyWindow>& study, void (AutoStudy::*signal)(const Text&), const Text& value);

    // Tells of the course the last start opened once the site counts it finished.
    void reportFinishedCourse(const Text& headQuery, const Text& credit);

    const SitePages& m_site;
    int m_pollIntervalMs;
    // The course the last start opened (its list query, empty for none) and its name.
    Text m_studiedQuery;
    Text m_studiedName;
};

} // namespace qilan
