#pragma once
// The window rules every handler relies on: loading, queued closing, the
// visible and position properties, message boxes, waits that dispatch events,
// and the one way the program ends.
#include "toolkit/window_description.h"
#include "toolkit/window_timer.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <string_view>

namespace qilan {

// A window's identity among the registered and live windows: the name of its
// description. The library that owns a window defines its kind; the toolkit knows none.
struct WindowKind {
    const char* name;
    bool operator==(const WindowKind& other) const { return std::string_view(name) == other.name; }
};

// Position property values.
inline constexpr int kPositionNormal = 0;
inline constexpr int kPositionCentred = 1;
inline constexpr int kPositionMinimised = 2;
inline constexpr int kPositionMaximised = 3;

class ToolkitWindow : public QWidget {
    Q_OBJECT
public:
    ToolkitWindow(WindowKind kind, const WindowDescription& description);
    ~ToolkitWindow() override;

    WindowKind kind() const { return m_kind; }
    const WindowDescription& description() const { return m_description; }
    bool isClosing() const { return m_closing; }

    void setPositionProperty(int position);
    int positionProperty() const { return m_position; }
    // Shown with the minimised position, the window is minimised once control returns
    // to the event loop, unless a position is set before that.
    void setVisibleProperty(bool visible);
    void setAlwaysOnTop(bool onTop);
    // Showing a hidden window first moves it inside the screen (keepOnScreen).
    void setVisible(bool visible) override;

    // Controls by their form name; nullptr when there is none of that kind.
    template <class T> T* control(const char* name) const
    {
        return findChild<T*>(QString::fromUtf8(name));
    }
    WindowTimer* timer(const char* name) const { return control<WindowTimer>(name); }

    // Run by loadWindow before the window is first shown / by the destruction.
    virtual void onCreated() {}
    virtual void onWillBeDestroyed() {}

    void markClosing() { m_closing = true; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void buildControls();
    QWidget* parentFor(const ControlDescription& control);

    WindowKind m_kind;
    WindowDescription m_description;
    int m_position = kPositionNormal;
    // Bumped by every visible or position set; a queued minimise runs only if none came after it.
    int m_minimiseRequest = 0;
    bool m_closing = false;
};

// A window's control by form name and kind. A window names its controls once, as
// Control constants, and everything that reaches a control goes through them.
template <class T> struct Control {
    const char* name;
    T* in(const ToolkitWindow* window) const { return window ? window->template control<T>(name) : nullptr; }
};

using WindowFactory = std::function<ToolkitWindow*()>;
void registerWindowFactory(WindowKind kind, WindowFactory factory);

// The live window of that kind that is not being closed, or nullptr.
ToolkitWindow* existingWindow(WindowKind kind);
template <class T> T* existingWindowAs(WindowKind kind)
{
    return qobject_cast<T*>(existingWindow(kind));
}

// An existing window is restored if minimised, otherwise activated; a missing one
// is created, its created handler runs, then it is shown if its description says so.
ToolkitWindow* loadWindow(WindowKind kind);
// Marks the window closing and queues its destruction to the next dispatch.
void closeWindow(ToolkitWindow* window);
void closeWindow(WindowKind kind);
// Destroys at once (the queued close lands here); fires the will-be-destroyed handler.
void destroyWindow(ToolkitWindow* window);

// Message boxes. Buttons: 0 OK, 1 OK+Cancel, 4 Yes+No. Icons: 0 none, 48 warning,
// 64 information. Results: 0 OK, 1 Cancel, 5 Yes, 6 No.
inline constexpr int kIconNone = 0;
inline constexpr int kIconWarning = 48;
inline constexpr int kIconInformation = 64;
int messageBox(const QString& text, const QString& title = QString(), int icon = kIconNone, int buttons = 0,
               QWidget* owner = nullptr);
QString defaultMessageBoxTitle(); // "信息："

// What messageBox would show: the title as shown (the default one filled in), and the
// icon and buttons as passed.
struct MessageBoxRequest {
    QString text;
    QString title;
    int icon = kIconNone;
    int buttons = 0;
    QWidget* owner = nullptr;
};
// For tests: while an answerer is installed, messageBox shows no box; it hands the
// answerer what the box would show, at the moment it would show it, and returns the
// answerer's result (0 OK, 1 Cancel, 5 Yes, 6 No) as if that button had been pressed.
// An empty answerer puts the real box back. Returns the answerer installed before.
using MessageBoxAnswerer = std::function<int(const MessageBoxRequest&)>;
MessageBoxAnswerer setMessageBoxAnswerer(MessageBoxAnswerer answerer);

// Returns once the time has passed, dispatching every pending event meanwhile.
void delayProcessingEvents(int milliseconds);

// Exit clean-up, run exactly once by exitProgram.
void registerExitCleanup(std::function<void()> cleanup);
// Runs the clean-up, tears the windows down and makes every event loop return,
// so the program ends with this code once the handlers on the stack unwind.
void exitProgram(int code);
bool programExiting();

// Centre of the screen the window is on, for a window of this frame size.
void centreOnScreen(QWidget* window);
// A window that would stand out of the available area (work area without panels) of the
// screen it is on, frame included, moves the least way inside it; one that fits stays.
void keepOnScreen(QWidget* window);

} // namespace qilan

namespace qilan {

// Null-safe access to a control of a window that may already be gone.
QString controlCaption(ToolkitWindow* window, const char* name);
void setControlCaption(ToolkitWindow* window, const char* name, const QString& caption);
void setControlVisible(ToolkitWindow* window, const char* name, bool visible);
void setControlEnabled(ToolkitWindow* window, const char* name, bool enabled);

} // namespace qilan
