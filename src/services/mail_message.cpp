/*
 * Builds the bytes sent after DATA from a MailMessage. mailData joins the header block, the Base64
 * body and the end mark, and the header block draws on the subject, date and charset helpers.
 * makeMessageId and isValidMailAddress are not called on that path, so the id must be made and the
 * addresses checked before the message is handed over. Text stays in GBK bytes throughout, where
 * one character may take two.
 */
#include "services/mail_message.h"

#include <QByteArray>
#include <QLocale>
#include <QRandomGenerator>

#include <algorithm>
#include <cstdlib>

namespace qilan {

namespace {

// Whole Base64 quanta only: 15 quanta of 4 characters stay within the word limit.
constexpr std::size_t kSubjectWordBytes = (kSubjectWordBase64Limit / 4) * 3;

Text toBase64(const Text& bytes)
{
    return QByteArray::fromStdString(bytes).toBase64().toStdString();
}

// A GBK trail byte may lie below 0x80, so this finds a lead byte only when asked at a character
// boundary.
bool isLeadByte(char c)
{
    return static_cast<unsigned char>(c) >= 0x80;
}

// Bytes of the character that starts at pos; a lead byte at the very end stands alone.
std::size_t characterLength(const Text& text, std::size_t pos)
{
    return isLeadByte(text[pos]) && pos + 1 < text.size() ? 2 : 1;
}

// Letters, digits and the signs RFC 5322 allows in an atom.
bool isAtomCharacter(char c)
{
    static constexpr std::string_view kSigns = "!#$%&'*+-/=?^_`{|}~";
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
           || kSigns.find(c) != std::string_view::npos;
}

// Atoms joined by single dots: what may stand right of the "@" of a message id unquoted.
bool isDotAtom(const Text& text)
{
    if (text.empty() || text.front() == '.' || text.back() == '.' || text.find("..") != Text::npos) {
        return false;
    }
    return std::all_of(text.begin(), text.end(), [](char c) { return c == '.' || isAtomCharacter(c); });
}

} // namespace

bool isAsciiOnly(const Text& text)
{
    return std::none_of(text.begin(), text.end(), isLeadByte);
}

bool isValidMailAddress(const Text& address)
{
    const auto at = address.find('@');
    if (at == Text::npos || at == 0 || at + 1 == address.size() || address.find('@', at + 1) != Text::npos) {
        return false;
    }
    static constexpr std::string_view kForbidden = "<>()[]\\,;:\"";
    return std::all_of(address.begin(), address.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        // Leaves 0x21 to 0x7e, so blanks, line breaks and GBK bytes are refused. The placing of
        // dots is not looked at: "a@b..c" passes here, and makeMessageId then falls back to the
        // host name.
        return byte > 0x20 && byte < 0x7f && kForbidden.find(c) == std::string_view::npos;
    });
}

Text encodeMailSubject(const Text& subject)
{
    const bool breaksLine = subject.find_first_of("\r\n") != Text::npos;
    if (isAsciiOnly(subject) && !breaksLine) {
        return subject;
    }
    Text encoded;
    std::size_t pos = 0;
    while (pos < subject.size()) {
        std::size_t end = pos;
        // A word takes at most 45 bytes: 22 two-byte characters fill 44 and give 60 Base64
        // characters, 73 with the wrapper; a 23rd opens the next word. No character exceeds two
        // bytes, so each pass moves on.
        while (end < subject.size() && end - pos + characterLength(subject, end) <= kSubjectWordBytes) {
            end += characterLength(subject, end);
        }
        if (!encoded.empty()) {
            // A reader drops the line break and blank between two encoded words, so the subject is
            // joined again without a gap.
            encoded += "\r\n ";
        }
        encoded += "=?gb2312?B?" + toBase64(subject.substr(pos, end - pos)) + "?=";
        pos = end;
    }
    return encoded;
}

Text formatMailDate(const QDateTime& date)
{
    const QString local = QLocale::c().toString(date, QStringLiteral("ddd, dd MMM yyyy HH:mm:ss "));
    const int offsetMinutes = date.offsetFromUtc() / 60;
    // The sign is split off first, so that division and remainder work on a positive number:
    // -12600 seconds are -210 minutes and become "-0330".
    const int absMinutes = std::abs(offsetMinutes);
    const QString zone = QStringLiteral("%1%2%3")
                             .arg(offsetMinutes < 0 ? '-' : '+')
                             .arg(absMinutes / 60, 2, 10, QLatin1Char('0'))
                             .arg(absMinutes % 60, 2, 10, QLatin1Char('0'));
    return (local + zone).toStdString();
}

Text makeMessageId(const Text& sender, const QString& hostName, const QDateTime& date)
{
    const auto at = sender.rfind('@');
    Text domain = at == Text::npos ? Text() : sender.substr(at + 1);
    // An empty domain is no dot-atom either, so a sender without "@" takes the same way to the
    // host name.
    if (!isDotAtom(domain)) {
        domain = hostName.toStdString();
    }
    if (!isDotAtom(domain)) {
        domain = "localhost";
    }
    quint32 random[4];
    QRandomGenerator::system()->fillRange(random);
    const QByteArray randomBytes(reinterpret_cast<const char*>(random), sizeof random);
    return "<" + QByteArray::number(date.toMSecsSinceEpoch(), 16).toStdString() + "."
           + randomBytes.toHex().toStdString() + "@" + domain + ">";
}

Text base64Lines(const Text& bytes)
{
    const Text encoded = toBase64(bytes);
    Text lines;
    // 100 bytes make 136 Base64 characters, hence lines of 76 and 60; substr shortens the last one
    // by itself.
    for (std::size_t pos = 0; pos < encoded.size(); pos += kMailBase64LineLength) {
        lines += encoded.substr(pos, kMailBase64LineLength);
        lines += "\r\n";
    }
    return lines;
}

Text bodyCharset(const Text& body)
{
    return isAsciiOnly(body) ? "us-ascii" : "gb2312";
}

Text mailHeaderBlock(const MailMessage& message)
{
    Text header;
    // Both addresses go in unchanged, so a line break in them would start a new header line; only
    // the subject is encoded.
    header += "From: " + message.sender + "\r\n";
    header += "To: " + message.recipient + "\r\n";
    header += "Subject: " + encodeMailSubject(message.subject) + "\r\n";
    header += "Date: " + formatMailDate(message.date) + "\r\n";
    header += "Reply-To: " + message.sender + "\r\n";
    if (!message.messageId.empty()) {
        header += "Message-ID: " + message.messageId + "\r\n";
    }
    header += "MIME-Version: 1.0\r\nContent-type: text/plain; charset=\"" + bodyCharset(message.body) + "\"\r\n";
    header += "Content-Transfer-Encoding: base64\r\n";
    header += "\r\n";
    return header;
}

Text mailData(const MailMessage& message)
{
    // Base64 has no "." in its alphabet, so no body line can be taken for the end mark and no dots
    // need doubling.
    return mailHeaderBlock(message) + base64Lines(message.body) + "\r\n.\r\n";
}

} // namespace qilan
