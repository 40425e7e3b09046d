// Starting programs as runCommandLine does on Windows: the quoting of win32::commandLine
// handed to CreateProcessW, read back by a child that prints the arguments its C runtime
// split, and the two command lines of the scheduled shutdown reaching shutdown.exe.
#include "harness.h"

#include "host/win32/command_line.h"
#include "host/win32/process_start.h"

#include <windows.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

using namespace qilan::win32;
using namespace qilan::win32test;

namespace {

std::wstring fileText(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return std::wstring(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / sizeof(wchar_t));
}

std::vector<std::wstring> splitAtNul(const std::wstring& dump)
{
    std::vector<std::wstring> parts;
    std::size_t begin = 0;
    for (std::size_t end = dump.find(L'\0'); end != std::wstring::npos; end = dump.find(L'\0', begin)) {
        parts.push_back(dump.substr(begin, end - begin));
        begin = end + 1;
    }
    return parts;
}

// Waits for a condition that a child process brings about, up to ten seconds.
template <typename Condition> bool waitFor(Condition condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

std::string shownArgs(const std::vector<std::wstring>& args)
{
    std::string out = "[";
    for (const std::wstring& arg : args) {
        out += shown(arg) + " ";
    }
    return out + "]";
}

} // namespace

WIN32_TEST(argumentsReachTheChildExactly)
{
    TempDir dir;
    // The program itself lies under a path with blanks, so it is quoted too.
    const std::filesystem::path programDirWithBlank = dir.path() / L"dir with space";
    std::filesystem::create_directories(programDirWithBlank);
    const std::filesystem::path program = programDirWithBlank / L"print argv.exe";
    std::filesystem::copy_file(programDir() / L"print_argv.exe", program);

    const std::vector<std::vector<std::wstring>> cases = {
        {L"plain", L"two words", L"tab\there"},
        {L"say \"hi\"", L"\"", L"a\\\"b", L"a\\\\\"b"},
        {L"back\\slash", L"C:\\path with space\\", L"C:\\no_space\\", L"\\\\server\\share name\\\\"},
        {L"", L"-s", L"", L"end"},
        {L"\u4E2D\u6587 \u53C2\u6570", L"\uFF1A\uFF01", L"zivav\u63D0\u9192\u60A8"},
    };
    int run = 0;
    for (const std::vector<std::wstring>& args : cases) {
        const std::filesystem::path out = dir.path() / (L"argv" + std::to_wstring(run++) + L".bin");
        SetEnvironmentVariableW(L"QILAN_ARGV_OUT", out.c_str());
        const bool started = startProcess(commandLine(program.wstring(), args));
        CHECK(started);
        if (!started || !waitFor([&] { return std::filesystem::exists(out); })) {
            recordFailure(__FILE__, __LINE__, "the child did not write its arguments for " + shownArgs(args));
            continue;
        }
        const std::vector<std::wstring> got = splitAtNul(fileText(out));
        if (got != args) {
            recordFailure(__FILE__, __LINE__, "sent " + shownArgs(args) + " got " + shownArgs(got));
        }
    }
    SetEnvironmentVariableW(L"QILAN_ARGV_OUT", nullptr);
}

WIN32_TEST(missingProgramIsAFailedStart)
{
    TempDir dir;
    CHECK(!startProcess(commandLine((dir.path() / L"no such program.exe").wstring(), {L"x"})));
}

WIN32_TEST(shutdownCommandLinesReachShutdownExe)
{
    // The system searches the starting program's own folder first, before the system
    // folder that holds the real shutdown.exe: the fake lies beside this test program.
    // Without it nothing is started, so a run on a real machine can never shut it down.
    const std::filesystem::path fake = programDir() / L"shutdown.exe";
    REQUIRE(std::filesystem::exists(fake));
    wchar_t found[MAX_PATH];
    REQUIRE(SearchPathW(programDir().c_str(), L"shutdown.exe", nullptr, MAX_PATH, found, nullptr) > 0);
    REQUIRE(std::filesystem::equivalent(found, fake));

    TempDir dir;
    const std::filesystem::path log = dir.path() / L"shutdown.log";
    SetEnvironmentVariableW(L"QILAN_SHUTDOWN_LOG", log.c_str());
    const std::wstring comment = L"zivav\u63D0\u9192\u60A8\uFF1A\u7535\u8111\u5728\u5012\u8BA1\u65F6\u4E3A0\u65F6"
                                 L"\u5C06\u81EA\u52A8\u5173\u673A\uFF0C\u8BF7\u63D0\u524D\u4FDD\u5B58\u597D\u60A8"
                                 L"\u7684\u8D44\u6599\uFF0C\u9632\u6B62\u6587\u4EF6\u4E22\u5931\uFF01";
    // The program and arguments as the shutdown buttons hand them to runCommandLine.
    CHECK(startProcess(commandLine(L"shutdown.exe", {L"-s", L"-f", L"-t", L"300", L"-c", comment})));
    CHECK(waitFor([&] { return splitAtNul(fileText(log)).size() == 1; }));
    CHECK(startProcess(commandLine(L"shutdown.exe", {L"-a"})));
    CHECK(waitFor([&] { return splitAtNul(fileText(log)).size() == 2; }));
    SetEnvironmentVariableW(L"QILAN_SHUTDOWN_LOG", nullptr);

    const std::vector<std::wstring> lines = splitAtNul(fileText(log));
    REQUIRE(lines.size() == 2);
    CHECK_EQ(lines[0], L"shutdown.exe -s -f -t 300 -c " + comment);
    CHECK_EQ(lines[1], std::wstring(L"shutdown.exe -a"));
}
