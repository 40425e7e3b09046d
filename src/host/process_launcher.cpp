#include "host/process_launcher.h"

#include <utility>

namespace qilan {

// Defined per platform: process_launcher_posix.cpp, process_launcher_win.cpp.
bool startDetachedProcess(const QString& program, const QStringList& args);

namespace {

CommandLineLauncher& installedLauncher()
{
    static CommandLineLauncher launcher;
    return launcher;
}

QString quotedForWindows(const QString& part)
{
    if (!part.isEmpty() && !part.contains(QLatin1Char(' ')) && !part.contains(QLatin1Char('\t'))
        && !part.contains(QLatin1Char('"'))) {
        return part;
    }
    QString quoted = QStringLiteral("\"");
    qsizetype backslashes = 0;
    for (const QChar c : part) {
        if (c == QLatin1Char('\\')) {
            ++backslashes;
            continue;
        }
        if (c == QLatin1Char('"')) {
            quoted += QString(backslashes * 2 + 1, QLatin1Char('\\'));
        } else {
            quoted += QString(backslashes, QLatin1Char('\\'));
        }
        backslashes = 0;
        quoted += c;
    }
    // Backslashes before the closing quote are doubled so that it stays a quote.
    quoted += QString(backslashes * 2, QLatin1Char('\\'));
    quoted += QLatin1Char('"');
    return quoted;
}

} // namespace

bool runCommandLine(const QString& program, const QStringList& args)
{
    if (const CommandLineLauncher& launcher = installedLauncher()) {
        return launcher(program, args);
    }
    return startDetachedProcess(program, args);
}

CommandLineLauncher setCommandLineLauncher(CommandLineLauncher launcher)
{
    return std::exchange(installedLauncher(), std::move(launcher));
}

CommandLineRecorder::CommandLineRecorder(bool result)
{
    m_previous = setCommandLineLauncher([this, result](const QString& program, const QStringList& args) {
        m_calls.push_back({program, args});
        return result;
    });
}

CommandLineRecorder::~CommandLineRecorder()
{
    setCommandLineLauncher(std::move(m_previous));
}

QString windowsCommandLine(const QString& program, const QStringList& args)
{
    QString line = quotedForWindows(program);
    for (const QString& arg : args) {
        line += QLatin1Char(' ');
        line += quotedForWindows(arg);
    }
    return line;
}

} // namespace qilan
