#pragma once
// A small table-driven test harness for the Windows layers, cross-built with mingw-w64
// and run under Wine: named cases, checks that record the failing line and go on, and
// the closing line "N passed, N failed".
#include <filesystem>
#include <sstream>
#include <string>
#include <string_view>

namespace qilan::win32test {

using TestFunction = void (*)();

struct Registration {
    Registration(const char* name, TestFunction function);
};

void recordFailure(const char* file, int line, const std::string& what);

// UTF-8 for messages; wide texts from the system are shown as they are.
std::string utf8(std::wstring_view wide);
std::wstring wide(std::string_view utf8);

template <typename T> std::string shown(const T& value)
{
    std::ostringstream out;
    out << value;
    return out.str();
}
inline std::string shown(const std::wstring& value)
{
    return "L\"" + utf8(value) + "\"";
}
inline std::string shown(const std::string& value)
{
    return "\"" + value + "\"";
}

// A folder of its own under the system's temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

// The folder that holds the test program (and the helper programs built beside it).
std::filesystem::path programDir();

} // namespace qilan::win32test

#define WIN32_TEST(name)                                                                                               \
    static void name();                                                                                                \
    static const ::qilan::win32test::Registration name##Registration(#name, name);                                     \
    static void name()

#define CHECK(condition)                                                                                               \
    do {                                                                                                               \
        if (!(condition)) {                                                                                            \
            ::qilan::win32test::recordFailure(__FILE__, __LINE__, "CHECK(" #condition ")");                            \
        }                                                                                                              \
    } while (false)

#define CHECK_EQ(actual, expected)                                                                                     \
    do {                                                                                                               \
        const auto& checkActual = (actual);                                                                            \
        const auto& checkExpected = (expected);                                                                        \
        if (!(checkActual == checkExpected)) {                                                                         \
            ::qilan::win32test::recordFailure(__FILE__, __LINE__,                                                      \
                                              #actual " is " + ::qilan::win32test::shown(checkActual) +                \
                                                  ", expected " + ::qilan::win32test::shown(checkExpected));           \
        }                                                                                                              \
    } while (false)

// Stops the case when a step that later steps rely on did not happen.
#define REQUIRE(condition)                                                                                             \
    do {                                                                                                               \
        if (!(condition)) {                                                                                            \
            ::qilan::win32test::recordFailure(__FILE__, __LINE__, "REQUIRE(" #condition ")");                          \
            return;                                                                                                    \
        }                                                                                                              \
    } while (false)
