#pragma once
// A mail server that plays fixed scripts on 127.0.0.1 (a free port), one script per
// accepted connection, in a thread of its own, and keeps every byte the client sent.
// Plus a relay that records the raw bytes crossing it, to see what an eavesdropper sees.
#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class QThread;

namespace qilan::test {

using namespace std::chrono_literals;

struct ServerStep {
    enum class Read { Nothing, Line, Data };
    Read read = Read::Line;
    std::string reply;
    std::chrono::milliseconds delay{0}; // before the reply
    bool startTls = false;              // after the reply
    bool hangUp = false;                // after the reply, the server closes the connection
};

// The greeting, sent before anything is read.
ServerStep greet(std::string reply, std::chrono::milliseconds delay = 0ms);
// One command line, then the reply.
ServerStep onLine(std::string reply);
// The mail text up to "\r\n.\r\n", then the reply.
ServerStep onData(std::string reply);
// "220" to STARTTLS, then the TLS handshake as the server.
ServerStep onStartTls();
// The server closes the connection (after the delay).
ServerStep hangUp(std::chrono::milliseconds delay = 0ms);

using Script = std::vector<ServerStep>;

struct Conversation {
    std::string received;              // every byte from the client, as the server read it
    std::vector<std::string> commands; // what each scripted step read
    bool tlsFailed = false;
    bool scriptFinished = false;
    std::chrono::steady_clock::time_point start;
    std::vector<std::chrono::steady_clock::duration> commandTimes; // since the accept, per command
};

struct TlsIdentity {
    QSslCertificate certificate = QSslCertificate();
    QSslKey key = QSslKey();
};

// "<left@right>" of RFC 5322, both sides dot-atoms (the obsolete and quoted forms aside).
bool isMessageId(const std::string& text);

// A fresh self-signed certificate for "localhost" and 127.0.0.1, made by the openssl tool.
// Empty when the tool is missing.
TlsIdentity makeTestIdentity();

// A certificate authority of the test's own, made by the openssl tool in a temporary
// folder of its own, as a company's private authority. issue() signs a server
// certificate for the subject alternative names given ("DNS:mail.example.test",
// "IP:127.0.0.1"); its identity is empty when the tool failed.
class TestAuthority {
public:
    TestAuthority();
    bool isValid() const { return m_valid; }
    QString certificateFile() const { return m_dir.filePath(QStringLiteral("ca.pem")); }
    TlsIdentity issue(const QString& subjectAltNames);

private:
    bool openssl(const QStringList& arguments) const;

    QTemporaryDir m_dir;
    bool m_valid = false;
    int m_issued = 0;
};

class ScriptedMailServer {
public:
    explicit ScriptedMailServer(std::vector<Script> scripts, TlsIdentity identity = {});
    ~ScriptedMailServer();

    int port() const { return m_port; }
    // Waits until every script has been played (or its client went away) and returns what was said.
    std::vector<Conversation> finish();

private:
    void run();
    Conversation play(int fd, const Script& script);

    std::vector<Script> m_scripts;
    TlsIdentity m_identity;
    int m_listenFd = -1;
    int m_port = 0;
    std::unique_ptr<QThread> m_thread;
    std::vector<Conversation> m_conversations;
};

// Forwards one connection from its own port to target, keeping the raw client bytes.
class RecordingRelay {
public:
    explicit RecordingRelay(int targetPort);
    ~RecordingRelay();

    int port() const { return m_port; }
    std::string clientBytes(); // after the connection ended

private:
    void run(int targetPort);

    int m_listenFd = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    std::mutex m_mutex;
    std::string m_clientBytes;
};

} // namespace qilan::test
