/*
 * Checks the text functions on GBK byte strings, where a character takes one or two bytes and the
 * second byte may equal an ASCII letter or sign. Positions and lengths count bytes, positions
 * start at 1, and a failed search gives -1. The fixture characters below run through the tables
 * for searching, replacing, cutting and case folding, so that a match on half a character is
 * caught in each. A NUL inside a value counts as its end, although std::string itself can hold
 * more.
 */
#include "text/codepage.h"
#include "text/text.h"

#include <gtest/gtest.h>

#include <QString>

#include <string>
#include <vector>

using namespace std::string_literals;

namespace qilan {
namespace {

// Shows bytes as pairs of digits with a space between them, so D2 FD reads "D2 FD" and an empty
// text stays empty. The tests use it where the bytes matter or may not be printable.
std::string hex(const Text& t)
{
    static const char* kHex = "0123456789ABCDEF";
    std::string out;
    // The byte must be unsigned: D2 as a negative char would give a negative index after the
    // shift. Here D2 >> 4 is 13, "D", and D2 & 0xF is 2, "2".
    for (unsigned char c : t) {
        if (!out.empty()) {
            out.push_back(' ');
        }
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 0xF]);
    }
    return out;
}

// GBK characters whose second byte is an ASCII character: 亅 is 81 7C ("|"), 癮 is B0 61 ("a"), 癆 is B0 41 ("A").
const Text kBarTrail = "\x81\x7C";
// This and the next share their lead byte, and their second bytes differ only as "a" and "A" do.
// Folding byte by byte would make two different characters equal.
const Text kSmallATrail = "\xB0\x61";
const Text kCapitalATrail = "\xB0\x41";

// Guards the other tests: if one of these byte pairs did not decode to a single character, the
// rows built on it would prove nothing.
TEST(TextFixtures, trailByteCharactersAreSingleCharacters)
{
    EXPECT_EQ(toQString(kBarTrail), QString(QChar(0x4E85)));
    EXPECT_EQ(toQString(kSmallATrail), QString(QChar(0x766E)));
    EXPECT_EQ(toQString(kCapitalATrail), QString(QChar(0x7646)));
}

// start and expected are byte positions from 1, with -1 for not found. ignoreCase covers ASCII
// letters only, never the second half of a character.
struct FindCase {
    const char* name;
    Text text;
    Text needle;
    int start;
    bool ignoreCase;
    int expected;
};

TEST(TextFind, followsPositionsCaseAndDoubleByteRule)
{
    // After the two bytes 81 7C and "x", the real bar is byte 4, and the 7C at byte 2 is passed
    // over. An empty needle gives 1 even when the search starts at 2, but -1 in an empty text. A
    // lead byte followed by NUL does not swallow the NUL; the text ends there and the bar behind
    // it is not found.
    const std::vector<FindCase> cases = {
        {"first occurrence", "abcabc", "bc", 1, false, 2},
        {"from a later start", "abcabc", "bc", 3, false, 5},
        {"start below one counts as one", "abcabc", "bc", -4, false, 2},
        {"occurrence at the last byte", "abcabc", "c", 6, false, 6},
        {"start past the end", "abcabc", "a", 7, false, -1},
        {"missing needle", "abcabc", "x", 1, false, -1},
        {"needle longer than text", "ab", "abc", 1, false, -1},
        {"empty needle in non-empty range", "abc", "", 2, false, 1},
        {"empty needle in empty text", "", "", 1, false, -1},
        {"exact case by default", "ABC", "b", 1, false, -1},
        {"ignoring ASCII case", "ABC", "b", 1, true, 2},
        {"bar never matches a second byte", kBarTrail + "x|", "|", 1, false, 4},
        {"bar as second byte only", kBarTrail + kBarTrail, "|", 1, false, -1},
        {"letter never matches a second byte", kSmallATrail, "a", 1, true, -1},
        {"double-byte character found whole", "x" + kBarTrail, kBarTrail, 1, false, 2},
        {"second halves compare exactly", kSmallATrail, kCapitalATrail, 1, true, -1},
        {"ASCII folds next to a double-byte character", kSmallATrail + "Q", kSmallATrail + "q", 1, true, 1},
        {"search stops at NUL", "ab\0cd"s, "cd", 1, false, -1},
        {"NUL right after a lead byte ends the text", "a\xB0\0|"s, "|", 1, false, -1},
        {"needle ends at its NUL", "abc", "bc\0zz"s, 1, false, 2},
    };
    for (const FindCase& c : cases) {
        EXPECT_EQ(find(c.text, c.needle, c.start, c.ignoreCase), c.expected) << c.name;
    }
}

