#include "site/ui/course_window.h"

#include "host/ui/browser_view.h"

namespace qilan {

namespace {

constexpr int kOffsetFromMainWindow = 200;

BrowserView* courseBrowser()
{
    ToolkitWindow* window = existingWindow(WindowKind::Course);
    return window ? window->control<BrowserView>(kCourseBrowserName) : nullptr;
}

} // namespace

const WindowDescription& courseWindowDescription()
{
    static const WindowDescription d{
        .name = "CourseWindow",
        .title = "课程选择",
        .clientSize = {1037, 588},
        .place = {0, 0},
        .centred = true,
        .resizable = false,
        .frameless = false,
        .minimiseButton = false,
        .maximiseButton = false,
        .inTaskbar = true,
        .visibleAtLoad = false,
        .escCloses = true,
        .controls =
            {
                // Starts left of the client area so that the page's left margin is cut off.
                {ControlKind::Browser, kCourseBrowserName, nullptr, -1, {-20, 0, 1052, 560}, ""},
            },
        .timers = {},
    };
    return d;
}

CourseWindow::CourseWindow() : ToolkitWindow(WindowKind::Course, courseWindowDescription())
{
    if (auto* browser = control<BrowserView>(kCourseBrowserName)) {
        // The window's own handler opens the link, once.
        browser->setOpensNewWindowsInPlace(false);
        connect(browser, &BrowserView::newWindowRequested, this, [] { onCourseBrowserNewWindow(); });
    }
}

void CourseWindow::onCreated()
{
    onCourseWindowCreated();
}

void registerCourseWindow()
{
    registerWindowFactory(WindowKind::Course, [] { return new CourseWindow(); });
}

void onCourseWindowCreated()
{
    ToolkitWindow* window = existingWindow(WindowKind::Course);
    ToolkitWindow* main = mainWindow();
    if (!window || !main) {
        return;
    }
    // Only the left edge moves; the height stays where centring put it.
    window->move(main->x() + kOffsetFromMainWindow, window->y());
}

void onCourseBrowserNewWindow()
{
    // A link that wants a window of its own opens here instead.
    if (BrowserView* browser = courseBrowser()) {
        browser->navigate(browser->statusText());
    }
}

} // namespace qilan
