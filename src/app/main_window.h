#pragma once
#include "toolkit/window_toolkit.h"

class QSystemTrayIcon;

namespace qilan {

class Program;

inline constexpr WindowKind kMainWindow{"MainWindow"};

// 栖岚公务员网络zivav: the six-tab main window.
class MainWindow : public ToolkitWindow {
    Q_OBJECT
public:
    explicit MainWindow(Program& program);
    void onCreated() override;
    void onWillBeDestroyed() override;

    Program& program() const { return m_program; }

    // The notification-area icon: at most one, owned by this window.
    void setTrayIcon(bool shown);
    QSystemTrayIcon* trayIcon() const { return m_tray; }
    // A message at the icon while it is in a notification area; false (and nothing shown)
    // otherwise.
    bool showTrayMessage(const QString& title, const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void bindHandlers();

    Program& m_program;
    QSystemTrayIcon* m_tray = nullptr;
};

void registerMainWindow(Program& program);

// The live main window (not being closed), or nullptr.
inline ToolkitWindow* mainWindow()
{
    return existingWindow(kMainWindow);
}

} // namespace qilan
