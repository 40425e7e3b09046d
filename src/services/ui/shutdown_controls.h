#pragma once
class QLineEdit;

namespace qilan {

// The minutes box's typing filter and focus-out normalisation.
void installMinutesBoxBehaviour(QLineEdit* minutesBox);
void scheduleShutdown();         // 按钮13 "自动关机"
void cancelShutdown();           // 按钮14 "取消关机"
void onMinutesKey(int keyCode);  // 编辑框4, key pressed

} // namespace qilan
