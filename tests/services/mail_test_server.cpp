/*
 * Provides the far end for mail tests: a server that plays prepared steps, a relay that records
 * what a client sends, and certificates made with the openssl tool. ScriptedMailServer and
 * RecordingRelay both listen on a free loopback port before their thread starts, so a client may
 * connect as soon as the constructor returns. The server thread takes one connection per script,
 * in order, and turns each into a Conversation; finish() joins the thread before handing them out.
 * The relay forwards both directions of one connection but stores the client's side alone.
 * TestAuthority issues certificates that a client can verify against its own root.
 */
#include "services/mail_test_server.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>
#include <regex>

namespace qilan::test {

namespace {

constexpr int kAcceptWaitMs = 10000;
constexpr int kClientSilenceMs = 5000; // a script step gives up on a client silent this long
constexpr int kDrainSilenceMs = 3000;  // after the script, whatever else the client says

// The sockets need an application object; gtest_main makes none (a test's own main may).
class CoreApplicationEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        // QCoreApplication keeps references to argc and argv for as long as it lives, so both must
        // outlast this function.
        static int argc = 1;
        static char name[] = "test_mail";
        static char* argv[] = {name, nullptr};
        // Qt allows one application object per process, so an existing one is used and left for
        // its owner to destroy.
        if (QCoreApplication::instance() == nullptr) {
            m_app = std::make_unique<QCoreApplication>(argc, argv);
        }
    }
    void TearDown() override { m_app.reset(); }

private:
    std::unique_ptr<QCoreApplication> m_app;
};
// Registered during static initialisation, before the tests run. GoogleTest takes ownership and
// deletes the object itself.
[[maybe_unused]] ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new CoreApplicationEnvironment);

int listenOnLoopback(int& port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port, so tests running side by side don't collide. The
    // number is read back once the socket is bound.
    address.sin_port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 8) != 0) {
        ::close(fd);
        return -1;
    }
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    return fd;
}

int acceptWithin(int listenFd, int timeoutMs)
{
    // Waiting in poll puts a limit on accept, which would otherwise block for good if no client
    // came. A timeout and an error both give -1.
    pollfd waiting{listenFd, POLLIN, 0};
    if (::poll(&waiting, 1, timeoutMs) <= 0) {
        return -1;
    }
    return ::accept(listenFd, nullptr, nullptr);
}

int connectToLoopback(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool sendAll(int fd, const char* data, ssize_t size)
{
    while (size > 0) {
        // send may take only part of the data, so the loop moves on by what was accepted.
        // MSG_NOSIGNAL turns a closed peer into an error result; without it SIGPIPE would end the
        // whole test program.
        const ssize_t sent = ::send(fd, data, static_cast<size_t>(size), MSG_NOSIGNAL);
        if (sent <= 0) {
            return false;
        }
        data += sent;
        size -= sent;
    }
    return true;
}

} // namespace

ServerStep greet(std::string reply, std::chrono::milliseconds delay)
{
    return {ServerStep::Read::Nothing, std::move(reply), delay};
}

ServerStep onLine(std::string reply)
{
    return {ServerStep::Read::Line, std::move(reply)};
}

ServerStep onData(std::string reply)
{
    return {ServerStep::Read::Data, std::move(reply)};
}

ServerStep onStartTls()
{
    // The reply still goes out in clear text; the handshake starts only after it has been written.
    return {ServerStep::Read::Line, "220 2.0.0 Ready to start TLS\r\n", 0ms, true};
}

ServerStep hangUp(std::chrono::milliseconds delay)
{
    return {ServerStep::Read::Nothing, "", delay, false, true};
}

bool isMessageId(const std::string& text)
{
    // A dot-atom needs at least one character on either side of every dot, so "a..b" and ".a"
    // fail. The whole text has to match, which also rules out anything before "<" or after ">".
    static const std::string atom = "[A-Za-z0-9!#$%&'*+/=?^_`{|}~-]+";
    static const std::string dotAtom = atom + "(\\." + atom + ")*";
    static const std::regex messageId("<" + dotAtom + "@" + dotAtom + ">");
    return std::regex_match(text, messageId);
}

TlsIdentity makeTestIdentity()
{
    // The directory is deleted on return, so both files are read into memory before that. Any
    // failure on the way gives an empty identity.
    QTemporaryDir dir;
    QProcess openssl;
    openssl.setWorkingDirectory(dir.path());
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start(QStringLiteral("openssl"),
                  {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                   "key.pem", "-out", "cert.pem", "-days", "2", "-subj", "/CN=localhost", "-addext",
                   "subjectAltName=DNS:localhost,IP:127.0.0.1"});
    if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0) {
        return {};
    }
    QFile certificate(dir.filePath("cert.pem"));
    QFile key(dir.filePath("key.pem"));
    if (!certificate.open(QIODevice::ReadOnly) || !key.open(QIODevice::ReadOnly)) {
        return {};
    }
    return {QSslCertificate(certificate.readAll(), QSsl::Pem), QSslKey(key.readAll(), QSsl::Ec, QSsl::Pem)};
}

