// Start-up: from starting the program to its main window mapped on the X server,
// against a bare widgets window with one hidden browser view
// (qilan-bench-startup-baseline). Runs on the display of DISPLAY (bench.sh starts
// Xvfb); the program reads its settings from a file pointing at the simulated site.
#include "bench_site.h"
#include "bench_table.h"
#include "child_process.h"

#include "host/unanswered_port.h"
#include "soak/hostile_peer.h"
#include "support/sim_site.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace qilan::bench {

namespace {

constexpr const char* kProgramTitle = "栖岚公务员网络zivav";
constexpr const char* kBaselineTitle = "qilan-bench-startup-baseline";
constexpr int kShowTimeoutMs = 60000;

// Watches the screen's top-level windows: a window counts as shown once it is
// mapped with the awaited title (the title may also arrive after the map).
class WindowWatch {
public:
    WindowWatch() : m_display(XOpenDisplay(nullptr))
    {
        if (!m_display) {
            return;
        }
        // A window may go away between its event and our question about it.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        m_netWmName = XInternAtom(m_display, "_NET_WM_NAME", False);
        m_utf8 = XInternAtom(m_display, "UTF8_STRING", False);
        XSelectInput(m_display, DefaultRootWindow(m_display), SubstructureNotifyMask);
        XSync(m_display, False);
    }
    ~WindowWatch()
    {
        if (m_display) {
            XCloseDisplay(m_display);
        }
    }
    bool isOpen() const { return m_display != nullptr; }

    // Forgets the events of earlier runs.
    void drain() { XSync(m_display, True); }

    bool waitForShown(const std::string& title, int timeoutMs)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < deadline) {
            while (XPending(m_display)) {
                XEvent event;
                XNextEvent(m_display, &event);
                if (event.type == MapNotify && isShownWithTitle(event.xmap.window, title)) {
                    return true;
                }
                if (event.type == MapNotify) {
                    XSelectInput(m_display, event.xmap.window, PropertyChangeMask);
                }
                if (event.type == PropertyNotify && isShownWithTitle(event.xproperty.window, title)) {
                    return true;
                }
            }
            pollfd p{ConnectionNumber(m_display), POLLIN, 0};
            ::poll(&p, 1, 5);
        }
        return false;
    }

private:
    bool isShownWithTitle(Window window, const std::string& title)
    {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(m_display, window, &attributes) || attributes.map_state != IsViewable) {
            return false;
        }
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        std::string name;
        if (XGetWindowProperty(m_display, window, m_netWmName, 0, 1024, False, m_utf8, &type, &format, &count, &after,
                               &data) == Success &&
            data) {
            name.assign(reinterpret_cast<char*>(data), count);
            XFree(data);
        }
        return name == title;
    }

    Display* m_display;
    Atom m_netWmName = None;
    Atom m_utf8 = None;
};

// Milliseconds from spawning the command to its window shown; -1 when it never shows.
double timeToShown(WindowWatch& watch, const std::vector<std::string>& command, const std::string& title)
{
    watch.drain();
    ChildProcess child;
    const auto start = std::chrono::steady_clock::now();
    if (!child.start(command)) {
        return -1;
    }
    const bool shown = watch.waitForShown(title, kShowTimeoutMs);
    const double ms = secondsSince(start) * 1000.0;
    child.stop();
    return shown ? ms : -1;
}

} // namespace

int runStartupBench()
{
    WindowWatch watch;
    if (!watch.isOpen()) {
        std::fprintf(stderr, "no X display (run under xvfb-run)\n");
        return 1;
    }
    const QString dir = QCoreApplication::applicationDirPath();
    test::SimSite site;
    if (!startSiteBesideThisProgram(site, {"--demo"})) {
        return 1;
    }
    // The demo's notice version is the program's own: no update box comes after the
    // window. Two more publishers never answer: one takes the request and stays silent,
    // one drops every packet (a full accept queue). The window must not wait for them.
    test::HostilePeer silentPublisher([](test::PeerConnection& connection) { connection.holdUntilClosed(); });
    test::UnansweredPort droppingPublisher;
    QTemporaryDir temp;
    const auto settingsFile = [&](const QString& name, const QString& publisher) {
        const QString path = temp.filePath(name);
        QFile settings(path);
        if (!settings.open(QIODevice::WriteOnly)) {
            return std::string();
        }
        settings.write(QStringLiteral("[deployment]\nsiteBaseUrl=%1\nnoticePageUrl=%2/notice.html\n"
                                      "announcementPageUrl=%2/announcement.html\n")
                           .arg(site.baseUrl(), publisher)
                           .toUtf8());
        return path.toStdString();
    };
    const std::string live = settingsFile("live.ini", site.baseUrl());
    const std::string silent =
        settingsFile("silent.ini", QStringLiteral("http://127.0.0.1:%1").arg(silentPublisher.port()));
    const std::string dropping =
        settingsFile("dropping.ini", QStringLiteral("http://127.0.0.1:%1").arg(droppingPublisher.port()));
    if (live.empty() || silent.empty() || dropping.empty()) {
        return 1;
    }

    const std::string binary = (dir + "/qilan-study").toStdString();
    struct Variant {
        const char* figure;
        std::vector<std::string> command;
        std::vector<double> ms;
    };
    std::vector<Variant> variants = {
        {"start to main window mapped", {binary, "--settings", live}, {}},
        {"the same, publisher takes the request and never answers", {binary, "--settings", silent}, {}},
        {"the same, publisher drops every packet", {binary, "--settings", dropping}, {}},
    };
    const std::vector<std::string> baseline = {(dir + "/qilan-bench-startup-baseline").toStdString()};
    const int runs = envInt("QILAN_BENCH_STARTUP_RUNS", 7);
    std::vector<double> baselineMs;
    // One start of each first, not counted: it fills the disk cache and the engine's profile.
    for (int i = -1; i < runs; ++i) {
        const double b = timeToShown(watch, baseline, kBaselineTitle);
        if (b < 0) {
            std::fprintf(stderr, "the baseline did not show within %d s\n", kShowTimeoutMs / 1000);
            return 1;
        }
        if (i >= 0) {
            baselineMs.push_back(b);
        }
        for (Variant& variant : variants) {
            const double p = timeToShown(watch, variant.command, kProgramTitle);
            if (p < 0) {
                std::fprintf(stderr, "%s: the window did not show within %d s\n", variant.figure,
                             kShowTimeoutMs / 1000);
                return 1;
            }
            if (i >= 0) {
                variant.ms.push_back(p);
            }
        }
    }
    const double b = median(baselineMs);
    Table table("Start-up to main window shown (median of " + std::to_string(runs) + " runs, taking turns)",
                {"figure", "program", "baseline: bare window + hidden browser view", "ratio"});
    for (const Variant& variant : variants) {
        const double p = median(variant.ms);
        table.add({variant.figure, ms(p), ms(b), ratio(p, b)});
    }
    table.note("Shown = the top-level window with the main window's title mapped (viewable) on the X server. "
               "The program fetches the notice and announcement pages after its window is shown.");
    table.print();
    return 0;
}

} // namespace qilan::bench

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return qilan::bench::runStartupBench();
}
