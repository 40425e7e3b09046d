#pragma once
// The program-wide values created once before the main window exists and
// released by the exit clean-up.
#include "text/regex_object.h"
#include "text/text.h"

#include <memory>
#include <vector>

namespace qilan {

struct SharedState {
    std::vector<Text> dialogTitles;  // 4 texts
    std::vector<Text> dialogButtons; // 2 texts
    std::unique_ptr<RegexObject> courseListRegex;
    std::unique_ptr<RegexObject> courseNameRegex;
    std::unique_ptr<RegexObject> courseScoreRegex;
    std::unique_ptr<RegexObject> progressRegex;
    std::unique_ptr<RegexObject> courseTypeRegex;
    std::unique_ptr<RegexObject> pollCourseListRegex;
    std::unique_ptr<RegexObject> pollProgressRegex;
    // The dismisser's selection and target.
    int titleIndex = 0;
    int buttonIndex = 0;
    Text dismissTarget;
};

SharedState& sharedState();
void createSharedState();
void releaseSharedState();
bool sharedStateCreated();

} // namespace qilan
