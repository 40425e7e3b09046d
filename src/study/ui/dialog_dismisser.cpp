#include "study/ui/dialog_dismisser.h"

#include "study/shared_state.h"
#include "host/dialog_finder.h"
#include "host/ui/browser_view.h"
#include "study/dismisser_tables.h"
#include "study/ui/study_window.h"

#include <QTimer>
#include <QWidget>

namespace qilan {

namespace {

// Where the posted click lands inside the button.
constexpr QPoint kClickPoint{5, 5};

} // namespace

void dismisserTick()
{
    advanceButtonIndex();
    StudyWindow* window = studyWindow();
    BrowserView* browser = window ? window->browser() : nullptr;
    if (!browser) {
        return;
    }
    armDismisser(browser->windowHandle(), selectedTitle(), selectedButton());
}

void armDismisser(QWidget* window, const Text& title, const Text& caption)
{
    sharedState().dismissTarget = makeDismissTarget(title, caption);
    if (!window) {
        return;
    }
    // One timer per window under a fixed name: arming again restarts its count, and
    // it goes when the window goes.
    auto* timer = window->findChild<QTimer*>(QString::fromLatin1(kDismisserTimerName), Qt::FindDirectChildrenOnly);
    if (!timer) {
        timer = new QTimer(window);
        timer->setObjectName(QString::fromLatin1(kDismisserTimerName));
        timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(timer, &QTimer::timeout, timer, [] { dismissDialog(); });
    }
    timer->start(kDismisserPeriodMs);
}

void dismissDialog()
{
    const Text& target = sharedState().dismissTarget;
    const Text title = titleOfTarget(target);
    const Text caption = captionOfTarget(target);
    // The page's boxes are our own dialogs on every platform; searched even without a
    // dialog, as the system's window search would be.
    const FoundWindow button = findDialogButton(findDialog(title), caption);
    if (button != 0) {
        postLeftClick(button, kClickPoint);
        return;
    }
    // A matching box of another program is answered too, where the system lets us find one.
    pressForeignDialogButton(title, caption, kClickPoint);
}

} // namespace qilan
