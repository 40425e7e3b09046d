/*
 * Checks the way from a secret to its protected text and back, and the cases that must fail.
 * Protecting creates a key file in the test's own config directory when there is none, and
 * unprotecting depends on that same file and on its permissions. A failure gives empty text and
 * sets the flag to false; an empty secret also comes back as empty text, so only the flag tells
 * the two apart.
 */
#include "host/data_protection.h"

#include "site/credentials_test_support.h"
#include "text/codepage.h"

#include <QFile>
#include <QFileInfo>

#include <set>
#include <sys/stat.h>

namespace qilan {
namespace {

using DataProtectionTest = testing::OwnConfigDirectory;

TEST_F(DataProtectionTest, protectedFormHidesTheSecretAndComesBack)
{
    // The explicit length keeps the bytes after the NUL. The last secret looks protected already
    // and must still be wrapped again, not passed through.
    const Text secrets[] = {"", "p", gbk("中文密码 with spaces"), Text("nul\0inside", 10), "{qilan-secretbox}x"};
    for (const Text& secret : secrets) {
        bool ok = false;
        const Text protectedValue = protectSecret(secret, &ok);
        ASSERT_TRUE(ok);
        EXPECT_TRUE(isProtectedValue(protectedValue));
        // Shorter secrets are skipped because they could turn up in the encoded text by chance,
        // and the empty one is found everywhere.
        if (secret.size() >= 4) {
            EXPECT_EQ(protectedValue.find(secret, 1), Text::npos) << "the secret is not in clear";
        }
        bool back = false;
        EXPECT_EQ(unprotectSecret(protectedValue, &back), secret);
        EXPECT_TRUE(back);
    }
}

TEST_F(DataProtectionTest, eachProtectionUsesAFreshNonce)
{
    std::set<Text> values;
    for (int i = 0; i < 5; ++i) {
        values.insert(protectSecret("same password"));
    }
    // The set merges equal values, so a size of 5 means no two results were alike.
    EXPECT_EQ(values.size(), 5u);
}

TEST_F(DataProtectionTest, keyFileIsPrivateToTheUser)
{
    // Shows that the key comes from the protectSecret call below and not from the setup.
    ASSERT_FALSE(QFile::exists(secretKeyPath()));
    protectSecret("x");
    ASSERT_EQ(QFileInfo(secretKeyPath()).path(), m_config.filePath(QStringLiteral("qilan-study")));
    struct stat key {};
    struct stat dir {};
    ASSERT_EQ(::stat(QFile::encodeName(secretKeyPath()).constData(), &key), 0);
    ASSERT_EQ(::stat(QFile::encodeName(m_config.filePath(QStringLiteral("qilan-study"))).constData(), &dir), 0);
    // The mask drops the file type but keeps the set-id and sticky bits, so those must be clear
    // too.
    EXPECT_EQ(key.st_mode & 07777, 0600u);
    EXPECT_EQ(key.st_size, 32);
    EXPECT_EQ(dir.st_mode & 07777, 0700u);
}

TEST_F(DataProtectionTest, keyReadableByOthersIsNotTrusted)
{
    const Text value = protectSecret("secret");
    ASSERT_TRUE(QFile::setPermissions(secretKeyPath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                           | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    // Starts as true so that the false below can only come from the call.
    bool ok = true;
    EXPECT_EQ(unprotectSecret(value, &ok), "");
    EXPECT_FALSE(ok);
    EXPECT_EQ(protectSecret("secret", &ok), "") << "nothing is handed back in clear";
    EXPECT_FALSE(ok);
}

TEST_F(DataProtectionTest, valuesThatCannotBeUnprotectedFail)
{
    const Text value = protectSecret("secret");
    Text flipped = value;
    // The fifth character from the end lies before the last Base64 group and its padding, so the
    // text still decodes but to other bytes. An 'A' becomes 'B' and anything else 'A', so it
    // really changes.
    flipped[flipped.size() - 5] = flipped[flipped.size() - 5] == 'A' ? 'B' : 'A';
    QTemporaryDir otherUser;
    const Text cases[] = {
        flipped,                                 // altered ciphertext
        value.substr(0, value.size() - 8),       // cut short
        value + "!",                             // not Base64 any more
        "{qilan-secretbox}",                     // nothing inside
        "{qilan-dpapi}AQAAANCMnd8BFdERjHoAwE/Cl+s=", // another backend's form
        "plain password",                        // not protected at all
    };
    for (const Text& bad : cases) {
        bool ok = true;
        EXPECT_EQ(unprotectSecret(bad, &ok), "") << bad;
        EXPECT_FALSE(ok) << bad;
    }

    // The value itself is intact here; only the key is out of reach.
    switchConfigDirectory(otherUser);
    bool ok = true;
    EXPECT_EQ(unprotectSecret(value, &ok), "");
    EXPECT_FALSE(ok) << "another key store cannot open it";
    EXPECT_FALSE(QFile::exists(secretKeyPath())) << "reading never creates a key";
}

} // namespace
} // namespace qilan
