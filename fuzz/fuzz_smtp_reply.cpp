// The mail server's replies: the parser over arbitrary bytes, and the reader over the same bytes arriving in
// arbitrary pieces, which must give the replies the parser finds in the whole stream.
#include "fuzz_check.h"
#include "services/smtp_reply.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <QAbstractSocket>

#include <vector>

using namespace qilan;
using fuzz::require;

namespace {

// A connected socket whose peer sends the given pieces, one per wait, and then hangs up.
class ByteStreamSocket : public QAbstractSocket {
public:
    explicit ByteStreamSocket(std::vector<QByteArray> pieces)
        : QAbstractSocket(QAbstractSocket::TcpSocket, nullptr), m_pieces(std::move(pieces))
    {
        // Unbuffered, so that QIODevice keeps no read-ahead of its own and what is available is
        // what this class counts.
        setOpenMode(QIODevice::ReadOnly | QIODevice::Unbuffered);
        setSocketState(QAbstractSocket::ConnectedState);
        // The first piece is there before any wait; each wait then brings the next one.
        nextPiece();
    }
    // Without this the base destructor would find a connected socket and try to tear down a
    // connection that never existed.
    ~ByteStreamSocket() override { setSocketState(QAbstractSocket::UnconnectedState); }

    qint64 bytesAvailable() const override { return m_current.size() - m_read + QIODevice::bytesAvailable(); }
    bool waitForReadyRead(int) override { return nextPiece(); }
    qsizetype delivered() const { return m_delivered; }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        // Reads stop at the end of the current piece and then give 0 bytes; only a wait moves on
        // to the next piece.
        const qint64 n = std::min<qint64>(maxSize, m_current.size() - m_read);
        std::copy_n(m_current.constData() + m_read, n, data);
        m_read += n;
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    bool nextPiece()
    {
        if (m_next == m_pieces.size()) {
            setSocketState(QAbstractSocket::UnconnectedState);
            return false;
        }
        // Replaces the current piece even if part of it is unread, so a caller has to read
        // everything available before it waits.
        m_current = m_pieces[m_next++];
        m_read = 0;
        m_delivered += m_current.size();
        return true;
    }

    std::vector<QByteArray> m_pieces;
    std::size_t m_next = 0;
    QByteArray m_current;
    qint64 m_read = 0;
    qsizetype m_delivered = 0;
};

bool endsReply(const QByteArray& line)
{
    // "250" and "250 OK" end a reply, "250-SIZE" continues it, and "25" is too short to end one.
    // Whether the first three bytes are digits is not looked at.
    return line.size() == 3 || (line.size() >= 4 && line.at(3) == ' ');
}

void checkParse(const QByteArray& buffer)
{
    const auto parsed = parseSmtpReply(buffer);
    if (!parsed) {
        // Every whole line there is continues a reply.
        for (qsizetype start = 0, end; (end = buffer.indexOf("\r\n", start)) >= 0; start = end + 2) {
            require(!endsReply(buffer.mid(start, end - start)), "a complete reply is found");
        }
        return;
    }
    require(parsed->consumed > 0 && parsed->consumed <= buffer.size(), "a reply lies inside the buffer");
    QByteArray joined;
    for (const QByteArray& line : parsed->reply.lines) {
        require(!line.contains("\r\n"), "a line holds no line end");
        joined += line + "\r\n";
    }
    // This also proves there is at least one line: consumed is above 0, so an empty list could not
    // match, and back() below is valid.
    require(joined == buffer.left(parsed->consumed), "the reply is its lines, each with its line end");
    for (std::size_t i = 0; i + 1 < parsed->reply.lines.size(); ++i) {
        require(!endsReply(parsed->reply.lines[i]), "only the last line ends the reply");
    }
    require(endsReply(parsed->reply.lines.back()), "the last line ends the reply");
    require(parsed->reply.code >= 0 && parsed->reply.code <= 999999, "the code is a small number");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider in(data, size);
    const std::size_t pieceCount = in.ConsumeIntegralInRange<std::size_t>(1, 8);
    std::vector<std::size_t> cuts;
    for (std::size_t i = 1; i < pieceCount; ++i) {
        cuts.push_back(in.ConsumeIntegralInRange<std::size_t>(0, 64));
    }
    const std::uint8_t discardMask = in.ConsumeIntegral<std::uint8_t>();
    const std::string bytes = in.ConsumeRemainingBytesAsString();
    const QByteArray stream(bytes.data(), static_cast<qsizetype>(bytes.size()));
    checkParse(stream);

    std::vector<QByteArray> pieces;
    qsizetype at = 0;
    for (const std::size_t cut : cuts) {
        // A cut longer than the rest takes what is left, so later pieces may be empty. Ten bytes
        // with cuts 4 and 9 give pieces of 4, 6 and 0 bytes, and the reader must cope with a wait
        // that brings nothing.
        const qsizetype n = std::min<qsizetype>(static_cast<qsizetype>(cut), stream.size() - at);
        pieces.push_back(stream.mid(at, n));
        at += n;
    }
    pieces.push_back(stream.mid(at));

    ByteStreamSocket socket(std::move(pieces));
    SmtpReplyReader reader(socket, {std::chrono::milliseconds(1000), std::chrono::milliseconds(1)});
    qsizetype expectedFrom = 0;
    // The loop ends because each expected reply moves expectedFrom forward, until parser and
    // reader both find none.
    for (int replyIndex = 0;; ++replyIndex) {
        const auto expected = parseSmtpReply(stream.mid(expectedFrom));
        const auto reply = reader.read();
        require(reply.has_value() == expected.has_value(), "the reader finds the replies the parser finds");
        if (!reply) {
            break;
        }
        require(reply->code == expected->reply.code && reply->lines == expected->reply.lines,
                "the reader gives the reply the parser gives");
        expectedFrom += expected->consumed;
        // Bit i of the mask decides whether to discard after reply i: a mask of 5 discards after
        // replies 0 and 2. Replies from the ninth on never discard.
        if (replyIndex < 8 && (discardMask >> replyIndex & 1) != 0) {
            // What the reader had received past the reply is gone; it goes on with what the peer sends next.
            reader.discardBuffered();
            // The reference has to skip the same bytes. If the first piece has 10 bytes and its
            // reply took 6, expectedFrom goes from 6 to 10, the start of the next piece.
            expectedFrom = socket.delivered();
        }
    }
    return 0;
}
