#pragma once
// Version resources: the system calls behind ownFileVersion.
#include <string>

namespace qilan::win32 {

// The full path of the running executable; empty when it cannot be had.
std::wstring ownModulePath();

// FileVersion from the version resource of the file at path, read from the string block
// that the first entry of the translation table names, or "040904E4" without a table.
// Empty when the file has no resource or it cannot be read.
std::wstring fileVersion(const std::wstring& path);

} // namespace qilan::win32
