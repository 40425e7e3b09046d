#pragma once
// The program: its settings and the subsystems made from them, start-up and the end.
#include "host/settings.h"
#include "services/notices.h"
#include "site/site_pages.h"
#include "study/ui/auto_study.h"

#include <QStringList>

namespace qilan {

// What the windows of one run share, made once from the deployment's settings. Lives
// until the program ends, longer than any window; handlers reach it from the main window.
class Program {
public:
    explicit Program(Settings settings);

    const Settings& settings() const { return m_settings; }
    const SitePages& site() const { return m_site; }
    const Notices& notices() const { return m_notices; }
    AutoStudy& autoStudy() { return m_autoStudy; }

    // Every window's factory; the main window binds its handlers to this program.
    void registerWindows();

    // The arguments a restart passes on.
    QStringList restartArguments;

private:
    Settings m_settings;
    SitePages m_site;
    Notices m_notices;
    AutoStudy m_autoStudy;
};

// Program entry: start-up, message loop, exit code.
int runProgram(int argc, char** argv);
void onMainWindowCreated(Program& program);
void onMainWindowDestroyed();
void restartProgram(const Program& program); // 超级按钮1 "重启软件"

} // namespace qilan
