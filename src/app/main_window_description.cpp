/*
 * Describes the main window as one constant table of controls. The rows form a tree through names:
 * the tab control stands directly on the window, each page has a group box, and most controls sit
 * inside such a box. Controls that the program looks up take their names from main_controls, so
 * the table and the lookups share one string, while captions and boxes that are only displayed use
 * literals. MainWindow passes the table to its base class and afterwards finds its controls by
 * those names.
 */
#include "app/main_window_description.h"

#include "app/main_window.h"
#include "app/main_window_controls.h"

namespace qilan {

using namespace main_controls;

// The main window as the learner knows it: six tabs, places in pixels.
const WindowDescription& mainWindowDescription()
{
    // A row names its parent, or nullptr for the window itself. The index after it is a page
    // number when the parent is the tab control and -1 otherwise. Pages count from 0 in the order
    // of the titles separated by "|", and kPersonalInformationTab and kUpdateTab depend on that
    // order, so a title inserted in front shifts them and the page numbers below. Places count
    // from the parent: the progress refresh button at y 98, in a box at y 30, lines up with the
    // study window button at y 128 directly on the page.
    static const WindowDescription d{
        .name = kMainWindow.name,
        .title = "栖岚公务员网络zivav",
        .outerSize = {384, 260},
        .place = {0, 0},
        .centred = true,
        .resizable = false,
        .frameless = false,
        .minimiseButton = true,
        .maximiseButton = false,
        .inTaskbar = true,
        .visibleAtLoad = true,
        .escCloses = true,
        .controls =
            {
                {ControlKind::Picture, kLogo.name, nullptr, -1, {0, 2, 60, 16}, ""},
                {ControlKind::Label, "标签9", nullptr, -1, {62, 1, 90, 18}, "学习小助手"},
                {ControlKind::TransparentLabel, "透明标签1", nullptr, -1, {7, 14, 367, 40}, "栖岚市公务员网络学院",
                 true, true, 0, kLargeFont},
                {ControlKind::TabControl, kTabs.name, nullptr, -1, {5, 56, 368, 168},
                 "登陆注册|个人信息|自动学习|学习帮助|自动关机|公告设置"},
                // Tab 0: login.
                {ControlKind::GroupBox, "分组框1", kTabs.name, 0, {19, 26, 320, 132}, ""},
                {ControlKind::Label, "标签1", "分组框1", -1, {8, 24, 48, 24}, "用户名"},
                {ControlKind::Edit, kStudentNumberBox.name, "分组框1", -1, {64, 23, 179, 24}, "", true, true, 1},
                {ControlKind::Label, "标签2", "分组框1", -1, {8, 60, 48, 24}, "密码"},
                {ControlKind::Edit, kPasswordBox.name, "分组框1", -1, {64, 60, 99, 24}, "", true, true, 2, kPasswordMode},
                {ControlKind::CheckBox, kShowPasswordBox.name, "分组框1", -1, {168, 60, 72, 24}, "显示密码", true, true, 3},
                {ControlKind::Button, kLoginButton.name, "分组框1", -1, {16, 95, 83, 25}, "登  陆", true, true, 4},
                {ControlKind::Button, kSiteLoginButton.name, "分组框1", -1, {121, 95, 83, 25}, "登陆网站", true, true, 5},
                {ControlKind::Button, kNewRegionButton.name, "分组框1", -1, {226, 94, 83, 25}, "开通其它地区", true, true, 6},
                // Tab 1: personal information.
                {ControlKind::GroupBox, "分组框2", kTabs.name, 1, {16, 30, 336, 122}, ""},
                {ControlKind::Label, "标签4", "分组框2", -1, {7, 13, 56, 24}, "登陆用户:"},
                {ControlKind::Label, kLearnerNameLabel.name, "分组框2", -1, {72, 10, 80, 32}, "用户", true, true, 0, kRedText},
                {ControlKind::Label, "标签6", "分组框2", -1, {7, 46, 112, 24}, "当前学习成绩:"},
                {ControlKind::Label, kCreditLabel.name, "分组框2", -1, {95, 42, 64, 32}, "分", true, true, 0, kRedText},
                {ControlKind::Label, "标签8", "分组框2", -1, {167, 18, 156, 48},
                 "请在点击自动学习前将准备学习的课程选择好！\r\n点击下方按钮查看已选课程确保课程不为空！", true, true, 0,
                 kWordWrap},
                {ControlKind::Button, kRefreshCreditButton.name, "分组框2", -1, {26, 82, 64, 24}, "刷新分数"},
                {ControlKind::Button, kCourseListButton.name, "分组框2", -1, {216, 82, 80, 24}, "查看已选课目", false},
                // Tab 2: auto-study.
                {ControlKind::GroupBox, "分组框3", kTabs.name, 2, {8, 30, 354, 128}, ""},
                {ControlKind::Button, kStartButton.name, "分组框3", -1, {24, 10, 84, 24}, "开始自动学习"},
                {ControlKind::Button, kHideButton.name, "分组框3", -1, {145, 11, 84, 24}, "隐藏软件"},
                {ControlKind::Button, kStopButton.name, "分组框3", -1, {256, 10, 84, 24}, "停止自动学习"},
                {ControlKind::Label, "标签10", "分组框3", -1, {8, 42, 104, 24}, "正在学习的课程:"},
                {ControlKind::Label, kCourseNameLabel.name, "分组框3", -1, {117, 49, 200, 32}, "未在学习", true, true, 0,
                 kRedText | kWordWrap},
                {ControlKind::Label, "标签12", "分组框3", -1, {8, 72, 64, 24}, "课程分数:"},
                {ControlKind::Label, kCourseScoreLabel.name, "分组框3", -1, {72, 72, 56, 24}, "分", true, true, 0, kRedText},
                {ControlKind::Label, "标签14", "分组框3", -1, {8, 98, 80, 24}, "当前进度:"},
                {ControlKind::Label, kProgressLabel.name, "分组框3", -1, {64, 98, 64, 24}, "%", true, true, 0, kRedText},
                {ControlKind::Button, kRefreshProgressButton.name, "分组框3", -1, {160, 98, 72, 24}, " 刷 新 ", false},
                {ControlKind::Button, kShowStudyWindowButton.name, kTabs.name, 2, {264, 128, 83, 24}, "查看学习窗口", false},
                // Tab 3: help.
                {ControlKind::GroupBox, "分组框4", kTabs.name, 3, {8, 28, 352, 132}, ""},
                {ControlKind::Label, "标签18", "分组框4", -1, {3, 10, 345, 118},
                 "1、登陆学院网站，选择好要学习的必修类的时长课目。\r\n2、登陆软件后点击自动学习，学完一课自动学下一课。"
                 "\r\n3、分数不达标时可以继续选择必修类时长课目学习。\r\n4、本软件不支持学习选修课和考试课！",
                 true, true, 0, kWordWrap},
                {ControlKind::Button, kTutorialButton.name, "分组框4", -1, {128, 84, 80, 32}, "图文教程"},
                // Tab 4: scheduled shutdown.
                {ControlKind::GroupBox, "分组框5", kTabs.name, 4, {8, 32, 344, 110}, ""},
                {ControlKind::Label, "标签16", "分组框5", -1, {37, 24, 144, 24}, "设置自动关机倒计时时间："},
                {ControlKind::Edit, kMinutesBox.name, "分组框5", -1, {181, 24, 56, 24}, "", true, true, 0, kIntegerInput},
                {ControlKind::Label, "标签17", "分组框5", -1, {248, 25, 40, 24}, "分钟"},
                {ControlKind::Button, kShutdownButton.name, "分组框5", -1, {61, 64, 80, 32}, "自动关机"},
                {ControlKind::Button, kCancelShutdownButton.name, "分组框5", -1, {173, 64, 80, 32}, "取消关机"},
                // Tab 5: announcement and maintenance.
                {ControlKind::GroupBox, "分组框6", kTabs.name, 5, {15, 26, 337, 132}, ""},
                {ControlKind::Label, kAnnouncementLabel.name, "分组框6", -1, {20, 36, 200, 72}, "", true, true, 0, kWordWrap},
                {ControlKind::Button, kUpdateButton.name, "分组框6", -1, {244, 38, 75, 32}, "更  新"},
                {ControlKind::Button, kRestartButton.name, "分组框6", -1, {249, 86, 64, 32}, "重启软件"},
            },
        .timers = {{kPollTimer.name, 0}},
    };
    // The table is built on the first call and lives until the program ends, so callers may keep
    // the reference. A name that no longer matches main_controls raises no error: bindClick skips
    // a button it cannot find, so with a different name in its row the start button would still be
    // listed here but clicking it would do nothing. The poll timer is found by name in the same
    // way, and without a match pollStudyProgress would not be connected to its tick.
    return d;
}

} // namespace qilan
