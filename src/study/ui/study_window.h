#pragma once
#include "app/toolkit/window_toolkit.h"

namespace qilan {

// 栖岚市公务员网络学院视频播放窗口: hosts the play page and the automation timers.
class StudyWindow : public ToolkitWindow {
    Q_OBJECT
public:
    StudyWindow();
    void onCreated() override;         // onStudyWindowCreated
    void onWillBeDestroyed() override; // onStudyWindowDestroyed
};

void registerStudyWindow();

void startClicking();        // 按钮1 "自动学习三分屏"
void stopClicking();         // 按钮5 "停止自动点击"
void hideStudyWindow();      // 按钮2 "隐藏学习窗口"
void enterSingleVideoMode(); // 按钮3 "单视频"

} // namespace qilan
