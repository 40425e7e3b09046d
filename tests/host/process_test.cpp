/*
 * Starts a real shell script and compares the file it leaves behind with the arguments passed, so
 * the launcher tests need /bin/sh and a writable temporary directory. The recorder test checks the
 * same calls without starting anything. The path and quoting tests compare strings only, and the
 * quoting rules can therefore be checked on any platform. The executable path override outlives a
 * single call and must be cleared before its test ends.
 */
#include "host/process_launcher.h"

#include "host/profile_support.h"
#include "host/run_directory.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

namespace qilan {
namespace {

// A script in a directory whose path has spaces, writing one argument a line.
class ProcessLauncherTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(QDir(m_dir.path()).mkpath(QStringLiteral("run dir/with spaces")));
        m_folder = m_dir.filePath(QStringLiteral("run dir/with spaces"));
        m_script = m_folder + QStringLiteral("/echo args.sh");
        // The script writes to out.txt.part and renames it last, so out.txt is complete as soon as
        // it exists. waitForOutput() relies on this, as it polls for existence only.
        ASSERT_TRUE(testing::writeFileBytes(m_script, "#!/bin/sh\n"
                                                      "out=\"$(dirname \"$0\")/out.txt\"\n"
                                                      "printf '%s\\n' \"$@\" > \"$out.part\"\n"
                                                      "mv \"$out.part\" \"$out\"\n"));
        ASSERT_TRUE(QFile::setPermissions(m_script, QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                        | QFileDevice::ExeOwner));
    }

    QByteArray waitForOutput() const
    {
        const QString out = m_folder + QStringLiteral("/out.txt");
        // After ten seconds without a file the result is an empty array, so the caller's
        // comparison fails instead of the test hanging.
        QDeadlineTimer deadline(10000);
        while (!QFile::exists(out) && !deadline.hasExpired()) {
            QThread::msleep(20);
        }
        return testing::fileBytes(out);
    }

    QTemporaryDir m_dir;
    QString m_folder;
    QString m_script;
};

TEST_F(ProcessLauncherTest, startsProgramInPathWithSpacesAndPassesArgumentsUntouched)
{
    // A shell would split, glob and expand these; the program must see them as given.
    const QStringList args = {QStringLiteral("two words"), QStringLiteral("*"), QStringLiteral("$HOME"),
                              QStringLiteral("a\"quote"), QString::fromUtf8("中文")};
    ASSERT_TRUE(runCommandLine(m_script, args));
    // printf repeats its format for each argument, so every argument, the last one included, ends
    // in a newline.
    EXPECT_EQ(waitForOutput(), (args.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
}

TEST_F(ProcessLauncherTest, reportsProgramsThatCannotBeStarted)
{
    EXPECT_FALSE(runCommandLine(m_folder + QStringLiteral("/no such program")));
    // The file still exists but has no execute bit left, which stops even root from starting it.
    ASSERT_TRUE(QFile::setPermissions(m_script, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    EXPECT_FALSE(runCommandLine(m_script));
}

TEST_F(ProcessLauncherTest, recorderTakesCallsInsteadOfTheSystemAndNestedOnesRestoreInOrder)
{
    CommandLineRecorder outer;
    {
        CommandLineRecorder inner(false);
        // The call is recorded although it reports failure. It must not reach the outer recorder
        // too, whose count is still expected to be 1 at the end.
        EXPECT_FALSE(runCommandLine(m_script, {QStringLiteral("inner")}));
        ASSERT_EQ(inner.calls().size(), 1u);
        EXPECT_EQ(inner.calls()[0].program, m_script);
        EXPECT_EQ(inner.calls()[0].args, QStringList{QStringLiteral("inner")});
    }
    EXPECT_TRUE(runCommandLine(m_script, {QStringLiteral("outer")}));
    ASSERT_EQ(outer.calls().size(), 1u);
    EXPECT_EQ(outer.calls()[0].args, QStringList{QStringLiteral("outer")});
}

// A restart starts runDirectory() + "/" + executableName() again, with no app object yet.
TEST(RunDirectoryTest, namesThisExecutableAndItsDirectory)
{
    EXPECT_EQ(runDirectory(), QFileInfo(qEnvironmentVariable("QILAN_BUILD_DIR")).canonicalFilePath());
    EXPECT_EQ(executableName(), QStringLiteral("test_process"));

    setExecutablePathOverride(QStringLiteral("/opt/run dir/STUDY.EXE"));
    EXPECT_EQ(runDirectory(), QStringLiteral("/opt/run dir"));
    EXPECT_EQ(executableName(), QStringLiteral("STUDY.EXE"));
    // Without this, later tests in the same process would still see the /opt path.
    setExecutablePathOverride(QString());
    EXPECT_EQ(executableName(), QStringLiteral("test_process"));
}

TEST(WindowsCommandLineTest, quotesOnlyWhatTheRuntimeWouldSplit)
{
    struct Case {
        QString program;
        QStringList args;
        QString expected;
    };
    const Case cases[] = {
        {"shutdown.exe", {"-a"}, "shutdown.exe -a"},
        {"C:\\Program Files\\q\\q.exe", {}, "\"C:\\Program Files\\q\\q.exe\""},
        {"p", {"two words", ""}, "p \"two words\" \"\""},
        {"p", {"say \"hi\""}, "p \"say \\\"hi\\\"\""},
        {"p", {"C:\\dir with\\"}, "p \"C:\\dir with\\\\\""},
        {"p", {"C:\\plain\\"}, "p C:\\plain\\"},
        {"p", {"a\\\\\"b"}, "p \"a\\\\\\\\\\\"b\""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(windowsCommandLine(c.program, c.args), c.expected) << c.expected.toStdString();
    }
}

} // namespace
} // namespace qilan
