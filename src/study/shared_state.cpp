/*
 * Holds the single SharedState object, whose regex pointers are null before createSharedState()
 * and after releaseSharedState(), so code that dereferences them has to run in between.
 */
#include "study/shared_state.h"

namespace qilan {

namespace {
SharedState g_state;
bool g_created = false;
} // namespace

SharedState& sharedState()
{
    return g_state;
}

bool sharedStateCreated()
{
    return g_created;
}

void createSharedState()
{
    // Blank texts hold the places until resetDismisserSelection() copies the tables in; creating
    // after that reset would blank them again.
    g_state.dialogTitles.assign(4, Text());
    g_state.dialogButtons.assign(2, Text());
    g_state.courseListRegex = std::make_unique<RegexObject>();
    g_state.courseNameRegex = std::make_unique<RegexObject>();
    g_state.courseScoreRegex = std::make_unique<RegexObject>();
    g_state.progressRegex = std::make_unique<RegexObject>();
    g_state.courseTypeRegex = std::make_unique<RegexObject>();
    g_state.pollCourseListRegex = std::make_unique<RegexObject>();
    g_state.pollProgressRegex = std::make_unique<RegexObject>();
    g_created = true;
}

void releaseSharedState()
{
    // The indices and dismissTarget keep their values; with the tables empty, any index selects an
    // empty text.
    g_state.dialogTitles.clear();
    g_state.dialogButtons.clear();
    g_state.courseListRegex.reset();
    g_state.courseNameRegex.reset();
    g_state.courseScoreRegex.reset();
    g_state.progressRegex.reset();
    g_state.courseTypeRegex.reset();
    g_state.pollCourseListRegex.reset();
    g_state.pollProgressRegex.reset();
    g_created = false;
}

} // namespace qilan
