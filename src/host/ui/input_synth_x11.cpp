#include "host/input_synth.h"

#include <QGuiApplication>
#include <QWidget>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <optional>

namespace qilan {

namespace {

constexpr unsigned kLeftButton = 1;

bool onX11()
{
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

// The program's own X connection when Qt has one, so the fake input is ordered
// with the rest of the program's requests.
Display* display()
{
    if (auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr) {
        return x11->display();
    }
    static Display* own = XOpenDisplay(nullptr);
    return own;
}

// The X window of the widget's top level, which is its client area: the program's
// windows draw no frame of their own.
std::optional<Window> clientWindow(QWidget* window)
{
    QWidget* top = window ? window->window() : nullptr;
    if (!top || !top->testAttribute(Qt::WA_WState_Created) || !top->isVisible()) {
        return std::nullopt;
    }
    return static_cast<Window>(top->winId());
}

// Where the X server has the client point on the screen now. Qt learns of a move
// from the window manager a moment later, so the server is asked (as ClientToScreen
// would); points are in Qt's device-independent pixels, the server counts physical ones.
std::optional<QPoint> screenPointOf(Display* d, Window client, QWidget* window, QPoint point)
{
    const qreal ratio = window->devicePixelRatioF();
    const QPoint inTop = window->window() == window ? point : window->mapTo(window->window(), point);
    int x = 0;
    int y = 0;
    Window child = 0;
    if (!XTranslateCoordinates(d, client, DefaultRootWindow(d), qRound(inTop.x() * ratio), qRound(inTop.y() * ratio),
                               &x, &y, &child)) {
        return std::nullopt;
    }
    return QPoint(x, y);
}

// The child of the root window that holds the window: the window itself, or the frame
// a window manager has put around it.
Window topLevelAncestor(Display* d, Window window)
{
    const Window root = DefaultRootWindow(d);
    Window current = window;
    for (int depth = 0; depth < 64; ++depth) {
        Window rootReturn = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(d, current, &rootReturn, &parent, &children, &count)) {
            return 0;
        }
        if (children) {
            XFree(children);
        }
        if (parent == root || parent == 0) {
            return current;
        }
        current = parent;
    }
    return 0;
}

} // namespace

void moveCursorToClientPoint(QWidget* window, QPoint point)
{
    if (!window) {
        return;
    }
    if (!onX11()) {
        widget_input::moveCursorToClientPoint(window, point);
        return;
    }
    Display* d = display();
    if (!d) {
        return;
    }
    std::optional<QPoint> screen;
    if (const auto client = clientWindow(window)) {
        screen = screenPointOf(d, *client, window, point);
    }
    if (!screen) {
        // Not on the screen yet: Qt's idea of the place is all there is.
        const qreal ratio = window->devicePixelRatioF();
        screen = (window->mapToGlobal(QPoint(0, 0)) + point) * ratio;
    }
    // A real motion event, so that whatever lies under the pointer sees it arrive.
    XTestFakeMotionEvent(d, -1, screen->x(), screen->y(), CurrentTime);
    XFlush(d);
}

void leftClickAtCursor()
{
    if (!onX11()) {
        widget_input::leftClickAtCursor();
        return;
    }
    Display* d = display();
    if (!d) {
        return;
    }
    XTestFakeButtonEvent(d, kLeftButton, True, CurrentTime);
    XTestFakeButtonEvent(d, kLeftButton, False, CurrentTime);
    XFlush(d);
}

bool clientPointReachesWindow(QWidget* window, QPoint point)
{
    if (!window) {
        return false;
    }
    if (!onX11()) {
        return widget_input::clientPointReachesWindow(window, point);
    }
    Display* d = display();
    const auto client = clientWindow(window);
    if (!d || !client) {
        return false;
    }
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(d, *client, &attributes) || attributes.map_state != IsViewable) {
        return false;
    }
    const QRect area(0, 0, qRound(attributes.width / window->devicePixelRatioF()),
                     qRound(attributes.height / window->devicePixelRatioF()));
    const QPoint inTop = window->window() == window ? point : window->mapTo(window->window(), point);
    if (!area.contains(inTop)) {
        return false;
    }
    const auto screen = screenPointOf(d, *client, window, point);
    if (!screen) {
        return false;
    }
    // Off the screen the pointer cannot go: it would stop at the edge and click there.
    // (The server still names a window that lies off the screen at such a point.)
    const int number = DefaultScreen(d);
    if (!QRect(0, 0, DisplayWidth(d, number), DisplayHeight(d, number)).contains(*screen)) {
        return false;
    }
    // The server names the topmost mapped child of the root at the point: that must be
    // this window (or its frame), not a window over it, nor nothing (off the screen).
    const Window root = DefaultRootWindow(d);
    int x = 0;
    int y = 0;
    Window atPoint = 0;
    if (!XTranslateCoordinates(d, root, root, screen->x(), screen->y(), &x, &y, &atPoint) || atPoint == 0) {
        return false;
    }
    return atPoint == topLevelAncestor(d, *client);
}

} // namespace qilan
