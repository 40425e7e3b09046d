#pragma once
// Small handlers of the main window for living with the program unattended.
#include "text/text.h"

namespace qilan {

class Program;


void hideToTray();               // 按钮6 "隐藏软件"
void onTrayEvent(int number);    // 1 single click, 2 double click, 3 right button / context request
void showPasswordToggle();       // 选择框1, left button pressed
void onPasswordKey(Program& program, int keyCode); // 编辑框2, key pressed
void showStudyWindow();          // 按钮11 "查看学习窗口"
// Auto-study's news of a finished course, as a message at the tray icon; nothing while
// the icon is not in a notification area (the window is then in view or in the taskbar).
void tellCourseFinished(const Text& courseName, const Text& credit, bool noCourseLeft);

} // namespace qilan
