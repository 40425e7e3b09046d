#pragma once
// A real desktop on the test's X server: Debian's openbox as the window manager and,
// on request, trayer as the notification area, so that a test sees what a learner's
// desktop does with our windows and our tray icon (reparenting, iconifying, XEmbed
// docking) instead of the bare server that xvfb-run gives.
//
// Include it after the Qt and GoogleTest headers: Xlib defines macros (None, Bool,
// Status, KeyPress, ...) that clash with names in them.
//
// Qt shows a tray icon through the D-Bus StatusNotifierItem protocol whenever a session
// bus with a StatusNotifierWatcher answers, and only otherwise docks an XEmbed window in
// the X notification area that trayer hosts. A test that wants the X icon calls
// DesktopSession::keepTrayIconOnX() before it creates the application object.
#include <QByteArray>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <memory>

namespace qilan::test {

// While it lives, X errors on any Xlib connection of the process are dropped instead of
// ending it, for queries about windows that may have gone meanwhile.
class XErrorTrap {
public:
    explicit XErrorTrap(Display* display) : m_display(display)
    {
        XSync(m_display, False);
        m_previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    }
    ~XErrorTrap()
    {
        XSync(m_display, False);
        XSetErrorHandler(m_previous);
    }
    XErrorTrap(const XErrorTrap&) = delete;
    XErrorTrap& operator=(const XErrorTrap&) = delete;

private:
    Display* m_display;
    XErrorHandler m_previous = nullptr;
};

class DesktopSession {
public:
    struct Options {
        bool tray = false;
    };

    static constexpr int kReadyTimeoutMs = 10000;
    static constexpr int kStopTimeoutMs = 3000;

    DesktopSession() = default;
    DesktopSession(const DesktopSession&) = delete;
    DesktopSession& operator=(const DesktopSession&) = delete;
    ~DesktopSession() { stop(); }

    // Points Qt's session bus at an address that cannot exist, so the theme finds no
    // StatusNotifierWatcher and QSystemTrayIcon uses the XEmbed notification area. Merely
    // unsetting DBUS_SESSION_BUS_ADDRESS is not enough: libdbus then falls back to
    // $XDG_RUNTIME_DIR/bus, which a user's systemd provides. /dev/null is no directory,
    // so nothing can ever listen there. Call before the QApplication is created.
    static void keepTrayIconOnX() { qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/dev/null/no-session-bus"); }

    // Starts the window manager (and the notification area) on $DISPLAY and returns once
    // they have taken the screen, or false with the reason in *error and nothing left running.
    bool start(Options options, QString* error)
    {
        stop();
        QString ignored;
        if (startAll(options, error ? *error : ignored)) {
            return true;
        }
        stop();
        return false;
    }

    // Ends what start() started: the notification area first, so that its icons go back
    // to their owners while a window manager still looks after the screen.
    void stop()
    {
        finish(m_tray);
        finish(m_wm);
        if (m_display) {
            XCloseDisplay(m_display);
            m_display = nullptr;
        }
    }

    // Returns once the window manager has dealt with every request that had reached the
    // X server before the call: a window manager handles its events in order, so when it
    // has mapped a marker window of ours, whatever came before the marker is done. A
    // client that may still hold requests in its buffer syncs its own connection first.
    // The marker is an undecorated 1x1 dock in the top-left corner that takes no focus.
    bool settle(QString* error = nullptr)
    {
        if (!m_display || !m_wm) {
            if (error) {
                *error = QStringLiteral("no window manager started");
            }
            return false;
        }
        const Window root = DefaultRootWindow(m_display);
        XSetWindowAttributes attributes{};
        attributes.event_mask = StructureNotifyMask;
        const Window marker = XCreateWindow(m_display, root, 0, 0, 1, 1, 0, CopyFromParent, InputOutput, CopyFromParent,
                                            CWEventMask, &attributes);
        const Atom type = XInternAtom(m_display, "_NET_WM_WINDOW_TYPE", False);
        const Atom dock = XInternAtom(m_display, "_NET_WM_WINDOW_TYPE_DOCK", False);
        XChangeProperty(m_display, marker, type, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&dock), 1);
        XWMHints hints{};
        hints.flags = InputHint;
        hints.input = False;
        XSetWMHints(m_display, marker, &hints);
        // Where we put it, not where the placement policy would (over the windows under test).
        XSizeHints place{};
        place.flags = USPosition | USSize;
        place.width = 1;
        place.height = 1;
        XSetWMNormalHints(m_display, marker, &place);
        XMapWindow(m_display, marker);
        XFlush(m_display);
        QDeadlineTimer deadline(kReadyTimeoutMs);
        bool mapped = false;
        XEvent event;
        while (!mapped && !deadline.hasExpired()) {
            if (XCheckTypedWindowEvent(m_display, marker, MapNotify, &event)) {
                mapped = true;
            } else if (m_wm->waitForFinished(5) || m_wm->state() == QProcess::NotRunning) {
                break;
            }
        }
        XDestroyWindow(m_display, marker);
        XSync(m_display, False);
        while (XCheckWindowEvent(m_display, marker, StructureNotifyMask, &event)) {
        }
        if (!mapped && error) {
            *error = m_wm->state() == QProcess::NotRunning
                         ? QStringLiteral("openbox has ended: %1").arg(tail(QStringLiteral("openbox.log")))
                         : QStringLiteral("openbox did not map a window within %1 ms").arg(kReadyTimeoutMs);
        }
        return mapped;
    }

