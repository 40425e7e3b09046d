/*
 * Checks where the remembered student number and password are kept and what survives a save
 * followed by a load. The path tests steer configFilePath through an executable path override that
 * outlives a single call, so each one resets it afterwards. The other tests save to and load from
 * one ini file in a temporary run directory, while the key for the password lives under the test's
 * own XDG_CONFIG_HOME. A saved pair therefore comes back whole only while both the file and that
 * key store stay in place.
 */
#include "site/credentials_file.h"

#include "site/credentials_test_support.h"
#include "host/data_protection.h"
#include "host/private_profile.h"
#include "host/profile_support.h"
#include "host/run_directory.h"
#include "text/codepage.h"

#include <QDir>
#include <QFile>

namespace qilan {
namespace {

using testing::fileBytes;

// Needs QILAN_SOURCE_DIR in the environment; when it is unset the path starts at "/tests" and the
// ASSERT on the copy stops the test.
QString fixture(const char* name)
{
    return qEnvironmentVariable("QILAN_SOURCE_DIR") + QStringLiteral("/tests/site/credentials_fixtures/") + name;
}

TEST(ConfigFilePathTest, dropsEveryExeInAnyCaseAndAppendsTheSuffix)
{
    QTemporaryDir runDir;
    ASSERT_TRUE(runDir.isValid());
    // Only the directory is created, none of the executables: the expected paths follow from the
    // override's text.
    ASSERT_TRUE(QDir(runDir.path()).mkpath(QStringLiteral("run dir")));
    // The removal is not limited to the end of the name: "/a.exe.b.exe" loses both parts and
    // becomes "/a.b", and "/x.exeless" closes up to "/xless" before the suffix is added.
    const std::pair<const char*, const char*> cases[] = {
        {"/run dir/Study.exe", "/run dir/Study配置.ini"},
        {"/STUDY.EXE", "/STUDY配置.ini"},
        {"/a.exe.b.exe", "/a.b配置.ini"},
        {"/学习助手.Exe", "/学习助手配置.ini"},
        {"/qilan-study", "/qilan-study配置.ini"},
        {"/x.exeless", "/xless配置.ini"},
        {"/😀.exe", "/😀配置.ini"}, // no GBK form; must not turn into "?"
    };
    for (const auto& [executable, expected] : cases) {
        setExecutablePathOverride(runDir.path() + QString::fromUtf8(executable));
        EXPECT_EQ(configFilePath(), runDir.path() + QString::fromUtf8(expected));
    }
    // EXPECT_EQ carries on after a failure, so this reset is reached even when a row fails and
    // later tests don't inherit the last path.
    setExecutablePathOverride(QString());
}

class CredentialsFileTest : public testing::OwnConfigDirectory {
protected:
    void SetUp() override
    {
        // Has to come first, so that XDG_CONFIG_HOME already points to the private directory
        // before a test body can create a key.
        OwnConfigDirectory::SetUp();
        ASSERT_TRUE(m_runDir.isValid());
        m_path = m_runDir.filePath(QStringLiteral("Study配置.ini"));
    }