namespace {

bool writeText(const QString& path, const QByteArray& text)
{
    QFile file(path);
    // A short write counts as failure too, since openssl would otherwise work from half a file.
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

TlsIdentity readIdentity(const QString& certificatePath, const QString& keyPath)
{
    QFile certificate(certificatePath);
    QFile key(keyPath);
    if (!certificate.open(QIODevice::ReadOnly) || !key.open(QIODevice::ReadOnly)) {
        return {};
    }
    return {QSslCertificate(certificate.readAll(), QSsl::Pem), QSslKey(key.readAll(), QSsl::Ec, QSsl::Pem)};
}

const QStringList kNewEcKey = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};

} // namespace

TestAuthority::TestAuthority()
{
    // A certificate that may sign others: what a verifier asks of an authority.
    m_valid = m_dir.isValid()
              && writeText(m_dir.filePath("ca.cnf"), "[req]\ndistinguished_name = name\nx509_extensions = authority\n"
                                                     "[name]\n"
                                                     "[authority]\nbasicConstraints = critical, CA:TRUE\n"
                                                     "keyUsage = critical, keyCertSign, cRLSign\n"
                                                     "subjectKeyIdentifier = hash\n")
              && openssl(QStringList{"req", "-x509", "-config", "ca.cnf"} + kNewEcKey
                         + QStringList{"-keyout", "ca.key", "-out", "ca.pem", "-days", "2", "-subj",
                                       "/O=Qilan Test/CN=Qilan Test Authority"});
}

TlsIdentity TestAuthority::issue(const QString& subjectAltNames)
{
    if (!m_valid) {
        return {};
    }
    // The number gives each certificate its own set of files. It goes up even when the attempt
    // fails, so leftovers are not picked up by a later call.
    const QString name = QStringLiteral("server%1").arg(++m_issued);
    const bool made =
        writeText(m_dir.filePath(name + ".ext"), "subjectAltName = " + subjectAltNames.toUtf8()
                                                     + "\nbasicConstraints = CA:FALSE\nextendedKeyUsage = serverAuth\n")
        && openssl(QStringList{"req", "-new"} + kNewEcKey
                   + QStringList{"-keyout", name + ".key", "-out", name + ".csr", "-subj", "/CN=" + name})
        && openssl({"x509", "-req", "-in", name + ".csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial", "-out",
                    name + ".pem", "-days", "2", "-extfile", name + ".ext"});
    return made ? readIdentity(m_dir.filePath(name + ".pem"), m_dir.filePath(name + ".key")) : TlsIdentity{};
}

bool TestAuthority::openssl(const QStringList& arguments) const
{
    QProcess tool;
    // The arguments name their files without a path, so the tool has to run inside the authority's
    // directory.
    tool.setWorkingDirectory(m_dir.path());
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.start(QStringLiteral("openssl"), arguments);
    if (!tool.waitForFinished(30000) || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0) {
        // Records a failure without leaving the function. The merged channels bring the tool's
        // error output into the message.
        ADD_FAILURE() << "openssl " << arguments.join(' ').toStdString() << ": " << tool.readAll().toStdString();
        return false;
    }
    return true;
}

ScriptedMailServer::ScriptedMailServer(std::vector<Script> scripts, TlsIdentity identity)
    : m_scripts(std::move(scripts)), m_identity(std::move(identity))
{
    // Must come before the thread starts: the port is then known to the caller, and early
    // connections wait in the listen queue until run() accepts them.
    m_listenFd = listenOnLoopback(m_port);
    // A QThread rather than std::thread: Qt sockets want the event dispatcher it brings.
    m_thread.reset(QThread::create([this] { run(); }));
    m_thread->start();
}

ScriptedMailServer::~ScriptedMailServer()
{
    finish();
}

std::vector<Conversation> ScriptedMailServer::finish()
{
    // Joining first means the thread no longer writes to m_conversations, so no lock is needed. A
    // second call, such as the destructor's, skips the wait and returns the same list.
    if (m_thread) {
        m_thread->wait();
        m_thread.reset();
    }
    return m_conversations;
}

void ScriptedMailServer::run()
{
    // A further connection waits until the current conversation is over. If no client comes within
    // the accept limit the remaining scripts are dropped, and the result holds fewer conversations
    // than there were scripts.
    for (const Script& script : m_scripts) {
        const int fd = acceptWithin(m_listenFd, kAcceptWaitMs);
        if (fd < 0) {
            break;
        }
        m_conversations.push_back(play(fd, script));
    }
    ::close(m_listenFd);
}

