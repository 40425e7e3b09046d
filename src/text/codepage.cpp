#include "text/codepage.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <QList>

#include <vector>

namespace qilan {

namespace {

// The GBK converter comes from ICU and follows the Windows 936 table: 0x80 is the euro sign, the user-defined
// areas map to the private-use characters, and 0xFF stands alone. The ANSI code page of the systems the program
// serves is 936.
constexpr const char* kGbkName = "GBK";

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

bool isTwoByteUnit(QByteArrayView form)
{
    const auto lead = form.empty() ? 0 : static_cast<unsigned char>(form[0]);
    return form.size() == 2 && lead >= 0x81 && lead <= 0xFE;
}

// The pieces of the bytes between line feeds, the last one included.
std::vector<QByteArrayView> linesOf(QByteArrayView bytes)
{
    std::vector<QByteArrayView> lines;
    qsizetype start = 0;
    for (qsizetype at = bytes.indexOf('\n'); at != -1; at = bytes.indexOf('\n', start)) {
        lines.push_back(bytes.sliced(start, at - start));
        start = at + 1;
    }
    lines.push_back(bytes.sliced(start));
    return lines;
}

} // namespace

const GbkUnitTable& gbkUnitTable()
{
    static const GbkUnitTable table = [] {
        GbkUnitTable out;
        const auto add = [&out](char32_t c) { out.m_bits[c >> 6] |= std::uint64_t{1} << (c & 63); };
        QStringEncoder encoder(kGbkName, QStringConverter::Flag::Stateless);
        QStringDecoder decoder(kGbkName, QStringConverter::Flag::Stateless);
        if (!encoder.isValid() || !decoder.isValid()) {
            return out;
        }
        for (char16_t c = 1; c < 0x80; ++c) {
            const QByteArray form = encoder.encode(QStringView(&c, 1));
            if (form == QByteArray(1, static_cast<char>(c)) && QString(decoder.decode(form)) == QStringView(&c, 1)) {
                add(c);
            }
        }
        // The rest a block at a time, in one pass each way (one call per character would take a second or so for
        // the plane), each character followed by a line feed: no GBK form of another character holds the byte 0x0A
        // (the second byte of a two-byte form is 0x40 or above), so the output splits into one form per character,
        // empty where the converter drops one (it drops the byte-order mark, for one). A block that does not split
        // up so adds nothing, and its characters take the slow way.
        constexpr char32_t kBlock = 0x1000;
        std::vector<char16_t> characters;
        std::vector<char16_t> unitCharacters;
        QString text;
        QByteArray units;
        for (char32_t first = 0x80; first < 0x10000; first = (first + kBlock) & ~(kBlock - 1)) {
            characters.clear();
            text.resize(0);
            for (char32_t c = first; c < ((first + kBlock) & ~(kBlock - 1)); ++c) {
                if (c < 0xD800 || c > 0xDFFF) {
                    characters.push_back(static_cast<char16_t>(c));
                    text.append(QChar(static_cast<char16_t>(c))).append(QLatin1Char('\n'));
                }
            }
            const QByteArray encoded = encoder.encode(text);
            const std::vector<QByteArrayView> forms = linesOf(encoded);
            if (forms.size() != characters.size() + 1) {
                continue;
            }
            units.resize(0);
            unitCharacters.clear();
            for (std::size_t i = 0; i < characters.size(); ++i) {
                if (isTwoByteUnit(forms[i])) {
                    units.append(forms[i]).append('\n');
                    unitCharacters.push_back(characters[i]);
                }
            }
            const QString readBack = decoder.decode(units);
            const QList<QStringView> read = QStringView(readBack).split(u'\n');
            if (read.size() != static_cast<qsizetype>(unitCharacters.size()) + 1) {
                continue;
            }
            for (std::size_t i = 0; i < unitCharacters.size(); ++i) {
                if (read[static_cast<qsizetype>(i)] == QStringView(&unitCharacters[i], 1)) {
                    add(unitCharacters[i]);
                }
            }
        }
        return out;
    }();
    return table;
}

QByteArray decodeToUtf16(const Text& text, int codePage, bool useCodePage)
{
    const char* name = converterName(useCodePage ? codePage : kCodePageUtf8);
    if (name == nullptr) {
        return toUtf16Buffer({});
    }
    return toUtf16Buffer(decodeWith(name, viewUpToNul(text)));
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
    return decodeWith(kGbkName, viewUpToNul(gbk));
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