    QTemporaryDir m_runDir;
    QString m_path;
};

TEST_F(CredentialsFileTest, missingFileGivesEmptyValuesAndCreatesNothing)
{
    const RememberedCredentials remembered = loadCredentials(m_path);
    EXPECT_EQ(remembered.studentNumber, "");
    EXPECT_EQ(remembered.password, "");
    // A password that was never saved is not a lost one; the flag is for a stored value that can't
    // be opened.
    EXPECT_FALSE(remembered.passwordLost);
    EXPECT_FALSE(QFile::exists(m_path));
}

TEST_F(CredentialsFileTest, savedPairLoadsBackWhilePasswordIsNeverReadableInTheFile)
{
    const Text password = gbk("密码Secret123");
    saveCredentials(m_path, "20230001", password);

    const QByteArray bytes = fileBytes(m_path);
    // Compared as raw bytes to pin the GBK text, the CRLF line ends and the order of the sections.
    // It stops at "{qilan-", so the backend's name is left open.
    EXPECT_TRUE(bytes.startsWith(QByteArray::fromStdString(gbk("[学号]\r\n学号=20230001\r\n[密码]\r\n密码={qilan-"))));
    EXPECT_FALSE(bytes.contains(QByteArray::fromStdString(password)));
    // The ASCII tail is searched separately, which would catch the password stored in clear in an
    // encoding other than GBK.
    EXPECT_FALSE(bytes.contains("Secret123"));

    const RememberedCredentials remembered = loadCredentials(m_path);
    EXPECT_EQ(remembered.studentNumber, "20230001");
    EXPECT_EQ(remembered.password, password);
    EXPECT_FALSE(remembered.passwordLost);
}

TEST_F(CredentialsFileTest, emptyBoxesAreSavedAsEmptyValues)
{
    saveCredentials(m_path, "20230001", "pw");
    saveCredentials(m_path, "", "");
    EXPECT_EQ(readProfileString(gbk("学号"), gbk("学号"), m_path), "");
    // An empty password is protected like any other, so the stored value is not empty although the
    // loaded one is.
    EXPECT_TRUE(isProtectedValue(readProfileString(gbk("密码"), gbk("密码"), m_path)));
    const RememberedCredentials remembered = loadCredentials(m_path);
    EXPECT_EQ(remembered.studentNumber, "");
    EXPECT_EQ(remembered.password, "");
    EXPECT_FALSE(remembered.passwordLost);
}

TEST_F(CredentialsFileTest, plainPasswordOfAnOlderFileLoadsAndIsProtectedOnTheNextSave)
{
    ASSERT_TRUE(QFile::copy(fixture("plain_password.ini"), m_path));
    // A stored value without the protected form is taken as the password itself, which keeps older
    // files usable until the next save rewrites them.
    RememberedCredentials remembered = loadCredentials(m_path);
    EXPECT_EQ(remembered.studentNumber, "20230001");
    EXPECT_EQ(remembered.password, gbk("旧密码 abc"));
    EXPECT_FALSE(remembered.passwordLost);

    saveCredentials(m_path, remembered.studentNumber, remembered.password);
    EXPECT_FALSE(fileBytes(m_path).contains(QByteArray::fromStdString(gbk("旧密码"))));
    EXPECT_EQ(loadCredentials(m_path).password, gbk("旧密码 abc"));
}

TEST_F(CredentialsFileTest, passwordThatCannotBeUnprotectedIsLostButNumberStillLoads)
{
    saveCredentials(m_path, "20230001", "pw");
    QTemporaryDir otherUser;
    // The ini file stays the same and only the key store changes, as when the file is copied to
    // another account.
    switchConfigDirectory(otherUser);
    RememberedCredentials remembered = loadCredentials(m_path);
    EXPECT_EQ(remembered.studentNumber, "20230001");
    EXPECT_EQ(remembered.password, "");
    EXPECT_TRUE(remembered.passwordLost);

    // The prefix marks the value as protected, so the damage must be reported as a loss and the
    // text must not load as a plain password.
    ASSERT_TRUE(writeProfileString(gbk("密码"), gbk("密码"), "{qilan-secretbox}damaged", m_path));
    remembered = loadCredentials(m_path);
    EXPECT_EQ(remembered.studentNumber, "20230001");
    EXPECT_EQ(remembered.password, "");
    EXPECT_TRUE(remembered.passwordLost);
}

TEST_F(CredentialsFileTest, longStudentNumberIsCutOnTheNextStart)
{
    saveCredentials(m_path, Text(10300, '1'), "pw");
    // 10300 characters go in and 10239 come back: the last 61 are dropped without an error.
    EXPECT_EQ(loadCredentials(m_path).studentNumber, Text(10239, '1'));
}

TEST_F(CredentialsFileTest, unwritableDirectoryReportsNothingAndWritesNothing)
{
    // Mode 0755 lets other users enter the directory but not write, so what fails below is
    // creating the file, not reaching it.
    ASSERT_TRUE(QFile::setPermissions(m_runDir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                           | QFileDevice::ExeOwner | QFileDevice::ReadOther
                                                           | QFileDevice::ExeOther | QFileDevice::ReadGroup
                                                           | QFileDevice::ExeGroup));
    EXPECT_TRUE(testing::runUnprivileged([&] {
        saveCredentials(m_path, "20230001", "pw");
        return loadCredentials(m_path).studentNumber.empty();
    }));
    // Checked outside the unprivileged call, with the test's own rights.
    EXPECT_FALSE(QFile::exists(m_path));
}

TEST_F(CredentialsFileTest, readOnlyInstallRemembersInTheUsersConfigDirectory)
{
    const auto everyone = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                          QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                          QFileDevice::ExeOther;
    ASSERT_TRUE(QFile::setPermissions(m_runDir.path(), everyone)); // others may enter, not write
    // Open to everyone because the unprivileged user has to create the qilan-study directory in
    // here.
    ASSERT_TRUE(QFile::setPermissions(m_config.path(), everyone | QFileDevice::WriteGroup | QFileDevice::WriteOther));
    setExecutablePathOverride(m_runDir.filePath(QStringLiteral("qilan-study")));
    const QString configRoot = m_config.path();
    EXPECT_TRUE(testing::runUnprivileged([&] {
        const QString path = configFilePath();
        if (!path.startsWith(configRoot + QStringLiteral("/qilan-study/"))) {
            return false;
        }
        saveCredentials(path, "20230001", "pw");
        // The path is worked out afresh, as on a next start, and must lead to the file just
        // written.
        const RememberedCredentials remembered = loadCredentials(configFilePath());
        return remembered.studentNumber == "20230001" && remembered.password == "pw";
    }));
    setExecutablePathOverride(QString());
    EXPECT_FALSE(QFile::exists(m_path));
}

} // namespace
} // namespace qilan
