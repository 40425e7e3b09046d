#include "site/ui/course_window.h"

#include "host/ui/browser_view.h"
#include "text/codepage.h"

#include <utility>

namespace qilan {

namespace {

constexpr int kOffsetFromMainWindow = 200;

std::function<QWidget*()>& anchorWindow()
{
    static std::function<QWidget*()> anchor;
    return anchor;
}

BrowserView* courseBrowser()
{
    ToolkitWindow* window = existingWindow(kCourseWindow);
    return window ? window->control<BrowserView>(kCourseBrowserName) : nullptr;
}

} // namespace

const WindowDescription& courseWindowDescription()
{
    static const WindowDescription d{
        .name = kCourseWindow.name,
        .title = "课程选择",
        .outerSize = {1037, 588},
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

CourseWindow::CourseWindow() : ToolkitWindow(kCourseWindow, courseWindowDescription())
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

void registerCourseWindow(std::function<QWidget*()> anchor)
{
    anchorWindow() = std::move(anchor);
    registerWindowFactory(kCourseWindow, [] { return new CourseWindow(); });
}

void onCourseWindowCreated()
{
    ToolkitWindow* window = existingWindow(kCourseWindow);
    QWidget* anchor = anchorWindow() ? anchorWindow()() : nullptr;
    if (!window || !anchor) {
        return;
    }
    // Only the left edge moves; the height stays where centring put it.
    window->move(anchor->x() + kOffsetFromMainWindow, window->y());
}

void onCourseBrowserNewWindow()
{
    // A link that wants a window of its own opens here instead.
    if (BrowserView* browser = courseBrowser()) {
        browser->navigate(browser->statusText());
    }
}

void openCourseWindowAt(const Text& address)
{
    ToolkitWindow* window = loadWindow(kCourseWindow);
    if (!window) {
        return;
    }
    window->setVisibleProperty(true);
    if (auto* browser = window->control<BrowserView>(kCourseBrowserName)) {
        browser->navigate(toQString(address));
    }
}

} // namespace qilan
