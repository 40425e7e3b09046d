#pragma once
// The main window's controls that the program reads, writes or binds, by form name
// and kind: the one place they are named.
#include "toolkit/window_toolkit.h"

class QAbstractButton;
class QCheckBox;
class QLabel;
class QLineEdit;
class QTabWidget;

namespace qilan::main_controls {

inline constexpr Control<QTabWidget> kTabs{"选择夹1"};
inline constexpr Control<QLabel> kLogo{"图片框1"};
inline constexpr Control<WindowTimer> kPollTimer{"时钟2"};

// Tab 0: login.
inline constexpr Control<QLineEdit> kStudentNumberBox{"编辑框1"};
inline constexpr Control<QLineEdit> kPasswordBox{"编辑框2"};
inline constexpr Control<QCheckBox> kShowPasswordBox{"选择框1"};
inline constexpr Control<QAbstractButton> kLoginButton{"按钮1"};
inline constexpr Control<QAbstractButton> kSiteLoginButton{"按钮16"};
inline constexpr Control<QAbstractButton> kNewRegionButton{"按钮15"};
// Tab 1: personal information.
inline constexpr Control<QLabel> kLearnerNameLabel{"标签5"};
inline constexpr Control<QLabel> kCreditLabel{"标签7"};
inline constexpr Control<QAbstractButton> kRefreshCreditButton{"按钮4"};
inline constexpr Control<QAbstractButton> kCourseListButton{"按钮9"};
// Tab 2: auto-study.
inline constexpr Control<QAbstractButton> kStartButton{"按钮5"};
inline constexpr Control<QAbstractButton> kHideButton{"按钮6"};
inline constexpr Control<QAbstractButton> kStopButton{"按钮7"};
inline constexpr Control<QLabel> kCourseNameLabel{"标签11"};
inline constexpr Control<QLabel> kCourseScoreLabel{"标签13"};
inline constexpr Control<QLabel> kProgressLabel{"标签15"};
inline constexpr Control<QAbstractButton> kRefreshProgressButton{"按钮8"};
inline constexpr Control<QAbstractButton> kShowStudyWindowButton{"按钮11"};
// Tab 3: help.
inline constexpr Control<QAbstractButton> kTutorialButton{"按钮12"};
// Tab 4: scheduled shutdown.
inline constexpr Control<QLineEdit> kMinutesBox{"编辑框4"};
inline constexpr Control<QAbstractButton> kShutdownButton{"按钮13"};
inline constexpr Control<QAbstractButton> kCancelShutdownButton{"按钮14"};
// Tab 5: announcement and maintenance.
inline constexpr Control<QLabel> kAnnouncementLabel{"标签19"};
inline constexpr Control<QAbstractButton> kUpdateButton{"按钮10"};
inline constexpr Control<QAbstractButton> kRestartButton{"超级按钮1"};

// Tab pages by index.
inline constexpr int kPersonalInformationTab = 1;
inline constexpr int kUpdateTab = 5;

} // namespace qilan::main_controls
