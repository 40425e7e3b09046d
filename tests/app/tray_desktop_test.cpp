// Hiding the main window to the tray and clicking it back, on a desktop with a real
// window manager and a real notification area, with the X server's own pointer: what a
// learner does, checked with the server as well as with Qt.
#include "app/settings.h"
#include "app/shared_state.h"
#include "app/toolkit/window_toolkit.h"
#include "app/ui/main_window.h"
#include "host/run_directory.h"
#include "host/ui/browser_engine.h"
#include "services/notices.h"
#include "study/ui/study_window.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "support/desktop_session.h"

#include <X11/extensions/XTest.h>

using namespace qilan;
using qilan::test::DesktopSession;
using qilan::test::XErrorTrap;

namespace {

constexpr int kWaitMs = 15000;
constexpr int kAutoStudyTab = 2;

// Answers every message box of the program with OK and keeps what it said, so that
// start-up cannot hang on one and a box nobody expected shows up in the results.
class BoxAnswerer : public QObject {
public:
    BoxAnswerer()
    {
        connect(&m_poll, &QTimer::timeout, this, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box && box->isVisible()) {
                texts << box->text();
                if (QAbstractButton* ok = box->button(QMessageBox::Ok)) {
                    ok->click();
                } else {
                    box->reject();
                }
            }
        });
        m_poll.start(20);
    }
    QStringList texts;

private:
    QTimer m_poll;
};

// The X server's view of windows, on a connection of the test's own, and its pointer.
class XServer {
public:
    explicit XServer(Display* display) : m_display(display), m_root(DefaultRootWindow(display)) {}

    bool exists(Window window)
    {
        XErrorTrap trap(m_display);
        XWindowAttributes attributes;
        return XGetWindowAttributes(m_display, window, &attributes) != 0;
    }

    int mapState(Window window)
    {
        XErrorTrap trap(m_display);
        XWindowAttributes attributes;
        return XGetWindowAttributes(m_display, window, &attributes) != 0 ? attributes.map_state : -1;
    }

    Window parent(Window window)
    {
        XErrorTrap trap(m_display);
        Window root = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(m_display, window, &root, &parent, &children, &count) == 0) {
            return 0;
        }
        if (children) {
            XFree(children);
        }
        return parent;
    }

    // The window manager's list of the windows it manages.
    bool inClientList(Window window)
    {
        const QList<unsigned long> clients = cardinals(m_root, "_NET_CLIENT_LIST", XA_WINDOW);
        return clients.contains(window);
    }

    // ICCCM's WM_STATE as the window manager keeps it: 1 normal, 3 iconic, 0 withdrawn or unset.
    int wmState(Window window)
    {
        const QList<unsigned long> state = cardinals(window, "WM_STATE", XInternAtom(m_display, "WM_STATE", False));
        return state.isEmpty() ? 0 : static_cast<int>(state.front());
    }

    // Reparented into a frame of the window manager and listed as one of its clients.
    bool managed(Window window) { return parent(window) != m_root && parent(window) != 0 && inClientList(window); }

    // The top-level window of the process pid that holds the window, or 0.
    Window topLevelOf(Window window, qint64 pid)
    {
        for (Window w = window; w != 0 && w != m_root; w = parent(w)) {
            const QList<unsigned long> owner = cardinals(w, "_NET_WM_PID", XA_CARDINAL);
            if (!owner.isEmpty() && static_cast<qint64>(owner.front()) == pid) {
                return w;
            }
        }
        return 0;
    }

    // Where the window's inside is on the screen.
    QRect rectOnScreen(Window window)
    {
        XErrorTrap trap(m_display);
        XWindowAttributes attributes;
        if (XGetWindowAttributes(m_display, window, &attributes) == 0) {
            return {};
        }
        int x = 0;
        int y = 0;
        Window child = 0;
        XTranslateCoordinates(m_display, window, m_root, 0, 0, &x, &y, &child);
        return {x, y, attributes.width, attributes.height};
    }

    void click(QPoint at)
    {
        XTestFakeMotionEvent(m_display, DefaultScreen(m_display), at.x(), at.y(), CurrentTime);
        XTestFakeButtonEvent(m_display, Button1, True, CurrentTime);
        XTestFakeButtonEvent(m_display, Button1, False, CurrentTime);
        XFlush(m_display);
    }

