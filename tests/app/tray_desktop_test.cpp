// Hiding the main window to the tray and clicking it back, on a desktop with a real
// window manager and a real notification area, with the X server's own pointer: what a
// learner does, checked with the server as well as with Qt.
#include "host/settings.h"
#include "study/shared_state.h"
#include "toolkit/window_toolkit.h"
#include "app/main_window.h"
#include "app/program.h"
#include "host/run_directory.h"
#include "services/notices.h"
#include "study/ui/study_window.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

#include "support/desktop_session.h"
#include "support/message_box_recorder.h"

#include <X11/extensions/XTest.h>

using namespace qilan;
using qilan::test::DesktopSession;
using qilan::test::MessageBoxRecorder;
using qilan::test::XErrorTrap;

namespace {

constexpr int kWaitMs = 15000;
constexpr int kAutoStudyTab = 2;
constexpr int kBusyRounds = 12;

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

    // Iconify requests (ICCCM's WM_CHANGE_STATE to IconicState) sent to the window manager
    // for the window since the last call. Clients send them to the root window with the
    // structure-notify mask among others, so this connection, which listens there, gets a copy.
    int iconifyRequests(Window window)
    {
        XSync(m_display, False);
        const Atom changeState = XInternAtom(m_display, "WM_CHANGE_STATE", False);
        int count = 0;
        XEvent event;
        while (XCheckTypedEvent(m_display, ClientMessage, &event)) {
            if (event.xclient.message_type == changeState && event.xclient.window == window &&
                event.xclient.data.l[0] == IconicState) {
                ++count;
            }
        }
        return count;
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

// Notes whether the tray icon, or the window Qt docks for it, is destroyed while Qt is
// still delivering a mouse press to that window: a press is in delivery from the moment
// the window's event filter sees it until an event posted at that moment comes out of the
// queue, which is after the delivery and before anything its handlers posted.
class ClickDeliveryWatch : public QObject {
public:
    ClickDeliveryWatch(QSystemTrayIcon* icon, QWidget* iconWindow)
    {
        iconWindow->installEventFilter(this);
        connect(icon, &QObject::destroyed, this, [this] { noteDestroyed(QStringLiteral("the icon")); });
        connect(iconWindow, &QObject::destroyed, this, [this] { noteDestroyed(QStringLiteral("its window")); });
    }

    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonPress) {
            ++presses;
            m_delivering = true;
            QMetaObject::invokeMethod(
                this, [this] { m_delivering = false; }, Qt::QueuedConnection);
        }
        return false;
    }

    int presses = 0;
    QStringList destroyedInDelivery;

private:
    void noteDestroyed(const QString& what)
    {
        if (m_delivering) {
            destroyedInDelivery << what;
        }
    }

    bool m_delivering = false;
};

// Keeps every core spinning while it lives.
class BusyCores {
public:
    BusyCores()
    {
        for (int i = 0; i < std::max(1, QThread::idealThreadCount()); ++i) {
            m_threads.emplace_back([this] {
                while (!m_stop.load(std::memory_order_relaxed)) {
                }
            });
        }
    }
    ~BusyCores()
    {
        m_stop = true;
        for (std::thread& thread : m_threads) {
            thread.join();
        }
    }
    BusyCores(const BusyCores&) = delete;
    BusyCores& operator=(const BusyCores&) = delete;

private:
    std::atomic<bool> m_stop{false};
    std::vector<std::thread> m_threads;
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
        XSelectInput(display, DefaultRootWindow(display), StructureNotifyMask);

        // Every box of the program is answered with OK and kept, so that start-up cannot
        // hang on one and a box nobody expected shows up in the results.
        boxes = new MessageBoxRecorder;
        // The program starts once in the process: its main window stays, for the end of it
        // ends the program, and a repeated run of the suite finds it loaded.
        if (!main) {
            // No site and no publisher's pages: start-up has nothing to read.
            program = new Program(Settings()); // outlives every window
            createSharedState();
            registerMainWindow(*program);
            registerStudyWindow();
            QElapsedTimer clock;
            clock.start();
            main = qobject_cast<MainWindow*>(loadWindow(kMainWindow));
            // The notices follow the shown window, at the first dispatch.
            (void)QTest::qWaitFor([] { return !boxes->texts().empty(); }, 20000);
            startUpMs = clock.elapsed();
            for (const QString& text : boxes->texts()) {
                startUpBoxes << text;
            }
        }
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

