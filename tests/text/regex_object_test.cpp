/*
 * Drives RegexObject from outside: execute takes a pattern and a GBK subject, and the matches,
 * groups, current pattern and replaced text are then read back from the same object. The other way
 * in is firstGroupOf, which takes a UTF-8 page and must give the group that execute gives over
 * that page converted to GBK. Each object carries state from one call to the next, so the table
 * loops build a new object for each case, while the tests about clearing and keeping state reuse
 * one on purpose. Case tables stream the case name or step number, so a failure tells which row
 * broke.
 */
#include "text/codepage.h"
#include "text/regex_object.h"
#include "text/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qilan {
namespace {

// Reads through the public counters, so a matchCount that disagrees with matchText shows up here
// too. No matches give an empty vector, which is how the tables write "found nothing".
std::vector<Text> allMatches(const RegexObject& re)
{
    std::vector<Text> out;
    // Matches are numbered from 1, so the last valid index is matchCount() itself.
    for (int i = 1; i <= re.matchCount(); ++i) {
        out.push_back(re.matchText(i));
    }
    return out;
}

// An empty matches list means that execute succeeds and finds nothing. An empty firstGroup is less
// exact: it stands for no match, for a pattern without groups and for a group that matched
// nothing.
struct MatchCase {
    const char* name;
    Text pattern;
    Text subject;
    RegexOptions options;
    std::vector<Text> matches;
    Text firstGroup; // groupText(1, 1)
};

// Like the three helpers below, this changes one field and leaves the rest at the defaults. The
// tables show those defaults at work: case ignored, anchors at each line, all matches collected,
// quote token taken literally.
RegexOptions caseSensitive()
{
    RegexOptions o;
    o.caseSensitive = true;
    return o;
}

RegexOptions singleLine()
{
    RegexOptions o;
    o.multiline = false;
    return o;
}

RegexOptions firstOnly()
{
    RegexOptions o;
    o.global = false;
    return o;
}

RegexOptions withQuoteToken()
{
    RegexOptions o;
    o.quoteToken = true;
    return o;
}

TEST(RegexObject, matchesTheDialectThePagesUse)
{
    // The empty-match rows fix how the search moves on. With "x*" over "ab" there is one empty
    // match before a, one before b and one at the end, so three. The two Chinese characters take
    // four bytes but also give three, because a step is a whole character. In "\x81\x7C|" the
    // second byte equals the bar, yet only the third byte may match.
    const std::vector<MatchCase> cases = {
        {"digits one by one", "[0-9]", "?course_id=1234&t=5", {}, {"1", "2", "3", "4", "5"}, ""},
        {"lazy group stops early", "<b>(.*?)</b>", "<b>x</b><b>y</b>", {}, {"<b>x</b>", "<b>y</b>"}, "x"},
        {"greedy group runs on", "<b>(.*)</b>", "<b>x</b><b>y</b>", {}, {"<b>x</b><b>y</b>"}, "x</b><b>y"},
        {"case ignored by default",
         "lbScore\">(.*?)</span>",
         "<span id=\"LBSCORE\">85</span>",
         {},
         {"LBSCORE\">85</span>"},
         "85"},
        {"case kept when asked", "lbScore\">(.*?)</span>", "<span id=\"LBSCORE\">85</span>", caseSensitive(), {}, ""},
        {"dot never crosses a line feed", "<p>(.*?)</p>", "<p>a\n</p>", {}, {}, ""},
        {"dot crosses a carriage return", "<p>(.*?)</p>", "<p>a\r</p>", {}, {"<p>a\r</p>"}, "a\r"},
        {"line anchors in multi-line mode", "^v=(.*)$", "x\r\nv=1\nv=2", {}, {"v=1", "v=2"}, "1"},
        {"line anchors in single-line mode", "^v=(.*)$", "x\nv=1\nv=2", singleLine(), {}, ""},
        {"first match only", "[0-9]", "a1b2", firstOnly(), {"1"}, ""},
        {"empty matches advance one character", "x*", "ab", {}, {"", "", ""}, ""},
        {"empty match after a non-empty one", "a*", "baa", {}, {"", "aa", ""}, ""},
        {"empty matches step over whole characters", "x*", gbk("学分"), {}, {"", "", ""}, ""},
        {"Chinese group unchanged",
         gbk("类型：(.*?)<"),
         gbk("<td>类型：单视频</td>"),
         {},
         {gbk("类型：单视频<")},
         gbk("单视频")},
        {"a double-byte character is one character", "^(.)(.)$", gbk("学分"), {}, {gbk("学分")}, gbk("学")},
        {"no match inside a double-byte character", "\\|", "\x81\x7C|", {}, {"|"}, ""},
        {"quote token when asked",
         gbk("href=#引号(.*?)#引号"),
         "<a href=\"p.aspx\">",
         withQuoteToken(),
         {"href=\"p.aspx\""},
         "p.aspx"},
        {"quote token literal otherwise", gbk("href=#引号(.*?)#引号"), "<a href=\"p.aspx\">", {}, {}, ""},
    };
    for (const MatchCase& c : cases) {
        RegexObject re;
        // True means that the pattern was accepted and the run completed, not that something
        // matched; rows with an empty match list expect true as well.
        EXPECT_TRUE(re.execute(c.pattern, c.subject, c.options)) << c.name;
        EXPECT_EQ(allMatches(re), c.matches) << c.name;
        EXPECT_EQ(re.groupText(1, 1), c.firstGroup) << c.name;
    }
}

TEST(RegexObject, groupsAreCountedAndIndexedFromOne)
{
    RegexObject re;
    // The subject makes the second alternative match first: match 1 is "b" with group 1 unset,
    // match 2 is "a" with group 2 unset. Group numbers therefore stay tied to the pattern and do
    // not close up around an unset group.
    ASSERT_TRUE(re.execute("(a)|(b)", "b a"));
    ASSERT_EQ(re.matchCount(), 2);
    EXPECT_EQ(re.groupCount(), 2);
    EXPECT_EQ(re.groupText(1, 1), ""); // did not take part
    EXPECT_EQ(re.groupText(1, 2), "b");
    EXPECT_EQ(re.groupText(2, 1), "a");
    EXPECT_EQ(re.groupText(2, 2), "");
    // Two matches and two groups exist, so 0, 3 and negative numbers are out of range and must
    // read as empty. Group 0 is not a way to get the whole match; matchText is. The first element
    // names std::pair to fix the list's type for the bare braces after it.
    for (auto [i, j] : {std::pair{0, 1}, {3, 1}, {1, 0}, {1, 3}, {-1, -1}}) {
        EXPECT_EQ(re.groupText(i, j), "") << i << "," << j;
    }
    EXPECT_EQ(re.matchText(0), "");
    EXPECT_EQ(re.matchText(3), "");
}

TEST(RegexObject, nothingBeforeTheFirstExecute)
{
    RegexObject re;
    EXPECT_EQ(re.matchCount(), 0);
    EXPECT_EQ(re.groupCount(), 0);
    EXPECT_EQ(re.matchText(1), "");
    EXPECT_EQ(re.groupText(1, 1), "");
    EXPECT_EQ(re.currentPattern(), "");
    // There is no subject yet, so there is nothing to return, whatever the replacement is.
    EXPECT_EQ(re.replaceMatches("x"), "");
}

TEST(RegexObject, noMatchGivesEmptyResults)
{
    RegexObject re;
    EXPECT_TRUE(re.execute("lbScore\">(.*?)</span>", "<html>nothing here</html>"));
    EXPECT_EQ(re.matchCount(), 0);
    // The pattern has one group, but the count is 0 without a match, so groupCount cannot be used
    // to inspect a pattern.
    EXPECT_EQ(re.groupCount(), 0);
    EXPECT_EQ(re.groupText(1, 1), "");
    // After a run without matches the whole subject comes back unchanged. A refused pattern gives
    // an empty text instead, as the next test shows.
    EXPECT_EQ(re.replaceMatches("x"), "<html>nothing here</html>");
}

TEST(RegexObject, refusedPatternLeavesNoMatches)
{
    for (const Text pattern : {"(", "a[", "*?", "(?<", "\\"}) {
        RegexObject re;
        // Fills the object with one match and one group first, so anything that survives the
        // refused pattern is noticed below.
        ASSERT_TRUE(re.execute("(a)", "a"));
        EXPECT_FALSE(re.execute(pattern, "a(b[c")) << pattern;
        EXPECT_EQ(re.matchCount(), 0) << pattern;
        EXPECT_EQ(re.matchText(1), "") << pattern;
        EXPECT_EQ(re.groupCount(), 0) << pattern;
        EXPECT_EQ(re.groupText(1, 1), "") << pattern;
        EXPECT_EQ(re.replaceMatches("x"), "") << pattern;
        // The refused pattern is still remembered, although matches, groups and subject are gone.
        EXPECT_EQ(re.currentPattern(), pattern) << pattern;
    }
}

TEST(RegexObject, secondExecuteClearsTheFirst)
{
    RegexObject re;
    ASSERT_TRUE(re.execute("<b>(.*?)</b>", "<b>x</b><b>y</b>"));
    ASSERT_EQ(re.groupText(1, 1), "x");
    ASSERT_EQ(re.matchCount(), 2);

    // This run succeeds without a match, so clearing must not depend on finding something new to
    // store.
    EXPECT_TRUE(re.execute("<i>(.*?)</i>", "<b>x</b>"));
    EXPECT_EQ(re.matchCount(), 0);
    EXPECT_EQ(re.matchText(1), "");
    EXPECT_EQ(re.groupText(1, 1), "");
    EXPECT_EQ(re.groupCount(), 0);
    EXPECT_EQ(re.currentPattern(), "<i>(.*?)</i>");

    // A new subject with fewer matches leaves none of the old ones behind.
    EXPECT_TRUE(re.execute("[0-9]", "7"));
    EXPECT_EQ(allMatches(re), std::vector<Text>{"7"});
    EXPECT_EQ(re.matchText(2), "");
}

TEST(RegexObject, currentPatternHasTheQuoteTokenReplaced)
{
    RegexObject re;
    RegexOptions options;
    options.quoteToken = true;
    // The subject is empty and the result of execute is not looked at, since only the stored
    // pattern matters. It holds the text after the token was replaced, not the text passed in.
    re.execute(gbk("id=#引号学号#引号"), "", options);
    EXPECT_EQ(re.currentPattern(), gbk("id=\"学号\""));
}

struct ReplaceCase {
    const char* name;
    Text pattern;
    Text subject;
    RegexOptions options;
    Text replacement;
    Text expected;
};

TEST(RegexObject, replaceMatchesSubstitutesGroups)
{
    // A reference is replaced only if the pattern has that group: with one group, "$2" and "$0"
    // stay as written, and "$10" is read as "$1" followed by "0", giving "ab0c". A group that
    // exists but took no part becomes empty. Around the match "b" in "abc", the context forms give
    // "a" before and "c" after.
    const std::vector<ReplaceCase> cases = {
        {"every match", "[0-9]", "a1b22", {}, "#", "a#b##"},
        {"first match only", "[0-9]", "a1b22", firstOnly(), "#", "a#b22"},
        {"groups swapped", "(\\w+)@(\\w+)", "me@host you@there", {}, "$2.$1", "host.me there.you"},
        {"whole match, dollar and context", "b", "abc", {}, "[$&|$$|$`|$']", "a[b|$|a|c]c"},
        {"missing group stays literal", "(b)", "abc", {}, "$2$0$1", "a$2$0bc"},
        {"two-digit group falls back to one digit", "(b)", "abc", {}, "$10", "ab0c"},
        {"non-participating group is empty", "(x)?b", "abc", {}, "[$1]", "a[]c"},
        {"empty matches", "x*", "ab", {}, "-", "-a-b-"},
        {"empty matches between Chinese characters", "x*", gbk("学分"), {}, "-", gbk("-学-分-")},
        {"Chinese on both sides", gbk("(学)分"), gbk("学分：3"), {}, gbk("$1时"), gbk("学时：3")},
    };
    for (const ReplaceCase& c : cases) {
        RegexObject re;
        ASSERT_TRUE(re.execute(c.pattern, c.subject, c.options)) << c.name;
        EXPECT_EQ(re.replaceMatches(c.replacement), c.expected) << c.name;
    }
}

TEST(RegexObject, replaceMatchesKeepsTheState)
{
    RegexObject re;
    ASSERT_TRUE(re.execute("(\\d)", "a1b2"));
    EXPECT_EQ(re.replaceMatches("<$1>"), "a<1>b<2>");
    EXPECT_EQ(re.matchCount(), 2);
    EXPECT_EQ(re.groupText(2, 1), "2");
    // Works on the original subject again, not on the "a<1>b<2>" returned above, so an empty
    // replacement just removes the digits.
    EXPECT_EQ(re.replaceMatches(""), "ab");
}

// A course list page runs to hundreds of kilobytes; every match is collected and deep backtracking does not fail.
TEST(RegexObject, largePages)
{
    Text page;
    for (int i = 0; i < 20000; ++i) {
        page += gbk("<tr><td>课程") + std::to_string(i) + "</td></tr>\r\n";
    }
    RegexObject re;
    ASSERT_TRUE(re.execute(gbk("<td>课程(.*?)</td>"), page));
    ASSERT_EQ(re.matchCount(), 20000);
    EXPECT_EQ(re.groupText(1, 1), "0");
    EXPECT_EQ(re.groupText(20000, 1), "19999");

    // The group repeats once for each of the 200000 letters, so the engine has that many rounds to
    // keep for backtracking. A repeated group reports its last round, hence "a" and not the whole
    // run.
    const Text alternating = std::string(200000, 'a') + "c";
    ASSERT_TRUE(re.execute("^(a|b)*c", alternating));
    EXPECT_EQ(re.matchCount(), 1);
    EXPECT_EQ(re.groupText(1, 1), "a");
}

struct PageGroupCase {
    const char* name;
    Text pattern; // GBK
    std::string page; // the UTF-8 body
    const char* firstGroup; // UTF-8 of the GBK value
};

// A page read directly gives the first group execute gives over the page's GBK text, also where the UTF-8 holds
// characters the GBK text does not: case is ignored, so a character without a GBK form that folds to a letter would
// match that letter, but the engine sees the question mark that stands for it.
TEST(RegexObject, firstGroupOfAPageIsTheFirstGroupOfItsGbkText)
{
    // The long s row shows the rule: U+017F would fold to "s", but it has no GBK form, becomes "?"
    // and so "s(.)" finds nothing. The small ā does have a GBK form and matches itself, while its
    // capital does not. A cut three-byte character gives one question mark for each byte left, so
    // E5 AD fills both dots of "^(..)$".
    const std::vector<PageGroupCase> cases = {
        {"Chinese group", gbk("类型：(.*?)<"), "<td>类型：单视频</td>", "单视频"},
        {"letters fold", "lbscore\">(.*?)<", "<b id=\"LBSCORE\">85<", "85"},
        {"long s is no s", "s(.)", "\u017F1", ""},
        {"Kelvin sign is no k", "k(.)", "\u212A1", ""},
        {"final sigma is no sigma", gbk("σ(.)"), "ς1", ""},
        {"capital A with macron is not the small one", gbk("ā(.)"), "Ā1", ""},
        {"small a with macron is itself", gbk("ā(.)"), "ā1", "1"},
        {"euro sign round trips", "b>(.*?)<", "<b>€5<", "€5"},
        {"beyond the plane is a question mark", "a(\\?)", "a\U0001F600", "?"},
        {"byte that is not UTF-8 is a question mark", "(.)", "\xFF", "?"},
        {"cut character is two question marks", "^(..)$", "\xE5\xAD", "??"},
        {"byte-order mark is dropped", "^(.)", "\uFEFFa", "a"},
        {"zero-width space is dropped", "x(.)", "x\u200Bb", "b"},
        {"no match", "lbScore\">(.*?)</span>", "<html>nothing</html>", ""},
        {"group that took no part", "(a)|(b)", "b", ""},
        {"empty group", "x()", "x", ""},
        {"deep backtracking goes to the interpreter", "^(a|b)*c", std::string(5000, 'a') + "c", "a"},
    };
    for (const PageGroupCase& c : cases) {
        RegexObject re;
        const Text group = re.firstGroupOf(c.pattern, PageText(c.page));
        EXPECT_EQ(gbkToUtf8(group), c.firstGroup) << c.name;
        RegexObject gbkWay;
        gbkWay.execute(c.pattern, utf8ToGbk(c.page));
        // The expected text alone would not prove that both routes agree, so the same pattern is
        // run over the converted page and compared byte for byte.
        EXPECT_EQ(group, gbkWay.groupText(1, 1)) << c.name;
    }
}

TEST(RegexObject, firstGroupOfKeepsNoMatches)
{
    RegexObject re;
    ASSERT_TRUE(re.execute("[0-9]", "12"));
    // Replaces the state of the execute before it: the two digit matches go, and its own match is
    // returned but not stored.
    EXPECT_EQ(re.firstGroupOf("(b)", PageText("abc")), "b");
    EXPECT_EQ(re.matchCount(), 0);
    EXPECT_EQ(re.groupText(1, 1), "");
    EXPECT_EQ(re.currentPattern(), "(b)");
    EXPECT_EQ(re.firstGroupOf("(", PageText("abc")), "");
    EXPECT_EQ(re.currentPattern(), "(");
}

// One later attempt past the engine's limits fails the whole run that collects every match, and with it the first
// group; a run that stops at the first match never gets there.
TEST(RegexObject, attemptPastTheLimitsAfterTheFirstMatchEmptiesTheGroup)
{
    // The first match is short. The second "<b>" has no closing tag, so the lazy group grows
    // through a million characters before that attempt can end.
    const std::string page = "<b>1</b>\n<b>" + std::string(1'000'000, 'x');
    RegexObject re;
    EXPECT_EQ(re.firstGroupOf("<b>(.*?)</b>", PageText(page)), "");
    EXPECT_FALSE(re.execute("<b>(.*?)</b>", page));
    EXPECT_EQ(re.firstGroupOf("<b>(.*?)</b>", PageText(page), firstOnly()), "1");
}

// The compiled pattern is kept from call to call; a new pattern or new options must still take effect at once.
TEST(RegexObject, patternOrOptionsChangedTakeEffect)
{
    RegexOptions keepCase;
    keepCase.caseSensitive = true;
    RegexOptions quotes;
    quotes.quoteToken = true;
    struct Step {
        Text pattern;
        RegexOptions options;
        const char* page;
        const char* firstGroup;
    };
    // The order matters, because each step starts from what the previous one left in the object.
    // The first three flip only the case option and back, and the refused "(" sits between two
    // uses of "A(..)" to show that the object recovers. The group in "b$()" is empty whether or
    // not it matches, so for those rows the match lists compared in the loop tell more.
    const std::vector<Step> steps = {
        {"A(.)", {}, "ab", "b"},
        {"A(.)", keepCase, "ab", ""},
        {"A(.)", {}, "ab", "b"},
        {"A(..)", {}, "abc", "bc"},
        {"(", {}, "abc", ""},
        {"A(..)", {}, "abc", "bc"},
        {gbk("=#引号(.)"), {}, "=\"v", ""},
        {gbk("=#引号(.)"), quotes, "=\"v", "v"},
        {"^(.)", {}, "a\nb", "a"},
        {"^(.)", singleLine(), "x\nb", "x"},
        {"b$()", singleLine(), "b\nc", ""},
        {"b$()", {}, "b\nc", ""},
    };
    RegexObject re;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Step& s = steps[i];
        EXPECT_EQ(re.firstGroupOf(s.pattern, PageText(s.page), s.options), s.firstGroup) << "step " << i;
        RegexObject fresh;
        fresh.execute(s.pattern, s.page, s.options);
        // The same call again, now with an unchanged pattern and options, must equal what an
        // object without any history finds.
        EXPECT_EQ(re.firstGroupOf(s.pattern, PageText(s.page), s.options), fresh.groupText(1, 1)) << "step " << i;
        // execute shares the kept pattern.
        ASSERT_EQ(re.execute(s.pattern, s.page, s.options), fresh.execute(s.pattern, s.page, s.options)) << i;
        EXPECT_EQ(allMatches(re), allMatches(fresh)) << "step " << i;
    }
}

} // namespace
} // namespace qilan
