#include "toolkit/window_frame.h"

namespace qilan {

QMargins windowsFrameOf(const WindowDescription& description)
{
    if (description.frameless) {
        return {};
    }
    // No SM_CXPADDEDBORDER: Windows adds it only to programs built for Vista and later,
    // and the layouts leave no room for it. The main window's tab control sits 5 px from
    // the left of the client area and, with a 3 px frame, 5 px from the right; the 4 px
    // more on each side would cut its right edge off.
    const int side = description.resizable ? kSizingFrameWidth : kFixedFrameWidth;
    return {side, kCaptionHeight + side, side, side};
}

QSize clientSizeOf(const WindowDescription& description)
{
    const QMargins frame = windowsFrameOf(description);
    return description.outerSize.shrunkBy(frame);
}

} // namespace qilan
