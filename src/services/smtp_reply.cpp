/*
 * Gathers socket bytes until they hold one whole reply. read() appends what has arrived to
 * m_buffer, has parseSmtpReply look for a last line and removes the bytes it took, or else waits
 * for more. The buffer outlives the call, so a second reply that came along is returned by the
 * next read() without waiting.
 */
#include "services/smtp_reply.h"

#include <QAbstractSocket>
#include <QElapsedTimer>

#include <algorithm>

namespace qilan {

namespace {

// "250 OK" ends a reply, and so does a bare "250", which servers may send without text.
bool isLastLine(const QByteArray& line)
{
    return line.size() == 3 || (line.size() >= 4 && line.at(3) == ' ');
}

int leadingNumber(const QByteArray& line)
{
    int number = 0;
    for (const char c : line) {
        // The bound keeps the number below 1000000 and so within int; a line without a leading
        // digit gives 0.
        if (c < '0' || c > '9' || number > 99999) {
            break;
        }
        number = number * 10 + (c - '0');
    }
    return number;
}

} // namespace

std::optional<ParsedSmtpReply> parseSmtpReply(const QByteArray& buffer)
{
    ParsedSmtpReply parsed;
    qsizetype start = 0;
    while (true) {
        const qsizetype end = buffer.indexOf("\r\n", start);
        // The buffer is left untouched and parsed from its front again next time: "250-a\r\n250 O"
        // gives nothing, and with "K\r\n" added the code is 250 and 15 bytes are consumed.
        if (end < 0) {
            return std::nullopt;
        }
        QByteArray line = buffer.mid(start, end - start);
        start = end + 2;
        const bool last = isLastLine(line);
        parsed.reply.lines.push_back(std::move(line));
        if (last) {
            parsed.reply.code = leadingNumber(parsed.reply.lines.back());
            parsed.consumed = start;
            return parsed;
        }
    }
}

SmtpReplyReader::SmtpReplyReader(QAbstractSocket& socket, SmtpReplyTiming timing) : m_socket(socket), m_timing(timing)
{
}

std::optional<SmtpReply> SmtpReplyReader::read()
{
    QElapsedTimer sinceData;
    sinceData.start();
    QElapsedTimer sinceStart;
    sinceStart.start();
    while (true) {
        if (m_socket.bytesAvailable() > 0) {
            m_buffer += m_socket.readAll();
            sinceData.restart();
        }
        if (auto parsed = parseSmtpReply(m_buffer)) {
            m_buffer.remove(0, parsed->consumed);
            return std::move(parsed->reply);
        }
        if (m_buffer.size() > kSmtpMaxReplyBytes) {
            m_buffer.clear();
            return std::nullopt;
        }
        // Checked after the parse, so a reply that arrived just before the server closed still
        // counts.
        if (m_socket.state() != QAbstractSocket::ConnectedState) {
            return std::nullopt;
        }
        // After 1900 ms of silence at most 100 ms are left to wait. New bytes restart sinceData
        // only, so the deadline holds.
        const auto left = std::min(m_timing.silenceTimeout - std::chrono::milliseconds(sinceData.elapsed()),
                                   m_timing.deadline - std::chrono::milliseconds(sinceStart.elapsed()));
        if (left <= std::chrono::milliseconds::zero()) {
            return std::nullopt;
        }
        // Returns as soon as data arrives, so a quick server is not held to the poll interval.
        m_socket.waitForReadyRead(static_cast<int>(std::min(left, m_timing.pollInterval).count()));
    }
}

void SmtpReplyReader::discardBuffered()
{
    m_buffer.clear();
}

} // namespace qilan
