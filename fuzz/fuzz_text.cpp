// The GBK text helpers with arbitrary bytes and positions: every argument comes from the input, positions reach
// past both ends and to the int extremes.
#include "fuzz_check.h"
#include "text/codepage.h"
#include "text/text.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <climits>

using namespace qilan;
using fuzz::require;
using fuzz::upToNul;

namespace {

int position(FuzzedDataProvider& in, std::size_t length)
{
    // Positions are 1-based. The cases are: near the text with two places past either end, any
    // int, the extremes, and plain 1, which keeps many runs on the ordinary path.
    switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0:
        return in.ConsumeIntegralInRange<int>(-2, static_cast<int>(length) + 2);
    case 1:
        return in.ConsumeIntegral<int>();
    case 2:
        return in.PickValueInArray({INT_MIN, -1, 0, 1, INT_MAX});
    default:
        return 1;
    }
}

bool matchesHere(std::string_view text, int pos, std::string_view needle, bool ignoreCase)
{
    // The position must already be known to lie inside the text, since substr throws past its end.
    // A needle that runs over the end gives a shorter piece and so no match.
    const std::string_view here = text.substr(static_cast<std::size_t>(pos) - 1, needle.size());
    return ignoreCase ? fuzz::equalFolded(here, needle) : here == needle;
}

void checkFind(const Text& text, const Text& needle, int start, bool ignoreCase)
{
    const std::string_view t = upToNul(text);
    const std::string_view n = upToNul(needle);
    const int at = find(text, needle, start, ignoreCase);
    require(at == -1 || (at >= 1 && static_cast<std::size_t>(at) <= t.size()), "find stays inside the text");
    const int last = findLast(text, needle, ignoreCase);
    require(last == -1 || (last >= 1 && static_cast<std::size_t>(last) <= t.size()), "findLast stays inside");
    // For an empty needle only the range of the results is checked, as there is no matched text to
    // compare.
    if (n.empty()) {
        return;
    }
    if (at != -1) {
        require(at >= std::max(start, 1), "find starts at start");
        require(static_cast<std::size_t>(at) - 1 + n.size() <= t.size(), "a match lies inside the text");
        require(matchesHere(t, at, n, ignoreCase), "find returns a real match");
    }
    // Searched again from 1, because start may lie beyond matches that findLast still sees.
    const int first = find(text, needle, 1, ignoreCase);
    require((first == -1) == (last == -1), "find and findLast agree on whether there is a match");
    if (last != -1) {
        require(last >= first, "the last match is not before the first");
        require(matchesHere(t, last, n, ignoreCase), "findLast returns a real match");
        // matchesHere folds every byte when case is ignored, so it could accept a place find would
        // not. Asking find at that very position closes the gap.
        require(find(text, needle, last, ignoreCase) == last, "findLast lies on the character grid find walks");
    }
}

void checkSlices(const Text& text, int a, int b)
{
    const std::string_view t = upToNul(text);
    const Text m = mid(text, a, b);
    // A negative length counts as 0, so mid must then be empty.
    require(m.size() <= static_cast<std::size_t>(std::max(b, 0)), "mid is no longer than asked");
    if (!m.empty()) {
        // If mid gave text for a position below 1, the subtraction would wrap to a huge offset and
        // substr would throw, which ends the run as well.
        require(t.substr(static_cast<std::size_t>(a) - 1, m.size()) == m, "mid is the text at start");
    }
    const Text l = left(text, a);
    const Text r = right(text, a);
    // A count below 1 takes nothing and one past the end takes everything: for 5 bytes, -1 gives 0
    // and 7 gives 5. As it never exceeds the size, the suffix offset below cannot wrap.
    const std::size_t want = a <= 0 ? 0 : std::min(t.size(), static_cast<std::size_t>(a));
    require(l.size() == want && t.substr(0, want) == l, "left is the prefix");
    require(r.size() == want && t.substr(t.size() - want) == r, "right is the suffix");
}

void checkReplace(const Text& text, const Text& needle, const Text& with, int start, int count, bool caseSensitive)
{
    const std::string_view t = upToNul(text);
    const Text out = replace(text, needle, with, start, count, caseSensitive);
    // Replacing a needle by itself is a no-op only when case matters. With case ignored, replacing
    // "a" by "a" still turns "A" into "a".
    if (upToNul(needle).empty() || count == 0 || (caseSensitive && upToNul(needle) == upToNul(with))) {
        require(out == t, "replace with nothing to do keeps the text");
    }
    // With start 4 the first 3 bytes must stay; a start past the end keeps the whole text.
    const std::size_t kept = std::min(t.size(), static_cast<std::size_t>(std::max(start, 1)) - 1);
    require(out.compare(0, kept, t.substr(0, kept)) == 0, "replace leaves the text before start alone");
    // The flag is negated because find takes ignoreCase where replace takes caseSensitive.
    if (find(text, needle, std::max(start, 1), !caseSensitive) == -1) {
        require(out == t, "replace without a match keeps the text");
    }

    // The second pair undoes the first, so a wrong order or a pair run over the original text
    // would show. Note that replacePairs takes count before start, and that its start of 0 means
    // 1, which the plain replace calls have to be given.
    const Text pairs = replacePairs(text, {{needle, with}, {with, needle}}, count, start, caseSensitive);
    const Text both = replace(replace(text, needle, with, start == 0 ? 1 : start, count, caseSensitive), with, needle,
                              start == 0 ? 1 : start, count, caseSensitive);
    require(pairs == both, "replacePairs applies its pairs in order");
}

