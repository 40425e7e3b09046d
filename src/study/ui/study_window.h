#pragma once
#include "host/settings.h"
#include "toolkit/window_toolkit.h"

#include <QPoint>

namespace qilan {

inline constexpr WindowKind kStudyWindow{"StudyWindow"};

class BrowserView;

// The study window's controls and timers, by form name.
namespace study_controls {
inline constexpr const char* kCanvas = "画板1";
inline constexpr const char* kNoticeLabel = "标签3";
inline constexpr const char* kStudyStartButton = "按钮1";
inline constexpr const char* kStopButton = "按钮5";
inline constexpr const char* kHideButton = "按钮2";
inline constexpr const char* kSingleVideoButton = "按钮3";
inline constexpr const char* kBrowser = "超文本浏览框1";
inline constexpr const char* kTitleTimer = "时钟1";
inline constexpr const char* kDismisserTimer = "时钟2";
inline constexpr const char* kClickTimer = "时钟3";
} // namespace study_controls

// 栖岚市公务员网络学院视频播放窗口: hosts the play page and the automation timers.
class StudyWindow : public ToolkitWindow {
    Q_OBJECT
public:
    // clickInput: how its click automation reaches the page (the deployment's choice).
    explicit StudyWindow(ClickInput clickInput = ClickInput::Pointer);
    void onCreated() override;         // onStudyWindowCreated
    void onWillBeDestroyed() override; // onStudyWindowDestroyed

    BrowserView* browser() const;
    ClickInput clickInput() const { return m_clickInput; }

    // Free move by the canvas: the window manager's move where there is one,
    // otherwise the window follows the pointer until the button is released.
    void beginDrag(QPoint globalPress);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void bindHandlers();

    ClickInput m_clickInput;
    bool m_dragging = false;
    QPoint m_dragOffset;
};

const WindowDescription& studyWindowDescription();
// Every study window loaded from now on clicks its page the given way.
void registerStudyWindow(ClickInput clickInput = ClickInput::Pointer);

// The live study window (not being closed), or nullptr.
StudyWindow* studyWindow();
// The window is still there, not being closed, and the program is not ending: what
// every step after a wait checks before it touches the window again.
bool alive(const QPointer<StudyWindow>& window);

void onStudyWindowCreated();
void onStudyWindowDestroyed(StudyWindow* window);
void startClicking();        // 按钮1 "自动学习三分屏"
void stopClicking();         // 按钮5 "停止自动点击"
void hideStudyWindow();      // 按钮2 "隐藏学习窗口"
void enterSingleVideoMode(); // 按钮3 "单视频"
void dragStudyWindow();      // 画板1, left button pressed
void runClickSeries();       // tick of 时钟3

} // namespace qilan
