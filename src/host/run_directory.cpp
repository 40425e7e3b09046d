/*
 * Finds the executable's path and derives from it the directory the program runs in and the one it
 * keeps data in. An override comes before the real lookups. The path is not cached here, so a
 * changed override takes effect on the next call.
 */
#include "host/run_directory.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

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

// Qt knows the path only once a QCoreApplication exists; before that the system is asked directly.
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
    // A path too long for the buffer makes the call return the buffer size, so n == 32768 means a
    // truncated path and gives an empty string, as does 0 for failure.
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

QString userConfigDirectory()
{
    QString dir = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (dir.isEmpty()) {
        dir = QDir::homePath() + QStringLiteral("/.config");
    }
    return dir + QStringLiteral("/qilan-study");
}

QString dataDirectory()
{
    // An installed copy runs from a directory the learner cannot write to; the
    // remembered login then lives in the user's own configuration directory.
    const QString run = runDirectory();
    if (QFileInfo(run).isWritable()) {
        return run;
    }
    const QString fallback = userConfigDirectory();
    // The result of mkpath is not passed on, so a caller must still expect writes there to fail.
    QDir().mkpath(fallback);
    return fallback;
}

void setExecutablePathOverride(const QString& fullPath)
{
    executablePathOverride() = fullPath;
}

} // namespace qilan
