#include "host/run_directory.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#ifdef _WIN32
#include <windows.h>

#include <iterator>
#endif

namespace qilan {

namespace {

QString& executablePathOverride()
{
    static QString path;
    return path;
}

QString executablePath()
{
    if (!executablePathOverride().isEmpty()) {
        return executablePathOverride();
    }
    if (QCoreApplication::instance()) {
        return QCoreApplication::applicationFilePath();
    }
#ifdef _WIN32
    wchar_t buffer[32768];
    const DWORD n = GetModuleFileNameW(nullptr, buffer, static_cast<DWORD>(std::size(buffer)));
    return n > 0 && n < std::size(buffer) ? QDir::fromNativeSeparators(QString::fromWCharArray(buffer, n)) : QString();
#else
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
#endif
}

} // namespace

QString runDirectory()
{
    return QFileInfo(executablePath()).absolutePath();
}

QString executableName()
{
    return QFileInfo(executablePath()).fileName();
}

bool enterRunDirectory()
{
    return QDir::setCurrent(runDirectory());
}

void setExecutablePathOverride(const QString& fullPath)
{
    executablePathOverride() = fullPath;
}

} // namespace qilan
