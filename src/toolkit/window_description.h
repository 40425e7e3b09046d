#pragma once
// Windows are built from stored descriptions: the window's own properties and,
// for each control, its kind, name, parent, place, caption and flags.
#include <QPoint>
#include <QRect>
#include <QSize>

#include <vector>

namespace qilan {

enum class ControlKind { Label, TransparentLabel, Edit, Button, CheckBox, GroupBox, TabControl, Picture, Canvas, Browser };

enum ControlFlag : unsigned {
    kNoFlags = 0,
    kRedText = 1u << 0,
    kPasswordMode = 1u << 1,
    kIntegerInput = 1u << 2,
    kHandCursor = 1u << 3,
    kLargeFont = 1u << 4,
    kGreyText = 1u << 5,
    kWordWrap = 1u << 6,
};

struct ControlDescription {
    ControlKind kind;
    const char* name;    // object name, UTF-8
    const char* parent;  // nullptr: the window itself
    int tab;             // page of a tab-control parent, -1 otherwise
    QRect place;         // left, top, width, height in the parent
    const char* caption; // UTF-8; tab captions for a tab control are "a|b|c"
    bool visible = true;
    bool enabled = true;
    int tabOrder = 0; // 0: no explicit order
    unsigned flags = kNoFlags;
};

struct TimerDescription {
    const char* name;
    int period; // ms, 0 stopped
};

struct WindowDescription {
    const char* name;  // object name, also the registry name
    const char* title; // UTF-8
    // The window's outer size, frame included, as the layout was drawn on Windows; the
    // controls' places are in the client area inside that frame (window_frame.h).
    QSize outerSize;
    QPoint place;     // used when not centred
    bool centred = true;
    bool resizable = false;
    bool frameless = false;
    bool minimiseButton = true;
    bool maximiseButton = false;
    bool inTaskbar = true;
    bool visibleAtLoad = true;
    bool escCloses = false;
    std::vector<ControlDescription> controls;
    std::vector<TimerDescription> timers;
};

} // namespace qilan
