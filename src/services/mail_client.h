#pragma once
// The one mail connection of the program, through which the new-region form mails
// its submission. The talk is synchronous on the GUI thread: every reply is awaited
// for at most kSmtpReplyTimeout of silence without dispatching events.
//
// When the server offers STARTTLS the connection is secured before the login, and
// the certificate must check out; the account password never crosses the network
// in clear where the server allows otherwise, and it is never printed or kept.
#include "services/smtp_reply.h"
#include "text/text.h"

#include <QDateTime>
#include <QList>
#include <QSslCertificate>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QSslSocket;

namespace qilan {

// TCP set-up, writes and the TLS handshake each get this long.
inline constexpr std::chrono::milliseconds kMailConnectTimeout{10000};

class MailClient {
public:
    MailClient();
    ~MailClient();
    MailClient(const MailClient&) = delete;
    MailClient& operator=(const MailClient&) = delete;

    static MailClient& instance();

    // Ends an earlier connection, connects and logs in where the server asks for it.
    bool connectMailServer(const Text& server, int port, const Text& user, const Text& password);
    // The empty text when the server accepted the mail, else what went wrong (never the server's text).
    Text sendMail(const Text& subject, const Text& body, const Text& recipient, const Text& sender);

    bool isConnected() const;
    bool isEncrypted() const;
    // QUIT, one reply awaited, socket closed. Nothing happens without a connection.
    void endConnection();

    // The name given in EHLO/HELO; the system's host name unless replaced.
    void setHostNameSource(std::function<QString()> source);
    // The mail's date; the local clock unless replaced.
    void setClock(std::function<QDateTime()> clock);
    // Certificates trusted besides the system's, for a server with its own authority.
    void addTrustedCertificates(const QList<QSslCertificate>& certificates);
    // The name the server's certificate must bear; the server name as given unless set.
    void setPeerVerifyName(const QString& name);
    // The deployment's trust, replacing any before: the name the certificate must bear
    // (empty: the server name) and a PEM file of certificates trusted besides the
    // system's (empty: none). False when the file gives no certificate; the trust is
    // then the system's alone, which cannot verify the server the file was meant for.
    bool setServerTrust(const QString& verifyName, const QString& caFile);

private:
    bool greetAndLogin(const Text& user, const Text& password);
    bool startTls();
    bool login(const SmtpReply& ehlo, const Text& user, const Text& password);
    bool send(const QByteArray& bytes);
    // Sends the line and reads the reply; nothing when either fails.
    std::optional<SmtpReply> exchange(const QByteArray& line);
    bool expect(const QByteArray& line, int code);
    Text refuse(const char* step, const std::optional<SmtpReply>& reply);

    std::unique_ptr<QSslSocket> m_socket;
    std::unique_ptr<SmtpReplyReader> m_reader;
    bool m_ready = false;
    QString m_serverName;
    std::function<QString()> m_hostName;
    std::function<QDateTime()> m_clock;
    QList<QSslCertificate> m_trusted;
    QString m_peerVerifyName;
};

// The program-wide connection, as the submission form uses it.
bool setMailServerTrust(const QString& verifyName, const QString& caFile);
bool connectMailServer(const Text& server, int port, const Text& user, const Text& password);
Text sendMail(const Text& subject, const Text& body, const Text& recipient, const Text& sender);

} // namespace qilan
