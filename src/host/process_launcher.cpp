/*
 * Routes program starts through one replaceable function. runCommandLine uses the installed
 * launcher if there is one, else the platform's startDetachedProcess. CommandLineRecorder installs
 * its own launcher on construction and puts the earlier one back on destruction.
 */
#include "host/process_launcher.h"

#include "host/win32/command_line.h"

#include <string>
#include <utility>
#include <vector>

namespace qilan {

// Defined per platform: process_launcher_posix.cpp, process_launcher_win.cpp.
bool startDetachedProcess(const QString& program, const QStringList& args);

namespace {

CommandLineLauncher& installedLauncher()
{
    static CommandLineLauncher launcher;
    return launcher;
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

// The launcher captures this, so the recorder must stay at one address while installed; the
// deleted copy operations rule out moving it too.
CommandLineRecorder::CommandLineRecorder(bool result)
{
    m_previous = setCommandLineLauncher([this, result](const QString& program, const QStringList& args) {
        m_calls.push_back({program, args});
        return result;
    });
}

// Nested recorders must end in reverse order of creation, or a launcher pointing at a destroyed
// recorder is put back.
CommandLineRecorder::~CommandLineRecorder()
{
    setCommandLineLauncher(std::move(m_previous));
}

QString windowsCommandLine(const QString& program, const QStringList& args)
{
    std::vector<std::wstring> wideArgs;
    wideArgs.reserve(static_cast<std::size_t>(args.size()));
    for (const QString& arg : args) {
        wideArgs.push_back(arg.toStdWString());
    }
    return QString::fromStdWString(win32::commandLine(program.toStdWString(), wideArgs));
}

} // namespace qilan
