// The Windows backend of runCommandLine: CreateProcessW with the window shown normally,
// then at most one second of waiting for the new program to become idle.
#include "host/process_launcher.h"

#include <windows.h>

#include <vector>

namespace qilan {

bool startDetachedProcess(const QString& program, const QStringList& args)
{
    const QString line = windowsCommandLine(program, args);
    // CreateProcessW may write into the command line, so it gets its own buffer.
    std::vector<wchar_t> buffer(static_cast<std::size_t>(line.size()) + 1, L'\0');
    line.toWCharArray(buffer.data());

    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOWNORMAL;
    PROCESS_INFORMATION process{};
    // No application name: the system finds the program as it finds the first token of
    // a command line (own directory, current directory, system directories, PATH).
    if (!CreateProcessW(nullptr, buffer.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        return false;
    }
    WaitForInputIdle(process.hProcess, 1000);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

} // namespace qilan