// Plays one script with blocking waits, as no event loop runs in this thread. For each step it
// reads what the step asks for, pauses, replies, and then may hang up or switch to TLS. A client
// that falls silent or leaves too early ends the play without scriptFinished being set.
Conversation ScriptedMailServer::play(int fd, const Script& script)
{
    Conversation conversation;
    conversation.start = std::chrono::steady_clock::now();
    QSslSocket socket;
    // The socket takes over the descriptor and closes it when it is destroyed at the end of this
    // function.
    socket.setSocketDescriptor(fd);
    QByteArray pending;

    const auto receive = [&](int silenceMs) {
        // waitForReadyRead waits for new data and ignores what is already buffered, so the buffer
        // is checked before it and once more after it fails, when last bytes may have come with a
        // close.
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(silenceMs) && socket.bytesAvailable() == 0) {
            return false;
        }
        const QByteArray chunk = socket.readAll();
        conversation.received += chunk.toStdString();
        pending += chunk;
        return true;
    };
    const auto readUntil = [&](const char* terminator) -> std::optional<QByteArray> {
        while (true) {
            const qsizetype at = pending.indexOf(terminator);
            if (at >= 0) {
                // The terminator is part of what is taken, and anything behind it stays for the
                // next step: "EHLO a\r\nMAIL" yields the first line and keeps "MAIL". The silence
                // limit starts afresh with each chunk that arrives.
                const QByteArray taken = pending.left(at + qstrlen(terminator));
                pending.remove(0, taken.size());
                return taken;
            }
            if (!receive(kClientSilenceMs)) {
                return std::nullopt;
            }
        }
    };

    for (const ServerStep& step : script) {
        if (step.read != ServerStep::Read::Nothing) {
            const auto command = readUntil(step.read == ServerStep::Read::Line ? "\r\n" : "\r\n.\r\n");
            if (!command) {
                return conversation;
            }
            conversation.commands.push_back(command->toStdString());
            // Taken before the step's own delay and reply, so it tells when the client's command
            // was complete.
            conversation.commandTimes.push_back(std::chrono::steady_clock::now() - conversation.start);
        }
        if (step.delay > 0ms) {
            QThread::msleep(static_cast<unsigned long>(step.delay.count()));
        }
        socket.write(step.reply.data(), static_cast<qint64>(step.reply.size()));
        socket.waitForBytesWritten(kClientSilenceMs);
        if (step.hangUp) {
            socket.disconnectFromHost();
            conversation.scriptFinished = true;
            return conversation;
        }
        if (step.startTls) {
            // Clear text sent ahead of the handshake must not be taken for a command of the
            // encrypted session. It remains visible in received.
            pending.clear();
            socket.setLocalCertificate(m_identity.certificate);
            socket.setPrivateKey(m_identity.key);
            socket.startServerEncryption();
            if (!socket.waitForEncrypted(kClientSilenceMs)) {
                conversation.tlsFailed = true;
                return conversation;
            }
        }
    }
    conversation.scriptFinished = true;
    // Keeps recording until the client closes or stays silent for the drain limit, so that
    // received also shows what was sent after the last step.
    while (receive(kDrainSilenceMs)) {
    }
    return conversation;
}

RecordingRelay::RecordingRelay(int targetPort)
{
    m_listenFd = listenOnLoopback(m_port);
    m_thread = std::thread([this, targetPort] { run(targetPort); });
}

RecordingRelay::~RecordingRelay()
{
    // Ends the forwarding loop at its next poll timeout at the latest. A relay still waiting for
    // its first client doesn't look at this flag and runs until the accept limit.
    m_stop = true;
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

std::string RecordingRelay::clientBytes()
{
    // Waits for the relay to end by itself and does not ask it to stop, so one side has to close
    // its connection first.
    if (m_thread.joinable()) {
        m_thread.join();
    }
    const std::lock_guard lock(m_mutex);
    return m_clientBytes;
}

void RecordingRelay::run(int targetPort)
{
    const int client = acceptWithin(m_listenFd, kAcceptWaitMs);
    ::close(m_listenFd);
    if (client < 0) {
        return;
    }
    const int server = connectToLoopback(targetPort);
    // Client at 0 and server at 1, so 1 - i is the opposite end.
    pollfd ends[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
    char buffer[16384];
    bool open = server >= 0;
    while (open && !m_stop) {
        // The 100 ms limit brings the loop back to look at m_stop even when neither side sends
        // anything.
        if (::poll(ends, 2, 100) <= 0) {
            continue;
        }
        for (int i = 0; i < 2 && open; ++i) {
            // A hang-up or error also leads to recv, which hands over any remaining bytes first
            // and then returns 0 or less, ending the loop.
            if ((ends[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
                continue;
            }
            const ssize_t got = ::recv(ends[i].fd, buffer, sizeof buffer, 0);
            if (got <= 0) {
                open = false;
                break;
            }
            if (i == 0) {
                const std::lock_guard lock(m_mutex);
                // Stored before it is forwarded, so the record has the bytes even when the server
                // can no longer take them.
                m_clientBytes.append(buffer, static_cast<size_t>(got));
            }
            open = sendAll(ends[1 - i].fd, buffer, got);
        }
    }
    ::close(client);
    if (server >= 0) {
        ::close(server);
    }
}

} // namespace qilan::test
