#pragma once
#include "app/toolkit/window_toolkit.h"

namespace qilan {

// 课程选择: the site's list of selected courses in an embedded browser.
class CourseWindow : public ToolkitWindow {
    Q_OBJECT
public:
    CourseWindow();
    void onCreated() override; // onCourseWindowCreated
};

void registerCourseWindow();
void onCourseWindowCreated();
void onCourseBrowserNewWindow();

} // namespace qilan
