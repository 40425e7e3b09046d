#pragma once
#include "app/toolkit/window_toolkit.h"

namespace qilan {

// 课程选择: the site's list of selected courses in an embedded browser.
inline constexpr const char* kCourseBrowserName = "超文本浏览框1";

class CourseWindow : public ToolkitWindow {
    Q_OBJECT
public:
    CourseWindow();
    void onCreated() override; // onCourseWindowCreated
};

const WindowDescription& courseWindowDescription();
void registerCourseWindow();
void onCourseWindowCreated();
void onCourseBrowserNewWindow();

} // namespace qilan