TEST(TextFind, findLastConsidersEveryOccurrence)
{
    EXPECT_EQ(findLast("a|b|", "|"), 4);
    EXPECT_EQ(findLast("aaaa", "aa"), 3); // overlapping occurrences count
    EXPECT_EQ(findLast("xAbxaB", "ab", true), 5);
    EXPECT_EQ(findLast("xAbxaB", "ab"), -1);
    // The last 7C is byte 3, but it is the second half of a character, so the answer is the bar at
    // byte 1. A plain backward byte search would give 3.
    EXPECT_EQ(findLast("|" + kBarTrail, "|"), 1);
    EXPECT_EQ(findLast(kBarTrail, "|"), -1);
    EXPECT_EQ(findLast("", "|"), -1);
}

TEST(TextCut, midLeftRightClampToTheText)
{
    const Text t = "abcdef";
    EXPECT_EQ(mid(t, 2, 3), "bcd");
    EXPECT_EQ(mid(t, 5, 10), "ef");
    // A start of 0 gives an empty text here, whereas find treats a start below one as 1.
    EXPECT_EQ(mid(t, 0, 2), "");
    EXPECT_EQ(mid(t, 7, 1), "");
    EXPECT_EQ(mid(t, 2, 0), "");
    EXPECT_EQ(left(t, 2), "ab");
    EXPECT_EQ(left(t, 99), t);
    EXPECT_EQ(left(t, 0), "");
    EXPECT_EQ(right(t, 2), "ef");
    EXPECT_EQ(right(t, 99), t);
    EXPECT_EQ(right(t, -1), "");
    // The right end is the NUL, not the end of the string, so the last two bytes are "bc" and not
    // "ef".
    EXPECT_EQ(right("abc\0def"s, 2), "bc");
}

// A count of -1 means no limit. The flag is caseSensitive, the opposite sense of the ignoreCase
// flag that find and textBetween take.
struct ReplaceCase {
    const char* name;
    Text text;
    Text find;
    Text with;
    int start;
    int count;
    bool caseSensitive;
    Text expected;
};

TEST(TextReplace, replacesUnitsFromStart)
{
    // With start 3 in "a-b-c" the dash at byte 2 is kept and the one at byte 4 is replaced.
    // Replacing "aa" by "a" in "aaaa" takes the pairs at 1 and 3 and gives "aa"; scanning the
    // result again would shrink it to "a".
    const std::vector<ReplaceCase> cases = {
        {"all occurrences", "a-b-c", "-", "+", 1, -1, true, "a+b+c"},
        {"at most count", "a-b-c", "-", "+", 1, 1, true, "a+b-c"},
        {"count zero replaces nothing", "a-b-c", "-", "+", 1, 0, true, "a-b-c"},
        {"bytes before start unchanged", "a-b-c", "-", "+", 3, -1, true, "a-b+c"},
        {"replacement is not matched again", "aaaa", "aa", "a", 1, -1, true, "aa"},
        {"replacement may be longer", "ab", "b", "bbb", 1, -1, true, "abbb"},
        {"exact case", "x.EXE", ".exe", "", 1, -1, true, "x.EXE"},
        {"ignoring ASCII case", "x.EXE", ".exe", "", 1, -1, false, "x"},
        {"empty find leaves text", "abc", "", "z", 1, -1, true, "abc"},
        {"empty text stays empty", "", "a", "z", 1, -1, true, ""},
        {"second byte of a character untouched", kBarTrail + "|", "|", "/", 1, -1, true, kBarTrail + "/"},
        {"second byte never folds", kSmallATrail + "a", "A", "_", 1, -1, false, kSmallATrail + "_"},
        {"double-byte characters replaced whole", gbk("学分学分"), gbk("分"), "!", 1, -1, true, gbk("学!学!")},
    };
    for (const ReplaceCase& c : cases) {
        EXPECT_EQ(replace(c.text, c.find, c.with, c.start, c.count, c.caseSensitive), c.expected) << c.name;
    }
}

