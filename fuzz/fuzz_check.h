#pragma once
// What every fuzzer shares: a broken promise of the code under test ends the run like a sanitizer report does,
// so that libFuzzer keeps the input that showed it.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace qilan::fuzz {

inline void require(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "broken promise: %s\n", what);
        std::abort();
    }
}

// A text as the program reads it: up to its first NUL byte.
inline std::string_view upToNul(std::string_view s)
{
    return s.substr(0, s.find('\0'));
}

inline bool hasByteAbove7F(std::string_view s)
{
    for (const char c : s) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            return true;
        }
    }
    return false;
}

inline char foldAscii(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Equal when every byte is equal after folding ASCII letters; a looser test than any the code makes, so texts
// that differ here differ for the code too.
inline bool equalFolded(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (foldAscii(a[i]) != foldAscii(b[i])) {
            return false;
        }
    }
    return true;
}

} // namespace qilan::fuzz