private:
    QList<unsigned long> cardinals(Window window, const char* name, Atom type)
    {
        XErrorTrap trap(m_display);
        Atom actualType = 0;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        QList<unsigned long> values;
        if (XGetWindowProperty(m_display, window, XInternAtom(m_display, name, False), 0, 1024, False, type,
                               &actualType, &format, &count, &after, &data) == Success &&
            data && actualType == type && format == 32) {
            const auto* items = reinterpret_cast<const unsigned long*>(data);
            for (unsigned long i = 0; i < count; ++i) {
                values << items[i];
            }
        }
        if (data) {
            XFree(data);
        }
        return values;
    }

    Display* m_display;
    Window m_root;
};

// The window Qt docks in the notification area for an XEmbed tray icon.
QWidget* trayIconWindow()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == QLatin1String("QSystemTrayIconSys")) {
            return widget;
        }
    }
    return nullptr;
}

class TrayDesktopTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        runDir = new QTemporaryDir;
        setExecutablePathOverride(runDir->filePath(QStringLiteral("qilan-study")));
        desktop = new DesktopSession;
        QString error;
        ASSERT_TRUE(desktop->start({.tray = true}, &error)) << error.toStdString();
        display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr);
        int event = 0;
        int error_ = 0;
        int major = 0;
        int minor = 0;
        ASSERT_TRUE(XTestQueryExtension(display, &event, &error_, &major, &minor)) << "the server lacks XTEST";

        // No site and no publisher's pages: start-up has nothing to read.
        Settings::instance().loadFile(QString());
        createSharedState();
        registerMainWindow();
        registerStudyWindow();
        boxes = new BoxAnswerer;
        QElapsedTimer clock;
        clock.start();
        main = qobject_cast<MainWindow*>(loadWindow(WindowKind::Main));
        startUpMs = clock.elapsed();
        ASSERT_NE(main, nullptr);
    }
    static void TearDownTestSuite()
    {
        delete boxes;
        if (display) {
            XCloseDisplay(display);
        }
        delete desktop;
        delete runDir;
    }

    // Qt's requests first reach the server, then the window manager has worked through
    // them: one call on a window can send a burst (map, iconify, map again), and the state
    // the server shows in the middle of it is not the one the learner is left with.
    static bool settle()
    {
        auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        if (!x11 || !x11->display()) {
            ADD_FAILURE() << "Qt runs without an Xlib connection";
            return false;
        }
        XSync(x11->display(), False);
        QString error;
        const bool settled = desktop->settle(&error);
        EXPECT_TRUE(settled) << error.toStdString();
        return settled;
    }

    // Waits for a state, lets the window manager catch up, and waits for it again: the
    // state that holds then is the one the learner is left with.
    template <typename State> static bool settledOn(State state)
    {
        return QTest::qWaitFor(state, kWaitMs) && settle() && QTest::qWaitFor(state, kWaitMs);
    }

    // Real X input on the button, where the server has the window now.
    static void pressHideButton()
    {
        auto* tabs = main->control<QTabWidget>("选择夹1");
        tabs->setCurrentIndex(kAutoStudyTab);
        auto* button = main->control<QAbstractButton>("按钮6");
        ASSERT_TRUE(QTest::qWaitFor([button] { return button->isVisible(); }, kWaitMs));
        XServer x(display);
        const QPoint inWindow = button->mapTo(main, button->rect().center());
        x.click(x.rectOnScreen(main->winId()).topLeft() + inWindow);
    }

    static inline QTemporaryDir* runDir = nullptr;
    static inline DesktopSession* desktop = nullptr;
    static inline Display* display = nullptr;
    static inline BoxAnswerer* boxes = nullptr;
    static inline MainWindow* main = nullptr;
    static inline qint64 startUpMs = 0;
};

