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

    // The short run of both course types: a three-split-screen course that pauses every
    // 5 s of its 14 until a click resumes it, then a single-video course of 10 s whose
    // player pauses when its page reads itself hidden; each shows an alert and a confirm.
    static QByteArray twoCourseScenario(int heartbeatMs)
    {
        return QStringLiteral(R"({"heartbeatMs": %1, "courses": [
        {"id": "1101", "name": "三分屏课程", "type": "三分屏", "score": "2.0", "requiredSeconds": 14,
         "pauseEveryMs": 5000,
         "dialogs": [{"atMs": 1500, "kind": "alert", "text": "请认真学习"},
                     {"atMs": 3000, "kind": "confirm", "text": "是否继续学习？"}]},
        {"id": "1102", "name": "单视频课程", "type": "单视频", "score": "3.0", "requiredSeconds": 10,
         "pauseWhenHidden": true,
         "dialogs": [{"atMs": 1000, "kind": "alert", "text": "请认真学习"},
                     {"atMs": 4000, "kind": "confirm", "text": "是否继续学习？"}]}]})")
            .arg(heartbeatMs)
            .toUtf8();
    }

    // How the page saw its clicks, for the run's report: the pointer types, how many were
    // trusted, found their element hovered and came while the page had the focus, and
    // where the screen position lay from the page position (the browser's place on the
    // screen, each distinct offset once).
    static QString clickTraits(const QList<QJsonObject>& clicks)
    {
        QStringList types;
        QStringList offsets;
        int trusted = 0;
        int hovered = 0;
        int focused = 0;
        for (const QJsonObject& c : clicks) {
            const QString type = c.value("pointerType").toString();
            if (!types.contains(type)) {
                types << type;
            }
            const QString offset = QStringLiteral("(%1,%2)")
                                       .arg(c.value("screenX").toInt() - c.value("x").toInt())
                                       .arg(c.value("screenY").toInt() - c.value("y").toInt());
            if (!offsets.contains(offset)) {
                offsets << offset;
            }
            trusted += c.value("trusted").toBool() ? 1 : 0;
            hovered += c.value("hover").toBool() ? 1 : 0;
            focused += c.value("focus").toBool() ? 1 : 0;
        }
        return QStringLiteral("pointerType %1; isTrusted %2/%4; :hover %3/%4; hasFocus %5/%4; screen minus page %6")
            .arg(types.join(QLatin1Char('/')))
            .arg(trusted)
            .arg(hovered)
            .arg(clicks.size())
            .arg(focused)
            .arg(offsets.join(QLatin1Char(' ')));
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
