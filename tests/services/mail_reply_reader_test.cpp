/*
 * Checks how SMTP replies are recognised in a byte buffer and how they are read from a live
 * socket. The parser runs on fixed strings from a table. The reader runs against a
 * ScriptedMailServer on the loopback address, whose delays and hang-ups decide how a reply
 * arrives. Elapsed times then tell whether a read ended by a reply, by silence or by a closed
 * connection.
 */
#include "services/mail_test_server.h"
#include "services/smtp_reply.h"

#include <QElapsedTimer>
#include <QTcpSocket>

#include <gtest/gtest.h>

namespace qilan {
namespace {

using namespace std::chrono_literals;
using test::greet;
using test::hangUp;
using test::ScriptedMailServer;

// When complete is false the parser must return nothing, and the last three fields are not
// compared.
struct ParseCase {
    const char* name;
    const char* buffer;
    bool complete;
    int code;
    std::size_t lines;
    qsizetype consumed;
};

std::ostream& operator<<(std::ostream& out, const ParseCase& c)
{
    return out << c.name;
}

class SmtpReplyParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(SmtpReplyParse, lastLineHasASpaceAfterTheCode)
{
    const ParseCase& c = GetParam();
    const auto parsed = parseSmtpReply(c.buffer);
    ASSERT_EQ(parsed.has_value(), c.complete);
    if (parsed) {
        EXPECT_EQ(parsed->reply.code, c.code);
        EXPECT_EQ(parsed->reply.lines.size(), c.lines);
        EXPECT_EQ(parsed->consumed, c.consumed);
    }
}

// consumed counts the line ends too: in multiLine the lines take 18, 16 and 14 bytes, together 48.
// The character after the first three decides whether a reply is complete, so "abc ok" counts as
// finished with code 0, while "hello there" has no space in that place and does not.
INSTANTIATE_TEST_SUITE_P(
    Replies, SmtpReplyParse,
    ::testing::Values(ParseCase{"singleLine", "250 OK\r\n", true, 250, 1, 8},
                      ParseCase{"multiLine", "250-mail.example\r\n250-AUTH LOGIN\r\n250 8BITMIME\r\n", true, 250, 3,
                                48},
                      ParseCase{"codeTakenFromLastLine", "250-x\r\n550 no\r\n", true, 550, 2, 15},
                      ParseCase{"continuationOnly", "250-mail.example\r\n250-AUTH LOGIN\r\n", false, 0, 0, 0},
                      ParseCase{"lineNotEnded", "250 OK", false, 0, 0, 0},
                      ParseCase{"bareLineFeedIsNoLineEnd", "250 OK\n", false, 0, 0, 0},
                      ParseCase{"bareCode", "354\r\n", true, 354, 1, 5},
                      ParseCase{"nextReplyLeftAlone", "334 VXNlcm5hbWU6\r\n235 ok\r\n", true, 334, 1, 18},
                      ParseCase{"noNumber", "hello there\r\n", false, 0, 0, 0},
                      ParseCase{"garbageCode", "abc ok\r\n", true, 0, 1, 8}),
    [](const auto& info) { return std::string(info.param.name); });

class SmtpReplyReaderTest : public ::testing::Test {
protected:
    void connectTo(const ScriptedMailServer& server)
    {
        m_socket.connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(server.port()));
        ASSERT_TRUE(m_socket.waitForConnected(5000));
    }

    QTcpSocket m_socket;
};

TEST_F(SmtpReplyReaderTest, replyInPiecesIsJoinedAndTheRestKept)
{
    // The cut falls inside the code of the last line, and the second piece also carries the whole
    // next reply. The second read therefore has to find bytes the first one left over.
    ScriptedMailServer server({{greet("220-first\r\n22"), greet("0 last\r\n250 next\r\n", 100ms)}});
    connectTo(server);
    SmtpReplyReader reader(m_socket);

    const auto first = reader.read();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->code, 220);
    EXPECT_EQ(first->lines, (std::vector<QByteArray>{"220-first", "220 last"}));
    const auto second = reader.read();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->code, 250);
    // Drops the connection at once, so that the server stops listening for further input and its
    // destructor need not wait out the drain time.
    m_socket.abort();
}

TEST_F(SmtpReplyReaderTest, silenceFailsTheStep)
{
    ScriptedMailServer server({{greet("220 late\r\n", 1500ms)}});
    connectTo(server);
    SmtpReplyReader reader(m_socket, {300ms, 50ms});

    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(reader.read());
    EXPECT_GE(clock.elapsed(), 300);
    // The reply would come after 1500 ms, so ending below 1000 shows that the silence limit of 300
    // ms ended the read.
    EXPECT_LT(clock.elapsed(), 1000);
    m_socket.abort();
}

TEST_F(SmtpReplyReaderTest, eachArrivalRestartsTheSilence)
{
    // Four pieces 200 ms apart: 800 ms in all, never 300 ms of silence.
    ScriptedMailServer server({{greet("2", 200ms), greet("5", 200ms), greet("0", 200ms), greet(" ok\r\n", 200ms)}});
    connectTo(server);
    SmtpReplyReader reader(m_socket, {300ms, 50ms});

    QElapsedTimer clock;
    clock.start();
    const auto reply = reader.read();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->code, 250);
    // The server starts its first delay when it accepts, possibly a little before this clock
    // starts, so the full 800 ms can't be demanded.
    EXPECT_GE(clock.elapsed(), 700);
    m_socket.abort();
}

TEST_F(SmtpReplyReaderTest, closedConnectionEndsTheWaitAtOnce)
{
    // The dash marks a line with more to follow, so the reply is still incomplete when the
    // connection closes.
    ScriptedMailServer server({{greet("250-partial\r\n"), hangUp()}});
    connectTo(server);
    SmtpReplyReader reader(m_socket, {2000ms, 250ms});

    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(reader.read());
    // Well under the 2000 ms of silence allowed, so the wait was ended by the close and not by the
    // limit.
    EXPECT_LT(clock.elapsed(), 1000);
}

} // namespace
} // namespace qilan
