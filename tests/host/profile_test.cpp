/*
 * Writes INI values through writeProfileString and checks them both through readProfileString and
 * as raw file bytes, since a read alone would not show changed line ends, order or spelling. Each
 * test works in its own temporary directory, on a copied fixture or on a file that the first write
 * creates. Section names, keys and values are GBK bytes, so several cases guard against treating
 * half of a two-byte character as a letter or as a place to cut.
 */
#include "host/private_profile.h"

#include "host/profile_support.h"
#include "text/codepage.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace qilan {
namespace {

using testing::fileBytes;
using testing::writeFileBytes;

// QILAN_SOURCE_DIR has to be set in the environment, or the fixtures are not found.
QString fixture(const char* name)
{
    return qEnvironmentVariable("QILAN_SOURCE_DIR") + QStringLiteral("/tests/host/profile_fixtures/") + name;
}

class ProfileTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    QString path(const QString& name = QStringLiteral("test.ini")) const { return m_dir.filePath(name); }

    // Tests write to the copy, so the fixture in the source tree stays unchanged. The check is
    // EXPECT because ASSERT cannot be used in a function that returns a value.
    QString copyOfFixture(const char* name)
    {
        const QString target = path(QString::fromLatin1(name));
        EXPECT_TRUE(writeFileBytes(target, fileBytes(fixture(name))));
        return target;
    }

    QTemporaryDir m_dir;
};

TEST_F(ProfileTest, readsTrimmedValuesWithAnyAsciiCaseOfNames)
{
    const QString file = copyOfFixture("layout.ini");
    struct Case {
        Text section;
        Text key;
        Text expected;
    };
    // A missing section, a missing key and an empty value all read as "", so a caller cannot tell
    // them apart.
    const Case cases[] = {
        {gbk("学号"), gbk("学号"), "1001"},
        {"OTHER", "name", "Value"},
        {" other ", " NAME ", "Value"},
        {"Other", "Quoted", "  spaced  "}, // quotes go, what they enclose stays
        {"Other", "Empty", ""},
        {gbk("密码"), "LASTKEY", "x"},
        {gbk("密码"), "name", ""},        // keys belong to their own section
        {"Missing", "Name", ""},
        {gbk("学号"), gbk("; 学号下的注释"), ""}, // a comment is no key
    };
    for (const Case& c : cases) {
        EXPECT_EQ(readProfileString(c.section, c.key, file), c.expected) << gbkToUtf8(c.section) << "/"
                                                                           << gbkToUtf8(c.key);
    }
}

TEST_F(ProfileTest, writesOnlyTheLinesItChanges)
{
    const QString file = copyOfFixture("layout.ini");
    ASSERT_TRUE(writeProfileString(gbk("学号"), gbk("学号"), "2002", file));
    // The section is stored as "Other", so this write has to find it despite the case and must not
    // append a second one. Comparing the whole file afterwards also catches changes to lines that
    // no write named.
    ASSERT_TRUE(writeProfileString("other", "NEW", "v", file));
    ASSERT_TRUE(writeProfileString(gbk("密码"), "added", "1", file));
    ASSERT_TRUE(writeProfileString(gbk("新节"), gbk("键"), gbk("值"), file));
    EXPECT_EQ(fileBytes(file), fileBytes(fixture("layout_expected.ini")));
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files), QStringList{"layout.ini"}) << "no temporary file is left";
}

