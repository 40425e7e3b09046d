/*
 * Checks how a mail is turned into the text sent over SMTP: encoded subject, date, Base64 body,
 * charset, header block, Message-ID and address check. The tests compare returned strings and open
 * no connection. Where the exact Base64 text doesn't matter, splitOn cuts the output into words or
 * lines and fromBase64 turns them back into bytes, so that a round trip to the input proves
 * nothing was lost or reordered. Long subjects and dates run as parameterised suites, whose case
 * names become part of the test names. One test pins down how the single pieces join into a
 * complete message.
 */
#include "services/mail_message.h"
#include "services/mail_test_server.h"

#include <QByteArray>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace qilan {
namespace {

// GBK bytes, spelled out so that these tests stand on their own.
const Text kGuangzhou = "\xB9\xE3\xD6\xDD"; // 广州
const Text kZhong = "\xD6\xD0";             // 中

Text repeat(const Text& piece, int times)
{
    Text text;
    for (int i = 0; i < times; ++i) {
        text += piece;
    }
    return text;
}

Text fromBase64(const Text& encoded)
{
    return QByteArray::fromBase64(QByteArray::fromStdString(encoded)).toStdString();
}

// Gives one part more than there are separators, so text without one comes back whole and empty
// text gives a single empty part. Nothing is dropped: a separator at the very end leaves an empty
// last part, which callers have to avoid or expect.
std::vector<Text> splitOn(const Text& text, const Text& separator)
{
    std::vector<Text> parts;
    std::size_t start = 0;
    for (std::size_t at; (at = text.find(separator, start)) != Text::npos; start = at + separator.size()) {
        parts.push_back(text.substr(start, at - start));
    }
    parts.push_back(text.substr(start));
    return parts;
}

// Where the subject's characters start; a lead byte at the very end stands alone.
std::vector<bool> characterStarts(const Text& text)
{
    // One entry more than there are bytes, because the end of the text is also a place where a
    // word may stop.
    std::vector<bool> starts(text.size() + 1, false);
    // The cast matters where char is signed, as 0xD6 would then be negative and never reach 0x80.
    // For "a\xD6\xD0" the marks fall on 0, 1 and 3. A lone lead byte at the end carries pos one
    // past the size, which ends the loop; the end mark is set separately below.
    for (std::size_t pos = 0; pos < text.size(); pos += static_cast<unsigned char>(text[pos]) >= 0x80 ? 2 : 1) {
        starts[pos] = true;
    }
    starts[text.size()] = true;
    return starts;
}

TEST(MailSubject, asciiSubjectIsWrittenUnchanged)
{
    EXPECT_EQ(encodeMailSubject("Hangzhou region"), "Hangzhou region");
    EXPECT_EQ(encodeMailSubject(""), "");
}

TEST(MailSubject, shortChineseSubjectIsOneEncodedWord)
{
    // The four GBK bytes B9 E3 D6 DD make one full group of three, "uePW", and a single byte left
    // over, "3Q==".
    EXPECT_EQ(encodeMailSubject(kGuangzhou), "=?gb2312?B?uePW3Q==?=");
}

TEST(MailSubject, lineBreakCannotEndTheHeaderEarly)
{
    // This subject is pure ASCII and would otherwise go out unchanged. Its line breaks force the
    // encoded form, since in a raw header they would start new lines, and the lone dot would end
    // the mail data.
    const Text encoded = encodeMailSubject("x\r\n.\r\nRSET");
    EXPECT_EQ(encoded.find("\r\n."), Text::npos);
    EXPECT_EQ(encoded.rfind("=?gb2312?B?", 0), 0u);
}

struct SubjectCase {
    const char* name;
    Text subject;
};

// GoogleTest prints a parameter through this operator, so a failure shows the short case name in
// place of the raw GBK bytes.
std::ostream& operator<<(std::ostream& out, const SubjectCase& c)
{
    return out << c.name;
}

class LongSubject : public ::testing::TestWithParam<SubjectCase> {};

// Every word is a well-formed B word of at most 62 Base64 characters holding whole
// characters, the words follow one another on continuation lines, and together they
// give back the subject.
TEST_P(LongSubject, wordsHoldWholeCharactersWithinTheLimit)
{
    const Text& subject = GetParam().subject;
    const std::vector<Text> words = splitOn(encodeMailSubject(subject), "\r\n ");
    // With a single word the checks on continuation and splitting would pass without testing
    // anything.
    ASSERT_GT(words.size(), 1u);
    const std::vector<bool> starts = characterStarts(subject);
    Text decoded;
    for (const Text& word : words) {
        ASSERT_EQ(word.rfind("=?gb2312?B?", 0), 0u) << word;
        ASSERT_EQ(word.substr(word.size() - 2), "?=") << word;
        // The prefix "=?gb2312?B?" is 11 characters and the closing "?=" is 2, hence 13 in all.
        // With 62 characters between them a word reaches 75, the longest that RFC 2047 allows.
        const Text base64 = word.substr(11, word.size() - 13);
        EXPECT_LE(base64.size(), 62u) << word;
        EXPECT_EQ(base64.find_first_of(" \r\n"), Text::npos);
        const Text piece = fromBase64(base64);
        EXPECT_FALSE(piece.empty());
        decoded += piece;
        // Has to stop the test on failure, because the next line uses the decoded length as an
        // index into starts.
        ASSERT_LE(decoded.size(), subject.size());
        // Looks at the running total, not at the single piece: after each word the decoded bytes
        // must end where a character of the subject ends.
        EXPECT_TRUE(starts[decoded.size()]) << "a character split after " << decoded.size() << " bytes";
    }
    EXPECT_EQ(decoded, subject);
}

// A split after a fixed number of bytes would cut a character in the odd-aligned cases.
INSTANTIATE_TEST_SUITE_P(Subjects, LongSubject,
                         ::testing::Values(SubjectCase{"chinese", repeat(kZhong, 60)},
                                           SubjectCase{"oneAsciiFirst", "a" + repeat(kZhong, 40)},
                                           SubjectCase{"twoAsciiFirst", "ab" + repeat(kZhong, 40)},
                                           SubjectCase{"mixed", repeat("x" + kGuangzhou, 20)},
                                           SubjectCase{"asciiTail", repeat(kZhong, 22) + repeat("y", 50)},
                                           SubjectCase{"loneLeadByteAtEnd", repeat(kZhong, 30) + "\xB9"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MailSubject, fullWordsUseTheRoomTheyHave)
{
    // 22 two-byte characters are 44 bytes, 60 Base64 characters; a 23rd would need 64.
    const std::vector<Text> words = splitOn(encodeMailSubject(repeat(kZhong, 45)), "\r\n ");
    // 45 characters fill two words with 22 each and leave one for the third.
    ASSERT_EQ(words.size(), 3u);
    EXPECT_EQ(words[0].size(), 11u + 60u + 2u);
    EXPECT_EQ(fromBase64(words[2].substr(11, words[2].size() - 13)), kZhong);
}

struct DateCase {
    const char* name;
    QDateTime date;
    const char* expected;
};

std::ostream& operator<<(std::ostream& out, const DateCase& c)
{
    return out << c.name;
}

class MailDate : public ::testing::TestWithParam<DateCase> {};

TEST_P(MailDate, englishNamesAndOffsetFromUtc)
{
    EXPECT_EQ(formatMailDate(GetParam().date), GetParam().expected);
}

// The offset is written as hours and minutes: -(3 * 3600 + 1800) is -12600 seconds, so -0330. The
// two Berlin cases share one zone and differ only by season, which shows that the offset is taken
// for the date itself and not for the moment the test runs.
INSTANTIATE_TEST_SUITE_P(
    Dates, MailDate,
    ::testing::Values(DateCase{"eastOfUtc", QDateTime({2024, 3, 5}, {9, 7, 3}, Qt::OffsetFromUTC, 8 * 3600),
                               "Tue, 05 Mar 2024 09:07:03 +0800"},
                      DateCase{"westOfUtcHalfHour",
                               QDateTime({2023, 12, 31}, {23, 59, 59}, Qt::OffsetFromUTC, -(3 * 3600 + 1800)),
                               "Sun, 31 Dec 2023 23:59:59 -0330"},
                      DateCase{"utc", QDateTime({2025, 1, 1}, {0, 0, 0}, Qt::UTC), "Wed, 01 Jan 2025 00:00:00 +0000"},
                      DateCase{"summerTime", QDateTime({2024, 7, 15}, {12, 0, 0}, QTimeZone("Europe/Berlin")),
                               "Mon, 15 Jul 2024 12:00:00 +0200"},
                      DateCase{"winterTime", QDateTime({2024, 1, 15}, {12, 0, 0}, QTimeZone("Europe/Berlin")),
                               "Mon, 15 Jan 2024 12:00:00 +0100"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MailBody, base64LinesAreFullExceptTheLastAndAllEndInCrLf)
{
    // 57 bytes are exactly 76 Base64 characters, one full line. So 56, 57 and 58 lie around the
    // first line break, and 114 fills two lines with no short one after them.
    for (const int size : {1, 56, 57, 58, 114, 200, 1000}) {
        Text body;
        for (int i = 0; i < size; ++i) {
            // Runs through the byte values 0x80 to 0xE3 and then starts again, so a line that is
            // lost or swapped shows up in the round trip.
            body += static_cast<char>(0x80 + i % 100);
        }
        const Text encoded = base64Lines(body);
        ASSERT_GE(encoded.size(), 2u);
        ASSERT_EQ(encoded.substr(encoded.size() - 2), "\r\n") << size;
        // The final line end is taken off first; otherwise splitOn would add an empty last line
        // and the check for a non-empty one would fail.
        std::vector<Text> lines = splitOn(encoded.substr(0, encoded.size() - 2), "\r\n");
        Text joined;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (i + 1 < lines.size()) {
                EXPECT_EQ(lines[i].size(), 76u) << "size " << size << " line " << i;
            } else {
                EXPECT_GT(lines[i].size(), 0u);
                EXPECT_LE(lines[i].size(), 76u);
            }
            joined += lines[i];
        }
        EXPECT_EQ(fromBase64(joined), body) << size;
    }
    // An empty body gives no line at all, not even a bare line end.
    EXPECT_EQ(base64Lines(""), "");
}

TEST(MailBody, charsetFollowsTheBodyBytes)
{
    EXPECT_EQ(bodyCharset("http://college.example\r\nuser\r\npass"), "us-ascii");
    EXPECT_EQ(bodyCharset("http://college.example\r\n" + kGuangzhou + "\r\npass"), "gb2312");
}

TEST(MailHeader, blockAndDataAreExact)
{
    const MailMessage message{"from@example.org", "to@example.net", kGuangzhou, "ab",
                              QDateTime({2024, 3, 5}, {9, 7, 3}, Qt::OffsetFromUTC, 8 * 3600),
                              "<18e0c1b0b38.00ff@example.org>"};
    const Text header = "From: from@example.org\r\n"
                        "To: to@example.net\r\n"
                        "Subject: =?gb2312?B?uePW3Q==?=\r\n"
                        "Date: Tue, 05 Mar 2024 09:07:03 +0800\r\n"
                        "Reply-To: from@example.org\r\n"
                        "Message-ID: <18e0c1b0b38.00ff@example.org>\r\n"
                        "MIME-Version: 1.0\r\n"
                        "Content-type: text/plain; charset=\"us-ascii\"\r\n"
                        "Content-Transfer-Encoding: base64\r\n"
                        "\r\n";
    EXPECT_EQ(mailHeaderBlock(message), header);
    // "ab" encodes to "YWI=" with its own line end. Then come an empty line and the single dot
    // that closes the DATA phase.
    EXPECT_EQ(mailData(message), header + "YWI=\r\n\r\n.\r\n");
}

TEST(MailMessageId, wellFormedAtTheSendersDomainOrElseTheHost)
{
    const QDateTime date({2024, 3, 5}, {9, 7, 3}, Qt::OffsetFromUTC, 8 * 3600);
    struct Case {
        Text sender;
        QString host;
        Text domain;
    };
    const Case cases[] = {
        {"submit@mail.example.org", "office-pc", "mail.example.org"},
        // A domain that is no dot-atom gives way to the host's name, and that to "localhost".
        {"submit@.example.org", "office-pc", "office-pc"},
        {"submit@example..org", "office-pc.lan", "office-pc.lan"},
        {"submit@.example", QString::fromUtf8("办公室"), "localhost"},
        {"submit@.example", "bad name", "localhost"},
    };
    for (const Case& c : cases) {
        const Text id = makeMessageId(c.sender, c.host, date);
        EXPECT_TRUE(test::isMessageId(id)) << id;
        const Text suffix = "@" + c.domain + ">";
        // The size is compared first because the subtraction is unsigned and would wrap around for
        // an id shorter than the suffix.
        EXPECT_TRUE(id.size() > suffix.size() && id.compare(id.size() - suffix.size(), suffix.size(), suffix) == 0)
            << id << " for " << c.sender;
    }
    // The date in milliseconds since the epoch, then 32 hex digits of randomness.
    const Text id = makeMessageId("a@example.org", "pc", date);
    // The first dot in the id is the one after the timestamp; dots of the domain come later,
    // behind the "@".
    EXPECT_EQ(id.substr(0, id.find('.')), "<" + QByteArray::number(date.toMSecsSinceEpoch(), 16).toStdString());
    EXPECT_EQ(id.find('@') - id.find('.') - 1, 32u) << id;
}

TEST(MailMessageId, neverTheSameTwice)
{
    const QDateTime date = QDateTime::currentDateTime();
    // A set drops duplicates, so a single repeated id would leave its size below 1000.
    std::set<Text> ids;
    for (int i = 0; i < 1000; ++i) {
        ids.insert(makeMessageId("a@example.org", "pc", date));
    }
    EXPECT_EQ(ids.size(), 1000u) << "one date, so the randomness alone tells them apart";
}

TEST(MailAddress, validity)
{
    for (const char* good : {"a@b", "submit.box@mail.example.com", "x+y@sub.example"}) {
        EXPECT_TRUE(isValidMailAddress(good)) << good;
    }
    // An address ends up inside angle brackets on an SMTP command line. Brackets, spaces and line
    // breaks must be refused, or "a@b>\r\nRCPT TO:<x@y" would close the command and begin another.
    for (const char* bad : {"", "plain", "@example.com", "user@", "a@b@c", "a b@c", "a@b>\r\nRCPT TO:<x@y", "<a@b>",
                            "a@b\n", "\xD6\xD0@example.com"}) {
        EXPECT_FALSE(isValidMailAddress(bad)) << bad;
    }
}

} // namespace
} // namespace qilan