TEST(TextCase, upperFoldsAsciiOnlyAndEqualIsExact)
{
    // The 61 inside the double-byte character must stay 61. Raising it to 41 would turn the
    // character into the other fixture.
    EXPECT_EQ(upper("abc" + kSmallATrail + "z9"), "ABC" + kSmallATrail + "Z9");
    EXPECT_TRUE(equal("abc", "abc\0def"s));
    EXPECT_TRUE(equal("", "\0x"s));
    EXPECT_FALSE(equal("a", "A"));
    EXPECT_FALSE(equal("ab", "abc"));
}

struct BetweenCase {
    const char* name;
    Text text;
    Text leftMarker;
    Text rightMarker;
    int start;
    bool ignoreCase;
    Text expected;
};

TEST(TextBetween, cutsBetweenMarkers)
{
    // The right marker is searched for only behind the end of the left one, so a marker used for
    // both sides has to occur twice. A missing marker and two touching markers both give an empty
    // text, and a caller cannot tell them apart. In "[1][2]" a start of 2 passes the first bracket
    // and finds the one at byte 4. The quote token is replaced in both markers without an option,
    // unlike in RegexObject.
    const std::vector<BetweenCase> cases = {
        {"simple value", "a<b>c</b>", "<b>", "</b>", 1, false, "c"},
        {"same marker twice", "x<b>y<b>z", "<b>", "<b>", 1, false, "y"},
        {"same marker once", "a<b>c", "<b>", "<b>", 1, false, ""},
        {"right marker only before left", "</b>a<b>c", "<b>", "</b>", 1, false, ""},
        {"left marker missing", "a c</b>", "<b>", "</b>", 1, false, ""},
        {"markers touch", "xabcdy", "ab", "cd", 1, false, ""},
        {"first right marker after left", "[1][2]", "[", "]", 1, false, "1"},
        {"start skips earlier markers", "[1][2]", "[", "]", 2, false, "2"},
        {"exact case by default", "<B>v</B>", "<b>", "</b>", 1, false, ""},
        {"ignoring case", "<B>v</B>", "<b>", "</b>", 1, true, "v"},
        {"quote token in markers", gbk("id=\"lbName\">张三<"), gbk("id=#引号lbName#引号>"), "<", 1, false, gbk("张三")},
        {"quote token in the right marker", "v=\"42\"", "v=\"", gbk("#引号"), 1, false, "42"},
        {"Chinese markers", gbk("学分：12.5分"), gbk("学分："), gbk("分"), 1, false, "12.5"},
        {"marker never starts on a second byte", kBarTrail + "|x|", "|", "|", 1, false, "x"},
    };
    for (const BetweenCase& c : cases) {
        EXPECT_EQ(textBetween(c.text, c.leftMarker, c.rightMarker, c.start, c.ignoreCase), c.expected) << c.name;
    }
}

TEST(TextBetween, quoteTokenIsGbk)
{
    // One byte for "#" and two for each character, five in all. It would differ if the token were
    // held as UTF-8.
    EXPECT_EQ(hex(quoteToken()), "23 D2 FD BA C5");
}

struct DecodeCase {
    Text input;
    Text expected;
};

TEST(TextPercentDecode, followsTheDigitTable)
{
    // A decoded byte is 16 times the first digit plus the second, modulo 256, and a character that
    // is no hex digit counts as -2. So "%G1" is -31, which wraps to 225 or E1. A percent sign
    // takes the next two characters whatever they are, even another percent sign, so it does not
    // start a new escape in "%%41".
    const std::vector<DecodeCase> cases = {
        {"%E4%b8%AD", "\xE4\xB8\xAD"}, // lower-case digits
        {"50%", "50"},                 // "%" at the end adds nothing
        {"%4", "\x40"},                // missing low digit counts 0
        {"x%4", "x\x40"},
        {"%00", ""}, // a zero byte adds nothing
        {"a%00b", "ab"},
        {"%G1", "\xE1"}, // -2 * 16 + 1 = -31, mod 256
        {"%1G", "\x0E"}, // 16 - 2
        {"%GG", "\xDE"}, // -34
        {"a+b", "a+b"},  // plus is not a space
        {"%20%41", " A"},
        {"%%41", "\xE4\x31"},         // "%%4": -2 * 16 + 4 = -28, then "1" copied
        {"\xD1\xA7%21", "\xD1\xA7!"}, // double-byte characters copied unchanged
        {"ab\0%41"s, "ab"},           // decoding stops at NUL
        {"", ""},
    };
    for (const DecodeCase& c : cases) {
        EXPECT_EQ(hex(percentDecode(c.input)), hex(c.expected)) << c.input;
    }
}

