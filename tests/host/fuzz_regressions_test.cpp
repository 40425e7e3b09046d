// Inputs that broke the INI fuzzer's round trip (fuzz/fuzz_profile.cpp): each once made the writer put down a value
// that reading with the same names did not give back, or spoil a value already there.
#include "host/private_profile.h"

#include "host/profile_support.h"
#include "text/codepage.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace qilan {
namespace {

using testing::fileBytes;
using testing::writeFileBytes;

class ProfileFuzzRegressions : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(writeFileBytes(path(), kBefore));
    }

    QString path() const { return m_dir.filePath(QStringLiteral("test.ini")); }

    static constexpr const char* kBefore = "[a]\r\nk=1\r\n";
    QTemporaryDir m_dir;
};

// "\xD3]" is one GBK character, so a header "[x\xD3]" has no closing bracket of its own and reads as a key line.
TEST_F(ProfileFuzzRegressions, sectionNameEndingInHalfACharacterIsRefused)
{
    struct Case {
        const char* section;
        bool accepted;
    };
    const Case cases[] = {
        {"x\xD3", false},        {"\xC9\xE8x\xD3", false}, // the fuzzer's name: a whole character, a letter, half a
                                                           // character
        {"\xD3\xD3\xD3", false}, {"x\xD3\xA1", true},      {"\xD3\xD3", true},
        {"\xD3]x", false}, // a "]" is refused anywhere, as the second byte of a character too
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QByteArray(c.section).toHex().toStdString());
        ASSERT_TRUE(writeFileBytes(path(), kBefore));
        EXPECT_EQ(writeProfileString(c.section, "key", "v", path()), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(readProfileString(c.section, "key", path()), "v");
        } else {
            EXPECT_EQ(fileBytes(path()), kBefore);
        }
    }
    EXPECT_TRUE(writeProfileString(gbk("设置"), "key", "v", path()));
    EXPECT_EQ(readProfileString(gbk("设置"), "key", path()), "v");
}

// The reader cuts a name at its first line break and then trims it, so a break at either end of a name would
// leave a key that reading with the same name never finds.
TEST_F(ProfileFuzzRegressions, nameWithLineBreakAtEitherEndIsRefused)
{
    const std::pair<Text, Text> refused[] = {
        {"\r\nsec", "key"}, {"sec\n", "key"}, {"sec", "\r\rkey"}, {"sec", "key\r\n"}, {"sec", "ke\ny"},
    };
    for (const auto& [section, key] : refused) {
        SCOPED_TRACE(QByteArray::fromStdString(section + "/" + key).toPercentEncoding().toStdString());
        EXPECT_FALSE(writeProfileString(section, key, "v", path()));
        EXPECT_EQ(fileBytes(path()), kBefore);
    }
    ASSERT_TRUE(writeProfileString(" \tsec ", " key\t", "v", path()));
    EXPECT_EQ(readProfileString(" \tsec ", " key\t", path()), "v");
    EXPECT_EQ(fileBytes(path()), QByteArray(kBefore) + "[sec]\r\nkey=v\r\n");
}

// Only a line feed ends a line: a new key after a last line ending in a lone CR once joined that line, so the key
// was lost and the line's own value took it in.
TEST_F(ProfileFuzzRegressions, newKeyAfterTheFilesLastLineStartsALineOfItsOwn)
{
    struct Case {
        const char* before;
        const char* after;
    };
    const Case cases[] = {
        {"[last]\r\nj=2\r", "[last]\r\nj=2\r\r\nk=v\r\n"},
        {"[last]\r\nj=2", "[last]\r\nj=2\r\nk=v\r\n"},
        {"[last]\r\nj=2\r\n", "[last]\r\nj=2\r\nk=v\r\n"},
        {"[last]\nj=2\n", "[last]\nj=2\nk=v\r\n"},
        {"[last]\r", "[last]\r\r\nk=v\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QByteArray(c.before).toPercentEncoding().toStdString());
        ASSERT_TRUE(writeFileBytes(path(), c.before));
        ASSERT_TRUE(writeProfileString("last", "k", "v", path()));
        EXPECT_EQ(fileBytes(path()), c.after);
        EXPECT_EQ(readProfileString("last", "k", path()), "v");
        if (QByteArray(c.before).contains("j=")) {
            EXPECT_EQ(readProfileString("last", "j", path()), "2");
        }
    }
}

} // namespace
} // namespace qilan
