#pragma once
#include "app/toolkit/window_toolkit.h"

class QSystemTrayIcon;

namespace qilan {

// 栖岚公务员网络zivav: the six-tab main window.
class MainWindow : public ToolkitWindow {
    Q_OBJECT
public:
    MainWindow();
    void onCreated() override;
    void onWillBeDestroyed() override;

    // The notification-area icon: at most one, owned by this window.
    void setTrayIcon(bool shown);
    QSystemTrayIcon* trayIcon() const { return m_tray; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void bindHandlers();

    QSystemTrayIcon* m_tray = nullptr;
};

void registerMainWindow();

} // namespace qilan
