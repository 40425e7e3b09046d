// Stands in for the system's shutdown.exe in the scheduled-shutdown test: it shuts
// nothing down and appends its whole command line (UTF-16, ended by a NUL) to the file
// that QILAN_SHUTDOWN_LOG names. Without that variable it does nothing at all.
#include <windows.h>

#include <string>

int wmain()
{
    wchar_t log[32768];
    const DWORD length = GetEnvironmentVariableW(L"QILAN_SHUTDOWN_LOG", log, 32768);
    if (length == 0 || length >= 32768) {
        return 2;
    }
    std::wstring line = GetCommandLineW();
    line += L'\0';
    const HANDLE file = CreateFileW(log, FILE_APPEND_DATA, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return 3;
    }
    DWORD written = 0;
    const DWORD bytes = static_cast<DWORD>(line.size() * sizeof(wchar_t));
    const bool ok = WriteFile(file, line.data(), bytes, &written, nullptr) && written == bytes;
    CloseHandle(file);
    return ok ? 0 : 4;
}
