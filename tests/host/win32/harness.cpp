/*
 * Runs the registered test cases one after another in a single process and turns their recorded
 * failures into an exit code. Registration objects fill the case list during static
 * initialisation, before main walks it. A case returns nothing, so main zeroes a shared counter,
 * calls the case and reads the counter afterwards; recordFailure is what raises it.
 */
#include "harness.h"

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <vector>

namespace qilan::win32test {

namespace {

struct Case {
    const char* name;
    TestFunction function;
};

// A function-local static is built on first use, so registrations in other source files may run in
// any order.
std::vector<Case>& cases()
{
    static std::vector<Case> all;
    return all;
}

// A plain int, so failures have to be recorded on the thread that runs the case.
int failuresInCase = 0;

} // namespace

Registration::Registration(const char* name, TestFunction function)
{
    cases().push_back({name, function});
}

void recordFailure(const char* file, int line, const std::string& what)
{
    ++failuresInCase;
    std::printf("  %s:%d: %s\n", file, line, what.c_str());
    std::fflush(stdout);
}

std::string utf8(std::wstring_view wide)
{
    // The conversion call treats a length of zero as an error, so empty text is answered here.
    if (wide.empty()) {
        return std::string();
    }
    // The first call only measures. With an explicit length no closing NUL is counted.
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), size, nullptr, nullptr);
    return out;
}

std::wstring wide(std::string_view utf8)
{
    if (utf8.empty()) {
        return std::wstring();
    }
    const int size = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), size);
    return out;
}

TempDir::TempDir()
{
    static std::atomic<int> counter{0};
    // Process id and counter keep folders apart, both within a run and between runs at the same
    // time.
    const std::wstring name =
        L"qilan-win32-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(counter++);
    m_path = std::filesystem::temp_directory_path() / name;
    std::filesystem::create_directories(m_path);
}

TempDir::~TempDir()
{
    // Taking an error code keeps a file still in use from throwing out of the destructor; the
    // folder then stays behind.
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

std::filesystem::path programDir()
{
    std::vector<wchar_t> path(32768);
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    return std::filesystem::path(std::wstring(path.data(), length)).parent_path();
}

} // namespace qilan::win32test

// Runs every case whose name contains the first argument (all without one).
int main(int argc, char** argv)
{
    using namespace qilan::win32test;
    const char* filter = argc > 1 ? argv[1] : "";
    int passed = 0;
    int failed = 0;
    for (const Case& c : cases()) {
        if (std::strstr(c.name, filter) == nullptr) {
            continue;
        }
        failuresInCase = 0;
        std::printf("RUN  %s\n", c.name);
        // Flushed before the call, so a crash still shows which case was running.
        std::fflush(stdout);
        c.function();
        std::printf("%s %s\n", failuresInCase == 0 ? "PASS" : "FAIL", c.name);
        ++(failuresInCase == 0 ? passed : failed);
    }
    std::printf("%d passed, %d failed\n", passed, failed);
    // A filter that matches no case ends with 1, so a mistyped name can't pass for success.
    return failed == 0 && passed > 0 ? 0 : 1;
}
