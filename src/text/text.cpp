/*
 * Searches, cuts and rewrites GBK byte strings, taking each input only up to its first NUL.
 * Searches step through the text by whole characters and compare at each character start, so the
 * second half of a character passed on the way is not taken for a match. The marker and separator
 * helpers are built on the same find, replace and slicing functions and rely on their shared
 * convention of 1-based byte positions with -1 for a miss. Results are new strings, and the only
 * state kept between calls is the converted quote token.
 */
#include "text/text.h"

#include "text/ascii_run.h"
#include "text/codepage.h"

#include <QString>

#include <algorithm>

namespace qilan {

namespace {

// A text ends at its first NUL byte, as the C strings it stands for did.
std::string_view body(const Text& text)
{
    return viewUpToNul(text);
}

bool isLeadByte(char c)
{
    return static_cast<unsigned char>(c) >= 0x80;
}

// Width of the character starting at i: a lead byte takes the byte after it along, unless the text ends there.
std::size_t unitAt(std::string_view text, std::size_t i)
{
    // A lead byte left alone at the end counts as one, so a walk ends exactly at text.size() and
    // never beyond it.
    return isLeadByte(text[i]) && i + 1 < text.size() ? 2 : 1;
}

char foldAscii(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Only single-byte ASCII letters fold; the halves of a double-byte character compare exactly, even where the
// second half happens to have the value of a letter.
bool matchesAt(std::string_view text, std::size_t pos, std::string_view needle, bool ignoreCase)
{
    // pos must not exceed text.size(), or this unsigned subtraction would wrap round.
    if (needle.size() > text.size() - pos) {
        return false;
    }
    bool secondHalf = false;
    for (std::size_t k = 0; k < needle.size(); ++k) {
        const char a = text[pos + k];
        const char b = needle[k];
        if (a != b && (!ignoreCase || secondHalf || foldAscii(a) != foldAscii(b))) {
            return false;
        }
        // A byte after a lead byte is a second half even if it is 0x80 or above itself: for C4 E3
        // 41 the flag goes on for E3 and off again for 41, which may then fold.
        secondHalf = !secondHalf && isLeadByte(b);
    }
    return true;
}

// The first character start at or after `to`, walking the grid from the character start `from`.
std::size_t walkGrid(std::string_view text, std::size_t from, std::size_t to)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t i = from;
    while (i < to) {
        i = skipAscii(p, i, to);
        if (i < to) {
            i += unitAt(text, i);
        }
    }
    return i;
}

// The grid is walked from start, so start has to be the first byte of a character.
int findIn(std::string_view text, std::string_view needle, int start, bool ignoreCase)
{
    start = std::max(start, 1);
    if (static_cast<std::size_t>(start) > text.size()) {
        return -1;
    }
    // An empty needle is found at 1 whatever start is, but only after the range check: in an empty
    // text it gives -1.
    if (needle.empty()) {
        return 1;
    }
    if (!ignoreCase) {
        // The byte search finds candidates fast; one that starts on the second half of a character is passed over.
        for (std::size_t i = static_cast<std::size_t>(start) - 1;;) {
            const std::size_t candidate = text.find(needle, i);
            if (candidate == std::string_view::npos) {
                return -1;
            }
            // For the bytes C4 41 41 and the needle 41, the first candidate is offset 1, but the
            // walk goes from 0 to 2; the search resumes there and returns position 3.
            i = walkGrid(text, i, candidate);
            if (i == candidate) {
                return static_cast<int>(candidate) + 1;
            }
        }
    }
    for (std::size_t i = static_cast<std::size_t>(start) - 1; i < text.size(); i += unitAt(text, i)) {
        if (matchesAt(text, i, needle, ignoreCase)) {
            return static_cast<int>(i) + 1;
        }
    }
    return -1;
}

Text replaceQuoteToken(const Text& text)
{
    return replace(text, quoteToken(), "\"", 1, -1, true);
}

// Value of one escape digit: its 1-based place in the digit table minus one. A byte outside the table has
// place -1, and a place past the end of the text is looked up as the empty text, which is found at place 1.
int digitValue(std::string_view text, std::size_t index)
{
    if (index >= text.size()) {
        return 0;
    }
    static constexpr std::string_view kDigits = "0123456789ABCDEF";
    const auto place = kDigits.find(foldAscii(text[index]));
    return place == std::string_view::npos ? -2 : static_cast<int>(place);
}

} // namespace

Text quoteToken()
{
    static const Text token = gbk(kQuoteTokenUtf8);
    return token;
}

int find(const Text& text, const Text& needle, int start, bool ignoreCase)
{
    return findIn(body(text), body(needle), start, ignoreCase);
}

// Walks forward and keeps the latest hit, because going backwards a byte alone does not tell
// whether it is a first or a second half. Overlapping hits count: "aa" in "aaa" gives 2. Unlike
// find, an empty needle is not found.
int findLast(const Text& text, const Text& needle, bool ignoreCase)
{
    const std::string_view t = body(text);
    const std::string_view n = body(needle);
    if (n.empty()) {
        return -1;
    }
    int last = -1;
    for (std::size_t i = 0; i < t.size(); i += unitAt(t, i)) {
        if (matchesAt(t, i, n, ignoreCase)) {
            last = static_cast<int>(i) + 1;
        }
    }
    return last;
}

Text mid(const Text& text, int start, int length)
{
    const std::string_view t = body(text);
    if (start < 1 || static_cast<std::size_t>(start) > t.size() || length <= 0) {
        return {};
    }
    // substr cuts an overlong length down to what is left. Both numbers count bytes, not
    // characters.
    return Text(t.substr(static_cast<std::size_t>(start) - 1, static_cast<std::size_t>(length)));
}

Text left(const Text& text, int n)
{
    if (n <= 0) {
        return {};
    }
    return Text(body(text).substr(0, static_cast<std::size_t>(n)));
}

Text right(const Text& text, int n)
{
    const std::string_view t = body(text);
    if (n <= 0) {
        return {};
    }
    // Capping the count at the text's size keeps the subtraction below from wrapping.
    const std::size_t count = std::min(t.size(), static_cast<std::size_t>(n));
    return Text(t.substr(t.size() - count));
}

Text replace(const Text& text, const Text& find, const Text& with, int start, int count, bool caseSensitive)
{
    const std::string_view t = body(text);
    const std::string_view f = body(find);
    const std::string_view w = body(with);
    start = std::max(start, 1);
    if (t.empty() || f.empty() || static_cast<std::size_t>(start) > t.size()) {
        return Text(t);
    }
    // What lies before start is copied over unchanged, so the result is still the whole text.
    Text out(t.substr(0, static_cast<std::size_t>(start) - 1));
    out.reserve(t.size());
    int replaced = 0;
    std::size_t i = static_cast<std::size_t>(start) - 1;
    while (i < t.size()) {
        // Inserted text is not searched again, and matches do not overlap: "aa" to "b" turns "aaa"
        // into "ba". With count 0 nothing is replaced.
        if ((count < 0 || replaced < count) && matchesAt(t, i, f, !caseSensitive)) {
            out.append(w);
            i += f.size();
            ++replaced;
        } else {
            const std::size_t unit = unitAt(t, i);
            out.append(t.substr(i, unit));
            i += unit;
        }
    }
    return out;
}

Text upper(const Text& text)
{
    Text out(body(text));
    // Stepping by whole characters leaves a second half alone even where its value is that of a
    // lowercase letter.
    for (std::size_t i = 0; i < out.size(); i += unitAt(out, i)) {
        out[i] = foldAscii(out[i]);
    }
    return out;
}

bool equal(const Text& a, const Text& b)
{
    return body(a) == body(b);
}

Text textBetween(const Text& text, const Text& leftMarker, const Text& rightMarker, int start, bool ignoreCase)
{
    const Text leftText = replaceQuoteToken(leftMarker);
    const Text rightText = replaceQuoteToken(rightMarker);
    int p = find(text, leftText, start, ignoreCase);
    if (p != -1) {
        // Moves p from the left marker to the first byte after it. In "x=[ab]" with "[" and "]", p
        // goes from 3 to 4, q is 6, and mid takes 2 bytes, "ab".
        p += static_cast<int>(body(leftText).size());
    }
    const int q = find(text, rightText, p, ignoreCase);
    if (p == -1 || q == -1) {
        return {};
    }
    return mid(text, p, q - p);
}

Text percentDecode(const Text& text, bool fromUtf8)
{
    const std::string_view t = body(text);
    Text out;
    out.reserve(t.size());
    std::size_t i = 0;
    while (i < t.size()) {
        if (t[i] != '%') {
            out.push_back(t[i]);
            ++i;
            continue;
        }
        // "%E4" gives 16 * 14 + 4 = 228. Digits outside the table count as -2, so "%zz" gives -34,
        // which the next line brings to 222; "%4" at the end gives 64.
        const int value = (16 * digitValue(t, i + 1) + digitValue(t, i + 2)) % 256;
        const int byte = value < 0 ? value + 256 : value;
        // A decoded zero byte is dropped, since the other functions would end the text there.
        if (byte != 0) {
            out.push_back(static_cast<char>(byte));
        }
        i += 3;
    }
    // Converted only once all bytes are decoded, because one UTF-8 character may be spread over
    // several escapes.
    return fromUtf8 ? utf8ToGbk(out) : out;
}

Text utf8ToGbk(std::string_view utf8)
{
    const std::string_view t = viewUpToNul(utf8);
    if (t.empty()) {
        return {};
    }
    return fromQString(QString::fromUtf8(t.data(), static_cast<qsizetype>(t.size())));
}

Text replacePairs(const Text& text, std::initializer_list<ReplacePair> pairs, int count, int start, bool caseSensitive)
{
    static constexpr std::size_t kMaxPairs = 5;
    if (start == 0) {
        start = 1;
    }
    Text out(body(text));
    std::size_t applied = 0;
    for (const ReplacePair& pair : pairs) {
        // Pairs skipped for an empty find text still count towards the limit.
        if (applied++ == kMaxPairs) {
            break;
        }
        if (!body(pair.find).empty()) {
            // Each pair works on the result of the one before: a to b, then b to c, turns "a" into
            // "c".
            out = replace(out, pair.find, pair.with, start, count, caseSensitive);
        }
    }
    return out;
}

Text textBeforeSeparator(const Text& text, const Text& separator, int start, bool ignoreCase)
{
    const int pos = find(text, separator, std::max(start, 1), ignoreCase);
    // A separator at position 1 gives an empty text, the same as one that is not found.
    return pos == -1 ? Text() : left(text, pos - 1);
}

Text textAfterLastSeparator(const Text& text, const Text& separator, bool ignoreCase)
{
    const int pos = findLast(text, separator, ignoreCase);
    if (pos == -1) {
        return {};
    }
    const int length = static_cast<int>(body(text).size());
    const int separatorLength = static_cast<int>(body(separator).size());
    // For "a/b/c" and "/", pos is 4 and the count is 5 - 1 - 4 + 1 = 1, leaving "c".
    return right(text, length - separatorLength - pos + 1);
}

Text textUpToNul(std::string_view bytes)
{
    return Text(viewUpToNul(bytes));
}

std::string_view viewUpToNul(std::string_view bytes)
{
    // Without a NUL, find gives npos and substr keeps everything. The view points into the
    // caller's bytes, which must outlive it.
    return bytes.substr(0, bytes.find('\0'));
}

} // namespace qilan
