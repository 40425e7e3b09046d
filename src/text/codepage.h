#pragma once
// Conversions between UTF-8, GBK (code page 936) and UTF-16, with the Windows
// code-page 936 table. The widget boundary converts here, in one place.
#include "text/text.h"

#include <QByteArray>
#include <QString>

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

} // namespace qilan
