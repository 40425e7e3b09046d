// The new-region form: its layout, the grey hints of the account boxes, and a whole
// submission against a small mail server on a free loopback port, in the order the
// user sees it: the server first, then the boxes, then the mail.
#include "host/settings.h"
#include "host/loopback_server.h"
#include "services/mail_client.h"
#include "services/mail_message.h"
#include "services/mail_test_server.h"
#include "support/message_box_recorder.h"
#include "services/ui/submit_window.h"
#include "text/codepage.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSslSocket>
#include <QTemporaryFile>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <iostream>
#include <mutex>
#include <thread>

#include <poll.h>

using namespace qilan;
using namespace qilan::test;
using namespace std::chrono_literals;

namespace {

// ---- a mail server that answers like a real one and writes down what it heard -------

struct MailServerBehaviour {
    // Replies go out exactly as written, so each needs its own "\r\n". In the EHLO reply "250-"
    // announces a further line and "250 " marks the last. A test overrides one member by name and
    // keeps the other defaults.
    std::string greeting = "220 mail.test ESMTP\r\n";
    std::string ehloReply = "250-mail.test\r\n250-AUTH LOGIN PLAIN\r\n250 8BITMIME\r\n";
    std::string authResult = "235 2.7.0 Accepted\r\n";
    std::string rcptReply = "250 2.1.5 Ok\r\n";
};

// One thread accepts and a further one serves each connection, so several clients can be heard at
// once. The log, the mails and the lists of connections and sessions are shared between them under
// m_mutex.
class LoopbackMailServer {
public:
    explicit LoopbackMailServer(MailServerBehaviour behaviour = {}) : m_behaviour(std::move(behaviour))
    {
        m_listenFd = ::socket(AF_INET, SOCK_STREAM, 0);
        // The port stays 0 from the empty braces, so the system picks a free one at bind;
        // getsockname then reads back which.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(m_listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_listenFd, 4);
        ::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        // Started in the body, when the socket listens, the port is known and the members declared
        // after m_acceptor, such as the mutex and the log, exist.
        m_acceptor = std::thread([this] { acceptLoop(); });
    }

    ~LoopbackMailServer()
    {
        // The acceptor is stopped first: once it is joined, no new connection or session can be
        // added to the lists walked below.
        m_stop = true;
        m_acceptor.join();
        {
            std::lock_guard lock(m_mutex);
            for (const int fd : m_connections) {
                ::shutdown(fd, SHUT_RDWR);
            }
        }
        // Joined after the lock is released, because a session takes m_mutex for its closing note;
        // holding it here would deadlock.
        for (std::thread& t : m_sessions) {
            t.join();
        }
        ::close(m_listenFd);
    }

    int port() const { return m_port; }

