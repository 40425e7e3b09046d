#pragma once
// The program's windows as its start-up leaves them (src/app/program.cpp), against
// a site on loopback, with the learner logged in on the site and the student number
// typed into the main window: all that startAutoStudy needs.
#include "host/settings.h"
#include "study/shared_state.h"
#include "toolkit/window_toolkit.h"
#include "app/login_splash_window.h"
#include "app/main_window.h"
#include "app/program.h"
#include "host/http_client.h"
#include "services/ui/submit_window.h"
#include "site/ui/course_window.h"
#include "study/ui/study_window.h"

#include <QString>

namespace qilan::bench {

inline constexpr const char* kLearnerNumber = "20260001";

// The program the windows bind to; made by openProgramWindows and never freed, so
// that it outlives every window as the program's own does.
inline Program*& benchProgram()
{
    static Program* program = nullptr;
    return program;
}

inline bool openProgramWindows(const QString& siteBase, QString* error)
{
    Settings settings;
    settings.setValue("siteBaseUrl", siteBase);
    settings.setValue("noticePageUrl", siteBase + "/notice.html");
    settings.setValue("announcementPageUrl", siteBase + "/announcement.html");
    // The learner logs in on the site; the session cookie lands in the store the browsers share.
    fetchPage((siteBase + "/Login.aspx?login=" + kLearnerNumber).toStdString());

    benchProgram() = new Program(settings);
    createSharedState();
    registerExitCleanup(releaseSharedState);
    benchProgram()->registerWindows();
    if (!loadWindow(kMainWindow)) {
        *error = QStringLiteral("the main window did not load");
        return false;
    }
    setControlCaption(mainWindow(), "编辑框1", QString::fromLatin1(kLearnerNumber));
    return true;
}

} // namespace qilan::bench