TEST_F(ProfileTest, createsFileSectionAndKeyInPlatformLayout)
{
    const QString file = path();
    // An empty value still leaves a "key=" line; it does not remove the key.
    ASSERT_TRUE(writeProfileString(gbk("学号"), gbk("学号"), "", file));
    EXPECT_EQ(fileBytes(file), QByteArray::fromStdString(gbk("[学号]\r\n学号=\r\n")));

    ASSERT_TRUE(writeProfileString(gbk("学号"), "second", "2", file));
    ASSERT_TRUE(writeProfileString(gbk("密码"), gbk("密码"), "p", file));
    // Only the value changes, from 2 to 3: the line keeps its place in the first section and its
    // stored spelling "second".
    ASSERT_TRUE(writeProfileString(gbk("学号"), "SECOND", "3", file)); // same key, other case
    EXPECT_EQ(fileBytes(file), QByteArray::fromStdString(gbk("[学号]\r\n学号=\r\nsecond=3\r\n[密码]\r\n密码=p\r\n")));
}

TEST_F(ProfileTest, roundTripsValues)
{
    const QString file = path();
    // Each write replaces the previous value of the same key. "a=b=c" holds only if the line is
    // split at its first equals sign, and 'single'x keeps its quotes because it does not end in
    // one.
    const Text values[] = {"", "20230001", gbk("中文 密码 with spaces"), "a=b=c", "'single'x", "[not a section]"};
    for (const Text& value : values) {
        ASSERT_TRUE(writeProfileString("s", "k", value, file));
        EXPECT_EQ(readProfileString("s", "k", file), value) << gbkToUtf8(value);
    }
}

TEST_F(ProfileTest, stripsOnePairOfMatchingQuotesOnRead)
{
    const QString file = path();
    // A lone quote cannot be both the opening and the closing one, so it stays, while two of them
    // enclose an empty value. A value wrapped in matching quotes thus does not come back as it was
    // written.
    const std::pair<Text, Text> cases[] = {
        {"\"quoted\"", "quoted"}, {"'single'", "single"}, {"\"\"", ""}, {"\"", "\""}, {"\"mixed'", "\"mixed'"},
    };
    for (const auto& [stored, read] : cases) {
        ASSERT_TRUE(writeProfileString("s", "k", stored, file));
        EXPECT_EQ(readProfileString("s", "k", file), read) << stored;
    }
}

// GBK second bytes overlap the ASCII letters: 0x81 0x41 and 0x81 0x61 are two different
// characters, not one character in two cases.
TEST_F(ProfileTest, foldsCaseOfAsciiLettersOnlyNeverOfGbkSecondBytes)
{
    const QString file = path();
    // Folding byte by byte would turn 0x41 into 0x61 and make both names equal; the second write
    // would then replace "one" with "two".
    const Text upperTrail = "\x81\x41";
    const Text lowerTrail = "\x81\x61";
    ASSERT_TRUE(writeProfileString(upperTrail, upperTrail, "one", file));
    ASSERT_TRUE(writeProfileString(lowerTrail, lowerTrail, "two", file));
    EXPECT_EQ(readProfileString(upperTrail, upperTrail, file), "one");
    EXPECT_EQ(readProfileString(lowerTrail, lowerTrail, file), "two");
}

TEST_F(ProfileTest, cutsValuesToTheReadBufferWithoutSplittingACharacter)
{
    const QString file = path();
    const Text ascii(10240, '7');
    ASSERT_TRUE(writeProfileString("s", "ascii", ascii, file));
    EXPECT_EQ(readProfileString("s", "ascii", file), Text(10239, '7'));

    Text chinese;
    for (int i = 0; i < 5120; ++i) {
        chinese += gbk("学");
    }
    ASSERT_TRUE(writeProfileString("s", "chinese", chinese, file));
    // At most 10239 bytes are read. Two-byte characters fill 10238 of them, as 5119 characters,
    // and the next would be cut in half. With a leading "a" the same 5119 characters end exactly
    // at 10239.
    EXPECT_EQ(readProfileString("s", "chinese", file), chinese.substr(0, 10238));
    ASSERT_TRUE(writeProfileString("s", "chinese", "a" + chinese, file));
    EXPECT_EQ(readProfileString("s", "chinese", file), ("a" + chinese).substr(0, 10239));
}

