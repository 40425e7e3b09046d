/*
 * Runs the mail client through whole SMTP conversations with a local server that plays a script,
 * and compares what the server received with the expected bytes. A test joins small step lists
 * into a Script, starts a ScriptedMailServer on it, lets the client connect and send, and calls
 * finish() for the recorded conversations once the client's connection has ended. The fixture
 * fixes the host name and the clock so that a mail has the same text on every run; the Message-ID
 * still varies and is masked before the comparison. It also collects Qt's messages in a shared
 * list and searches them for the password after the test.
 */
#include "services/mail_client.h"
#include "services/mail_test_server.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QLoggingCategory>
#include <QSslSocket>

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <mutex>

namespace qilan {
namespace {

using namespace std::chrono_literals;
using test::Conversation;
using test::greet;
using test::hangUp;
using test::onData;
using test::onLine;
using test::onStartTls;
using test::RecordingRelay;
using test::Script;
using test::ScriptedMailServer;

const Text kUser = "mailer";
const Text kPassword = "s3cret-Pa55";
const std::string kUserLine = "bWFpbGVy\r\n";             // Base64 of kUser
const std::string kPasswordLine = "czBwynU3SFGbURL=\r\n"; // Base64 of kPassword
const std::string kPasswordBase64 = "czNjcmV0LVBhNTU";    // without padding, as it may also sit in longer Base64
const Text kFrom = "submit@example.org";
const Text kTo = "publisher@example.net";
// The bytes are written out as GB2312, two per character, so they do not depend on the encoding of
// this source file. kMailText holds the same four bytes as an encoded word, which shows that the
// client passes them on unconverted.
const Text kSubject = "\xB9\xE3\xD6\xDD";                                  // 广州
const Text kBody = "http://college.example/\r\nzhang\r\n\xD6\xD0\xCE\xC4"; // …中文

const std::string kGreeting = "220 mail.test ESMTP\r\n";
const std::string kOk = "250 2.0.0 Ok\r\n";
const std::string kBye = "221 2.0.0 Bye\r\n";

// Builds a multi-line SMTP reply, where a hyphen after the code means that more lines follow and a
// space marks the last one. {"STARTTLS", "AUTH LOGIN"} gives "250-mail.test", "250-STARTTLS", "250
// AUTH LOGIN"; an empty list gives the single line "250 mail.test".
std::string ehloReply(const std::vector<std::string>& extensions)
{
    std::string reply = extensions.empty() ? "250 mail.test\r\n" : "250-mail.test\r\n";
    for (std::size_t i = 0; i < extensions.size(); ++i) {
        reply += (i + 1 < extensions.size() ? "250-" : "250 ") + extensions[i] + "\r\n";
    }
    return reply;
}

// Script steps of a login that the server accepts.
Script loginAccepted()
{
    // The replies answer AUTH LOGIN, the user name and the password, in that order, so they fit
    // the three lines of kLoginLines.
    return {onLine("334 VXNlcm5hbWU6\r\n"), onLine("334 UGFzc3dvcmQ6\r\n"), onLine("235 2.7.0 Accepted\r\n")};
}

// Answers MAIL FROM, RCPT TO and DATA line by line, then the mail text as a whole with one reply,
// however many lines it has.
Script mailAccepted()
{
    return {onLine(kOk), onLine(kOk), onLine("354 End data with <CR><LF>.<CR><LF>\r\n"), onData(kOk)};
}

// Flattens the parts into one script in the order given. A single step needs braces of its own at
// the call, because a part is a Script and not a step.
Script join(std::initializer_list<Script> parts)
{
    Script script;
    for (const Script& part : parts) {
        script.insert(script.end(), part.begin(), part.end());
    }
    return script;
}

// Put together from the constants above. Objects at namespace scope are initialised in the order
// of their definitions within a file, so this must stay below kUserLine and kPasswordLine.
const std::string kLoginLines = "AUTH LOGIN\r\n" + kUserLine + kPasswordLine;
const std::string kEnvelope = "MAIL FROM:<submit@example.org>\r\nRCPT TO:<publisher@example.net>\r\nDATA\r\n";
// The exact text for kSubject and kBody, header order included. The Date line follows from the
// clock that prepare() sets: 5 March 2024, 09:07:03, at an offset of 8 * 3600 s, which is +0800.
// The line with the single dot ends the mail in SMTP.
const std::string kMailText = "From: submit@example.org\r\n"
                              "To: publisher@example.net\r\n"
                              "Subject: =?gb2312?B?uePW3Q==?=\r\n"
                              "Date: Tue, 05 Mar 2024 09:07:03 +0800\r\n"
                              "Reply-To: submit@example.org\r\n"
                              "Message-ID: <ID>\r\n" // see withoutMessageIds
                              "MIME-Version: 1.0\r\n"
                              "Content-type: text/plain; charset=\"gb2312\"\r\n"
                              "Content-Transfer-Encoding: base64\r\n"
                              "\r\n"
                              "aHR0cDovL2NvbGxlZ2UuZXhhbXBsZS8NCnpoYW5nDQrW0M7E\r\n"
                              "\r\n.\r\n";

// The conversation with each well-formed Message-ID value replaced by "<ID>", the
// values collected in ids; a malformed one stays and fails the comparison.
std::string withoutMessageIds(std::string received, std::vector<std::string>* ids = nullptr)
{
    // The leading CR LF ties the match to the start of a line, so the same words in the middle of
    // a line do not count.
    const std::string field = "\r\nMessage-ID: ";
    // The search goes on just behind the last match and not at its end, because the replacement
    // may have changed the length of what follows. It also moves on when a malformed value was
    // left in place.
    for (auto at = received.find(field); at != std::string::npos; at = received.find(field, at + 1)) {
        const auto start = at + field.size();
        const auto end = received.find("\r\n", start);
        const std::string id = received.substr(start, end - start);
        // A value without a closing CR LF is left alone as well: substr() then took the rest of
        // the text, which is not a finished header line.
        if (end != std::string::npos && test::isMessageId(id)) {
            received.replace(start, id.size(), "<ID>");
            if (ids) {
                // Values are appended, so one vector can gather the ids of several conversations
                // over several calls.
                ids->push_back(id);
            }
        }
    }
    return received;
}

// Everything Qt or the client prints while a test runs, from any thread.
std::mutex g_messagesMutex;
// Guarded by g_messagesMutex: SetUp() empties it, captureMessage() adds to it, TearDown() reads
// it.
std::vector<std::string> g_messages;

// Qt takes a plain function pointer as its message handler, which cannot carry a fixture object;
// that is why the list and its mutex are global.
void captureMessage(QtMsgType, const QMessageLogContext&, const QString& message)
{
    const std::lock_guard lock(g_messagesMutex);
    g_messages.push_back(message.toStdString());
}

// Looks for the password in clear and for its unpadded Base64 form. It serves for printed
// messages, error texts and the raw bytes on the wire.
bool holdsPassword(const std::string& text)
{
    return text.find(kPassword) != std::string::npos || text.find(kPasswordBase64) != std::string::npos;
}

// Gives each test a client of its own with a fixed host name and clock, and fails the test if the
// password turned up in a message printed during it.
class MailClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        {
            const std::lock_guard lock(g_messagesMutex);
            g_messages.clear();
        }
        // The handler that was in force is kept, so that TearDown() can put it back. The list is
        // emptied before the new handler goes in, so messages of an earlier test are not counted
        // here.
        m_previousHandler = qInstallMessageHandler(captureMessage);
        prepare(m_client);
    }