    qint64 trayProcessId() const { return m_tray ? m_tray->processId() : 0; }
    qint64 windowManagerProcessId() const { return m_wm ? m_wm->processId() : 0; }
    // The directory that stands in for HOME and the XDG directories of the started programs.
    QString homePath() const { return m_home.path(); }

private:
    bool startAll(Options options, QString& why)
    {
        m_display = XOpenDisplay(nullptr);
        if (!m_display) {
            why = QStringLiteral("cannot open the X display \"%1\"").arg(QString::fromLocal8Bit(qgetenv("DISPLAY")));
            return false;
        }
        if (!m_home.isValid()) {
            why = QStringLiteral("no temporary home: %1").arg(m_home.errorString());
            return false;
        }
        const QByteArray screen = QByteArray::number(DefaultScreen(m_display));
        const Atom wmSelection = XInternAtom(m_display, QByteArray("WM_S" + screen).constData(), False);
        const Atom traySelection = XInternAtom(m_display, QByteArray("_NET_SYSTEM_TRAY_S" + screen).constData(), False);

        // openbox leaves a screen alone that another window manager holds; it would then
        // end at once while the other one's properties made this session look ready.
        if (XGetSelectionOwner(m_display, wmSelection) != 0) {
            why = QStringLiteral("another window manager already manages the screen");
            return false;
        }
        m_wm = launch(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")}, QStringLiteral("openbox.log"), &why);
        if (!m_wm) {
            return false;
        }
        if (!waitFor(*m_wm, QStringLiteral("openbox"), QStringLiteral("openbox.log"), &why,
                     [&] { return XGetSelectionOwner(m_display, wmSelection) != 0 && wmCheckWindowValid(); })) {
            return false;
        }
        if (!options.tray) {
            return true;
        }
        const Window previousTray = XGetSelectionOwner(m_display, traySelection);
        m_tray = launch(QStringLiteral("trayer"),
                        {QStringLiteral("--edge"), QStringLiteral("bottom"), QStringLiteral("--align"),
                         QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("request"),
                         QStringLiteral("--height"), QStringLiteral("32"), QStringLiteral("--SetDockType"),
                         QStringLiteral("true"), QStringLiteral("--SetPartialStrut"), QStringLiteral("true"),
                         QStringLiteral("--transparent"), QStringLiteral("false"), QStringLiteral("--expand"),
                         QStringLiteral("true")},
                        QStringLiteral("trayer.log"), &why);
        if (!m_tray) {
            return false;
        }
        return waitFor(*m_tray, QStringLiteral("trayer"), QStringLiteral("trayer.log"), &why, [&] {
            const Window owner = XGetSelectionOwner(m_display, traySelection);
            return owner != 0 && owner != previousTray;
        });
    }

    QProcessEnvironment childEnvironment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        const QString home = m_home.path();
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
        env.insert(QStringLiteral("XDG_STATE_HOME"), home + QStringLiteral("/state"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home);
        // Neither program needs a bus, and none of them should reach the user's.
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        env.remove(QStringLiteral("SESSION_MANAGER"));
        return env;
    }

    std::unique_ptr<QProcess> launch(const QString& name, const QStringList& args, const QString& log, QString* why)
    {
        const QString program = QStandardPaths::findExecutable(name);
        if (program.isEmpty()) {
            *why = QStringLiteral("%1 is not installed (apt-get install %1)").arg(name);
            return nullptr;
        }
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(childEnvironment());
        process->setWorkingDirectory(m_home.path());
        process->setProcessChannelMode(QProcess::MergedChannels);
        process->setStandardOutputFile(m_home.filePath(log));
        process->setStandardInputFile(QProcess::nullDevice());
        process->start(program, args);
        if (!process->waitForStarted(kStopTimeoutMs)) {
            *why = QStringLiteral("%1 did not start: %2").arg(name, process->errorString());
            return nullptr;
        }
        return process;
    }

    // Polls the X server until ready() holds; the process ending or the deadline passing
    // is a failure that quotes what the program printed.
    template <typename Ready>
    bool waitFor(QProcess& process, const QString& name, const QString& log, QString* why, Ready ready)
    {
        QDeadlineTimer deadline(kReadyTimeoutMs);
        while (true) {
            if (ready()) {
                return true;
            }
            // Doubles as the pause between polls and returns at once if the program ends.
            if (process.waitForFinished(25) || process.state() == QProcess::NotRunning) {
                *why = QStringLiteral("%1 ended before it took the screen (exit code %2): %3")
                           .arg(name)
                           .arg(process.exitCode())
                           .arg(tail(log));
                return false;
            }
            if (deadline.hasExpired()) {
                *why = QStringLiteral("%1 did not take the screen within %2 ms: %3")
                           .arg(name)
                           .arg(kReadyTimeoutMs)
                           .arg(tail(log));
                return false;
            }
        }
    }

    // _NET_SUPPORTING_WM_CHECK names a child window that names itself again; a stale
    // property left by a window manager that has gone names a window that is no more.
    bool wmCheckWindowValid()
    {
        const Atom check = XInternAtom(m_display, "_NET_SUPPORTING_WM_CHECK", False);
        const Window named = windowProperty(DefaultRootWindow(m_display), check);
        return named != 0 && windowProperty(named, check) == named;
    }

    Window windowProperty(Window window, Atom property)
    {
        XErrorTrap trap(m_display);
        Atom type = 0;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        Window value = 0;
        if (XGetWindowProperty(m_display, window, property, 0, 1, False, XA_WINDOW, &type, &format, &count, &after,
                               &data) == Success &&
            data && type == XA_WINDOW && format == 32 && count == 1) {
            value = *reinterpret_cast<Window*>(data);
        }
        if (data) {
            XFree(data);
        }
        return value;
    }

    QString tail(const QString& log) const
    {
        QFile file(m_home.filePath(log));
        if (!file.open(QIODevice::ReadOnly)) {
            return QStringLiteral("(no output)");
        }
        const QByteArray text = file.readAll().right(600).trimmed();
        return text.isEmpty() ? QStringLiteral("(no output)") : QString::fromLocal8Bit(text);
    }

    static void finish(std::unique_ptr<QProcess>& process)
    {
        if (!process) {
            return;
        }
        if (process->state() != QProcess::NotRunning) {
            process->terminate();
            if (!process->waitForFinished(kStopTimeoutMs)) {
                process->kill();
                process->waitForFinished(kStopTimeoutMs);
            }
        }
        process.reset();
    }

    QTemporaryDir m_home;
    Display* m_display = nullptr;
    std::unique_ptr<QProcess> m_wm;
    std::unique_ptr<QProcess> m_tray;
};

} // namespace qilan::test
