#pragma once
// A main window with only the controls the notice and shutdown handlers act on.
#include "app/main_window.h"
#include "support/message_box_recorder.h"
#include "toolkit/window_toolkit.h"

namespace qilan::test {

// The main window's tab control, announcement label and shutdown controls, by their form names.
inline const WindowDescription& serviceMainWindowDescription()
{
    static const WindowDescription d{
        .name = kMainWindow.name,
        .title = "main",
        .outerSize = {384, 260},
        .place = {0, 0},
        .centred = true,
        .escCloses = true,
        // clang-format off
        .controls =
            {
                {ControlKind::TabControl, "选择夹1", nullptr, -1, {5, 56, 368, 168},
                 "登陆注册|个人信息|自动学习|学习帮助|自动关机|公告设置"},
                {ControlKind::GroupBox, "分组框5", "选择夹1", 4, {8, 32, 344, 110}, ""},
                {ControlKind::Edit, "编辑框4", "分组框5", -1, {181, 24, 56, 24}, "", true, true, 0, kIntegerInput},
                {ControlKind::Button, "按钮13", "分组框5", -1, {61, 64, 80, 32}, "自动关机"},
                {ControlKind::Button, "按钮14", "分组框5", -1, {173, 64, 80, 32}, "取消关机"},
                {ControlKind::GroupBox, "分组框6", "选择夹1", 5, {15, 26, 337, 132}, ""},
                {ControlKind::Label, "标签19", "分组框6", -1, {20, 36, 200, 72}, "", true, true, 0, kWordWrap},
            },
        // clang-format on
    };
    return d;
}

inline void registerServiceMainWindow()
{
    registerWindowFactory(kMainWindow,
                          [] { return new ToolkitWindow(kMainWindow, serviceMainWindowDescription()); });
}

} // namespace qilan::test