    void TearDown() override
    {
        // The connections end while the capturing handler is still installed, so what is printed
        // on closing is checked too. The shared instance is closed as well, since it outlives the
        // test and would carry an open connection into the next one.
        m_client.endConnection();
        MailClient::instance().endConnection();
        qInstallMessageHandler(m_previousHandler);
        const std::lock_guard lock(g_messagesMutex);
        for (const std::string& message : g_messages) {
            EXPECT_FALSE(holdsPassword(message)) << "printed: " << message;
        }
    }

    // Static and given the client as an argument, so that it also prepares MailClient::instance().
    // The name appears in the EHLO and HELO lines, the time in the Date header; without both the
    // expected texts would differ by machine and moment.
    static void prepare(MailClient& client)
    {
        client.setHostNameSource([] { return QStringLiteral("testhost"); });
        client.setClock([] { return QDateTime({2024, 3, 5}, {9, 7, 3}, Qt::OffsetFromUTC, 8 * 3600); });
    }

    // The port differs from run to run because the server or relay picks it. The default
    // credentials are those encoded in kLoginLines; an empty user or password makes the client
    // skip the login.
    bool connectTo(int port, const Text& user = kUser, const Text& password = kPassword)
    {
        return m_client.connectMailServer("127.0.0.1", port, user, password);
    }

    MailClient m_client;
    QtMessageHandler m_previousHandler = nullptr;
};