    // "accept 1", "1: EHLO host", "1: <data>" ... in the order things happened.
    std::vector<std::string> log()
    {
        // Hands out a copy, so a test can search it while sessions go on writing.
        std::lock_guard lock(m_mutex);
        return m_log;
    }
    std::vector<std::string> mails()
    {
        std::lock_guard lock(m_mutex);
        return m_mails;
    }
    // Matches anywhere in an entry, not just at its start: "AUTH LOGIN" finds "1: AUTH LOGIN", and
    // "1: AUTH LOGIN" ties it to the first connection.
    bool heard(const std::string& prefix)
    {
        for (const std::string& line : log()) {
            if (line.find(prefix) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

private:
    void acceptLoop()
    {
        int connection = 0;
        while (!m_stop) {
            // Waits 20 ms at a time instead of blocking in accept, so that m_stop is noticed soon
            // after it is set.
            pollfd waiting{m_listenFd, POLLIN, 0};
            if (::poll(&waiting, 1, 20) <= 0) {
                continue;
            }
            const int fd = ::accept(m_listenFd, nullptr, nullptr);
            if (fd < 0) {
                continue;
            }
            ++connection;
            // Held until the session thread is stored. The session's first note needs the same
            // lock, so "accept 1" stands in the log before any "1: ..." entry.
            std::lock_guard lock(m_mutex);
            m_log.push_back("accept " + std::to_string(connection));
            m_connections.push_back(fd);
            m_sessions.emplace_back([this, fd, connection] { serve(fd, connection); });
        }
    }

    void note(int connection, const std::string& what)
    {
        std::lock_guard lock(m_mutex);
        m_log.push_back(std::to_string(connection) + ": " + what);
    }

    // Reads line by line and notes each line before replying. A client that waits for the reply
    // therefore cannot cause a later entry that ends up ahead of this one, which the order checks
    // in the tests rely on.
    void serve(int fd, int connection)
    {
        std::string buffer;
        // Returns the text before the end mark and leaves what follows in the buffer, so two
        // commands arriving in one packet are taken one after the other. False means the client
        // closed or the read failed; the output is then untouched.
        const auto readUntil = [&](const std::string& end, std::string& out) {
            char chunk[4096];
            for (;;) {
                const auto at = buffer.find(end);
                if (at != std::string::npos) {
                    out = buffer.substr(0, at);
                    buffer.erase(0, at + end.size());
                    return true;
                }
                const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
                if (n <= 0) {
                    return false;
                }
                buffer.append(chunk, static_cast<size_t>(n));
            }
        };
        // MSG_NOSIGNAL turns a write to a client that has gone into an error; the default signal
        // would end the whole test program.
        const auto say = [&](const std::string& reply) { ::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL); };

        say(m_behaviour.greeting);
        std::string line;
        int authLinesLeft = 0;
        while (readUntil("\r\n", line)) {
            note(connection, line);
            // Has to come before the command checks, since login data is no command. AUTH LOGIN
            // sets 2: the user line brings it to 1 and gets the next prompt, the password line
            // brings it to 0 and gets the result. AUTH PLAIN sets 1, so its single line gets the
            // result at once.
            if (authLinesLeft > 0) {
                say(--authLinesLeft > 0 ? "334 UGFzc3dvcmQ6\r\n" : m_behaviour.authResult);
            } else if (line.rfind("EHLO ", 0) == 0) {
                // Searching backwards from position 0 can match only at the very start, so this is
                // a prefix test.
                say(m_behaviour.ehloReply);
            } else if (line.rfind("HELO ", 0) == 0) {
                say("250 mail.test\r\n");
            } else if (line == "AUTH LOGIN") {
                authLinesLeft = 2;
                say("334 VXNlcm5hbWU6\r\n");
            } else if (line == "AUTH PLAIN") {
                // The comparison is exact: a client that puts its credentials on the same line
                // ends in the 500 branch.
                authLinesLeft = 1;
                say("334 \r\n");
            } else if (line.rfind("MAIL FROM:", 0) == 0) {
                say("250 2.1.0 Ok\r\n");
            } else if (line.rfind("RCPT TO:", 0) == 0) {
                say(m_behaviour.rcptReply);
            } else if (line == "DATA") {
                say("354 End data with <CR><LF>.<CR><LF>\r\n");
                std::string data;
                // The end mark includes the line break before the dot, so the stored mail lacks
                // its final "\r\n". A client that leaves in the middle of the text adds no mail.
                if (!readUntil("\r\n.\r\n", data)) {
                    break;
                }
                // Locked here rather than through note(), which would lock the same mutex a second
                // time. The mail and its entry are stored before the 250 goes out, so a client
                // that has seen its success can count on finding both.
                std::lock_guard lock(m_mutex);
                m_mails.push_back(data);
                m_log.push_back(std::to_string(connection) + ": <data>");
                say("250 2.0.0 Ok: queued\r\n");
            } else if (line == "RSET") {
                say("250 2.0.0 Ok\r\n");
            } else if (line == "QUIT") {
                say("221 2.0.0 Bye\r\n");
                break;
            } else {
                // STARTTLS lands here as well: this server speaks plain text, and the TLS test
                // uses the scripted one instead.
                say("500 5.5.2 Error: command not recognized\r\n");
            }
        }
        // Reached after QUIT as well as after a lost connection, so the entry alone does not tell
        // a polite ending from a broken one.
        note(connection, "<closed>");
        ::close(fd);
    }

    MailServerBehaviour m_behaviour;
    int m_listenFd = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_acceptor;
    std::vector<std::thread> m_sessions;
    std::vector<int> m_connections;
    std::mutex m_mutex;
    std::vector<std::string> m_log;
    std::vector<std::string> m_mails;
};

// ---- what the program prints while the test runs ---------------------------------

std::string g_qtMessages;

// Qt takes a plain function pointer as message handler, which cannot carry an object along; hence
// the global string.
void collectQtMessage(QtMsgType, const QMessageLogContext&, const QString& message)
{
    g_qtMessages += message.toStdString() + "\n";
}

// Everything written to stdout and stderr (by us, Qt or a library) while it lives.
class OutputCapture {
public:
    OutputCapture()
    {
        // Text still buffered from before belongs to the real streams; unflushed, it would end up
        // in the capture.
        std::fflush(stdout);
        std::fflush(stderr);
        // The temporary file has no descriptor until it is opened, and the redirection needs one.
        // Redirecting descriptors 1 and 2 also catches libraries that write past the C++ streams.
        m_file.open();
        m_savedOut = ::dup(1);
        m_savedErr = ::dup(2);
        ::dup2(m_file.handle(), 1);
        ::dup2(m_file.handle(), 2);
        g_qtMessages.clear();
        m_previousHandler = qInstallMessageHandler(collectQtMessage);
    }
    // Restores the streams when a failed ASSERT leaves the test before finish() was called.
    ~OutputCapture() { finish(); }

    // Restores the streams and hands back what was written, also echoing it.
    std::string finish()
    {
        // The saved descriptor doubles as the flag for a running capture. After the first call it
        // is -1, so the destructor or a second call restores nothing again and returns the same
        // text.
        if (m_savedOut >= 0) {
            qInstallMessageHandler(m_previousHandler);
            // What is still buffered was written during the capture and must reach the file before
            // the descriptors change back.
            std::fflush(stdout);
            std::fflush(stderr);
            ::dup2(m_savedOut, 1);
            ::dup2(m_savedErr, 2);
            ::close(m_savedOut);
            ::close(m_savedErr);
            m_savedOut = m_savedErr = -1;
            // The duplicated descriptors share one file position, which stands behind the last
            // byte written.
            m_file.seek(0);
            m_text = m_file.readAll().toStdString() + g_qtMessages;
            std::cout << m_text;
        }
        return m_text;
    }

private:
    QTemporaryFile m_file;
    int m_savedOut = -1;
    int m_savedErr = -1;
    QtMessageHandler m_previousHandler = nullptr;
    std::string m_text;
};

// ---- the form ------------------------------------------------------------------------

const char* const kSmtpPassword = "Sm7p-Secret!auth";
const char* const kSubmitted = "提交成功！请等待回复！";
const char* const kFailed = "提交失败！请重新提交！";
const char* const kEmptyField = "不能存在空项的！";

// Gives each test a new form whose settings lead to loopback. The mail connection lives in the one
// MailClient instance and outlasts the form, so it has to be ended separately after each test.
class SubmitTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Keeps a password from the caller's environment out of the run, so that the one set in
        // SetUp is the one looked for later.
        qunsetenv("QILAN_SMTP_PASSWORD");
    }

