#pragma once
// Reading the mail server's replies. A reply is one or more lines ending in CR LF;
// "250-..." continues it and "250 ..." ends it. The conversation blocks the GUI
// thread, so the reader waits on the socket itself instead of an event loop.
#include <QByteArray>

#include <chrono>
#include <optional>
#include <vector>

class QAbstractSocket;

namespace qilan {

// A server silent this long after our command (or after its last data) has failed the step.
inline constexpr std::chrono::milliseconds kSmtpReplyTimeout{2000};
// How long one wait on the socket lasts before the silence is measured again.
inline constexpr std::chrono::milliseconds kSmtpReplyPollInterval{250};
// However the bytes trickle in, one reply is awaited no longer than this: a server that
// sends a byte now and then is never silent, yet never done.
inline constexpr std::chrono::milliseconds kSmtpReplyDeadline{5000};
// No mail server's reply is this long (a reply line has at most 512 bytes, and an EHLO
// reply lists a few dozen extensions): more bytes without the reply's end are garbage,
// and keeping them would let a server fill the memory.
inline constexpr qsizetype kSmtpMaxReplyBytes = 64 * 1024;

struct SmtpReply {
    int code = 0;                  // the number at the start of the last line
    std::vector<QByteArray> lines; // without their CR LF
};

struct SmtpReplyTiming {
    std::chrono::milliseconds silenceTimeout = kSmtpReplyTimeout;
    std::chrono::milliseconds pollInterval = kSmtpReplyPollInterval;
    std::chrono::milliseconds deadline = kSmtpReplyDeadline;
};

// The first complete reply at the start of buffer, and how many bytes it took;
// nothing while its last line has not arrived.
struct ParsedSmtpReply {
    SmtpReply reply;
    qsizetype consumed = 0;
};
std::optional<ParsedSmtpReply> parseSmtpReply(const QByteArray& buffer);

// Reads replies from one connection. Bytes after a reply are kept for the next one.
class SmtpReplyReader {
public:
    explicit SmtpReplyReader(QAbstractSocket& socket, SmtpReplyTiming timing = {});

    // Nothing when the server fell silent for the time-out, the reply took longer than the
    // deadline or grew past kSmtpMaxReplyBytes, or the connection ended first.
    std::optional<SmtpReply> read();
    // After STARTTLS nothing the server sent in clear may be taken as part of the secured talk.
    void discardBuffered();

private:
    QAbstractSocket& m_socket;
    SmtpReplyTiming m_timing;
    QByteArray m_buffer;
};

} // namespace qilan