TEST_F(MailClientTest, wholeSubmissionByteForByte)
{
    // One script for one connection: the greeting comes unasked, and each later step answers what
    // the client sends next. The mechanisms are offered with PLAIN first, yet the client is
    // expected to use LOGIN.
    ScriptedMailServer server(
        {join({{greet(kGreeting), onLine(ehloReply({"PIPELINING", "AUTH PLAIN LOGIN", "8BITMIME"}))},
               loginAccepted(),
               mailAccepted(),
               {onLine(kBye)}})});
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(connectTo(server.port()));
    // restart() returns the time since start() and begins again at zero, so the connect and the
    // mail are timed separately.
    const qint64 connectMs = clock.restart();
    EXPECT_EQ(m_client.sendMail(kSubject, kBody, kTo, kFrom), "");
    const qint64 sendMs = clock.elapsed();
    EXPECT_TRUE(m_client.isConnected()) << "the connection stays open after a mail";
    EXPECT_FALSE(m_client.isEncrypted());
    // The QUIT must be sent before finish() collects the conversation, as the expected text ends
    // with it.
    m_client.endConnection();

    const std::vector<Conversation> conversations = server.finish();
    ASSERT_EQ(conversations.size(), 1u);
    const Conversation& talk = conversations[0];
    std::vector<std::string> ids;
    EXPECT_EQ(withoutMessageIds(talk.received, &ids),
              "EHLO testhost\r\n" + kLoginLines + kEnvelope + kMailText + "QUIT\r\n");
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_TRUE(ids[0].ends_with("@example.org>")) << ids[0] << " is at the sender's domain";

    // The longest wait at the server between one command and the next (the first from the accept).
    std::size_t slowest = 0;
    auto longest = std::chrono::steady_clock::duration::zero();
    for (std::size_t i = 0; i < talk.commandTimes.size(); ++i) {
        // The command times count from the accept, so the first gap is the first time itself.
        // Times of 5, 7 and 15 ms give gaps of 5, 2 and 8 ms, and slowest becomes 2. That index is
        // then used on commands, so the two vectors must run in parallel.
        const auto gap =
            talk.commandTimes[i] - (i == 0 ? std::chrono::steady_clock::duration::zero() : talk.commandTimes[i - 1]);
        if (gap > longest) {
            longest = gap;
            slowest = i;
        }
    }
    const auto slowestUs = std::chrono::duration_cast<std::chrono::microseconds>(longest).count();
    // The figures are printed and recorded but not checked, so a slow machine does not fail the
    // test.
    std::cout << "[ timing ] connect+login " << connectMs << " ms, mail " << sendMs << " ms; longest gap before \""
              << talk.commands[slowest].substr(0, 10) << "\": " << slowestUs << " us\n";
    RecordProperty("connectMs", static_cast<int>(connectMs));
    RecordProperty("sendMs", static_cast<int>(sendMs));
}

struct LoginCase {
    const char* name;
    Text user;
    Text password;
    Script afterGreeting; // the server's part up to a ready connection
    std::string expected; // what the client sends, QUIT at the end included
};

// GoogleTest prints a parameter through this operator when a case fails; without it the struct
// would appear as a dump of its bytes.
std::ostream& operator<<(std::ostream& out, const LoginCase& c)
{
    return out << c.name;
}

// The fixture already derives from testing::Test, so the parameter comes in through
// WithParamInterface. TestWithParam would add a second Test base.
class MailLogin : public MailClientTest, public ::testing::WithParamInterface<LoginCase> {};

TEST_P(MailLogin, conversationUpToReady)
{
    const LoginCase& c = GetParam();
    // The case supplies just the middle of the conversation; the greeting before it and the answer
    // to QUIT after it are the same for every case.
    ScriptedMailServer server({join({{greet(kGreeting)}, c.afterGreeting, {onLine(kBye)}})});
    ASSERT_TRUE(connectTo(server.port(), c.user, c.password));
    EXPECT_TRUE(m_client.isConnected());
    m_client.endConnection();
    EXPECT_FALSE(m_client.isConnected());
    const std::vector<Conversation> conversations = server.finish();
    ASSERT_EQ(conversations.size(), 1u);
    EXPECT_EQ(conversations[0].received, c.expected);
}

