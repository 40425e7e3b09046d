// FileVersion from the executable's own version resource, read from the string block
// that the first entry of the translation table names, or "040904E4" without a table.
#include "host/version_info.h"

#include "text/codepage.h"

#include <QString>

#include <windows.h>

#include <iterator>
#include <vector>

#ifdef _MSC_VER
#pragma comment(lib, "version.lib")
#endif

namespace qilan {

namespace {

struct Translation {
    WORD language;
    WORD codePage;
};

QString stringBlockName(const void* versionData)
{
    void* table = nullptr;
    UINT tableBytes = 0;
    if (VerQueryValueW(versionData, L"\\VarFileInfo\\Translation", &table, &tableBytes) && table
        && tableBytes >= sizeof(Translation)) {
        const auto* first = static_cast<const Translation*>(table);
        return QStringLiteral("%1%2")
            .arg(first->language, 4, 16, QLatin1Char('0'))
            .arg(first->codePage, 4, 16, QLatin1Char('0'))
            .toUpper();
    }
    return QStringLiteral("040904E4");
}

} // namespace

Text ownFileVersion()
{
    wchar_t path[32768];
    const DWORD pathLength = GetModuleFileNameW(nullptr, path, static_cast<DWORD>(std::size(path)));
    if (pathLength == 0 || pathLength >= std::size(path)) {
        return Text();
    }
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path, &ignored);
    if (size == 0) {
        return Text();
    }
    std::vector<unsigned char> data(size);
    if (!GetFileVersionInfoW(path, 0, size, data.data())) {
        return Text();
    }
    const QString query = QStringLiteral("\\StringFileInfo\\%1\\FileVersion").arg(stringBlockName(data.data()));
    const std::wstring queryW = query.toStdWString();
    void* value = nullptr;
    UINT valueChars = 0;
    if (!VerQueryValueW(data.data(), queryW.c_str(), &value, &valueChars) || !value || valueChars == 0) {
        return Text();
    }
    // The length counts characters and includes the terminating NUL.
    QString version = QString::fromWCharArray(static_cast<const wchar_t*>(value), static_cast<qsizetype>(valueChars));
    const qsizetype nul = version.indexOf(QChar(u'\0'));
    if (nul >= 0) {
        version.truncate(nul);
    }
    return fromQString(version);
}

} // namespace qilan
