#pragma once
// The main window's handlers: each asks a subsystem and shows what it answers in the
// main window's controls. Every handler looks the window up afresh, since a box it
// shows or a wait it runs may outlive the window.
namespace qilan {

class AutoStudy;
class Program;

// Login and personal information.
void loginCheck(Program& program);        // 按钮1 "登  陆", also Enter in 编辑框2
void refreshCredit(Program& program);     // 按钮4 "刷新分数"
void openCourseList(Program& program);    // 按钮9 "查看已选课目"
// 按钮16 "登陆网站": the site's own login form inside the course window, whose
// browser shares its cookies with the program's fetches.
void openSiteLoginPage(Program& program);

// Auto-study.
void startAutoStudy(Program& program);    // 按钮5 "开始自动学习"
void stopAutoStudy(Program& program);     // 按钮7 "停止自动学习"
void pollStudyProgress(Program& program); // tick of 时钟2
void refreshProgress(Program& program);   // 按钮8 " 刷 新 "
// Shows what auto-study reads and asks for in the main window.
void bindAutoStudy(AutoStudy& study);

// Scheduled shutdown.
void scheduleShutdown();        // 按钮13 "自动关机"
void cancelShutdown();          // 按钮14 "取消关机"
void onMinutesKey(int keyCode); // 编辑框4, key pressed

// The publisher's notices.
// Tells of a newer version (the box, then the update tab after OK); true when the
// notice page tells this outdated copy to quit.
bool checkForUpdate(Program& program);
void showAnnouncement(Program& program);
// Start-up's update check, then its announcement, then the close of an outdated copy.
// Run once the main window is on the screen, so that a slow or dead publisher delays
// only these and never the window.
void showStartUpNotices(Program& program);
void openTutorialPage(Program& program); // 按钮12 "图文教程"
void openUpdatePage(Program& program);   // 按钮10 "更  新"

} // namespace qilan