TEST(TextPercentDecode, fromUtf8GivesGbk)
{
    EXPECT_EQ(hex(percentDecode("%E5%AD%A6%E5%88%86")), "E5 AD A6 E5 88 86");
    // With the flag set, the decoded bytes are read as UTF-8 and converted: six bytes for two
    // characters become four. Without it they are returned as they are.
    EXPECT_EQ(hex(percentDecode("%E5%AD%A6%E5%88%86", true)), "D1 A7 B7 D6");
    EXPECT_EQ(percentDecode("a+%E5%88%86", true), "a+" + gbk("分"));
}

TEST(TextReplacePairs, appliesPairsInOrder)
{
    EXPECT_EQ(replacePairs("Study.EXE", {{".exe", ""}}), "Study");
    EXPECT_EQ(replacePairs("a.exe.exe", {{".exe", ""}}), "a");
    EXPECT_EQ(replacePairs("a.EXE", {{".exe", ""}}, -1, 1, true), "a.EXE");
    // A replacement text is matched by a later pair.
    EXPECT_EQ(replacePairs("a", {{"a", "b"}, {"b", "c"}}), "c");
    // An empty find text changes nothing and does not stop later pairs.
    EXPECT_EQ(replacePairs("ab", {{"", "x"}, {"b", "c"}}), "ac");
    // The third argument is the count and the fourth the start, the reverse of replace. A count of
    // 1 changes only the first X, a start of 0 acts like 1, and a start of 3 keeps the X at byte 2
    // and changes the one at byte 4.
    EXPECT_EQ(replacePairs("aXaXa", {{"x", "-"}}, 1), "a-aXa");
    EXPECT_EQ(replacePairs("aXaXa", {{"x", "-"}}, -1, 0), "a-a-a");
    EXPECT_EQ(replacePairs("aXaXa", {{"x", "-"}}, -1, 3), "aXa-a");
    // Five pairs are applied, a sixth is not.
    EXPECT_EQ(replacePairs("abcdef", {{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}, {"e", "5"}, {"f", "6"}}),
              "12345f");
}

struct SeparatorCase {
    Text text;
    Text before;
    Text after;
};

TEST(TextSeparators, splitAtBar)
{
    // One function cuts at the first separator and the other at the last, so "a|b|c" gives "a" and
    // "c" and the middle is in neither. Without a separator both are empty rather than the whole
    // text.
    const std::vector<SeparatorCase> cases = {
        {gbk("来自网页的消息|确定"), gbk("来自网页的消息"), gbk("确定")},
        {"a|b|", "a", ""},
        {"|x", "", "x"},
        {"a|b|c", "a", "c"},
        {"plain", "", ""},
        {kBarTrail + "|" + kBarTrail, kBarTrail, kBarTrail},
        {kBarTrail + kBarTrail, "", ""},
        {"", "", ""},
    };
    for (const SeparatorCase& c : cases) {
        EXPECT_EQ(textBeforeSeparator(c.text, "|"), c.before) << hex(c.text);
        EXPECT_EQ(textAfterLastSeparator(c.text, "|"), c.after) << hex(c.text);
    }
    // The text before always starts at the first byte, wherever the search starts.
    EXPECT_EQ(textBeforeSeparator("a|b|c", "|", 3), "a|b");
    EXPECT_EQ(textBeforeSeparator("a|b|c", "|", 0), "a");
    EXPECT_EQ(textBeforeSeparator("aXb", "x", 1, true), "a");
    EXPECT_EQ(textAfterLastSeparator("aXbxc", "X", true), "c");
    // The cut comes after the full separator; only one byte further would leave ":c".
    EXPECT_EQ(textAfterLastSeparator("a::b::c", "::"), "c");
}

TEST(TextUpToNul, cutsAtFirstNul)
{
    EXPECT_EQ(textUpToNul("abc\0def"s), "abc");
    EXPECT_EQ(textUpToNul("abc"), "abc");
    EXPECT_EQ(textUpToNul(""), "");
}

} // namespace
} // namespace qilan
