/*
 * Picks the title and caption to look for, and packs such a pair into one text and back. The
 * selection lives in the shared state as copies of the tables and two indices. Each index moves on
 * its own and wraps at the end of its table.
 */
#include "study/dismisser_tables.h"

#include "study/shared_state.h"
#include "text/codepage.h"

namespace qilan {

namespace {

const Text& separator()
{
    static const Text bar("|");
    return bar;
}

// Counts from 1, so index 4 reads texts[3]; 0 and indices past the end give an empty text.
Text element(const std::vector<Text>& texts, int index)
{
    if (index < 1 || index > static_cast<int>(texts.size())) {
        return {};
    }
    return texts[static_cast<std::size_t>(index - 1)];
}

int nextIndex(int index, int count)
{
    return index + 1 > count ? 1 : index + 1;
}

} // namespace

const std::vector<Text>& dialogTitleTable()
{
    static const std::vector<Text> titles{
        gbk("来自网页的消息"),
        gbk("Microsoft Internet Explorer"),
        gbk("Windows Internet Explorer"),
        gbk("Web 浏览器"),
    };
    return titles;
}

const std::vector<Text>& dialogButtonTable()
{
    static const std::vector<Text> buttons{gbk("是(&Y)"), gbk("确定")};
    return buttons;
}

void resetDismisserSelection()
{
    SharedState& state = sharedState();
    state.dialogTitles = dialogTitleTable();
    state.dialogButtons = dialogButtonTable();
    state.titleIndex = 1;
    state.buttonIndex = 1;
}

void advanceTitle()
{
    SharedState& state = sharedState();
    // The 4 has to match the number of titles: a smaller limit would leave the last ones
    // unselected, a larger one would select empty texts.
    state.titleIndex = nextIndex(state.titleIndex, 4);
}

void advanceButtonIndex()
{
    SharedState& state = sharedState();
    state.buttonIndex = nextIndex(state.buttonIndex, 2);
}

Text selectedTitle()
{
    return element(sharedState().dialogTitles, sharedState().titleIndex);
}

Text selectedButton()
{
    return element(sharedState().dialogButtons, sharedState().buttonIndex);
}

Text makeDismissTarget(const Text& title, const Text& caption)
{
    // Splitting the target again works because no title or caption in the tables contains the bar.
    return title + separator() + caption;
}

Text titleOfTarget(const Text& target)
{
    return textBeforeSeparator(target, separator());
}

Text captionOfTarget(const Text& target)
{
    return textAfterLastSeparator(target, separator());
}

} // namespace qilan
