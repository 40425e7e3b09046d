#pragma once
// GBK texts as the program handles them: byte strings, positions 1-based,
// -1 for "not found", and a byte of 0x80 or above starting a two-byte character
// that every search steps over as one unit.
#include <initializer_list>
#include <string>
#include <string_view>

namespace qilan {

using Text = std::string;

// The literal that stands for a double quote in markers and patterns.
inline constexpr std::string_view kQuoteTokenUtf8 = "#引号";
Text quoteToken(); // GBK bytes of "#引号"

// Primitive operations.
int find(const Text& text, const Text& needle, int start = 1, bool ignoreCase = false);
int findLast(const Text& text, const Text& needle, bool ignoreCase = false);
Text mid(const Text& text, int start, int length);
Text left(const Text& text, int n);
Text right(const Text& text, int n);
// count < 0 means "all occurrences".
Text replace(const Text& text, const Text& find, const Text& with, int start = 1, int count = -1,
             bool caseSensitive = true);
Text upper(const Text& text);
bool equal(const Text& a, const Text& b);

// The helpers the rest of the program uses.
Text textBetween(const Text& text, const Text& leftMarker, const Text& rightMarker, int start = 1,
                 bool ignoreCase = false);
Text percentDecode(const Text& text, bool fromUtf8 = false);
Text utf8ToGbk(std::string_view utf8);

struct ReplacePair {
    Text find;
    Text with;
};
// Up to five pairs, applied in order; count < 0 means all, start 0 means 1.
Text replacePairs(const Text& text, std::initializer_list<ReplacePair> pairs, int count = -1, int start = 1,
                  bool caseSensitive = false);

Text textBeforeSeparator(const Text& text, const Text& separator, int start = 1, bool ignoreCase = false);
Text textAfterLastSeparator(const Text& text, const Text& separator, bool ignoreCase = false);

// The text up to its first NUL byte, as a page body is taken.
Text textUpToNul(std::string_view bytes);
std::string_view viewUpToNul(std::string_view bytes); // the same, without a copy

} // namespace qilan
