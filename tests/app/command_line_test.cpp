// The command line: what each line asks for, and the real program answering --help,
// --version and a misused line on its own, before any window or browser engine exists.
#include "app/command_line.h"

#include "host/version_info.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace qilan {
namespace {

using Action = CommandLine::Action;

// One line of the table: the words typed and what parsing them must give. Rows with the Misuse
// action fill in nothing after it, because the loop stops comparing there.
struct ParseCase {
    const char* name;
    QStringList args; // after the program
    Action action;
    QString settingsPath;
    QString probeStudentNumber;
    // Expected words for starting the program again, with a relative settings path already made
    // absolute. Help and Version rows leave it empty, since it is not compared for them.
    QStringList restartArguments;
};

TEST(CommandLineParse, eachLineAsksForItsAction)
{
    const QString cwd = QStringLiteral("/home/learner/work");
    // An option that takes a value consumes the next word whatever it looks like. So "--probe-site
    // --help" probes for the number "--help", while "--help --probe-site" is misuse, because
    // nothing follows the option and the earlier --help does not rescue the line.
    const ParseCase cases[] = {
        {"no arguments", {}, Action::Run, {}, {}, {}},
        {"relative settings resolved against the caller's directory",
         {"--settings", "conf/s.ini"},
         Action::Run,
         "/home/learner/work/conf/s.ini",
         {},
         {"--settings", "/home/learner/work/conf/s.ini"}},
        {"empty settings path keeps the usual places", {"--settings", ""}, Action::Run, "", {}, {"--settings", ""}},
        {"probe with settings",
         {"--probe-site", "20260001", "--settings", "/etc/s.ini"},
         Action::Probe,
         "/etc/s.ini",
         "20260001",
         {"--probe-site", "20260001", "--settings", "/etc/s.ini"}},
        {"a student number that looks like an option is still the number",
         {"--probe-site", "--help"},
         Action::Probe,
         {},
         "--help",
         {"--probe-site", "--help"}},
        {"help wins over a probe", {"--probe-site", "20260001", "--help"}, Action::Help, {}, "20260001", {}},
        {"help wins over version", {"--version", "--help"}, Action::Help, {}, {}, {}},
        {"version", {"--version"}, Action::Version, {}, {}, {}},
        {"unknown option", {"--bogus"}, Action::Misuse, {}, {}, {}},
        {"unknown option before help", {"--bogus", "--help"}, Action::Misuse, {}, {}, {}},
        {"toolkit option", {"-platform", "offscreen"}, Action::Misuse, {}, {}, {}},
        {"bare word", {"20260001"}, Action::Misuse, {}, {}, {}},
        {"settings without its path", {"--settings"}, Action::Misuse, {}, {}, {}},
        {"probe without its number", {"--help", "--probe-site"}, Action::Misuse, {}, {}, {}},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The program's name goes first because parsing expects the whole argument list, while the
        // rows hold only what follows it.
        const CommandLine line = parseCommandLine(QStringList{"qilan-study"} + c.args, cwd);
        EXPECT_EQ(line.action, c.action);
        if (c.action == Action::Misuse) {
            EXPECT_FALSE(line.error.isEmpty());
            continue;
        }
        // A null QString equals an empty one, so a row may give {} or "" for no path. Help rows
        // are compared here too: the probe number stays 20260001 although help wins.
        EXPECT_EQ(line.settingsPath, c.settingsPath);
        EXPECT_EQ(line.probeStudentNumber, c.probeStudentNumber);
        // Only the runs that can restart hand their arguments on.
        if (c.action == Action::Run || c.action == Action::Probe) {
            // Joining with spaces still shows an empty last argument: "--settings" followed by ""
            // gives "--settings " with a trailing space, which differs from "--settings" alone.
            EXPECT_EQ(line.restartArguments.join(' ').toStdString(), c.restartArguments.join(' ').toStdString());
        }
    }
}

// The real program in an environment with no display and no Qt platform named: a window
// or the browser engine would fail to start there. HOME and the XDG folders point at an
// empty folder that must stay empty (the engine would make its profile there).
class ProgramCommandLine : public ::testing::Test {
protected:
    struct Run {
        int exitCode = -1;
        bool crashed = false;
        QString out;
        QString err;
        qint64 elapsedMs = 0;
    };

