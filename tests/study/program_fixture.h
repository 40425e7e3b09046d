#pragma once
// The real program's windows on one X server against the simulated site on a
// loopback port: what auto-study sees when a learner has logged in and walked away.
#include "app/main_window.h"
#include "app/main_window_handlers.h"
#include "app/program.h"
#include "host/settings.h"
#include "study/shared_state.h"
#include "toolkit/window_toolkit.h"
#include "host/http_client.h"
#include "host/ui/browser_view.h"
#include "site/ui/course_window.h"
#include "study/ui/study_window.h"
#include "support/message_box_recorder.h"
#include "support/sim_site.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QJsonObject>

#include <memory>

namespace qilan::test {

inline constexpr const char* kLearnerNumber = "20260001";

class ProgramFixture {
public:
    // Starts the site, points the settings at it, logs the learner in through the site
    // (the session cookie lands in the store the browsers share) and loads the main
    // window, whose start-up loads the hidden study window. clickInput: the deployment's
    // value of that setting (empty: not set).
    bool start(int pollIntervalMs, QString* error, const QString& clickInput = {})
    {
        if (!m_site.start()) {
            *error = m_site.lastError();
            return false;
        }
        Settings settings;
        settings.setValue("siteBaseUrl", m_site.baseUrl());
        settings.setValue("noticePageUrl", m_site.baseUrl() + "/notice.html");
        settings.setValue("announcementPageUrl", m_site.baseUrl() + "/announcement.html");
        settings.setValue("pollIntervalMs", QString::number(pollIntervalMs));
        settings.setValue("clickInput", clickInput);
        if (!m_site.setScenario(R"({"learner": {"number": "20260001", "name": "张三", "credit": "12.5",
                                               "loggedIn": true},
                                   "notice": {"version": "1.0.0.0"}})")) {
            *error = m_site.lastError();
            return false;
        }
        fetchPage((m_site.baseUrl() + "/Login.aspx?login=" + kLearnerNumber).toStdString());
        if (m_site.state().value("sessions").toInt() < 1) {
            *error = QStringLiteral("the site gave no session");
            return false;
        }

        // Like the program's own, it outlives every window: it is never freed.
        m_program = new Program(settings);
        createSharedState();
        registerExitCleanup(releaseSharedState);
        registerMainWindow(*m_program);
        registerStudyWindow(settings.clickInput());
        registerCourseWindow([] { return mainWindow(); });
        // A box would hold the whole run until somebody answered it: every box is answered
        // at once with OK and kept, for the test to find among the unexpected ones.
        m_boxes = std::make_unique<MessageBoxRecorder>();
        if (!loadWindow(kMainWindow)) {
            *error = QStringLiteral("no main window");
            return false;
        }
        setControlCaption(mainWindow(), "编辑框1", QString::fromLatin1(kLearnerNumber));
        return true;
    }

    SimSite& site() { return m_site; }
    Program& program() { return *m_program; }
    QStringList unexpectedBoxes() const
    {
        QStringList shown;
        if (m_boxes) {
            for (const ShownBox& box : m_boxes->boxes()) {
                shown << box.title + ": " + box.text;
            }
        }
        return shown;
    }

    static QString caption(const char* name) { return controlCaption(mainWindow(), name); }
    static bool shown(const char* name)
    {
        QWidget* widget = mainWindow() ? mainWindow()->control<QWidget>(name) : nullptr;
        return widget && !widget->isHidden();
    }
    static void press(const char* name)
    {
        if (auto* button = mainWindow() ? mainWindow()->control<QAbstractButton>(name) : nullptr) {
            button->click();
        }
    }
    static int pollPeriod()
    {
        return mainWindow() && mainWindow()->timer("时钟2") ? mainWindow()->timer("时钟2")->period() : -1;
    }
    static int studyPeriod(const char* timer)
    {
        StudyWindow* study = studyWindow();
        return study && study->timer(timer) ? study->timer(timer)->period() : -1;
    }
    static QString browserAddress()
    {
        StudyWindow* study = studyWindow();
        return study && study->browser() ? study->browser()->currentAddress() : QString();
    }
    QString playPage(const QString& courseId) const
    {
        return m_site.baseUrl() + "/play/play.aspx?course_id=" + courseId;
    }

    // Log entries of a type since a sequence number.
    QList<QJsonObject> entries(const QString& type, qint64 since = 0)
    {
        QList<QJsonObject> out;
        for (const QJsonObject& entry : m_site.log(since)) {
            if (entry.value("type").toString() == type) {
                out << entry;
            }
        }
        return out;
    }
    int requestCount(const QString& path, qint64 since)
    {
        int count = 0;
        for (const QJsonObject& entry : entries("request", since)) {
            count += entry.value("path").toString() == path ? 1 : 0;
        }
        return count;
    }
    qint64 lastSeq()
    {
        const QList<QJsonObject> all = m_site.log();
        return all.isEmpty() ? 0 : all.back().value("seq").toInteger();
    }

private:
    Program* m_program = nullptr;
    SimSite m_site;
    std::unique_ptr<MessageBoxRecorder> m_boxes;
};

} // namespace qilan::test
