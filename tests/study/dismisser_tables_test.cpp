// The dismisser's selection: which title and caption it looks for, tick by tick.
#include "study/shared_state.h"
#include "study/dismisser_tables.h"
#include "text/codepage.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>

namespace qilan {
namespace {

class DismisserSelection : public ::testing::Test {
protected:
    void SetUp() override
    {
        createSharedState();
        resetDismisserSelection();
    }
    void TearDown() override { releaseSharedState(); }
};

TEST_F(DismisserSelection, tablesHoldTheBoxTitlesAndCaptionsInOrder)
{
    const std::vector<Text> titles{gbk("来自网页的消息"), gbk("Microsoft Internet Explorer"),
                                   gbk("Windows Internet Explorer"), gbk("Web 浏览器")};
    const std::vector<Text> captions{gbk("是(&Y)"), gbk("确定")};
    EXPECT_EQ(sharedState().dialogTitles, titles);
    EXPECT_EQ(sharedState().dialogButtons, captions);
    EXPECT_EQ(sharedState().titleIndex, 1);
    EXPECT_EQ(sharedState().buttonIndex, 1);
}

TEST_F(DismisserSelection, captionsAlternateStartingWithOk)
{
    const Text yes = gbk("是(&Y)");
    const Text ok = gbk("确定");
    const std::vector<Text> expected{ok, yes, ok, yes, ok};
    for (const Text& caption : expected) {
        advanceButtonIndex();
        EXPECT_EQ(selectedButton(), caption);
        // Without title cycling only the first title is ever looked for.
        EXPECT_EQ(selectedTitle(), gbk("来自网页的消息"));
    }
}

TEST_F(DismisserSelection, titlesCycleThroughAllFourAndWrap)
{
    const std::vector<int> expected{2, 3, 4, 1, 2, 3, 4, 1};
    for (int index : expected) {
        advanceTitle();
        ASSERT_EQ(sharedState().titleIndex, index);
        EXPECT_EQ(selectedTitle(), dialogTitleTable()[static_cast<std::size_t>(index - 1)]);
    }
}

TEST_F(DismisserSelection, aFreshStudyWindowStartsAgainAtTheFirstEntries)
{
    advanceTitle();
    advanceTitle();
    advanceButtonIndex();
    sharedState().dialogTitles[0] = "changed";
    resetDismisserSelection();
    EXPECT_EQ(sharedState().titleIndex, 1);
    EXPECT_EQ(sharedState().buttonIndex, 1);
    EXPECT_EQ(selectedTitle(), gbk("来自网页的消息"));
}

// In single-video mode the caption changes every 300 ms and the title every 900 ms:
// within one round of the titles every title meets both captions.
TEST_F(DismisserSelection, singleVideoTimingTriesEveryTitleWithEveryCaption)
{
    std::set<std::pair<Text, Text>> tried;
    for (int ms = 100; ms <= 3600; ms += 100) {
        if (ms % 900 == 0) {
            advanceTitle();
        }
        if (ms % 300 == 0) {
            advanceButtonIndex();
            tried.emplace(selectedTitle(), selectedButton());
        }
    }
    EXPECT_EQ(tried.size(), 8u);
}

TEST(DismissTarget, splitsBackIntoTitleAndCaption)
{
    struct Case {
        Text target;
        Text title;
        Text caption;
    };
    const Case cases[] = {
        {makeDismissTarget(gbk("Web 浏览器"), gbk("是(&Y)")), gbk("Web 浏览器"), gbk("是(&Y)")},
        {makeDismissTarget(gbk("来自网页的消息"), gbk("确定")), gbk("来自网页的消息"), gbk("确定")},
        {"", "", ""},        // before the first arming nothing is looked for
        {"a|b|c", "a", "c"}, // a title never holds "|", but the split is first and last
        {"|x", "", "x"},
        {"no separator", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(titleOfTarget(c.target), c.title) << c.target;
        EXPECT_EQ(captionOfTarget(c.target), c.caption) << c.target;
    }
}

} // namespace
} // namespace qilan