    void SetUp() override
    {
        Settings& settings = m_settings;
        // Loads from a name in the temporary folder instead of the settings of the machine; the
        // values the tests need are then set by hand.
        settings = Settings::fromFile(QDir::temp().filePath(QStringLiteral("qilan-test-no-settings.ini")));
        settings.setValue("smtpServer", "127.0.0.1");
        settings.setValue("smtpUser", "publisher@mail.test");
        settings.setValue("smtpPassword", kSmtpPassword);
        settings.setValue("submitMailTo", "inbox@mail.test");
        settings.setValue("submitMailFrom", "publisher@mail.test");
        reopenWindow();
        ASSERT_NE(m_window, nullptr);
    }

    void TearDown() override
    {
        // The client is shared by the whole process: a connection left open here would reach into
        // the next test and its new server.
        MailClient::instance().endConnection();
        if (ToolkitWindow* window = existingWindow(kSubmitWindow)) {
            destroyWindow(window);
        }
        QCoreApplication::processEvents();
    }

    QLineEdit* box(const char* name) const { return m_window->control<QLineEdit>(name); }

    void fill(const char* region, const char* site, const char* user, const char* password)
    {
        box("编辑框1")->setText(u(region));
        box("编辑框2")->setText(u(site));
        box("编辑框3")->setText(u(user));
        box("编辑框4")->setText(u(password));
    }

