// The page's message boxes are our own dialogs (web_message_dialog.h) on every
// platform, Windows included, so they are searched for among our own widgets.
#include "host/dialog_finder.h"

#include "text/codepage.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QMouseEvent>

namespace qilan {

namespace {

QWidget* liveWidget(FoundWindow window)
{
    if (window == 0) {
        return nullptr;
    }
    // Only a widget that still exists is worth a click; a stale value is nothing.
    const QWidgetList all = QApplication::allWidgets();
    for (QWidget* widget : all) {
        if (reinterpret_cast<FoundWindow>(widget) == window) {
            return widget;
        }
    }
    return nullptr;
}

FoundWindow handleOf(QWidget* widget)
{
    return reinterpret_cast<FoundWindow>(widget);
}

} // namespace

FoundWindow findDialog(const Text& title)
{
    const QString wanted = toQString(title);
    const QWidgetList tops = QApplication::topLevelWidgets();
    for (QWidget* top : tops) {
        auto* dialog = qobject_cast<QDialog*>(top);
        if (dialog && dialog->isVisible() && dialog->windowTitle() == wanted) {
            return handleOf(dialog);
        }
    }
    return 0;
}

FoundWindow findDialogButton(FoundWindow dialog, const Text& caption)
{
    const QString wanted = toQString(caption);
    if (QWidget* parent = liveWidget(dialog)) {
        const auto buttons = parent->findChildren<QAbstractButton*>(QString(), Qt::FindDirectChildrenOnly);
        for (QAbstractButton* button : buttons) {
            if (button->text() == wanted) {
                return handleOf(button);
            }
        }
        return 0;
    }
    // Without a dialog the search runs among the top-level windows.
    const QWidgetList tops = QApplication::topLevelWidgets();
    for (QWidget* top : tops) {
        auto* button = qobject_cast<QAbstractButton*>(top);
        if (button && button->text() == wanted) {
            return handleOf(button);
        }
    }
    return 0;
}

void postLeftClick(FoundWindow window, QPoint point)
{
    QWidget* target = liveWidget(window);
    if (!target) {
        return;
    }
    const QPointF local(point);
    const QPointF global(target->mapToGlobal(point));
    QCoreApplication::postEvent(
        target, new QMouseEvent(QEvent::MouseMove, local, local, global, Qt::NoButton, Qt::NoButton, Qt::NoModifier));
    QCoreApplication::postEvent(target, new QMouseEvent(QEvent::MouseButtonPress, local, local, global, Qt::LeftButton,
                                                        Qt::LeftButton, Qt::NoModifier));
    QCoreApplication::postEvent(target, new QMouseEvent(QEvent::MouseButtonRelease, local, local, global,
                                                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
}

} // namespace qilan
