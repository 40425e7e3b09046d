#include "app/ui/main_window.h"

#include "app/ui/conveniences.h"
#include "app/ui/main_window_description.h"
#include "app/ui/program.h"
#include "services/ui/notice_buttons.h"
#include "services/ui/shutdown_controls.h"
#include "services/ui/submit_window.h"
#include "site/ui/login_check.h"
#include "study/ui/auto_study_controller.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSystemTrayIcon>

#include <utility>

namespace qilan {

namespace {

constexpr int kEnterKey = 13;

const char* const kTrayTip = "栖岚市公务员网络学习小助手";

void bindClick(ToolkitWindow* window, const char* name, void (*handler)())
{
    if (auto* button = window->control<QAbstractButton>(name)) {
        QObject::connect(button, &QAbstractButton::clicked, window, [handler] { handler(); });
    }
}

int keyCodeOf(const QKeyEvent* key)
{
    return key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter ? kEnterKey : key->key();
}

} // namespace

MainWindow::MainWindow() : ToolkitWindow(WindowKind::Main, mainWindowDescription())
{
    setWindowIcon(QIcon(QStringLiteral(":/qilan/icon.png")));
    if (auto* logo = control<QLabel>("图片框1")) {
        logo->setPixmap(QPixmap(QStringLiteral(":/qilan/logo.png")));
    }
    bindHandlers();
}

void MainWindow::bindHandlers()
{
    bindClick(this, "按钮1", loginCheck);
    bindClick(this, "按钮16", openSiteLoginPage);
    bindClick(this, "按钮15", openSubmitWindow);
    bindClick(this, "按钮4", refreshCredit);
    bindClick(this, "按钮9", openCourseWindow);
    bindClick(this, "按钮5", startAutoStudy);
    bindClick(this, "按钮6", hideToTray);
    bindClick(this, "按钮7", stopAutoStudy);
    bindClick(this, "按钮8", refreshProgress);
    bindClick(this, "按钮11", showStudyWindow);
    bindClick(this, "按钮12", openTutorialPage);
    bindClick(this, "按钮13", scheduleShutdown);
    bindClick(this, "按钮14", cancelShutdown);
    bindClick(this, "按钮10", openUpdatePage);
    bindClick(this, "超级按钮1", restartProgram);
    if (auto* poll = timer("时钟2")) {
        connect(poll, &WindowTimer::tick, this, [] { pollStudyProgress(); });
    }
    // The check box acts on the press, before the release flips its mark.
    if (auto* showPassword = control<QCheckBox>("选择框1")) {
        showPassword->installEventFilter(this);
    }
    if (auto* password = control<QLineEdit>("编辑框2")) {
        password->installEventFilter(this);
    }
    if (auto* minutes = control<QLineEdit>("编辑框4")) {
        installMinutesBoxBehaviour(minutes);
        minutes->installEventFilter(this);
    }
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    const QString name = watched->objectName();
    if (event->type() == QEvent::MouseButtonPress && name == QString::fromUtf8("选择框1")) {
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            showPasswordToggle();
        }
    } else if (event->type() == QEvent::KeyPress) {
        const int code = keyCodeOf(static_cast<QKeyEvent*>(event));
        if (name == QString::fromUtf8("编辑框2")) {
            onPasswordKey(code);
            return code == kEnterKey;
        }
        if (name == QString::fromUtf8("编辑框4")) {
            onMinutesKey(code);
            return code == kEnterKey;
        }
    }
    return ToolkitWindow::eventFilter(watched, event);
}

void MainWindow::onCreated()
{
    onMainWindowCreated();
}

void MainWindow::onWillBeDestroyed()
{
    setTrayIcon(false);
    onMainWindowDestroyed();
}

void MainWindow::setTrayIcon(bool shown)
{
    if (!shown) {
        if (QSystemTrayIcon* icon = std::exchange(m_tray, nullptr)) {
            // Hiding takes the icon out of the notification area at once; the object goes
            // on the next turn of the event loop, after whatever Qt was delivering to it.
            // It leaves this window now, which holds only the icon it shows.
            icon->setParent(nullptr);
            icon->hide();
            icon->deleteLater();
        }
        return;
    }
    if (!m_tray) {
        m_tray = new QSystemTrayIcon(this);
        m_tray->setObjectName(QStringLiteral("trayIcon100"));
        // Queued: Qt emits the activation from inside the icon window's mouse press, and
        // on X11 hiding the icon destroys that very window. The handler, which clears the
        // icon, runs once the press has been delivered.
        connect(
            m_tray, &QSystemTrayIcon::activated, this,
            [](QSystemTrayIcon::ActivationReason reason) {
                switch (reason) {
                case QSystemTrayIcon::Trigger:
                    onTrayEvent(1);
                    break;
                case QSystemTrayIcon::DoubleClick:
                    onTrayEvent(2);
                    break;
                case QSystemTrayIcon::Context:
                    onTrayEvent(3);
                    break;
                default:
                    break; // moves and presses raise no event
                }
            },
            Qt::QueuedConnection);
    }
    // Setting the icon again replaces it in place.
    m_tray->setIcon(QIcon(QStringLiteral(":/qilan/icon.png")));
    m_tray->setToolTip(QString::fromUtf8(kTrayTip));
    m_tray->show();
}

void registerMainWindow()
{
    registerWindowFactory(WindowKind::Main, [] { return new MainWindow(); });
}

} // namespace qilan
