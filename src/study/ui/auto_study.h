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
    // 0: no polling.
    void pollPeriodChanged(int ms);
    void studyingChanged(bool studying);

private:
    // Every fetch waits while dispatching events, so a stop can close the study window
    // during any of them. Emits the value only while the start's window lives; false
    // when the start must end.
    bool passOn(const QPointer<StudyWindow>& study, void (AutoStudy::*signal)(const Text&), const Text& value);

    const SitePages& m_site;
    int m_pollIntervalMs;
};

} // namespace qilan
