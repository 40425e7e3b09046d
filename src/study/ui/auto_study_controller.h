#pragma once
// Auto-study: its state is only the poll timer's period, two buttons' visibility
// and the study window.
namespace qilan {

void startAutoStudy();    // 按钮5 "开始自动学习"
void stopAutoStudy();     // 按钮7 "停止自动学习"
void pollStudyProgress(); // tick of the main window's 时钟2
void refreshProgress();   // 按钮8 " 刷 新 "

} // namespace qilan