TEST_F(TrayDesktopTest, startUpWithoutPublisherPagesAsksOnlyAboutTheUpdate)
{
    EXPECT_LT(startUpMs, 20000) << "start-up took " << startUpMs << " ms";
    // An unreadable notice page announces no version, which is not ours.
    const std::string updateNotice(kUpdateNoticeUtf8);
    EXPECT_EQ(boxes->texts.join(QStringLiteral(" | ")).toStdString(), updateNotice);
    EXPECT_TRUE(main->isVisible());
}

TEST_F(TrayDesktopTest, hideToTrayAndClickTheIconBackTwice)
{
    XServer x(display);
    const Window window = main->winId();
    const auto shownAndManaged = [&] { return x.mapState(window) == IsViewable && x.managed(window); };
    ASSERT_TRUE(settledOn(shownAndManaged)) << "the window manager never took the main window";
    ASSERT_TRUE(QSystemTrayIcon::isSystemTrayAvailable());
    const QRect screen = main->screen()->geometry();

    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        const qsizetype boxesBefore = boxes->texts.size();
        ASSERT_EQ(main->trayIcon(), nullptr);
        pressHideButton();

        // Hidden: withdrawn from the screen and from the window manager's list, and the
        // icon docked in trayer, whose window the window manager has put in the corner.
        Window icon = 0;
        QRect iconOnScreen;
        const auto hiddenWithIconInTray = [&] {
            QWidget* iconWindow = trayIconWindow();
            if (main->isVisible() || !main->trayIcon() || !iconWindow || x.mapState(window) != IsUnmapped ||
                x.inClientList(window)) {
                return false;
            }
            icon = iconWindow->winId();
            const Window tray = x.topLevelOf(icon, desktop->trayProcessId());
            if (tray == 0 || !x.managed(tray) || x.rectOnScreen(tray).bottomRight() != screen.bottomRight()) {
                return false;
            }
            iconOnScreen = x.rectOnScreen(icon);
            return x.mapState(icon) == IsViewable && !iconOnScreen.isEmpty() &&
                   x.rectOnScreen(tray).contains(iconOnScreen) && main->trayIcon()->geometry() == iconOnScreen;
        };
        ASSERT_TRUE(settledOn(hiddenWithIconInTray))
            << "visible " << main->isVisible() << ", map state " << x.mapState(window) << ", listed "
            << x.inClientList(window) << ", icon window " << (trayIconWindow() != nullptr) << ", in trayer "
            << (icon && x.topLevelOf(icon, desktop->trayProcessId())) << ", icon at " << iconOnScreen.x() << ","
            << iconOnScreen.y() << " " << iconOnScreen.width() << "x" << iconOnScreen.height();

        x.click(iconOnScreen.center());

        // Restored: shown normal, mapped, managed, where Qt thinks it is; the icon gone,
        // from Qt and from the server.
        const auto restored = [&] {
            return main->isVisible() && !main->isMinimized() && main->trayIcon() == nullptr &&
                   trayIconWindow() == nullptr && !x.exists(icon) && shownAndManaged() &&
                   x.wmState(window) == NormalState && x.rectOnScreen(window).topLeft() == main->geometry().topLeft();
        };
        ASSERT_TRUE(settledOn(restored)) << "visible " << main->isVisible() << ", minimised " << main->isMinimized()
                                         << ", icon " << (main->trayIcon() != nullptr) << ", icon window left "
                                         << x.exists(icon) << ", map state " << x.mapState(window) << ", WM_STATE "
                                         << x.wmState(window) << " (3 is iconic), managed " << x.managed(window);
        EXPECT_EQ(boxes->texts.size(), boxesBefore) << "no box on the way";
    }
}

} // namespace

int main(int argc, char** argv)
{
    // The browser profile, the key store and whatever Qt caches go to a folder of this run.
    QTemporaryDir home;
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.path() + "/data"));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(home.path() + "/cache"));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + "/config"));
    DesktopSession::keepTrayIconOnX();
    qilan::prepareBrowserEngine(argc, argv);
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