    // The window takes the settings it is made with: a change makes it afresh.
    void setSetting(const char* key, const QString& value)
    {
        m_settings.setValue(key, value);
        reopenWindow();
    }
    // Settings take effect through a new registration followed by a new window. What was typed is
    // lost and pointers to the old controls dangle, so tests change settings first and call fill()
    // afterwards.
    void reopenWindow()
    {
        if (ToolkitWindow* window = existingWindow(kSubmitWindow)) {
            destroyWindow(window);
        }
        registerSubmitWindow(m_settings);
        openSubmitWindow();
        m_window = existingWindow(kSubmitWindow);
    }
    void useServerPort(int port) { setSetting("smtpPort", QString::number(port)); }

    Settings m_settings;

    // Clicks 提交信息 and answers the box it leads to.
    std::vector<QString> submit()
    {
        // Must exist before the click: the box opens while the click is still being handled, and
        // mouseClick does not return until something has answered it.
        MessageBoxRecorder boxes([](const ShownBox& box) {
            EXPECT_EQ(box.title, u("信息："));
            EXPECT_EQ(box.icon, kIconInformation);
            EXPECT_EQ(box.buttons, 0) << "OK alone";
        });
        QTest::mouseClick(m_window->control<QPushButton>("按钮1"), Qt::LeftButton);
        return boxes.texts();
    }

