#include "host/win32/command_line.h"

namespace qilan::win32 {

namespace {

std::wstring quoted(const std::wstring& part)
{
    if (!part.empty() && part.find_first_of(L" \t\"") == std::wstring::npos) {
        return part;
    }
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : part) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes count only before a quote: there each one is doubled and the quote escaped.
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    // Backslashes before the closing quote are doubled so that it stays a quote.
    out.append(backslashes * 2, L'\\');
    out += L'"';
    return out;
}

} // namespace

std::wstring commandLine(const std::wstring& program, const std::vector<std::wstring>& args)
{
    std::wstring line = quoted(program);
    for (const std::wstring& arg : args) {
        line += L' ';
        line += quoted(arg);
    }
    return line;
}

} // namespace qilan::win32
