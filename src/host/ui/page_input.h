#pragma once
// Clicks handed to a browser view's page as input events of the engine's own input
// widget. The page takes them as a person's clicks (trusted events at the point), but
// the learner's pointer stays where it is, and the window may lie under other windows
// or off the screen: nothing goes through the window system.
#include <QPoint>

namespace qilan {

class BrowserView;

namespace page_input {

// A click at the point (in the view's coordinates) would reach the page: the point lies
// on the view, its document has loaded and been painted (the engine drops input sent
// before the first paint), and the engine has made its input widget.
bool takesClickAt(BrowserView* view, QPoint point);

// A move to the point, then a left press and release there, delivered to the engine's
// input widget as the window system would deliver them.
void clickAt(BrowserView* view, QPoint point);

} // namespace page_input
} // namespace qilan
