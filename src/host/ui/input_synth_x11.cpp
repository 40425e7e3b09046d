#include "host/input_synth.h"

#include <QGuiApplication>
#include <QWidget>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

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
    const QPoint origin = window->mapToGlobal(QPoint(0, 0));
    // Qt keeps device-independent pixels; the X server counts physical ones.
    const qreal ratio = window->devicePixelRatioF();
    const int x = qRound((origin.x() + point.x()) * ratio);
    const int y = qRound((origin.y() + point.y()) * ratio);
    // A real motion event, so that whatever lies under the pointer sees it arrive.
    XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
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

} // namespace qilan
