#pragma once
// The program's windows as its start-up leaves them (src/app/ui/program.cpp), against
// a site on loopback, with the learner logged in on the site and the student number
// typed into the main window: all that startAutoStudy needs.
#include "app/settings.h"
#include "app/shared_state.h"
#include "app/toolkit/window_toolkit.h"
#include "app/ui/login_splash_window.h"
#include "app/ui/main_window.h"
#include "host/http_client.h"
#include "services/ui/submit_window.h"
#include "site/ui/course_window.h"
#include "study/ui/study_window.h"

#include <QString>

namespace qilan::bench {

inline constexpr const char* kLearnerNumber = "20260001";

inline bool openProgramWindows(const QString& siteBase, QString* error)
{
    Settings& settings = Settings::instance();
    settings.setValue("siteBaseUrl", siteBase);
    settings.setValue("noticePageUrl", siteBase + "/notice.html");
    settings.setValue("announcementPageUrl", siteBase + "/announcement.html");
    // The learner logs in on the site; the session cookie lands in the store the browsers share.
    fetchPage((siteBase + "/Login.aspx?login=" + kLearnerNumber).toStdString());

    createSharedState();
    registerExitCleanup(releaseSharedState);
    registerMainWindow();
    registerLoginSplashWindow();
    registerStudyWindow();
    registerCourseWindow();
    registerSubmitWindow();
    if (!loadWindow(WindowKind::Main)) {
        *error = QStringLiteral("the main window did not load");
        return false;
    }
    setControlCaption(mainWindow(), "编辑框1", QString::fromLatin1(kLearnerNumber));
    return true;
}

} // namespace qilan::bench