TEST_F(ProfileTest, valueEndsAtItsFirstLineBreakSoItCannotAddLines)
{
    const QString file = path();
    // The write succeeds with the value shortened to "1"; it is not refused.
    ASSERT_TRUE(writeProfileString(gbk("学号"), gbk("学号"), gbk("1\r\n[密码]\r\n密码=injected"), file));
    EXPECT_EQ(readProfileString(gbk("学号"), gbk("学号"), file), "1");
    EXPECT_EQ(readProfileString(gbk("密码"), gbk("密码"), file), "");
    EXPECT_EQ(fileBytes(file), QByteArray::fromStdString(gbk("[学号]\r\n学号=1\r\n")));
}

TEST_F(ProfileTest, refusesNamesThatCannotBeReadBack)
{
    const QString file = path();
    // Each name would read back as something else: "a]b" would end at its bracket, "a=b" would
    // become key "a", a line break would split the line and ";k" would be a comment. Blank names
    // are empty once trimmed.
    const std::pair<Text, Text> names[] = {{"", "k"}, {"s", ""}, {"  ", "k"}, {"a]b", "k"},
                                           {"s", "a=b"}, {"s", "a\nb"}, {"s", ";k"}};
    for (const auto& [section, key] : names) {
        EXPECT_FALSE(writeProfileString(section, key, "v", file)) << section << "/" << key;
    }
    // The refusal comes before the file is touched, so not even an empty one is created.
    EXPECT_FALSE(QFile::exists(file));
}

TEST_F(ProfileTest, missingFileOrDirectoryReadsEmptyAndFailsToWrite)
{
    EXPECT_EQ(readProfileString("s", "k", path()), "");
    const QString inMissingDirectory = m_dir.filePath(QStringLiteral("missing/test.ini"));
    EXPECT_FALSE(writeProfileString("s", "k", "v", inMissingDirectory));
    EXPECT_FALSE(QFile::exists(inMissingDirectory));
}

TEST_F(ProfileTest, unwritableDirectoryFailsAndLeavesTheFileAsItWas)
{
    const QString file = path();
    ASSERT_TRUE(writeProfileString("s", "k", "before", file));
    const QByteArray before = fileBytes(file);
    // The file itself may be written; the directory may not, so no safe replacement exists.
    ASSERT_TRUE(QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther
                                                | QFileDevice::WriteOther | QFileDevice::ReadGroup
                                                | QFileDevice::WriteGroup));
    // A temporary directory is open to its owner only. Others must be able to enter it for the
    // child's read to work, but not to create files in it.
    ASSERT_TRUE(QFile::setPermissions(m_dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                        | QFileDevice::ExeOwner | QFileDevice::ReadOther
                                                        | QFileDevice::ExeOther | QFileDevice::ReadGroup
                                                        | QFileDevice::ExeGroup));
    const QString other = path(QStringLiteral("other.ini"));
    // A failed EXPECT in the forked child would not reach this process, so the three checks are
    // joined into one bool that returns as the exit status.
    EXPECT_TRUE(testing::runUnprivileged([&] {
        return readProfileString("s", "k", file) == "before" && !writeProfileString("s", "k", "after", file)
            && !writeProfileString("s", "k", "new", other);
    }));
    EXPECT_EQ(fileBytes(file), before);
    EXPECT_FALSE(QFile::exists(other));
}

TEST_F(ProfileTest, keepsThePermissionsOfAnExistingFile)
{
    const QString file = path();
    ASSERT_TRUE(writeProfileString("s", "k", "1", file));
    const auto ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    ASSERT_TRUE(QFile::setPermissions(file, ownerOnly));
    ASSERT_TRUE(writeProfileString("s", "k", "2", file));
    // The mask leaves out the bits for the current user, which Qt also reports and which depend on
    // who runs the test.
    EXPECT_EQ(QFile::permissions(file) & 0x7077, ownerOnly) << "owner, group and others as before";
}

} // namespace
} // namespace qilan
