#include "text/codepage.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace qilan {

namespace {

// The GBK converter comes from ICU and follows the Windows 936 table: 0x80 is the euro sign, the user-defined
// areas map to the private-use characters, and 0xFF stands alone. The ANSI code page of the systems the program
// serves is 936.
constexpr const char* kGbkName = "GBK";

std::string_view upToNul(std::string_view bytes)
{
    const auto nul = bytes.find('\0');
    return nul == std::string_view::npos ? bytes : bytes.substr(0, nul);
}

// Converter names for the code pages a caller may ask for; nullptr for one we do not know.
const char* converterName(int codePage)
{
    switch (codePage) {
    case kCodePageUtf8:
        return "UTF-8";
    case kCodePageGbk:
        return kGbkName;
    case 54936:
        return "GB18030";
    case 950:
        return "Big5";
    case 932:
        return "Shift_JIS";
    case 1252:
        return "windows-1252";
    case 28591:
        return "ISO-8859-1";
    default:
        return nullptr;
    }
}

QString decodeWith(const char* name, std::string_view bytes)
{
    if (bytes.empty()) {
        return {};
    }
    QStringDecoder decoder(name, QStringConverter::Flag::Stateless);
    if (!decoder.isValid()) {
        return {};
    }
    return decoder.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

Text encodeWith(const char* name, const QString& s)
{
    if (s.isEmpty()) {
        return {};
    }
    QStringEncoder encoder(name, QStringConverter::Flag::Stateless);
    if (!encoder.isValid()) {
        return {};
    }
    const QByteArray bytes = encoder.encode(s);
    return Text(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

QByteArray toUtf16Buffer(const QString& s)
{
    QByteArray buffer;
    buffer.reserve((s.size() + 1) * 2);
    for (const QChar c : s) {
        buffer.append(static_cast<char>(c.unicode() & 0xFF));
        buffer.append(static_cast<char>(c.unicode() >> 8));
    }
    buffer.append('\0');
    buffer.append('\0');
    return buffer;
}

QString fromUtf16Buffer(const QByteArray& buffer)
{
    QString s;
    s.reserve(buffer.size() / 2);
    for (qsizetype i = 0; i + 1 < buffer.size(); i += 2) {
        const auto unit = static_cast<char16_t>(static_cast<unsigned char>(buffer[i]) |
                                                (static_cast<unsigned char>(buffer[i + 1]) << 8));
        if (unit == 0) {
            break;
        }
        s.append(QChar(unit));
    }
    return s;
}

} // namespace

QByteArray decodeToUtf16(const Text& text, int codePage, bool useCodePage)
{
    const char* name = converterName(useCodePage ? codePage : kCodePageUtf8);
    if (name == nullptr) {
        return toUtf16Buffer({});
    }
    return toUtf16Buffer(decodeWith(name, upToNul(text)));
}

Text encodeFromUtf16(const QByteArray& utf16, int codePage, bool useCodePage)
{
    const char* name = converterName(useCodePage ? codePage : kCodePageGbk);
    if (name == nullptr) {
        return {};
    }
    return encodeWith(name, fromUtf16Buffer(utf16));
}

QString toQString(const Text& gbk)
{
    return decodeWith(kGbkName, upToNul(gbk));
}

Text fromQString(const QString& s)
{
    return encodeWith(kGbkName, s);
}

Text gbk(std::string_view utf8)
{
    return utf8ToGbk(Text(utf8));
}

std::string gbkToUtf8(const Text& gbk)
{
    const QByteArray utf8 = toQString(gbk).toUtf8();
    return std::string(utf8.constData(), static_cast<std::size_t>(utf8.size()));
}

} // namespace qilan
