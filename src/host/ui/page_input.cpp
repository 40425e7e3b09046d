#include "host/ui/page_input.h"

#include "host/ui/browser_view.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPointer>
#include <QWebEngineView>

namespace qilan::page_input {

namespace {

// The widget the engine takes the page's input from: the view's focus proxy, made once
// the page has something to show.
QWidget* inputWidget(BrowserView* view)
{
    QWebEngineView* web = view ? view->webView() : nullptr;
    return web ? web->focusProxy() : nullptr;
}

// The engine tells a double click from two clicks by the events' times, so each event
// carries the time it is sent at, as events from the window system do.
quint64 now()
{
    static QElapsedTimer clock;
    if (!clock.isValid()) {
        clock.start();
    }
    return static_cast<quint64>(clock.msecsSinceReference());
}

void deliver(QWidget* target, QEvent::Type type, QPoint local, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, QPointF(local), QPointF(local), QPointF(target->mapToGlobal(local)), button, buttons,
                      Qt::NoModifier);
    event.setTimestamp(now());
    QApplication::sendEvent(target, &event);
}

} // namespace

bool takesClickAt(BrowserView* view, QPoint point)
{
    return view && view->rect().contains(point) && !view->isLoading() && inputWidget(view) &&
           view->pageHasBeenPainted();
}

void clickAt(BrowserView* view, QPoint point)
{
    QPointer<QWidget> target = inputWidget(view);
    if (!target) {
        return;
    }
    const QPoint local = target->mapFrom(view, point);
    deliver(target, QEvent::MouseMove, local, Qt::NoButton, Qt::NoButton);
    // Each delivery runs the engine's handlers, which may take the widget away.
    if (target) {
        deliver(target, QEvent::MouseButtonPress, local, Qt::LeftButton, Qt::LeftButton);
    }
    if (target) {
        deliver(target, QEvent::MouseButtonRelease, local, Qt::LeftButton, Qt::NoButton);
    }
}

} // namespace qilan::page_input
