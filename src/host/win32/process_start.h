#pragma once
// Starting a program from a Windows command line: the system calls behind runCommandLine.
#include <string>

namespace qilan::win32 {

// Starts commandLine detached, its window shown normally, and waits up to one second for
// the new program to become idle, never for it to end. The system finds the program as
// it finds the first token of a command line (own directory, current directory, system
// directories, PATH). Returns whether the start succeeded.
bool startProcess(const std::wstring& commandLine);

} // namespace qilan::win32
