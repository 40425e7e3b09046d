#include "app/program.h"

#include "app/command_line.h"
#include "app/login_splash_window.h"
#include "app/main_window.h"
#include "app/main_window_handlers.h"
#include "app/remembered_credentials.h"
#include "host/process_launcher.h"
#include "host/run_directory.h"
#include "host/ui/browser_engine.h"
#include "services/ui/submit_window.h"
#include "site/site_probe.h"
#include "site/ui/course_window.h"
#include "study/shared_state.h"
#include "study/ui/study_window.h"
#include "text/codepage.h"
#include "toolkit/window_toolkit.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QTimer>
#include <QTranslator>

#include <cstdio>
#include <utility>

static void initAppResources()
{
    Q_INIT_RESOURCE(resources);
}

namespace qilan {

namespace {

// --settings PATH, else settings.ini beside the executable, else (an installed
// copy) settings.ini in the user's configuration directory.
QString settingsPathFor(const CommandLine& line)
{
    if (!line.settingsPath.isEmpty()) {
        return line.settingsPath;
    }
    const QString besideProgram = QDir(runDirectory()).filePath(QStringLiteral("settings.ini"));
    if (QFileInfo::exists(besideProgram)) {
        return besideProgram;
    }
    return QDir(userConfigDirectory()).filePath(QStringLiteral("settings.ini"));
}

Settings loadSettings(const CommandLine& line)
{
    return Settings::fromFile(settingsPathFor(line));
}

void loadChineseTranslations(QApplication& app)
{
    // Standard buttons read as on a Chinese desktop: 确定, 取消, 是(&Y).
    auto* translator = new QTranslator(&app);
    if (translator->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        app.installTranslator(translator);
    }
}

} // namespace

Program::Program(Settings settings)
    : m_settings(std::move(settings)),
      m_site(fromQString(m_settings.siteBaseUrl())),
      m_notices(fromQString(m_settings.noticePageUrl()), fromQString(m_settings.announcementPageUrl())),
      m_autoStudy(m_site, m_settings.pollIntervalMs())
{
    bindAutoStudy(m_autoStudy);
}

void Program::registerWindows()
{
    registerMainWindow(*this);
    registerLoginSplashWindow();
    registerStudyWindow(m_settings.clickInput());
    registerCourseWindow([] { return mainWindow(); });
    registerSubmitWindow(m_settings);
}

int runProgram(int argc, char** argv)
{
    // The program entry must not outlive its command line; copy it first.
    QStringList rawArgs;
    for (int i = 0; i < argc; ++i) {
        rawArgs << QString::fromLocal8Bit(argv[i]);
    }
    const CommandLine line = parseCommandLine(rawArgs, QDir::currentPath());

    // Answered before any application object: --help and --version need neither a display
    // nor the browser engine.
    switch (line.action) {
    case CommandLine::Action::Help:
        std::fputs(usageText().toUtf8().constData(), stdout);
        return 0;
    case CommandLine::Action::Version:
        std::fputs((versionText() + QLatin1Char('\n')).toUtf8().constData(), stdout);
        return 0;
    case CommandLine::Action::Misuse:
        std::fputs(
            (QStringLiteral("qilan-study: ") + line.error + QStringLiteral("\n\n") + usageText()).toUtf8().constData(),
            stderr);
        return 2;
    case CommandLine::Action::Probe:
    case CommandLine::Action::Run:
        break;
    }

    if (line.action == CommandLine::Action::Probe) {
        QCoreApplication app(argc, argv);
        const SitePages site(fromQString(loadSettings(line).siteBaseUrl()));
        QTextStream out(stdout);
        return runSiteProbe(site, line.probeStudentNumber, out);
    }

    prepareBrowserEngine(argc, argv);
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    QApplication::setApplicationName(QStringLiteral("qilan-study"));
    initAppResources();
    loadChineseTranslations(app);
    // Everything after start-up resolves beside the executable.
    Program program(loadSettings(line));
    program.restartArguments = line.restartArguments;
    QDir::setCurrent(runDirectory());

    createSharedState();
    registerExitCleanup(releaseSharedState);
    program.registerWindows();
    if (!loadWindow(kMainWindow)) {
        messageBox(QString::fromUtf8("运行时出错!\r\n载入启动窗口失败"));
        return -1;
    }
    return app.exec();
}

void onMainWindowCreated(Program& program)
{
    if (ToolkitWindow* study = loadWindow(kStudyWindow)) {
        study->setVisibleProperty(false);
    }
    loadRememberedCredentials();
    // Queued: the window shows when this handler returns, and the notices follow at the
    // first dispatch, with the window to show them in.
    QTimer::singleShot(0, mainWindow(), [&program] { showStartUpNotices(program); });
}

void onMainWindowDestroyed()
{
    exitProgram(0);
}

void restartProgram(const Program& program)
{
    closeWindow(kMainWindow);
    // A new instance with the same program path and arguments, no shell in between,
    // so a path with spaces starts as it is.
    runCommandLine(QCoreApplication::applicationFilePath(), program.restartArguments);
}

} // namespace qilan
