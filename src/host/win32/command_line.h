#pragma once
// The Windows command line for a program and its arguments. No system call: built on
// every platform, so the Linux tests check the same quoting that Windows hands over.
#include <string>
#include <vector>

namespace qilan::win32 {

// Each part quoted only when it is empty or holds a blank or a double quote, with
// backslashes and quotes escaped so that the C runtime's splitting gives the parts back.
std::wstring commandLine(const std::wstring& program, const std::vector<std::wstring>& args);

} // namespace qilan::win32
