// Found while fuzzing arbitrary patterns (fuzz/fuzz_regex_pattern.cpp): a pattern that backtracks without end ran
// on, start position after start position, while the GUI thread waited. The engine now has limits; the site's own
// patterns must still run over whole pages.
#include "text/codepage.h"
#include "text/regex_object.h"

#include <gtest/gtest.h>

namespace qilan {
namespace {

TEST(RegexObjectFuzzRegressions, runawayBacktrackingIsRefused)
{
    // "(a|aa)+$" has millions of ways to fail on 28 "a" before a "!", at the first start position alone.
    Text page;
    for (int i = 0; i < 200; ++i) {
        page += std::string(28, 'a') + "!\r\n";
    }
    RegexObject re;
    EXPECT_FALSE(re.execute("(a|aa)+$", page));
    EXPECT_EQ(re.matchCount(), 0);
    EXPECT_TRUE(re.groupText(1, 1).empty());
    for (const char* pattern : {"^(a+)+$", "((a+)+)+$", "(\\w+\\s?)*$"}) {
        EXPECT_FALSE(re.execute(pattern, std::string(30, 'a') + "!")) << pattern;
    }
    // A short run of the same has few enough ways to finish.
    ASSERT_TRUE(re.execute("(a|aa)+$", "aaaa!\naaaaaa"));
    EXPECT_EQ(re.matchText(1), "aaaaaa");
}

TEST(RegexObjectFuzzRegressions, sitePatternsRunOverPageLongLines)
{
    const std::string filler(300000, 'x');
    const Text page = gbk("<span id=\"lbScore\">") + filler + "</span><img src='bar.gif' width='" + filler + "'>";
    RegexObject re;
    for (const char* pattern : {"lbScore\">(.*?)</span>", "gif' width='(.*?)'", "lbScore\">(.*)</span>"}) {
        ASSERT_TRUE(re.execute(pattern, page)) << pattern;
        EXPECT_EQ(re.matchCount(), 1) << pattern;
        EXPECT_EQ(re.groupText(1, 1), filler) << pattern;
    }
}

} // namespace
} // namespace qilan
