#pragma once
#include "text/text.h"
#include "toolkit/window_toolkit.h"

#include <functional>

namespace qilan {

inline constexpr WindowKind kCourseWindow{"CourseWindow"};

// 课程选择: the site's list of selected courses in an embedded browser.
inline constexpr const char* kCourseBrowserName = "超文本浏览框1";

class CourseWindow : public ToolkitWindow {
    Q_OBJECT
public:
    CourseWindow();
    void onCreated() override; // onCourseWindowCreated
};

const WindowDescription& courseWindowDescription();
// The window opens with its left edge a fixed step right of the window anchor gives
// (the main window), when there is one.
void registerCourseWindow(std::function<QWidget*()> anchor);
void onCourseWindowCreated();
void onCourseBrowserNewWindow();
// Shows the course window and sends its browser to the address.
void openCourseWindowAt(const Text& address);

} // namespace qilan
