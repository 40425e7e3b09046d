#pragma once
// Conversions between UTF-8, GBK (code page 936) and UTF-16, with the Windows
// code-page 936 table. The widget boundary converts here, in one place.
#include "text/text.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>

namespace qilan {

inline constexpr int kCodePageUtf8 = 65001;
inline constexpr int kCodePageGbk = 936;

// UTF-16LE code units with the terminating NUL unit, as bytes.
QByteArray decodeToUtf16(const Text& text, int codePage = kCodePageUtf8, bool useCodePage = false);
// Without useCodePage the ANSI code page (GBK) is used.
Text encodeFromUtf16(const QByteArray& utf16, int codePage = kCodePageGbk, bool useCodePage = false);

QString toQString(const Text& gbk);
Text fromQString(const QString& s); // characters without a GBK form become "?"
// GBK bytes of a UTF-8 literal written in the source.
Text gbk(std::string_view utf8);
std::string gbkToUtf8(const Text& gbk);

// The characters of the Basic Multilingual Plane whose GBK form is a character of its own on the grid the GBK
// searches walk: ASCII as its one byte, or two bytes with a lead of 0x81-0xFE that read back as the same character.
// A text of only these is the same characters, one for one and in the same order, in UTF-8 and in GBK. Left out:
// characters without a GBK form (they all become the one substitute), those whose form reads back as another
// character, and the two whose form is a single byte of 0x80 or above (the euro sign as 0x80, U+F8F5 as 0xFF), which
// the searches would take as the lead of a two-byte character.
class GbkUnitTable {
public:
    bool has(char32_t c) const { return c < 0x10000 && (m_bits[c >> 6] >> (c & 63) & 1) != 0; }

private:
    friend const GbkUnitTable& gbkUnitTable();
    std::array<std::uint64_t, 0x10000 / 64> m_bits{};
};
// Asked of the GBK converter itself the first time it is needed, once per process, from any thread.
const GbkUnitTable& gbkUnitTable();

} // namespace qilan