    // Starts the program in the prepared environment, waits for it to end and gathers its exit
    // state and both outputs. Runs within one test share the same home folder.
    Run run(const QStringList& args)
    {
        const QString program = QDir(qEnvironmentVariable("QILAN_BUILD_DIR")).filePath(QStringLiteral("qilan-study"));
        // A copy of the tests' own environment, so the removals and insertions below reach only
        // the child process.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XAUTHORITY"}) {
            env.remove(QString::fromLatin1(name));
        }
        env.insert(QStringLiteral("HOME"), m_home.path());
        // The three XDG folders are named but not created, so any that appears was made by the
        // program and shows up in homeEntries.
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_home.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), m_home.filePath(QStringLiteral("cache")));
        QProcess process;
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(m_home.path());
        QElapsedTimer clock;
        clock.start();
        process.start(program, args);
        // EXPECT rather than ASSERT, because a failing ASSERT returns without a value and this
        // function must return a Run.
        EXPECT_TRUE(process.waitForStarted(10000)) << program.toStdString();
        EXPECT_TRUE(process.waitForFinished(30000));
        Run result;
        result.elapsedMs = clock.elapsed();
        // The exit code means something only after a normal exit, so the tests look at crashed as
        // well.
        result.crashed = process.exitStatus() == QProcess::CrashExit;
        result.exitCode = process.exitCode();
        result.out = QString::fromUtf8(process.readAllStandardOutput());
        result.err = QString::fromUtf8(process.readAllStandardError());
        return result;
    }

    QStringList homeEntries() const
    {
        // Hidden is needed because entryList otherwise leaves out dot folders such as .config;
        // without "." and ".." an untouched home gives an empty list.
        return QDir(m_home.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }

    // Each test gets its own fixture object, hence a fresh folder, which is deleted with it.
    QTemporaryDir m_home;
};

void expectUsageNamesEveryOption(const QString& text)
{
    for (const char* option : {"--settings PATH", "--probe-site STUDENT_NUMBER", "--help", "--version"}) {
        EXPECT_TRUE(text.contains(QLatin1String(option))) << option << " missing from:\n" << text.toStdString();
    }
}

TEST_F(ProgramCommandLine, helpPrintsTheUsageAndEndsAtOnce)
{
    const Run r = run({"--help"});
    EXPECT_FALSE(r.crashed);
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.startsWith(QLatin1String("Usage: qilan-study"))) << r.out.toStdString();
    expectUsageNamesEveryOption(r.out);
    EXPECT_EQ(r.err, QString());
    EXPECT_LT(r.elapsedMs, 5000);
    EXPECT_EQ(homeEntries(), QStringList());
}

TEST_F(ProgramCommandLine, versionPrintsTheNameAndTheBuildsVersion)
{
    const Run r = run({"--version"});
    EXPECT_FALSE(r.crashed);
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    // Stops here on an empty version, since the comparison below would then accept a program that
    // prints its name and no version.
    ASSERT_FALSE(ownFileVersion().empty());
    EXPECT_EQ(r.out, QStringLiteral("qilan-study %1\n").arg(QString::fromLatin1(ownFileVersion().c_str())));
    EXPECT_LT(r.elapsedMs, 5000);
    EXPECT_EQ(homeEntries(), QStringList());
}

TEST_F(ProgramCommandLine, misusedLineShowsTheUsageOnStandardErrorWithCodeTwo)
{
    // The last line shows that a stray word makes the line misuse even after a valid --help.
    const QList<QStringList> lines = {{"--bogus"}, {"--settings"}, {"--probe-site"}, {"--help", "extra"}};
    for (const QStringList& args : lines) {
        SCOPED_TRACE(args.join(' ').toStdString());
        const Run r = run(args);
        EXPECT_FALSE(r.crashed);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.out, QString());
        EXPECT_TRUE(r.err.startsWith(QStringLiteral("qilan-study: "))) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(args.last())) << r.err.toStdString();
        expectUsageNamesEveryOption(r.err);
    }
    // Checked once after the loop: all four runs used the same folder, so a file left by any of
    // them would still be there.
    EXPECT_EQ(homeEntries(), QStringList());
}

// The other tests' environment is one where the windows cannot start: without this, a
// --help that started the engine would pass unnoticed wherever a display happened to be.
TEST_F(ProgramCommandLine, withoutOptionsTheWindowsFailToStartHere)
{
    const Run r = run({});
    // Either ending counts, an abort or a non-zero exit code, as the test needs only that the
    // start does not succeed.
    EXPECT_TRUE(r.crashed || r.exitCode != 0) << r.out.toStdString();
}

} // namespace
} // namespace qilan
