#pragma once
// The window layouts were drawn on Windows: a description's size is the outer size of a
// Windows window, frame and caption included, and its controls are placed in the client
// area inside. The frame each border style has there, at 96 DPI with the default system
// metrics, turns that outer size into the client size our window gets.
#include "toolkit/window_description.h"

#include <QMargins>
#include <QSize>

namespace qilan {

// Default metrics at 96 DPI (GetSystemMetrics on Windows 7 and 10):
inline constexpr int kCaptionHeight = 23;  // SM_CYCAPTION
inline constexpr int kFixedFrameWidth = 3; // SM_CXFIXEDFRAME = SM_CYFIXEDFRAME
inline constexpr int kSizingFrameWidth = 4; // SM_CXSIZEFRAME = SM_CYSIZEFRAME

// Left, top (caption included), right and bottom frame of a window of that description
// on Windows: none for a borderless window; a caption and a fixed dialog frame for a
// fixed single border; a caption and a sizing frame for a resizable window.
QMargins windowsFrameOf(const WindowDescription& description);

// The description's outer size less that frame.
QSize clientSizeOf(const WindowDescription& description);

} // namespace qilan
