#include "host/input_synth.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QWidget>

namespace qilan::widget_input {

namespace {

// The pointer this program pretends to have: a screen position and the window
// it was last put over.
struct Cursor {
    QPoint global;
    QPointer<QWidget> window;
};

Cursor& cursor()
{
    static Cursor c;
    return c;
}

QWidget* widgetUnderCursor()
{
    const Cursor& c = cursor();
    QWidget* target = nullptr;
    if (c.window && c.window->isVisible()) {
        target = c.window->childAt(c.window->mapFromGlobal(c.global));
        if (!target && c.window->rect().contains(c.window->mapFromGlobal(c.global))) {
            target = c.window;
        }
    }
    if (!target) {
        target = QApplication::widgetAt(c.global);
    }
    // A browser draws into a proxy child that takes its input.
    while (target && target->focusProxy() && target->focusProxy() != target) {
        target = target->focusProxy();
    }
    return target;
}

void deliver(QWidget* target, QEvent::Type type, Qt::MouseButtons buttons)
{
    const QPointF local = target->mapFromGlobal(cursor().global);
    QMouseEvent event(type, local, local, QPointF(cursor().global), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

} // namespace

void moveCursorToClientPoint(QWidget* window, QPoint point)
{
    if (!window) {
        return;
    }
    cursor().window = window;
    cursor().global = window->mapToGlobal(point);
}

bool clientPointReachesWindow(QWidget* window, QPoint point)
{
    if (!window || !window->isVisible()) {
        return false;
    }
    QWidget* top = window->window();
    const QPoint global = window->mapToGlobal(point);
    return top->rect().contains(top->mapFromGlobal(global)) && QApplication::topLevelAt(global) == top;
}

void leftClickAtCursor()
{
    QPointer<QWidget> target = widgetUnderCursor();
    if (!target) {
        return;
    }
    deliver(target, QEvent::MouseButtonPress, Qt::LeftButton);
    if (target) {
        deliver(target, QEvent::MouseButtonRelease, Qt::NoButton);
    }
}

} // namespace qilan::widget_input
