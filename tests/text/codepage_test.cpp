#include "text/codepage.h"
#include "text/text.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>

#include <string>
#include <vector>

using namespace std::string_literals;

namespace qilan {
namespace {

std::string hex(const QByteArray& bytes)
{
    return bytes.toHex(' ').toUpper().toStdString();
}

std::string hex(const Text& t)
{
    return hex(QByteArray(t.data(), static_cast<qsizetype>(t.size())));
}

struct RoundTripCase {
    const char* utf8;
    const char* gbkHex;
};

// Both directions must agree with the Windows 936 table, also where other GBK tables differ (0x80, 0xFF and the
// user-defined areas).
TEST(CodePage, gbkRoundTripsFollowTheWindowsTable)
{
    const std::vector<RoundTripCase> cases = {
        {"学分", "D1 A7 B7 D6"},
        {"单视频", "B5 A5 CA D3 C6 B5"},
        {"栖岚市公务员网络学院", "C6 DC E1 B0 CA D0 B9 AB CE F1 D4 B1 CD F8 C2 E7 D1 A7 D4 BA"},
        {"€", "80"},
        {"\uF8F5", "FF"},
        {"\uE000", "AA A1"},
        {"id=1&学号", "69 64 3D 31 26 D1 A7 BA C5"},
    };
    for (const RoundTripCase& c : cases) {
        const Text bytes = QByteArray::fromHex(c.gbkHex).toStdString();
        EXPECT_EQ(hex(gbk(c.utf8)), c.gbkHex) << c.utf8;
        EXPECT_EQ(hex(utf8ToGbk(c.utf8)), c.gbkHex) << c.utf8;
        EXPECT_EQ(gbkToUtf8(bytes), c.utf8) << c.gbkHex;
        EXPECT_EQ(toQString(bytes), QString::fromUtf8(c.utf8)) << c.gbkHex;
        EXPECT_EQ(hex(fromQString(QString::fromUtf8(c.utf8))), c.gbkHex) << c.utf8;
    }
}

TEST(CodePage, charactersWithoutGbkFormBecomeQuestionMarks)
{
    EXPECT_EQ(utf8ToGbk("a\u0E01b"), "a?b"); // Thai has no GBK form
    EXPECT_EQ(fromQString(QString::fromUtf8("x\U0001F600y")), "x?y");
    EXPECT_EQ(utf8ToGbk("a\xFF"
                        "b"),
              "a?b"); // a malformed UTF-8 byte decodes to U+FFFD, which has none either
}

TEST(CodePage, emptyAndNulTerminatedInputs)
{
    EXPECT_EQ(utf8ToGbk(""), "");
    EXPECT_EQ(hex(utf8ToGbk("\xE5\xAD\xA6\0\xE5\x88\x86"s)), "D1 A7");
    EXPECT_EQ(toQString("\xD1\xA7\0\xB7\xD6"s), QString::fromUtf8("学"));
    EXPECT_TRUE(toQString("").isEmpty());
    EXPECT_EQ(fromQString(QString()), "");
}

TEST(CodePage, utf16BufferHoldsLittleEndianUnitsAndTerminator)
{
    EXPECT_EQ(hex(decodeToUtf16("A\xE5\xAD\xA6")), "41 00 66 5B 00 00");
    EXPECT_EQ(hex(decodeToUtf16("A\xD1\xA7", kCodePageGbk, true)), "41 00 66 5B 00 00");
    // Without the flag the given code page is ignored and the text is read as UTF-8.
    EXPECT_EQ(hex(decodeToUtf16("A\xE5\xAD\xA6", kCodePageGbk, false)), "41 00 66 5B 00 00");
    EXPECT_EQ(hex(decodeToUtf16("")), "00 00");

    const QByteArray buffer = QByteArray::fromHex("41 00 66 5B AC 20 00 00 42 00");
    EXPECT_EQ(hex(encodeFromUtf16(buffer)), "41 D1 A7 80"); // ANSI code page, up to the NUL unit
    EXPECT_EQ(hex(encodeFromUtf16(buffer, kCodePageUtf8, true)), "41 E5 AD A6 E2 82 AC");
    EXPECT_EQ(hex(encodeFromUtf16(buffer, kCodePageUtf8, false)), "41 D1 A7 80");
    EXPECT_EQ(encodeFromUtf16(QByteArray()), "");

    // A surrogate pair crosses the buffer intact.
    const QByteArray pair = decodeToUtf16("\xF0\x9F\x98\x80");
    EXPECT_EQ(hex(pair), "3D D8 00 DE 00 00");
    EXPECT_EQ(hex(encodeFromUtf16(pair, kCodePageUtf8, true)), "F0 9F 98 80");
}

} // namespace
} // namespace qilan
