// The mail conversation against servers that misbehave on purpose: one that stops
// answering at some step, and ones that answer with noise, an endless line or a reply
// that never ends. The talk blocks the window, so what counts is how long each step
// holds it and how much memory a reply can take.
#include "services/mail_client.h"
#include "services/smtp_reply.h"
#include "soak/hostile_peer.h"
#include "support/process_memory.h"

#include <QElapsedTimer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <thread>

namespace qilan {
namespace {

using namespace std::chrono_literals;
using test::HostilePeer;
using test::PeerConnection;
using Clock = std::chrono::steady_clock;

double secondsBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

const Text kFrom = "submit@example.org";
const Text kTo = "publisher@example.net";

// The replies of a server that takes a login and a mail, command by command; the
// greeting comes first, before any command.
const std::vector<std::string> kReplies = {
    "220 hostile.test ESMTP\r\n",              // 0 greeting
    "250-hostile.test\r\n250 AUTH LOGIN\r\n",  // 1 EHLO
    "334 VXNlcm5hbWU6\r\n",                    // 2 AUTH LOGIN
    "334 UGFzc3dvcmQ6\r\n",                    // 3 user
    "235 2.7.0 Accepted\r\n",                  // 4 password
    "250 2.1.0 Ok\r\n",                        // 5 MAIL FROM
    "250 2.1.5 Ok\r\n",                        // 6 RCPT TO
    "354 End data with <CR><LF>.<CR><LF>\r\n", // 7 DATA
    "250 2.0.0 Queued\r\n",                    // 8 the mail text
};
constexpr std::size_t kMailText = 8;

void answerQuit(PeerConnection& connection)
{
    if (connection.readLine() == "QUIT\r\n") {
        connection.send("221 2.0.0 Bye\r\n");
    }
    connection.holdUntilClosed();
}

// Plays the conversation up to `silentAt`, then reads on and answers nothing.
HostilePeer::Behaviour answersUntil(std::size_t silentAt)
{
    return [silentAt](PeerConnection& connection) {
        for (std::size_t step = 0; step < kReplies.size(); ++step) {
            if (step > 0) {
                // The mail text is one step however many lines it has.
                std::optional<std::string> line = connection.readLine();
                while (line && step == kMailText && *line != ".\r\n") {
                    line = connection.readLine();
                }
                if (!line) {
                    return;
                }
            }
            if (step == silentAt) {
                connection.holdUntilClosed();
                return;
            }
            connection.send(kReplies[step]);
        }
        answerQuit(connection);
    };
}

struct SilenceCase {
    const char* name;
    std::size_t silentAt;
    const char* cleanUp; // the command the client sends once it has given up on the step
};

std::ostream& operator<<(std::ostream& out, const SilenceCase& c)
{
    return out << c.name;
}

class MailServerStopsAnswering : public ::testing::TestWithParam<SilenceCase> {};

// Each step waits the reply time-out and no more; giving up sends the clean-up command,
// which waits its own time-out on a server that answers nothing.
TEST_P(MailServerStopsAnswering, eachStepFailsAfterTheReplyTimeOut)
{
    const SilenceCase& c = GetParam();
    HostilePeer server(answersUntil(c.silentAt));
    MailClient client;
    client.setHostNameSource([] { return QStringLiteral("testhost"); });

    QElapsedTimer call;
    call.start();
    bool failed = false;
    if (c.silentAt <= 4) {
        failed = !client.connectMailServer("127.0.0.1", server.port(), "mailer", "s3cret");
    } else {
        ASSERT_TRUE(client.connectMailServer("127.0.0.1", server.port(), "mailer", "s3cret"));
        call.restart();
        failed = !client.sendMail("subject", "body", kTo, kFrom).empty();
    }
    const double callSeconds = double(call.elapsed()) / 1000.0;
    client.endConnection();
    server.stop();
    EXPECT_TRUE(failed);

    // The step's wait as the server saw it: from the command (or the accept, for the
    // greeting) to the client's next line, its clean-up command.
    const auto conversations = server.conversations();
    ASSERT_EQ(conversations.size(), 1u);
    const auto& lines = conversations[0];
    const auto cleanUp = std::find_if(lines.begin(), lines.end(), [&](const auto& l) { return l.text == c.cleanUp; });
    ASSERT_NE(cleanUp, lines.end()) << "no " << c.cleanUp;
    const std::size_t cleanUpIndex = static_cast<std::size_t>(cleanUp - lines.begin());
    ASSERT_EQ(cleanUpIndex == 0, c.silentAt == 0);
    const Clock::time_point asked = c.silentAt == 0 ? server.acceptTimes().at(0) : lines.at(cleanUpIndex - 1).at;
    const double stepSeconds = secondsBetween(asked, lines[cleanUpIndex].at);
    const double timeOut = std::chrono::duration<double>(kSmtpReplyTimeout).count();
    EXPECT_GE(stepSeconds, timeOut - 0.1);
    EXPECT_LT(stepSeconds, timeOut + 0.6);
    EXPECT_LT(callSeconds, 2 * timeOut + 1.0);
    std::printf("[ figures  ] %s: the step waited %.2f s, the call returned after %.2f s\n", c.name, stepSeconds,
                callSeconds);
}

INSTANTIATE_TEST_SUITE_P(Steps, MailServerStopsAnswering,
                         ::testing::Values(SilenceCase{"greeting", 0, "QUIT\r\n"}, SilenceCase{"ehlo", 1, "QUIT\r\n"},
                                           SilenceCase{"password", 4, "QUIT\r\n"},
                                           SilenceCase{"mailFrom", 5, "RSET\r\n"},
                                           SilenceCase{"endOfMail", kMailText, "RSET\r\n"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Garbage sent as fast as the client takes it; after `budget` bytes or 20 s the server
// falls silent, so that even a client without bounds comes to an end.
HostilePeer::Behaviour floods(std::function<std::string()> chunk, std::uint64_t budget)
{
    return [chunk = std::move(chunk), budget](PeerConnection& connection) {
        const auto end = Clock::now() + 20s;
        std::uint64_t sent = 0;
        while (sent < budget && Clock::now() < end) {
            const std::string piece = chunk();
            if (!connection.send(piece)) {
                return;
            }
            sent += piece.size();
        }
        connection.holdUntilClosed();
    };
}

std::string noiseChunk()
{
    static std::mt19937 random(20260001);
    std::string piece(64 * 1024, '\0');
    for (char& c : piece) {
        c = static_cast<char>(random() % 256);
        if (c == '\r') {
            c = '\x7f'; // a CR LF would end a line, and any line of 3 bytes ends a reply
        }
    }
    return piece;
}

struct GarbageCase {
    const char* name;
    std::function<std::string()> chunk;
};

std::ostream& operator<<(std::ostream& out, const GarbageCase& c)
{
    return out << c.name;
}

class MailServerSendsGarbage : public ::testing::TestWithParam<GarbageCase> {};

TEST_P(MailServerSendsGarbage, greetingFailsSoonAndTheReplyStaysSmall)
{
    const GarbageCase& c = GetParam();
    constexpr std::uint64_t kBudget = 512ull << 20;
    HostilePeer server(floods(c.chunk, kBudget));
    MailClient client;
    client.setHostNameSource([] { return QStringLiteral("testhost"); });

    test::resetPeakRss();
    const long before = test::peakRssKiB();
    QElapsedTimer call;
    call.start();
    EXPECT_FALSE(client.connectMailServer("127.0.0.1", server.port(), "mailer", "s3cret"));
    const double callSeconds = double(call.elapsed()) / 1000.0;
    const long grewKiB = test::peakRssKiB() - before;
    EXPECT_FALSE(client.isConnected());
    server.stop();
    const double sentMiB = double(server.bytesSent()) / (1 << 20);
    std::printf("[ figures  ] %s: failed after %.2f s, peak RSS +%ld KiB, the server got %.1f MiB out\n", c.name,
                callSeconds, grewKiB, sentMiB);
    EXPECT_LT(callSeconds, 5.0);
    EXPECT_LT(grewKiB, 16 * 1024);
    EXPECT_LT(sentMiB, 64.0);

    // The client is none the worse for it: the next server is talked to as ever.
    HostilePeer good(answersUntil(kReplies.size()));
    EXPECT_TRUE(client.connectMailServer("127.0.0.1", good.port(), "mailer", "s3cret"));
    EXPECT_EQ(client.sendMail("subject", "body", kTo, kFrom), "");
    client.endConnection();
}

INSTANTIATE_TEST_SUITE_P(Replies, MailServerSendsGarbage,
                         ::testing::Values(GarbageCase{"binaryNoise", noiseChunk},
                                           GarbageCase{"endlessLineWithoutCrLf",
                                                       [first = true]() mutable {
                                                           std::string piece = first ? "220 " : "";
                                                           first = false;
                                                           return piece + std::string(64 * 1024, 'x');
                                                       }},
                                           GarbageCase{"replyThatNeverEnds",
                                                       [] {
                                                           std::string piece;
                                                           while (piece.size() < 64 * 1024) {
                                                               piece += "220-" + std::string(500, 'x') + "\r\n";
                                                           }
                                                           return piece;
                                                       }}),
                         [](const auto& info) { return std::string(info.param.name); });

// A server that is never silent for the time-out yet never finishes its reply.
TEST(MailServerTrickles, greetingFailsAtTheReplyDeadline)
{
    HostilePeer server([](PeerConnection& connection) {
        while (connection.send("220-still here\r\n")) {
            std::this_thread::sleep_for(200ms);
        }
    });
    MailClient client;
    client.setHostNameSource([] { return QStringLiteral("testhost"); });
    QElapsedTimer call;
    call.start();
    EXPECT_FALSE(client.connectMailServer("127.0.0.1", server.port(), "mailer", "s3cret"));
    const double callSeconds = double(call.elapsed()) / 1000.0;
    const double deadline = std::chrono::duration<double>(kSmtpReplyDeadline).count();
    std::printf("[ figures  ] trickle: failed after %.2f s (greeting and QUIT each up to %.1f s)\n", callSeconds,
                deadline);
    EXPECT_GE(callSeconds, deadline - 0.1);
    EXPECT_LT(callSeconds, 2 * deadline + 1.0);
}

// The cap leaves room for the longest reply a real server sends, and then some.
TEST(MailServerLongReply, ehloReplyOfFiftyKilobytesIsTaken)
{
    std::string ehlo = "250-hostile.test\r\n";
    for (int i = 0; i < 100; ++i) {
        ehlo += "250-X-EXTENSION-" + std::to_string(i) + " " + std::string(480, 'x') + "\r\n";
    }
    ehlo += "250 AUTH LOGIN\r\n";
    ASSERT_LT(static_cast<qsizetype>(ehlo.size()), kSmtpMaxReplyBytes);
    ASSERT_GT(ehlo.size(), 48u * 1024u);
    HostilePeer server([&ehlo](PeerConnection& connection) {
        const std::vector<std::string> replies = {ehlo, kReplies[2], kReplies[3], kReplies[4]};
        connection.send(kReplies[0]);
        for (const std::string& reply : replies) {
            if (!connection.readLine()) {
                return;
            }
            connection.send(reply);
        }
        answerQuit(connection);
    });
    MailClient client;
    client.setHostNameSource([] { return QStringLiteral("testhost"); });
    EXPECT_TRUE(client.connectMailServer("127.0.0.1", server.port(), "mailer", "s3cret"));
    client.endConnection();
}

} // namespace
} // namespace qilan