    ToolkitWindow* m_window = nullptr;
};

TEST_F(SubmitTest, windowOpensCentredWithItsNoticeAndGreyHints)
{
    EXPECT_EQ(m_window->windowTitle(), u("提交新学院"));
    EXPECT_EQ(m_window->size(), QSize(288, 343)) << "294 x 372 with its frame on Windows";
    EXPECT_EQ(m_window->minimumSize(), m_window->maximumSize()) << "fixed border";
    EXPECT_TRUE(m_window->isVisible());
    const Qt::WindowFlags flags = m_window->windowFlags();
    EXPECT_TRUE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_FALSE(flags.testFlag(Qt::Tool)) << "shown in the taskbar";
    const QPoint screenCentre = m_window->screen()->availableGeometry().center();
    // Centred up to the rounding of odd sizes on either side.
    const QPoint offCentre = m_window->frameGeometry().center() - screenCentre;
    EXPECT_LE(std::abs(offCentre.x()), 3) << offCentre.x();
    EXPECT_LE(std::abs(offCentre.y()), 3) << offCentre.y();

    // Every control is there and shown; where each lies and whether its caption fits is
    // checked for every window in the window layout test.
    for (const ControlDescription& described : submitWindowDescription().controls) {
        QWidget* control = m_window->control<QWidget>(described.name);
        ASSERT_NE(control, nullptr) << described.name;
        EXPECT_TRUE(control->isVisible()) << described.name;
    }
    // The notice's stored line break is drawn as one.
    const QStringList notice = controlCaption(m_window, "标签5").split('\n');
    ASSERT_EQ(notice.size(), 2);
    EXPECT_EQ(notice[0],
              u("由于各个地区网络学院的学习机制不同，需要用户提供用户名和密码进行分析，之后才能为您开通相应的"
                "网络学院助手。请如实填写以下信息。"));
    // Two runs of six stars make 12 characters, so a longer line proves that there is text between
    // them.
    EXPECT_TRUE(notice[1].startsWith("******") && notice[1].endsWith("******") && notice[1].size() > 12);

    for (const char* name : {"编辑框1", "编辑框2", "编辑框3", "编辑框4"}) {
        // Colours from a style sheet reach the palette when the widget is polished; read earlier,
        // it could still show the default.
        box(name)->ensurePolished();
        EXPECT_EQ(box(name)->echoMode(), QLineEdit::Normal) << name;
    }
    EXPECT_EQ(box("编辑框3")->palette().color(QPalette::Text), QColor(128, 128, 128));
    EXPECT_EQ(box("编辑框4")->palette().color(QPalette::Text), QColor(128, 128, 128));
    EXPECT_NE(box("编辑框1")->palette().color(QPalette::Text), QColor(128, 128, 128));
}

TEST_F(SubmitTest, openingAgainKeepsOneWindowAndEscOrCancelClosesIt)
{
    // Serves as a marker: finding it again after the second opening shows that the form was
    // brought back, not rebuilt.
    box("编辑框1")->setText(u("云州市"));
    m_window->showMinimized();
    openSubmitWindow();
    EXPECT_EQ(existingWindow(kSubmitWindow), m_window);
    EXPECT_FALSE(m_window->isMinimized());
    EXPECT_EQ(box("编辑框1")->text(), u("云州市"));

    // The key goes to an edit box, so this also checks that the box lets Esc through to the
    // window.
    QTest::keyClick(box("编辑框1"), Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_EQ(existingWindow(kSubmitWindow), nullptr);

    openSubmitWindow();
    // The old pointer died with the closed window, and box() works through m_window, so it has to
    // be fetched again.
    m_window = existingWindow(kSubmitWindow);
    ASSERT_NE(m_window, nullptr);
    EXPECT_EQ(box("编辑框1")->text(), QString()) << "what was typed is gone";
    EXPECT_EQ(box("编辑框3")->text(), u(kUserPlaceholder));
    QTest::mouseClick(m_window->control<QPushButton>("按钮2"), Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(existingWindow(kSubmitWindow), nullptr);
}

TEST_F(SubmitTest, focusClearsOnlyTheBoxsOwnUntouchedPlaceholder)
{
    m_window->activateWindow();
    // Focus events depend on the window being active, and activation comes from the window system
    // with a delay.
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_window));
    QLineEdit* password = box("编辑框4");
    QTest::mouseClick(password, Qt::LeftButton);
    ASSERT_TRUE(password->hasFocus());
    EXPECT_EQ(password->text(), QString());
    password->ensurePolished();
    EXPECT_EQ(password->palette().color(QPalette::Text), QColor(Qt::black));
    QTest::keyClicks(password, QStringLiteral("pa55"));
    // Moves the focus away so that the next click brings a new focus event; on a box that already
    // has it nothing would be tested.
    box("编辑框2")->setFocus();
    QTest::mouseClick(password, Qt::LeftButton);
    EXPECT_EQ(password->text(), QStringLiteral("pa55")) << "typed text stays";
    box("编辑框2")->setFocus();
    EXPECT_EQ(password->text(), QStringLiteral("pa55")) << "no placeholder comes back";

    QLineEdit* user = box("编辑框3");
    // One extra space makes the text differ from the hint, so it counts as typed: the comparison
    // is exact.
    user->setText(u(kUserPlaceholder) + ' ');
    user->setFocus();
    EXPECT_EQ(user->text(), u(kUserPlaceholder) + ' ');
    box("编辑框2")->setFocus();
    user->setText(u(kPasswordPlaceholder));
    user->setFocus();
    EXPECT_EQ(user->text(), u(kPasswordPlaceholder)) << "the other box's hint is not this box's";
    box("编辑框2")->setFocus();
    // The hint is put back by hand and is cleared again on focus, so the text decides, not whether
    // the box was visited before.
    user->setText(u(kUserPlaceholder));
    user->setFocus();
    EXPECT_EQ(user->text(), QString());
}

TEST_F(SubmitTest, unreachableServerFailsBeforeTheBoxesAreLookedAt)
{
    useServerPort(closedLoopbackPort());
    // All boxes are empty, yet the failure text is expected and not the one about empty fields.
    // That shows which check comes first.
    fill("", "", "", "");
    EXPECT_EQ(submit(), std::vector<QString>{u(kFailed)});
    EXPECT_EQ(box("编辑框1")->text(), QString());
    EXPECT_NE(existingWindow(kSubmitWindow), nullptr) << "the form stays open";

    // This reopens the form, so the account boxes hold their hints again. An empty server name has
    // to end in the same message as an unreachable one.
    setSetting("smtpServer", "");
    EXPECT_EQ(submit(), std::vector<QString>{u(kFailed)});
}

TEST_F(SubmitTest, refusedLoginFailsWithoutSending)
{
    // The 535 answers the password line. The form must stop there, so MAIL FROM never appears in
    // the log.
    LoopbackMailServer server({.authResult = "535 5.7.8 Authentication failed\r\n"});
    useServerPort(server.port());
    fill("云州市", "http://study.yunzhou.example/", "tester", "pw");
    EXPECT_EQ(submit(), std::vector<QString>{u(kFailed)});
    EXPECT_TRUE(server.heard("AUTH LOGIN"));
    EXPECT_FALSE(server.heard("MAIL FROM"));
}

TEST_F(SubmitTest, emptyBoxAfterLoginSendsNothingAndKeepsTheConnection)
{
    LoopbackMailServer server;
    useServerPort(server.port());
    struct Case {
        const char* region;
        const char* site;
        const char* user;
        const char* password;
    };
    const Case cases[] = {
        {"", "http://a.example/", "u", "p"},
        {"云州市", "", "u", "p"},
        {"云州市", "http://a.example/", "", "p"},
        {"云州市", "http://a.example/", "u", ""},
    };
    // Each case leaves a different box empty. The message about empty fields shows that the login
    // went through, since a failed one gives the other text.
    for (const Case& c : cases) {
        fill(c.region, c.site, c.user, c.password);
        EXPECT_EQ(submit(), std::vector<QString>{u(kEmptyField)});
        EXPECT_TRUE(MailClient::instance().isConnected()) << "the connection stays open";
    }
    EXPECT_TRUE(server.heard("1: AUTH LOGIN"));
    EXPECT_FALSE(server.heard("MAIL FROM"));
    EXPECT_EQ(box("编辑框2")->text(), u("http://a.example/")) << "the boxes keep what was typed";
}

TEST_F(SubmitTest, submissionMailsTheFormAndASecondOneQuitsTheFirstConnection)
{
    LoopbackMailServer server;
    useServerPort(server.port());
    // The account boxes keep their hints: they count as filled and are mailed.
    box("编辑框1")->setText(u("云州市"));
    box("编辑框2")->setText(u("http://study.yunzhou.example/"));

    // Capturing starts before the first click and ends after the connection is closed, so the
    // search for the password covers both submissions and the final QUIT.
    OutputCapture output;
    std::chrono::steady_clock::duration tookUntilBox{};
    const auto start = std::chrono::steady_clock::now();
    std::vector<QString> seen;
    {
        MessageBoxRecorder boxes([&](const ShownBox&) { tookUntilBox = std::chrono::steady_clock::now() - start; });
        QTest::mouseClick(m_window->control<QPushButton>("按钮1"), Qt::LeftButton);
        seen = boxes.texts();
        // Drops the first box, so that texts() below returns just the second one and seen does not
        // get the first twice.
        boxes.clear();
        box("编辑框1")->setText(u("Lakeside"));
        QTest::mouseClick(m_window->control<QPushButton>("按钮1"), Qt::LeftButton);
        for (const QString& text : boxes.texts()) {
            seen.push_back(text);
        }
    }
    MailClient::instance().endConnection();
    const std::string printed = output.finish();

    EXPECT_EQ(seen, (std::vector<QString>{u(kSubmitted), u(kSubmitted)}));
    const auto ms = std::chrono::duration_cast<std::chrono::microseconds>(tookUntilBox).count() / 1000.0;
    std::cout << "one submission on loopback took " << ms << " ms until its box" << std::endl;
    RecordProperty("submissionMs", std::to_string(ms));

    const std::vector<std::string> log = server.log();
    // Gives the position of the first equal entry, or the size of the log when there is none. A
    // missing right-hand entry would therefore pass a "less than" check, which is why some entries
    // are also compared with the size.
    const auto at = [&log](const std::string& entry) { return std::find(log.begin(), log.end(), entry) - log.begin(); };
    ASSERT_LT(at("1: QUIT"), static_cast<long>(log.size()));
    EXPECT_LT(at("1: QUIT"), at("accept 2")) << "the old connection ends before the new one opens";
    EXPECT_LT(at("1: <data>"), at("1: QUIT"));
    EXPECT_LT(at("2: <data>"), static_cast<long>(log.size()));
    EXPECT_LT(at("2: AUTH LOGIN"), at("2: MAIL FROM:<publisher@mail.test>"));
    EXPECT_LT(at("2: MAIL FROM:<publisher@mail.test>"), at("2: RCPT TO:<inbox@mail.test>"));

    const std::vector<std::string> mails = server.mails();
    ASSERT_EQ(mails.size(), 2u);
    const std::string& mail = mails[0];
    EXPECT_NE(mail.find("From: publisher@mail.test\r\n"), std::string::npos);
    EXPECT_NE(mail.find("To: inbox@mail.test\r\n"), std::string::npos);
    EXPECT_NE(mail.find("Reply-To: publisher@mail.test\r\n"), std::string::npos);
    // A subject with Chinese characters travels in encoded form, while the plain ASCII "Lakeside"
    // of the second mail must appear unchanged.
    EXPECT_NE(mail.find("Subject: " + encodeMailSubject(gbk("云州市")) + "\r\n"), std::string::npos);
    EXPECT_NE(mails[1].find("Subject: Lakeside\r\n"), std::string::npos);
    // The first empty line ends the headers; adding 4 skips its "\r\n\r\n". Decoding ignores the
    // line breaks inside the base64 text.
    const auto bodyStart = mail.find("\r\n\r\n");
    ASSERT_NE(bodyStart, std::string::npos);
    const QByteArray body = QByteArray::fromBase64(QByteArray::fromStdString(mail.substr(bodyStart + 4)));
    // Site, user and password in this order, one per line and in GBK. The last two are the
    // untouched hints of the account boxes.
    EXPECT_EQ(body.toStdString(), gbk("http://study.yunzhou.example/\r\n提供能够登陆的测试账号即可\r\n"
                                      "提供能够登陆的测试账号密码即可"));

    // The account password of the publisher goes to the server's login only.
    const std::string secret = kSmtpPassword;
    // The login sends the password in this form, so a printed protocol line would show it like
    // this and a search for the plain text alone would miss it.
    const std::string secretBase64 = QByteArray(kSmtpPassword).toBase64().toStdString();
    for (const std::string& m : mails) {
        EXPECT_EQ(m.find(secret), std::string::npos);
        // The body is searched after decoding, because base64 text depends on the position of the
        // bytes: a password in the middle of the body need not look like secretBase64.
        EXPECT_EQ(QByteArray::fromBase64(QByteArray::fromStdString(m.substr(m.find("\r\n\r\n") + 4)))
                      .toStdString()
                      .find(secret),
                  std::string::npos);
    }
    // Guards the negative checks around it: they would pass for nothing if the password had not
    // been used at all.
    EXPECT_TRUE(server.heard(": " + secretBase64)) << "the login did carry it";
    for (const QString& text : seen) {
        EXPECT_FALSE(text.contains(QString::fromUtf8(kSmtpPassword)));
    }
    EXPECT_EQ(printed.find(secret), std::string::npos);
    EXPECT_EQ(printed.find(secretBase64), std::string::npos);
}

TEST_F(SubmitTest, refusedRecipientFails)
{
    // The login and the sender are accepted and the 550 comes at RCPT TO, so this fails one stage
    // later than the refused login. No DATA may follow.
    LoopbackMailServer server({.rcptReply = "550 5.1.1 No such user\r\n"});
    useServerPort(server.port());
    fill("云州市", "http://a.example/", "u", "p");
    EXPECT_EQ(submit(), std::vector<QString>{u(kFailed)});
    EXPECT_TRUE(server.heard("1: RCPT TO"));
    EXPECT_FALSE(server.heard("DATA"));
}

// smtpTlsName and smtpCaFile reach the mail connection: a server on an address with a
// certificate for its name from a private authority takes the mail when both are set.
TEST_F(SubmitTest, tlsNameAndCaFileSettingsVerifyAPrivateServer)
{
    if (!QSslSocket::supportsSsl()) {
        GTEST_SKIP() << "no TLS backend in this Qt";
    }
    // Has to live until the last case is done: its temporary folder holds the CA file the settings
    // point to and goes away with it.
    TestAuthority authority;
    const TlsIdentity identity = authority.issue("DNS:mail.example.test");
    ASSERT_FALSE(identity.certificate.isNull());
    // Each onLine answers one client line: EHLO, then after the TLS handshake a second EHLO, AUTH
    // LOGIN, user, password, MAIL FROM, RCPT TO, DATA and, behind the mail text, QUIT. The second
    // EHLO is needed because what the server announced before TLS no longer counts. A change in
    // the client's order of commands has to be followed here.
    const Script upgradedSubmission = {
        greet("220 mail.test ESMTP\r\n"),
        onLine("250-mail.test\r\n250-STARTTLS\r\n250 AUTH LOGIN\r\n"),
        onStartTls(),
        onLine("250-mail.test\r\n250 AUTH LOGIN\r\n"),
        onLine("334 VXNlcm5hbWU6\r\n"),
        onLine("334 UGFzc3dvcmQ6\r\n"),
        onLine("235 2.7.0 Accepted\r\n"),
        onLine("250 2.1.0 Ok\r\n"),
        onLine("250 2.1.5 Ok\r\n"),
        onLine("354 End data with <CR><LF>.<CR><LF>\r\n"),
        onData("250 2.0.0 Ok: queued\r\n"),
        onLine("221 2.0.0 Bye\r\n"),
    };
    struct Case {
        const char* name;
        QString caFile;
        const char* shown;
    };
    const Case cases[] = {
        {"both", authority.certificateFile(), kSubmitted},
        {"without the authority", QString(), kFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The list holds one script and a script serves one connection, so each case needs a
        // server of its own.
        ScriptedMailServer server({upgradedSubmission}, identity);
        useServerPort(server.port());
        setSetting("smtpTlsName", "mail.example.test");
        setSetting("smtpCaFile", c.caFile);
        // Filled last, as each of the three settings above reopened the form and emptied it.
        fill("云州市", "http://a.example/", "u", "p");
        EXPECT_EQ(submit(), std::vector<QString>{u(c.shown)});
        // Must come before finish(), which waits for the script to end: with the connection still
        // open the server would sit waiting for the QUIT line.
        MailClient::instance().endConnection();
        const std::vector<Conversation> conversations = server.finish();
        const bool mailed = !conversations.empty() && conversations[0].received.find("DATA") != std::string::npos;
        // Compares pointers, not texts. This works because the table stores the very constants
        // kSubmitted and kFailed.
        EXPECT_EQ(mailed, c.shown == kSubmitted);
    }

    // A CA file that gives no certificate fails before the server is asked at all.
    LoopbackMailServer plain;
    // This server would answer a plain connection, so the absence of an "accept" entry shows that
    // the bad CA file stopped the attempt before any connection was made.
    useServerPort(plain.port());
    setSetting("smtpCaFile", QDir::temp().filePath("qilan-test-no-such-ca.pem"));
    fill("云州市", "http://a.example/", "u", "p");
    EXPECT_EQ(submit(), std::vector<QString>{u(kFailed)});
    EXPECT_FALSE(plain.heard("accept"));
}

TEST_F(SubmitTest, unreadablePortSettingFailsInsteadOfFallingBackToTheStandardPort)
{
    // The text is no number, and the user gets the same failure message as for an unreachable
    // server.
    setSetting("smtpPort", "not a port");
    fill("云州市", "http://a.example/", "u", "p");
    EXPECT_EQ(submit(), std::vector<QString>{u(kFailed)});
}

} // namespace
