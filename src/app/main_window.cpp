#include "app/main_window.h"

#include "app/conveniences.h"
#include "app/main_window_controls.h"
#include "app/main_window_description.h"
#include "app/main_window_handlers.h"
#include "app/program.h"
#include "services/ui/shutdown_controls.h"
#include "services/ui/submit_window.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSystemTrayIcon>

#include <utility>

namespace qilan {

using namespace main_controls;

namespace {

constexpr int kEnterKey = 13;

const char* const kTrayTip = "栖岚市公务员网络学习小助手";
constexpr int kTrayMessageMs = 15000;

template <class Handler> void bindClick(ToolkitWindow* window, const Control<QAbstractButton>& control, Handler handler)
{
    if (QAbstractButton* button = control.in(window)) {
        QObject::connect(button, &QAbstractButton::clicked, window, handler);
    }
}

int keyCodeOf(const QKeyEvent* key)
{
    return key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter ? kEnterKey : key->key();
}

} // namespace

MainWindow::MainWindow(Program& program)
    : ToolkitWindow(kMainWindow, mainWindowDescription()), m_program(program)
{
    setWindowIcon(QIcon(QStringLiteral(":/qilan/icon.png")));
    if (QLabel* logo = kLogo.in(this)) {
        logo->setPixmap(QPixmap(QStringLiteral(":/qilan/logo.png")));
    }
    bindHandlers();
}

void MainWindow::bindHandlers()
{
    // Handlers get the program, never this window: a handler may outlive the window.
    Program* program = &m_program;
    bindClick(this, kLoginButton, [program] { loginCheck(*program); });
    bindClick(this, kSiteLoginButton, [program] { openSiteLoginPage(*program); });
    bindClick(this, kNewRegionButton, [] { openSubmitWindow(); });
    bindClick(this, kRefreshCreditButton, [program] { refreshCredit(*program); });
    bindClick(this, kCourseListButton, [program] { openCourseList(*program); });
    bindClick(this, kStartButton, [program] { startAutoStudy(*program); });
    bindClick(this, kHideButton, [] { hideToTray(); });
    bindClick(this, kStopButton, [program] { stopAutoStudy(*program); });
    bindClick(this, kRefreshProgressButton, [program] { refreshProgress(*program); });
    bindClick(this, kShowStudyWindowButton, [] { showStudyWindow(); });
    bindClick(this, kTutorialButton, [program] { openTutorialPage(*program); });
    bindClick(this, kShutdownButton, [] { scheduleShutdown(); });
    bindClick(this, kCancelShutdownButton, [] { cancelShutdown(); });
    bindClick(this, kUpdateButton, [program] { openUpdatePage(*program); });
    bindClick(this, kRestartButton, [program] { restartProgram(*program); });
    if (WindowTimer* poll = kPollTimer.in(this)) {
        connect(poll, &WindowTimer::tick, this, [program] { pollStudyProgress(*program); });
    }
    // The check box acts on the press, before the release flips its mark.
    if (QCheckBox* showPassword = kShowPasswordBox.in(this)) {
        showPassword->installEventFilter(this);
    }
    if (QLineEdit* password = kPasswordBox.in(this)) {
        password->installEventFilter(this);
    }
    if (QLineEdit* minutes = kMinutesBox.in(this)) {
        installMinutesBoxBehaviour(minutes);
        minutes->installEventFilter(this);
    }
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    const QString name = watched->objectName();
    if (event->type() == QEvent::MouseButtonPress && name == QString::fromUtf8(kShowPasswordBox.name)) {
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            showPasswordToggle();
        }
    } else if (event->type() == QEvent::KeyPress) {
        const int code = keyCodeOf(static_cast<QKeyEvent*>(event));
        if (name == QString::fromUtf8(kPasswordBox.name)) {
            onPasswordKey(m_program, code);
            return code == kEnterKey;
        }
        if (name == QString::fromUtf8(kMinutesBox.name)) {
            onMinutesKey(code);
            return code == kEnterKey;
        }
    }
    return ToolkitWindow::eventFilter(watched, event);
}

void MainWindow::onCreated()
{
    onMainWindowCreated(m_program);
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

bool MainWindow::showTrayMessage(const QString& title, const QString& text)
{
    if (!m_tray || !m_tray->isVisible() || !QSystemTrayIcon::isSystemTrayAvailable()) {
        return false;
    }
    m_tray->showMessage(title, text, QSystemTrayIcon::Information, kTrayMessageMs);
    return true;
}

void registerMainWindow(Program& program)
{
    registerWindowFactory(kMainWindow, [&program] { return new MainWindow(program); });
}

} // namespace qilan
