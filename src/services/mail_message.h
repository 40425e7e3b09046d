#pragma once
// The submission mail as it goes out after DATA: header block, Base64 body and the
// end of data. Everything here is a GBK byte string; the wire sees it unchanged.
#include "text/text.h"

#include <QDateTime>

namespace qilan {

// Base64 lines are at most this long on the wire.
inline constexpr int kMailBase64LineLength = 76;
// One encoded word of the subject carries at most this many Base64 characters.
inline constexpr int kSubjectWordBase64Limit = 62;

struct MailMessage {
    Text sender;    // envelope sender, "From" and "Reply-To"
    Text recipient; // envelope recipient and "To"
    Text subject;
    Text body;
    QDateTime date; // local time with its offset from UTC
    Text messageId; // "<left@right>"; a mail without one has no "Message-ID" line
};

// Every byte below 0x80.
bool isAsciiOnly(const Text& text);

// Non-empty, a single "@" between a local part and a domain, and nothing that could
// end the command line it is put into or leave its angle brackets.
bool isValidMailAddress(const Text& address);

// ASCII is written as it is; anything else (or a line break, which would end the header
// early) becomes "=?gb2312?B?...?=" words holding whole GBK characters, the second
// and later ones on continuation lines.
Text encodeMailSubject(const Text& subject);

// "Mon, 02 Jan 2006 15:04:05 +0800": English names, the date's own offset from UTC.
Text formatMailDate(const QDateTime& date);

// A "Message-ID" of RFC 5322 that no other mail has: "<TIME.RANDOM@DOMAIN>", the
// date in milliseconds and 128 random bits from the system's secure generator, both
// in hex, at the sender's domain (the host name when that is no dot-atom, and
// "localhost" when neither is).
Text makeMessageId(const Text& sender, const QString& hostName, const QDateTime& date);

// Base64 in lines of kMailBase64LineLength, each ending with CR LF; nothing for no bytes.
Text base64Lines(const Text& bytes);

// "us-ascii" for a body of ASCII only, else "gb2312".
Text bodyCharset(const Text& body);

Text mailHeaderBlock(const MailMessage& message);

// What follows DATA: header block, Base64 body and "\r\n.\r\n".
Text mailData(const MailMessage& message);

} // namespace qilan
