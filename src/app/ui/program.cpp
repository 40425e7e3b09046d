#include "app/ui/program.h"

#include "app/settings.h"
#include "app/shared_state.h"
#include "app/toolkit/window_toolkit.h"
#include "app/ui/login_splash_window.h"
#include "app/ui/main_window.h"
#include "app/ui/remembered_credentials.h"
#include "host/process_launcher.h"
#include "host/run_directory.h"
#include "host/ui/browser_engine.h"
#include "services/ui/notice_buttons.h"
#include "services/ui/submit_window.h"
#include "site/site_probe.h"
#include "site/ui/course_window.h"
#include "study/ui/study_window.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QTranslator>

static void initAppResources()
{
    Q_INIT_RESOURCE(resources);
}

namespace qilan {

namespace {

struct CommandLine {
    QString settingsPath; // absolute
    QString probeStudentNumber;
    bool probe = false;
    // The arguments after the program, with --settings's path made absolute: a restarted
    // instance finds the same file although it starts in the run directory.
    QStringList restartArguments;
};

// A relative --settings path means the caller's directory, which is the current one only
// until start-up moves to the run directory; it is resolved here, once.
CommandLine parseCommandLine(const QStringList& args)
{
    CommandLine line;
    for (qsizetype i = 1; i < args.size(); ++i) {
        line.restartArguments << args[i];
        if (args[i] == QLatin1String("--settings") && i + 1 < args.size()) {
            const QString& path = args[++i];
            line.settingsPath = path.isEmpty() ? path : QDir::current().absoluteFilePath(path);
            line.restartArguments << line.settingsPath;
        } else if (args[i] == QLatin1String("--probe-site")) {
            line.probe = true;
            if (i + 1 < args.size()) {
                line.probeStudentNumber = args[++i];
                line.restartArguments << line.probeStudentNumber;
            }
        }
    }
    return line;
}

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

void loadSettings(const CommandLine& line)
{
    Settings::instance().loadFile(settingsPathFor(line));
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

void registerWindows()
{
    registerMainWindow();
    registerLoginSplashWindow();
    registerStudyWindow();
    registerCourseWindow();
    registerSubmitWindow();
}

QStringList g_arguments;

} // namespace

int runProgram(int argc, char** argv)
{
    // The program entry must not outlive its command line; copy it first.
    QStringList rawArgs;
    for (int i = 0; i < argc; ++i) {
        rawArgs << QString::fromLocal8Bit(argv[i]);
    }
    const CommandLine line = parseCommandLine(rawArgs);

    if (line.probe) {
        QCoreApplication app(argc, argv);
        loadSettings(line);
        QTextStream out(stdout);
        return runSiteProbe(line.probeStudentNumber, out);
    }

    prepareBrowserEngine(argc, argv);
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    QApplication::setApplicationName(QStringLiteral("qilan-study"));
    initAppResources();
    loadChineseTranslations(app);
    g_arguments = line.restartArguments;

    // Everything after start-up resolves beside the executable.
    loadSettings(line);
    QDir::setCurrent(runDirectory());

    createSharedState();
    registerExitCleanup(releaseSharedState);
    registerWindows();
    if (!loadWindow(WindowKind::Main)) {
        messageBox(QString::fromUtf8("运行时出错!\r\n载入启动窗口失败"));
        return -1;
    }
    return app.exec();
}

void onMainWindowCreated()
{
    if (ToolkitWindow* study = loadWindow(WindowKind::Study)) {
        study->setVisibleProperty(false);
    }
    loadRememberedCredentials();
    checkForUpdate();
    showAnnouncement();
}

void onMainWindowDestroyed()
{
    exitProgram(0);
}

void restartProgram()
{
    closeWindow(WindowKind::Main);
    // A new instance with the same program path and arguments, no shell in between,
    // so a path with spaces starts as it is.
    runCommandLine(QCoreApplication::applicationFilePath(), g_arguments);
}

} // namespace qilan
