#include "services/mail_client.h"

#include "services/mail_message.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QRegularExpression>
#include <QSslConfiguration>
#include <QSslSocket>

#include <algorithm>

namespace qilan {

namespace {

const int kConnectTimeoutMs = static_cast<int>(kMailConnectTimeout.count());

QByteArray bytes(const Text& text)
{
    return QByteArray::fromStdString(text);
}

// Secrets leave no copy behind in buffers we own.
void wipe(QByteArray& secret)
{
    secret.fill('\0');
    secret.clear();
}

void wipe(Text& secret)
{
    std::fill(secret.begin(), secret.end(), '\0');
    secret.clear();
}

// A dotted IPv4 address is taken as it is; a name gives its first IPv4 address.
QHostAddress ipv4AddressOf(const QString& server)
{
    static const QRegularExpression dotted(QStringLiteral("^\\d{1,3}(\\.\\d{1,3}){3}$"));
    if (dotted.match(server).hasMatch()) {
        const QHostAddress address(server);
        return address.protocol() == QAbstractSocket::IPv4Protocol ? address : QHostAddress();
    }
    const QList<QHostAddress> addresses = QHostInfo::fromName(server).addresses();
    const auto it = std::find_if(addresses.begin(), addresses.end(), [](const QHostAddress& address) {
        return address.protocol() == QAbstractSocket::IPv4Protocol;
    });
    return it == addresses.end() ? QHostAddress() : *it;
}

// Extension keyword of an EHLO line ("250-AUTH LOGIN PLAIN" gives "AUTH") and its words.
QList<QByteArray> extensionWords(const QByteArray& line)
{
    return line.size() > 4 ? line.mid(4).split(' ') : QList<QByteArray>();
}

bool sameWord(const QByteArray& a, const char* b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

bool offersExtension(const SmtpReply& ehlo, const char* keyword)
{
    return std::any_of(ehlo.lines.begin(), ehlo.lines.end(), [keyword](const QByteArray& line) {
        const QList<QByteArray> words = extensionWords(line);
        return !words.isEmpty() && sameWord(words.first(), keyword);
    });
}

struct AuthOffer {
    bool login = false;
    bool plain = false;
};

AuthOffer authOffer(const SmtpReply& ehlo)
{
    AuthOffer offer;
    bool authLine = false;
    bool legacyLogin = false;
    for (const QByteArray& line : ehlo.lines) {
        const QList<QByteArray> words = extensionWords(line);
        if (words.isEmpty()) {
            continue;
        }
        if (sameWord(words.first(), "AUTH")) {
            authLine = true;
            for (const QByteArray& mechanism : words.mid(1)) {
                offer.login = offer.login || sameWord(mechanism, "LOGIN");
                offer.plain = offer.plain || sameWord(mechanism, "PLAIN");
            }
        } else if (sameWord(words.first(), "AUTH=LOGIN")) {
            legacyLogin = true;
        }
    }
    if (!authLine && legacyLogin) {
        offer.login = true;
    }
    return offer;
}

} // namespace

MailClient::MailClient()
    : m_hostName([] { return QHostInfo::localHostName(); }), m_clock([] { return QDateTime::currentDateTime(); })
{
}

MailClient::~MailClient() = default;

MailClient& MailClient::instance()
{
    static MailClient client;
    return client;
}

bool MailClient::connectMailServer(const Text& server, int port, const Text& user, const Text& password)
{
    endConnection();
    if (server.empty() || port <= 0 || port > 65535) {
        return false;
    }
    m_serverName = QString::fromLatin1(bytes(server));
    const QHostAddress address = ipv4AddressOf(m_serverName);
    if (address.isNull()) {
        return false;
    }
    m_socket = std::make_unique<QSslSocket>();
    m_socket->connectToHost(address, static_cast<quint16>(port));
    if (!m_socket->waitForConnected(kConnectTimeoutMs)) {
        m_socket.reset();
        return false;
    }
    m_reader = std::make_unique<SmtpReplyReader>(*m_socket);
    if (!greetAndLogin(user, password)) {
        endConnection();
        return false;
    }
    m_ready = true;
    return true;
}

bool MailClient::greetAndLogin(const Text& user, const Text& password)
{
    const std::optional<SmtpReply> greeting = m_reader->read();
    if (!greeting || greeting->code != 220) {
        return false;
    }
    const QByteArray helloName = m_hostName().toUtf8();
    if (!user.empty() && !password.empty()) {
        std::optional<SmtpReply> ehlo = exchange("EHLO " + helloName + "\r\n");
        if (!ehlo) {
            return false;
        }
        if (ehlo->code == 250 && offersExtension(*ehlo, "STARTTLS")) {
            if (!startTls()) {
                return false;
            }
            // What the server offered in clear no longer counts.
            ehlo = exchange("EHLO " + helloName + "\r\n");
            if (!ehlo) {
                return false;
            }
        }
        if (ehlo->code == 250) {
            return login(*ehlo, user, password);
        }
    }
    return expect("HELO " + helloName + "\r\n", 250);
}

bool MailClient::startTls()
{
    // Offered but impossible: going on in clear would hand the password to whoever removed the offer.
    if (!QSslSocket::supportsSsl() || !expect("STARTTLS\r\n", 220)) {
        return false;
    }
    m_reader->discardBuffered();
    QSslConfiguration configuration = m_socket->sslConfiguration();
    configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (!m_trusted.isEmpty()) {
        configuration.addCaCertificates(m_trusted);
    }
    m_socket->setSslConfiguration(configuration);
    m_socket->setPeerVerifyName(m_peerVerifyName.isEmpty() ? m_serverName : m_peerVerifyName);
    m_socket->startClientEncryption();
    return m_socket->waitForEncrypted(kConnectTimeoutMs);
}

bool MailClient::login(const SmtpReply& ehlo, const Text& user, const Text& password)
{
    const AuthOffer offer = authOffer(ehlo);
    if (offer.login) {
        if (!expect("AUTH LOGIN\r\n", 334) || !expect(bytes(base64Lines(user)), 334)) {
            return false;
        }
        QByteArray secret = bytes(base64Lines(password));
        const bool accepted = expect(secret, 235);
        wipe(secret);
        return accepted;
    }
    if (offer.plain) {
        if (!expect("AUTH PLAIN\r\n", 334)) {
            return false;
        }
        Text credentials = Text(1, '\0') + user + Text(1, '\0') + password;
        QByteArray secret = bytes(base64Lines(credentials));
        wipe(credentials);
        const bool accepted = expect(secret, 235);
        wipe(secret);
        return accepted;
    }
    return true;
}

Text MailClient::sendMail(const Text& subject, const Text& body, const Text& recipient, const Text& sender)
{
    if (!isConnected()) {
        return "no open mail connection";
    }
    if (!isValidMailAddress(recipient)) {
        return "invalid recipient address";
    }
    if (!isValidMailAddress(sender)) {
        return "invalid sender address";
    }
    const QDateTime date = m_clock();
    const MailMessage message{sender, recipient, subject, body, date, makeMessageId(sender, m_hostName(), date)};
    struct Step {
        const char* name;
        QByteArray line;
        int code;
    };
    const Step steps[] = {
        {"MAIL FROM", "MAIL FROM:<" + bytes(sender) + ">\r\n", 250},
        {"RCPT TO", "RCPT TO:<" + bytes(recipient) + ">\r\n", 250},
        {"DATA", "DATA\r\n", 354},
        {"the mail", bytes(mailData(message)), 250},
    };
    for (const Step& step : steps) {
        const std::optional<SmtpReply> reply = exchange(step.line);
        if (!reply || reply->code != step.code) {
            return refuse(step.name, reply);
        }
    }
    return {};
}

Text MailClient::refuse(const char* step, const std::optional<SmtpReply>& reply)
{
    // The server forgets the half-made mail, so the next submission starts clean.
    exchange("RSET\r\n");
    if (!reply) {
        return Text("no reply to ") + step;
    }
    return Text("the server refused ") + step + " (" + std::to_string(reply->code) + ")";
}

bool MailClient::isConnected() const
{
    return m_ready && m_socket && m_socket->state() == QAbstractSocket::ConnectedState;
}

bool MailClient::isEncrypted() const
{
    return m_socket && m_socket->isEncrypted();
}

void MailClient::endConnection()
{
    if (m_socket && m_socket->state() == QAbstractSocket::ConnectedState) {
        exchange("QUIT\r\n");
    }
    if (m_socket) {
        m_socket->abort();
    }
    m_reader.reset();
    m_socket.reset();
    m_ready = false;
}

bool MailClient::send(const QByteArray& data)
{
    if (m_socket->write(data) != data.size()) {
        return false;
    }
    while (m_socket->bytesToWrite() > 0) {
        if (!m_socket->waitForBytesWritten(kConnectTimeoutMs)) {
            return false;
        }
    }
    return true;
}

std::optional<SmtpReply> MailClient::exchange(const QByteArray& line)
{
    if (!send(line)) {
        return std::nullopt;
    }
    return m_reader->read();
}

bool MailClient::expect(const QByteArray& line, int code)
{
    const std::optional<SmtpReply> reply = exchange(line);
    return reply && reply->code == code;
}

void MailClient::setHostNameSource(std::function<QString()> source)
{
    m_hostName = std::move(source);
}

void MailClient::setClock(std::function<QDateTime()> clock)
{
    m_clock = std::move(clock);
}

void MailClient::addTrustedCertificates(const QList<QSslCertificate>& certificates)
{
    m_trusted += certificates;
}

void MailClient::setPeerVerifyName(const QString& name)
{
    m_peerVerifyName = name;
}

bool MailClient::setServerTrust(const QString& verifyName, const QString& caFile)
{
    setPeerVerifyName(verifyName);
    m_trusted.clear();
    if (caFile.isEmpty()) {
        return true;
    }
    m_trusted = QSslCertificate::fromPath(caFile, QSsl::Pem, QSslCertificate::PatternSyntax::FixedString);
    return !m_trusted.isEmpty();
}

bool setMailServerTrust(const QString& verifyName, const QString& caFile)
{
    return MailClient::instance().setServerTrust(verifyName, caFile);
}

bool connectMailServer(const Text& server, int port, const Text& user, const Text& password)
{
    return MailClient::instance().connectMailServer(server, port, user, password);
}

Text sendMail(const Text& subject, const Text& body, const Text& recipient, const Text& sender)
{
    return MailClient::instance().sendMail(subject, body, recipient, sender);
}

} // namespace qilan
