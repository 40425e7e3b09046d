// The dismisser's selection: which title and caption it looks for, tick by tick.
#include "study/shared_state.h"
#include "study/dismisser_tables.h"
#include "host/ui/web_message_dialog.h"
#include "text/codepage.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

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

// What `steps` calls of one advance select, one entry per call.
template <class Advance, class Selected>
std::vector<Text> walk(int steps, Advance advance, Selected selected)
{
    std::vector<Text> seen;
    for (int i = 0; i < steps; ++i) {
        advance();
        seen.push_back(selected());
    }
    return seen;
}

// The boxes the study browser shows for a page's alert and confirm (the simulated
// college site's included) carry this title and an OK button of this caption: the
// dismisser's very first tick, before any title cycling, must look for exactly these.
TEST_F(DismisserSelection, firstTickTargetsTheBrowsersOwnBoxAndItsOkButton)
{
    const Text boxTitle = fromQString(WebMessageDialog::title());
    const Text okCaption = fromQString(WebMessageDialog::okCaption());
    EXPECT_EQ(selectedTitle(), boxTitle);
    advanceButtonIndex(); // the first step of every dismisser tick
    EXPECT_EQ(selectedTitle(), boxTitle) << "the caption step leaves the title alone";
    EXPECT_EQ(selectedButton(), okCaption);
    EXPECT_EQ(titleOfTarget(makeDismissTarget(selectedTitle(), selectedButton())), boxTitle);
    EXPECT_EQ(captionOfTarget(makeDismissTarget(selectedTitle(), selectedButton())), okCaption);
}

// Titles: each tick of the title timer selects the next one, every title of the table
// once per round, and the round repeats in the same order.
TEST_F(DismisserSelection, titlesRotateThroughTheWholeTableAndWrap)
{
    const int count = static_cast<int>(dialogTitleTable().size());
    ASSERT_GE(count, 2);
    const Text first = selectedTitle();
    const std::vector<Text> round = walk(count, advanceTitle, selectedTitle);
    const std::vector<Text> again = walk(count, advanceTitle, selectedTitle);

    EXPECT_EQ(round.back(), first) << "after a whole round the first title is selected again";
    EXPECT_EQ(std::set<Text>(round.begin(), round.end()).size(), static_cast<std::size_t>(count))
        << "no title is skipped or selected twice in a round";
    EXPECT_EQ(std::set<Text>(round.begin(), round.end()),
              std::set<Text>(dialogTitleTable().begin(), dialogTitleTable().end()));
    EXPECT_EQ(again, round);
    for (const Text& title : round) {
        EXPECT_FALSE(title.empty()) << "an index past the table selects nothing";
    }
}

// Captions alternate on every dismisser tick, starting with the one after the first,
// and the title stays where it is while only the captions move.
TEST_F(DismisserSelection, captionsRotateOnEveryTickAndLeaveTheTitleAlone)
{
    const int count = static_cast<int>(dialogButtonTable().size());
    ASSERT_GE(count, 2);
    const Text title = selectedTitle();
    const Text atReset = selectedButton();
    const std::vector<Text> round = walk(count, advanceButtonIndex, selectedButton);

    EXPECT_NE(round.front(), atReset) << "the first tick already moves on";
    EXPECT_EQ(round.back(), atReset);
    EXPECT_EQ(std::set<Text>(round.begin(), round.end()),
              std::set<Text>(dialogButtonTable().begin(), dialogButtonTable().end()));
    EXPECT_EQ(walk(count, advanceButtonIndex, selectedButton), round);
    EXPECT_EQ(selectedTitle(), title);
}

// A fresh study window starts both rotations again and takes a fresh copy of the
// tables, whatever an earlier one left in the program-wide state.
TEST_F(DismisserSelection, resetStartsBothRotationsAgainFromFreshTables)
{
    const Text firstTitle = selectedTitle();
    const Text firstCaption = selectedButton();
    advanceTitle();
    advanceTitle();
    advanceButtonIndex();
    ASSERT_NE(selectedTitle(), firstTitle);
    sharedState().dialogTitles.assign(sharedState().dialogTitles.size(), "changed");
    sharedState().dialogButtons.assign(sharedState().dialogButtons.size(), "changed");

    resetDismisserSelection();
    EXPECT_EQ(selectedTitle(), firstTitle);
    EXPECT_EQ(selectedButton(), firstCaption);
    EXPECT_EQ(sharedState().dialogTitles, dialogTitleTable());
    EXPECT_EQ(sharedState().dialogButtons, dialogButtonTable());
    advanceButtonIndex();
    EXPECT_EQ(selectedButton(), fromQString(WebMessageDialog::okCaption()));
}

TEST(DismisserSelectionBeforeReset, selectsNothingUntilTheTablesAreCopiedIn)
{
    createSharedState();
    EXPECT_EQ(selectedTitle(), "");
    EXPECT_EQ(selectedButton(), "");
    releaseSharedState();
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
