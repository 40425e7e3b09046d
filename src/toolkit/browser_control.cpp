/*
 * Keeps BrowserView's header away from callers, which get a plain QWidget.
 */
#include "toolkit/browser_control.h"

#include "host/ui/browser_view.h"

namespace qilan {

QWidget* createBrowserControl(QWidget* parent)
{
    return new BrowserView(parent);
}

} // namespace qilan
