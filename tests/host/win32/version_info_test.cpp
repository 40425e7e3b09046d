// The version resource the update check reads: this test program carries the program's
// own resource (src/app/version.rc.in, compiled by windres).
#include "harness.h"

#include "host/win32/version_info.h"

using namespace qilan::win32;
using namespace qilan::win32test;

WIN32_TEST(fileVersionComesFromTheVersionResource)
{
    const std::wstring self = ownModulePath();
    REQUIRE(!self.empty());
    CHECK(std::filesystem::equivalent(self, programDir() / L"qilan_win32_test.exe"));
    CHECK_EQ(fileVersion(self), std::wstring(L"1.0.0.0"));
}

WIN32_TEST(fileWithoutAVersionResourceHasNone)
{
    CHECK_EQ(fileVersion((programDir() / L"print_argv.exe").wstring()), std::wstring());
    CHECK_EQ(fileVersion((programDir() / L"no such file.exe").wstring()), std::wstring());
}