    // Hides the window with its button and clicks the icon back, both with real X input,
    // and checks each state with the server, the window manager and Qt.
    static void hideAndClickTheIconBack()
    {
        XServer x(display);
        const Window window = main->winId();
        const auto shownAndManaged = [&] { return x.mapState(window) == IsViewable && x.managed(window); };
        ASSERT_TRUE(settledOn(shownAndManaged)) << "the window manager does not show the main window";
        ASSERT_TRUE(QSystemTrayIcon::isSystemTrayAvailable());
        const QRect screen = main->screen()->geometry();
        const std::size_t boxesBefore = boxes->boxes().size();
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

        const QPointer<QSystemTrayIcon> trayIcon = main->trayIcon();
        ClickDeliveryWatch watch(trayIcon, trayIconWindow());
        // Hiding minimises the window first: seen here, or the check after the restore
        // would prove nothing.
        EXPECT_GE(x.iconifyRequests(window), 1) << "no iconify request seen for the hide";
        x.click(iconOnScreen.center());

        // Restored: shown normal, mapped, managed, where Qt thinks it is and at rest in the
        // middle of the screen; the icon gone, from Qt and from the server. openbox slides
        // a window it deiconifies in from the bottom edge, and Qt follows every step, so
        // only the middle tells that the window has arrived. The restore centres the frame
        // when Qt already knows its size; Qt learns it from the window manager after the
        // map, and the restore that comes before that centres the inside.
        const auto centred = [](const QRect& rect, const QRect& area) {
            return std::abs(rect.center().x() - area.center().x()) <= 2 &&
                   std::abs(rect.center().y() - area.center().y()) <= 2;
        };
        const auto restored = [&] {
            const QRect inside = x.rectOnScreen(window);
            const QRect area = main->screen()->availableGeometry();
            return main->isVisible() && !main->isMinimized() && main->trayIcon() == nullptr &&
                   trayIconWindow() == nullptr && !x.exists(icon) && shownAndManaged() &&
                   x.wmState(window) == NormalState && inside.topLeft() == main->geometry().topLeft() &&
                   (centred(main->frameGeometry(), area) || centred(inside, area));
        };
        ASSERT_TRUE(settledOn(restored)) << "visible " << main->isVisible() << ", minimised " << main->isMinimized()
                                         << ", icon " << (main->trayIcon() != nullptr) << ", icon window left "
                                         << x.exists(icon) << ", map state " << x.mapState(window) << ", WM_STATE "
                                         << x.wmState(window) << " (3 is iconic), managed " << x.managed(window)
                                         << ", inside at " << x.rectOnScreen(window).x() << ","
                                         << x.rectOnScreen(window).y() << ", Qt's frame at "
                                         << main->frameGeometry().x() << "," << main->frameGeometry().y();
        EXPECT_EQ(boxes->boxes().size(), boxesBefore) << "no box on the way";
        // An iconify request among the restore's maps is carried out last whenever the
        // window manager maps the window before the restore's own map arrives.
        EXPECT_EQ(x.iconifyRequests(window), 0) << "the restore asked the window manager to iconify the window";

        // The icon went only after Qt had delivered the click to it, and it did go.
        EXPECT_GE(watch.presses, 1) << "the click never reached the icon's window through Qt";
        EXPECT_EQ(watch.destroyedInDelivery.join(QStringLiteral(", ")).toStdString(), "")
            << "destroyed while Qt was still delivering the click to the icon's window";
        EXPECT_TRUE(QTest::qWaitFor([&] { return trayIcon.isNull(); }, kWaitMs)) << "the icon object is never deleted";
    }

    static inline QTemporaryDir* runDir = nullptr;
    static inline DesktopSession* desktop = nullptr;
    static inline Display* display = nullptr;
    static inline MessageBoxRecorder* boxes = nullptr;
    static inline MainWindow* main = nullptr;
    static inline Program* program = nullptr;
    static inline qint64 startUpMs = 0;
    static inline QStringList startUpBoxes; // the texts of the boxes start-up showed
};

TEST_F(TrayDesktopTest, startUpWithoutPublisherPagesAsksOnlyAboutTheUpdate)
{
    EXPECT_LT(startUpMs, 20000) << "start-up took " << startUpMs << " ms";
    // An unreadable notice page announces no version, which is not ours.
    const std::string updateNotice(kUpdateNoticeUtf8);
    EXPECT_EQ(startUpBoxes.join(QStringLiteral(" | ")).toStdString(), updateNotice);
    EXPECT_TRUE(main->isVisible());
}

TEST_F(TrayDesktopTest, hideToTrayAndClickTheIconBackTwice)
{
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        hideAndClickTheIconBack();
        if (HasFatalFailure()) {
            return;
        }
    }
}

// The restore sends the window manager a burst of requests for one window; how far the
// window manager has got through them when the next one arrives must not matter. Busy
// cores make it late, by a different amount every round.
TEST_F(TrayDesktopTest, everyRoundOfManyOnABusyMachineComesBackNormal)
{
    BusyCores busy;
    for (int round = 1; round <= kBusyRounds; ++round) {
        SCOPED_TRACE(round);
        hideAndClickTheIconBack();
        if (HasFatalFailure()) {
            return;
        }
    }
}

} // namespace
