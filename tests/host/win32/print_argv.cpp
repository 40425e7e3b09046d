// Helper of the process-start test: writes the arguments the C runtime split from its
// command line, UTF-16, each ended by a NUL, to the file that QILAN_ARGV_OUT names. The
// file is written under another name and then renamed, so the test never reads half.
#include <windows.h>

#include <string>

int wmain(int argc, wchar_t** argv)
{
    wchar_t out[32768];
    const DWORD length = GetEnvironmentVariableW(L"QILAN_ARGV_OUT", out, 32768);
    if (length == 0 || length >= 32768) {
        return 2;
    }
    std::wstring dump;
    for (int i = 1; i < argc; ++i) {
        dump += argv[i];
        dump += L'\0';
    }
    const std::wstring part = std::wstring(out) + L".part";
    const HANDLE file =
        CreateFileW(part.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return 3;
    }
    DWORD written = 0;
    const DWORD bytes = static_cast<DWORD>(dump.size() * sizeof(wchar_t));
    const bool ok = WriteFile(file, dump.data(), bytes, &written, nullptr) && written == bytes;
    CloseHandle(file);
    return ok && MoveFileExW(part.c_str(), out, MOVEFILE_REPLACE_EXISTING) ? 0 : 4;
}