void checkSeparators(const Text& text, const Text& separator, int start, bool ignoreCase)
{
    const std::string_view t = upToNul(text);
    const std::string_view s = upToNul(separator);
    const Text before = textBeforeSeparator(text, separator, start, ignoreCase);
    require(t.substr(0, before.size()) == before, "textBeforeSeparator is a prefix");
    const Text after = textAfterLastSeparator(text, separator, ignoreCase);
    // The size is compared first, since the subtraction would wrap for a longer result.
    require(after.size() <= t.size() && t.substr(t.size() - after.size()) == after,
            "textAfterLastSeparator is a suffix");
    const int last = findLast(text, separator, ignoreCase);
    if (last != -1) {
        // In "a/b/c" the last "/" is at 4, so the rest starts at offset 4 - 1 + 1 = 4 and is "c".
        // Without a separator only the suffix rule above applies.
        require(after == t.substr(static_cast<std::size_t>(last) - 1 + s.size()),
                "textAfterLastSeparator is what follows the last separator");
    }
}

void checkBetween(const Text& text, const Text& leftMarker, const Text& rightMarker, int start, bool ignoreCase)
{
    const std::string_view t = upToNul(text);
    const Text between = textBetween(text, leftMarker, rightMarker, start, ignoreCase);
    require(between.size() <= t.size() && t.find(between) != std::string_view::npos,
            "textBetween is a piece of the text");
    // textBetween turns the quote token in a marker into a real quote before it searches, so find
    // with the raw marker would look for another text.
    const bool quoteFree = upToNul(leftMarker).find(quoteToken()) == std::string_view::npos &&
                           upToNul(rightMarker).find(quoteToken()) == std::string_view::npos;
    // An empty result proves nothing: a marker may be missing, or there may be nothing between the
    // two.
    if (!between.empty() && quoteFree) {
        const int at = find(text, leftMarker, start, ignoreCase);
        require(at != -1, "textBetween needs the left marker");
        // For "x<b>hi</b>" and the marker "<b>", find gives 2, so the piece starts at offset 2 - 1
        // + 3 = 4, at "hi".
        const std::size_t from = static_cast<std::size_t>(at) - 1 + upToNul(leftMarker).size();
        require(t.substr(from, between.size()) == between, "textBetween starts right after the left marker");
    }
}

void checkDecoding(const Text& text)
{
    const std::string_view t = upToNul(text);
    const Text decoded = percentDecode(text);
    require(decoded.size() <= t.size(), "percentDecode never grows the text");
    require(decoded.find('\0') == Text::npos, "percentDecode drops NUL bytes");
    if (t.find('%') == std::string_view::npos) {
        require(decoded == t, "percentDecode without escapes keeps the text");
    }
    (void)percentDecode(text, true);

    const Text converted = utf8ToGbk(text);
    if (!fuzz::hasByteAbove7F(t)) {
        require(converted == t, "ASCII is the same in UTF-8 and GBK");
    }
    // The first round may change bytes that are not valid GBK, so only a second round is required
    // to change nothing.
    const Text back = utf8ToGbk(gbkToUtf8(text));
    require(utf8ToGbk(gbkToUtf8(back)) == back, "GBK to UTF-8 and back is stable after one round");
    require(upper(text).size() == t.size() && equal(upper(text), upper(upper(text))), "upper is idempotent");
    const QString shown = toQString(text);
    // A replacement character means some bytes did not decode and are lost, so the round trip is
    // only asked of text without one.
    if (!shown.contains(QChar::ReplacementCharacter)) {
        require(toQString(fromQString(shown)) == shown, "the widget boundary keeps valid GBK text");
    }
}

// The UTF-16 buffers handed to and taken from the platform, in any code page a caller may name.
void checkUtf16(const Text& text, int codePage, bool useCodePage)
{
    const QByteArray utf16 = decodeToUtf16(text, codePage, useCodePage);
    // Even an empty text must give the closing NUL unit, hence at least 2 bytes.
    require(utf16.size() >= 2 && utf16.size() % 2 == 0 && utf16.endsWith(QByteArray(2, '\0')),
            "a UTF-16 buffer is whole units ending in a NUL unit");
    // Limited to the default conversion, because the code page picked from the input need not be
    // the one encodeFromUtf16 uses by default.
    if (!useCodePage && !fuzz::hasByteAbove7F(upToNul(text))) {
        require(encodeFromUtf16(utf16) == upToNul(text), "ASCII goes to UTF-16 and back unchanged");
    }
    (void)encodeFromUtf16(QByteArray(text.data(), static_cast<qsizetype>(text.size())), codePage, useCodePage);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider in(data, size);
    const Text text = in.ConsumeRandomLengthString(4096);
    const Text needle = in.ConsumeRandomLengthString(32);
    const Text with = in.ConsumeRandomLengthString(32);
    // One flag serves all the checks, but with different meanings: ignoreCase for the searches,
    // caseSensitive for replace, and useCodePage for UTF-16.
    const bool flag = in.ConsumeBool();
    // Measured on the full length, NULs included, so a position may also fall behind the first
    // NUL, where the helpers see no text.
    const int start = position(in, text.size());
    const int other = position(in, text.size());
    const int count = in.ConsumeIntegralInRange(-2, 4);
    const int codePage = in.PickValueInArray({kCodePageUtf8, kCodePageGbk, 54936, 950, 932, 1252, 28591, 437});

    checkFind(text, needle, start, flag);
    checkSlices(text, start, other);
    checkReplace(text, needle, with, start, count, flag);
    checkSeparators(text, needle, start, flag);
    // The replacement text doubles as the right marker here.
    checkBetween(text, needle, with, start, flag);
    checkDecoding(text);
    checkUtf16(text, codePage, flag);
    require(textUpToNul(text) == upToNul(text), "textUpToNul cuts at the first NUL");
    return 0;
}