// LOGIN is used when the AUTH line offers it, PLAIN when it does not, and the old "AUTH=" form
// counts where there is no proper AUTH line. If no known mechanism is offered, or EHLO is refused
// and HELO taken, the connection is ready without a login. With an empty user or password the
// client starts with HELO straight away. The names become part of the test names, so they must be
// unique and consist of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Servers, MailLogin,
    ::testing::Values(
        LoginCase{"loginPreferredOverPlain", kUser, kPassword,
                  join({{onLine(ehloReply({"AUTH PLAIN LOGIN"}))}, loginAccepted()}),
                  "EHLO testhost\r\n" + kLoginLines + "QUIT\r\n"},
        LoginCase{"plainOnly",
                  kUser,
                  kPassword,
                  {onLine(ehloReply({"AUTH PLAIN"})), onLine("334 \r\n"), onLine("235 2.7.0 Accepted\r\n")},
                  "EHLO testhost\r\nAUTH PLAIN\r\nAG1haWxlcgBzM2NyZXQtUGE1NQ==\r\nQUIT\r\n"},
        LoginCase{"keywordAndMechanismsCaseless", kUser, kPassword,
                  join({{onLine(ehloReply({"auth plain login"}))}, loginAccepted()}),
                  "EHLO testhost\r\n" + kLoginLines + "QUIT\r\n"},
        LoginCase{"oldStyleAuthEqualsLogin", kUser, kPassword,
                  join({{onLine(ehloReply({"AUTH=LOGIN", "SIZE 1000"}))}, loginAccepted()}),
                  "EHLO testhost\r\n" + kLoginLines + "QUIT\r\n"},
        LoginCase{"authLineWinsOverOldStyle",
                  kUser,
                  kPassword,
                  {onLine(ehloReply({"AUTH PLAIN", "AUTH=LOGIN"})), onLine("334 \r\n"), onLine("235 ok\r\n")},
                  "EHLO testhost\r\nAUTH PLAIN\r\nAG1haWxlcgBzM2NyZXQtUGE1NQ==\r\nQUIT\r\n"},
        LoginCase{"noAuthLineNoLogin",
                  kUser,
                  kPassword,
                  {onLine(ehloReply({"8BITMIME", "SIZE 1000"}))},
                  "EHLO testhost\r\nQUIT\r\n"},
        LoginCase{"unknownMechanismNoLogin",
                  kUser,
                  kPassword,
                  {onLine(ehloReply({"AUTH CRAM-MD5"}))},
                  "EHLO testhost\r\nQUIT\r\n"},
        LoginCase{"ehloRefusedFallsBackToHelo",
                  kUser,
                  kPassword,
                  {onLine("500 5.5.1 Unknown command\r\n"), onLine("250 mail.test\r\n")},
                  "EHLO testhost\r\nHELO testhost\r\nQUIT\r\n"},
        LoginCase{"noCredentialsHelo", "", "", {onLine("250 mail.test\r\n")}, "HELO testhost\r\nQUIT\r\n"},
        LoginCase{"passwordMissingHelo", kUser, "", {onLine("250 mail.test\r\n")}, "HELO testhost\r\nQUIT\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// The user stands last with a default, so a case names it just when it needs another one:
// heloRefused gives an empty user to make the client begin with HELO.
struct ConnectFailureCase {
    const char* name;
    Script script;        // the greeting included
    std::string expected; // QUIT included: a failure after connecting ends the connection
    Text user = kUser;
};

std::ostream& operator<<(std::ostream& out, const ConnectFailureCase& c)
{
    return out << c.name;
}

class MailConnectFailure : public MailClientTest, public ::testing::WithParamInterface<ConnectFailureCase> {};

TEST_P(MailConnectFailure, failsAndEndsTheConnection)
{
    const ConnectFailureCase& c = GetParam();
    ScriptedMailServer server({c.script});
    EXPECT_FALSE(connectTo(server.port(), c.user));
    EXPECT_FALSE(m_client.isConnected());
    // Sending after a failed connect must report an error and put nothing on the wire; the
    // expected conversation has no MAIL FROM.
    EXPECT_NE(m_client.sendMail(kSubject, kBody, kTo, kFrom), "");
    const std::vector<Conversation> conversations = server.finish();
    ASSERT_EQ(conversations.size(), 1u);
    EXPECT_EQ(conversations[0].received, c.expected);
}

// A refusal at the greeting, the login, HELO or STARTTLS is followed by QUIT, and the script keeps
// a reply ready for it. In serverHangsUp no QUIT is expected, since the server has closed the
// connection by then.
INSTANTIATE_TEST_SUITE_P(
    Servers, MailConnectFailure,
    ::testing::Values(
        ConnectFailureCase{"greetingNot220", {greet("554 5.3.2 No service\r\n"), onLine(kBye)}, "QUIT\r\n"},
        ConnectFailureCase{"loginRefused",
                           {greet(kGreeting), onLine(ehloReply({"AUTH LOGIN"})), onLine("334 VXNlcm5hbWU6\r\n"),
                            onLine("334 UGFzc3dvcmQ6\r\n"), onLine("535 5.7.8 Authentication failed\r\n"),
                            onLine(kBye)},
                           "EHLO testhost\r\n" + kLoginLines + "QUIT\r\n"},
        ConnectFailureCase{"heloRefused",
                           {greet(kGreeting), onLine("550 go away\r\n"), onLine(kBye)},
                           "HELO testhost\r\nQUIT\r\n",
                           ""},
        // Going on in clear after the offer would let whoever blocks TLS read the password.
        ConnectFailureCase{"startTlsRefusedNoLoginInClear",
                           {greet(kGreeting), onLine(ehloReply({"STARTTLS", "AUTH LOGIN"})),
                            onLine("454 4.7.0 TLS not available\r\n"), onLine(kBye)},
                           "EHLO testhost\r\nSTARTTLS\r\nQUIT\r\n"},
        ConnectFailureCase{"serverHangsUp", {greet(kGreeting), onLine(""), hangUp()}, "EHLO testhost\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MailClientTest, greetingSlowerThanTheTimeOutFails)
{
    // The greeting is held back for 2300 ms, so the connect fails just because the client gives up
    // sooner. The lower bound of 2000 ms shows that it did wait, and the upper one leaves room for
    // the QUIT that follows. The late greeting must not start an EHLO.
    ScriptedMailServer server({{greet(kGreeting, 2300ms), onLine(kBye)}});
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(connectTo(server.port()));
    EXPECT_GE(clock.elapsed(), 2000);
    EXPECT_LT(clock.elapsed(), 4500);
    const std::vector<Conversation> conversations = server.finish();
    ASSERT_EQ(conversations.size(), 1u);
    EXPECT_EQ(conversations[0].received, "QUIT\r\n");
}

TEST_F(MailClientTest, unreachableServerFailsQuickly)
{
    int port = 0;
    {
        // A port that was free a moment ago and has nobody listening now.
        ScriptedMailServer probe({});
        // The probe is destroyed at the end of this block, which closes its port before the client
        // tries it.
        port = probe.port();
    }
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(connectTo(port));
    // An empty host must fail as well. Both attempts share the one second, so neither may run into
    // a reply time-out.
    EXPECT_FALSE(m_client.connectMailServer("", 25, kUser, kPassword));
    EXPECT_LT(clock.elapsed(), 1000);
}

TEST_F(MailClientTest, mailWithoutConnectionOrValidAddressesFailsAtOnce)
{
    EXPECT_NE(m_client.sendMail(kSubject, kBody, kTo, kFrom), "");

    // The script has no replies for a mail, so a command sent for one of the bad addresses below
    // would take the answer meant for QUIT and show up in the received text.
    ScriptedMailServer server({{greet(kGreeting), onLine("250 mail.test\r\n"), onLine(kBye)}});
    ASSERT_TRUE(connectTo(server.port(), "", ""));
    EXPECT_NE(m_client.sendMail(kSubject, kBody, "", kFrom), "");
    EXPECT_NE(m_client.sendMail(kSubject, kBody, kTo, "not an address"), "");
    // The CR LF inside this recipient would split it into two command lines, the second a RCPT TO
    // of its own. The client has to turn it down before it sends anything.
    EXPECT_NE(m_client.sendMail(kSubject, kBody, "x@y>\r\nRCPT TO:<evil@example.com", kFrom), "");
    EXPECT_TRUE(m_client.isConnected());
    m_client.endConnection();
    const std::vector<Conversation> conversations = server.finish();
    ASSERT_EQ(conversations.size(), 1u);
    EXPECT_EQ(conversations[0].received, "HELO testhost\r\nQUIT\r\n");
}

// Both parts begin at MAIL FROM; the test adds the greeting, HELO, and the RSET and QUIT at the
// end.
struct RefusalCase {
    const char* name;
    Script mailPart;      // the server's part from MAIL FROM on, up to the refusal
    std::string expected; // the client's part from MAIL FROM on, RSET included
};

std::ostream& operator<<(std::ostream& out, const RefusalCase& c)
{
    return out << c.name;
}

class MailRefused : public MailClientTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(MailRefused, sendsRsetAndReportsAnErrorButStaysConnected)
{
    const RefusalCase& c = GetParam();
    // After the refusal two more replies are needed: kOk for the RSET that drops the half-finished
    // mail, and kBye for QUIT. Connecting without credentials keeps the login out of these
    // conversations.
    ScriptedMailServer server(
        {join({{greet(kGreeting), onLine("250 mail.test\r\n")}, c.mailPart, {onLine(kOk), onLine(kBye)}})});
    ASSERT_TRUE(connectTo(server.port(), "", ""));
    const Text error = m_client.sendMail(kSubject, kBody, kTo, kFrom);
    EXPECT_NE(error, "");
    EXPECT_FALSE(holdsPassword(error));
    EXPECT_TRUE(m_client.isConnected());
    m_client.endConnection();
    const std::vector<Conversation> conversations = server.finish();
    ASSERT_EQ(conversations.size(), 1u);
    EXPECT_EQ(withoutMessageIds(conversations[0].received), "HELO testhost\r\n" + c.expected + "RSET\r\nQUIT\r\n");
}

// The first two lines of kEnvelope on their own, for cases where the server refuses before DATA.
const std::string kMailFrom = "MAIL FROM:<submit@example.org>\r\n";
const std::string kRcptTo = "RCPT TO:<publisher@example.net>\r\n";

// The refused command is the last one expected before RSET. A refusal at DATA means that no mail
// text is sent, while in the last case the 554 comes after the whole text, so kMailText is
// expected in full.
INSTANTIATE_TEST_SUITE_P(
    Steps, MailRefused,
    ::testing::Values(
        RefusalCase{"sender", {onLine("553 5.7.1 Sender rejected\r\n")}, kMailFrom},
        RefusalCase{"recipient", {onLine(kOk), onLine("550 5.1.1 No such user\r\n")}, kMailFrom + kRcptTo},
        RefusalCase{"data", {onLine(kOk), onLine(kOk), onLine("503 5.5.1 No\r\n")}, kEnvelope},
        RefusalCase{
            "mail", {onLine(kOk), onLine(kOk), onLine("354 go\r\n"), onData("554 Spam\r\n")}, kEnvelope + kMailText}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MailClientTest, secondSubmissionQuitsTheFirstConnection)
{
    // The free functions connectMailServer() and sendMail() work on this shared instance and not
    // on m_client, so it needs the fixed host name and clock too.
    MailClient& program = MailClient::instance();
    prepare(program);
    const Script submission =
        join({{greet(kGreeting), onLine(ehloReply({"AUTH LOGIN"}))}, loginAccepted(), mailAccepted(), {onLine(kBye)}});
    // The server plays one script per connection, in order, and the same submission is expected
    // twice.
    ScriptedMailServer server({submission, submission});

    ASSERT_TRUE(connectMailServer("127.0.0.1", server.port(), kUser, kPassword));
    EXPECT_EQ(sendMail(kSubject, kBody, kTo, kFrom), "");
    // The server answers one connection at a time: without the QUIT the second greeting never comes.
    ASSERT_TRUE(connectMailServer("127.0.0.1", server.port(), kUser, kPassword));
    EXPECT_EQ(sendMail(kSubject, kBody, kTo, kFrom), "");
    program.endConnection();

    const std::string whole = "EHLO testhost\r\n" + kLoginLines + kEnvelope + kMailText + "QUIT\r\n";
    const std::vector<Conversation> conversations = server.finish();
    ASSERT_EQ(conversations.size(), 2u);
    std::vector<std::string> ids;
    EXPECT_EQ(withoutMessageIds(conversations[0].received, &ids), whole);
    // The same vector is passed again, so ids[0] comes from the first mail and ids[1] from the
    // second. The clock stands still in this test, so the ids cannot differ by time alone.
    EXPECT_EQ(withoutMessageIds(conversations[1].received, &ids), whole);
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_NE(ids[0], ids[1]) << "each mail has an id of its own, at the same clock time too";
}

// Adds a test certificate and its key to the fixture, for servers that take STARTTLS.
class MailStartTls : public MailClientTest {
protected:
    void SetUp() override
    {
        // The base part runs first, because TearDown() runs even when the test is skipped below
        // and puts back the message handler saved there.
        MailClientTest::SetUp();
        if (!QSslSocket::supportsSsl()) {
            GTEST_SKIP() << "no TLS backend in this Qt";
        }
        m_identity = test::makeTestIdentity();
        ASSERT_FALSE(m_identity.certificate.isNull()) << "the openssl tool makes the test certificate";
        ASSERT_FALSE(m_identity.key.isNull());
    }

    // After the handshake the client has to greet again, as what it learned in clear no longer
    // counts. The second reply leaves out STARTTLS, and the login follows inside the encrypted
    // connection.
    static Script upgradedSubmission()
    {
        return join({{greet(kGreeting), onLine(ehloReply({"STARTTLS", "AUTH LOGIN"})), onStartTls(),
                      onLine(ehloReply({"AUTH LOGIN"}))},
                     loginAccepted(),
                     mailAccepted(),
                     {onLine(kBye)}});
    }

    test::TlsIdentity m_identity;
};

TEST_F(MailStartTls, passwordOnlyCrossesTheWireEncrypted)
{
    ScriptedMailServer server({upgradedSubmission()}, m_identity);
    // The client connects to the relay, which passes the bytes on to the server. The server
    // reports the decrypted conversation, the relay what really crossed the wire.
    RecordingRelay wire(server.port());
    m_client.addTrustedCertificates({m_identity.certificate});

    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(connectTo(wire.port()));
    std::cout << "[ timing ] connect+STARTTLS+login " << clock.elapsed() << " ms\n";
    EXPECT_TRUE(m_client.isEncrypted());
    EXPECT_EQ(m_client.sendMail(kSubject, kBody, kTo, kFrom), "");
    m_client.endConnection();

    const std::vector<Conversation> conversations = server.finish();
    ASSERT_EQ(conversations.size(), 1u);
    EXPECT_EQ(withoutMessageIds(conversations[0].received),
              "EHLO testhost\r\nSTARTTLS\r\nEHLO testhost\r\n" + kLoginLines + kEnvelope + kMailText + "QUIT\r\n");
    const std::string raw = wire.clientBytes();
    // rfind() with position 0 tests for a prefix: the two clear lines must come first.
    EXPECT_EQ(raw.rfind("EHLO testhost\r\nSTARTTLS\r\n", 0), 0u);
    // The two clear lines are 25 bytes long, so more than 200 shows that the encrypted part was
    // recorded too. The searches below would otherwise succeed on a recording that lacks it.
    EXPECT_GT(raw.size(), 200u);
    EXPECT_FALSE(holdsPassword(raw));
    EXPECT_EQ(raw.find("AUTH"), std::string::npos);
    EXPECT_EQ(raw.find("MAIL FROM"), std::string::npos);
}

TEST_F(MailStartTls, untrustedCertificateStopsBeforeTheLogin)
{
    // The certificate is not added to the client's trusted ones here, so the handshake must fail
    // on the client's side, before AUTH and with the connection closed.
    ScriptedMailServer server({upgradedSubmission()}, m_identity);
    RecordingRelay wire(server.port());

    EXPECT_FALSE(connectTo(wire.port()));
    EXPECT_FALSE(m_client.isConnected());
    const std::string raw = wire.clientBytes();
    EXPECT_FALSE(holdsPassword(raw));
    EXPECT_EQ(raw.find("AUTH"), std::string::npos);
    const std::vector<Conversation> conversations = server.finish();
    ASSERT_EQ(conversations.size(), 1u);
    EXPECT_TRUE(conversations[0].tlsFailed);
}

TEST_F(MailStartTls, certificateMustNameTheServer)
{
    ScriptedMailServer server({upgradedSubmission()}, m_identity);
    m_client.addTrustedCertificates({m_identity.certificate});
    // The certificate itself is trusted, so the name is what is left to fail the check.
    m_client.setPeerVerifyName(QStringLiteral("mail.elsewhere.example"));

    EXPECT_FALSE(connectTo(server.port()));
    const std::vector<Conversation> conversations = server.finish();
    ASSERT_EQ(conversations.size(), 1u);
    EXPECT_EQ(conversations[0].received.find("AUTH"), std::string::npos);
}

// A mail server whose certificate a private authority signed, as a company's own
// server reached by its address: the deployment names the authority's certificate
// file (smtpCaFile) and, where the certificate names the server otherwise than the
// address, the name to check (smtpTlsName). Checking stays on in every case.
struct TrustCase {
    const char* name;
    const char* certificateNames; // the server certificate's subject alternative names
    QString tlsName;
    // Without it setServerTrust() gets an empty path, and the authority stays unknown to the
    // client.
    bool withCaFile;
    bool verifies;
};

std::ostream& operator<<(std::ostream& out, const TrustCase& c)
{
    return out << c.name;
}

// The authority is made once before the first case and shared until after the last. The server
// certificates are issued from it case by case, with the names the case asks for.
class MailPrivateAuthority : public MailStartTls, public ::testing::WithParamInterface<TrustCase> {
protected:
    static void SetUpTestSuite() { s_authority = std::make_unique<test::TestAuthority>(); }
    static void TearDownTestSuite() { s_authority.reset(); }
    static std::unique_ptr<test::TestAuthority> s_authority;
};
std::unique_ptr<test::TestAuthority> MailPrivateAuthority::s_authority;

TEST_P(MailPrivateAuthority, serverCertificateIsCheckedAgainstTheDeploymentsTrust)
{
    const TrustCase& c = GetParam();
    ASSERT_TRUE(s_authority->isValid());
    const test::TlsIdentity identity = s_authority->issue(c.certificateNames);
    ASSERT_FALSE(identity.certificate.isNull());
    ScriptedMailServer server({upgradedSubmission()}, identity);
    // Must come before the connect, as the handshake takes place within it. A missing CA file is
    // no error here, so the call succeeds in every case and the outcome is decided by the
    // handshake.
    ASSERT_TRUE(m_client.setServerTrust(c.tlsName, c.withCaFile ? s_authority->certificateFile() : QString()));

    EXPECT_EQ(connectTo(server.port()), c.verifies);
    if (c.verifies) {
        EXPECT_TRUE(m_client.isEncrypted());
        EXPECT_EQ(m_client.sendMail(kSubject, kBody, kTo, kFrom), "");
    }
    m_client.endConnection();
    const std::vector<Conversation> conversations = server.finish();
    ASSERT_EQ(conversations.size(), 1u);
    // The server's view must agree with the client's: a handshake that fails brings no AUTH, and
    // one that succeeds is followed by the login.
    EXPECT_EQ(conversations[0].tlsFailed, !c.verifies);
    EXPECT_EQ(conversations[0].received.find("AUTH") != std::string::npos, c.verifies) << "no login unless verified";
}

// Name and authority must both be right. nameWithoutTheAuthority has the right name and wrongName
// the right authority, so each fails for one reason. An address matches through an IP entry in the
// certificate and not through a DNS one.
INSTANTIATE_TEST_SUITE_P(
    Deployments, MailPrivateAuthority,
    ::testing::Values(
        TrustCase{"nameAndAuthority", "DNS:mail.example.test", "mail.example.test", true, true},
        TrustCase{"nameWithoutTheAuthority", "DNS:mail.example.test", "mail.example.test", false, false},
        TrustCase{"wrongName", "DNS:mail.example.test", "mail.other.test", true, false},
        TrustCase{"addressIsNotTheCertificatesName", "DNS:mail.example.test", "", true, false},
        TrustCase{"addressInTheCertificate", "IP:127.0.0.1", "", true, true},
        TrustCase{"addressWithoutTheAuthority", "IP:127.0.0.1", "", false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A CA file that gives no certificate is an error of the deployment, not a file to pass over.
TEST_F(MailClientTest, caFileWithoutACertificateIsRefused)
{
    QTemporaryDir dir;
    QFile notPem(dir.filePath("ca.pem"));
    ASSERT_TRUE(notPem.open(QIODevice::WriteOnly));
    notPem.write("not a certificate\n");
    // Closing writes the buffered text to disk; otherwise the client could find an empty file.
    notPem.close();
    EXPECT_FALSE(m_client.setServerTrust("", dir.filePath("missing.pem")));
    EXPECT_FALSE(m_client.setServerTrust("", notPem.fileName()));
    // An empty path means that no CA file is set, which is allowed, unlike a path that leads to
    // nothing usable.
    EXPECT_TRUE(m_client.setServerTrust("", ""));
}

// With every logging category of Qt switched on, neither the password nor its Base64
// shows up in what is printed or in the error texts (the fixture checks the printed part).
TEST_F(MailClientTest, passwordIsInNothingPrinted)
{
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=true"));
    // The first conversation logs in with PLAIN and has its MAIL FROM refused; its last two
    // replies are for RSET and for the QUIT sent when the second connect begins. The second uses
    // LOGIN and has the password refused. Both mechanisms and both kinds of error are thus
    // covered.
    ScriptedMailServer server(
        {{greet(kGreeting), onLine(ehloReply({"AUTH PLAIN"})), onLine("334 \r\n"), onLine("235 ok\r\n"),
          onLine("550 no\r\n"), onLine(kOk), onLine(kBye)},
         {greet(kGreeting), onLine(ehloReply({"AUTH LOGIN"})), onLine("334 VXNlcm5hbWU6\r\n"),
          onLine("334 UGFzc3dvcmQ6\r\n"), onLine("535 5.7.8 Authentication failed\r\n"), onLine(kBye)}});
    ASSERT_TRUE(connectTo(server.port()));
    const Text error = m_client.sendMail(kSubject, kBody, kTo, kFrom);
    EXPECT_NE(error, "");
    EXPECT_FALSE(holdsPassword(error));
    EXPECT_FALSE(connectTo(server.port()));
    // The rules hold for the whole process, so they are cleared again for the tests that follow.
    QLoggingCategory::setFilterRules(QString());
    const std::vector<Conversation> conversations = server.finish();
    ASSERT_EQ(conversations.size(), 2u);
    // Finding no password in the messages says little unless one was sent, so this confirms that
    // it reached the server.
    EXPECT_NE(conversations[1].received.find(kPasswordLine), std::string::npos) << "the login did happen";
}

} // namespace
} // namespace qilan
