#include "host/ui/browser_engine.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QCoreApplication>

#ifndef _WIN32
#include <unistd.h>
#endif
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace qilan {

namespace {

// A single-video course plays in a hidden window and a three-split-screen one may sit
// behind other windows: the engine must not slow the timers, lower the priority of or
// pause the media of such pages, as it does for background tabs of a web browser.
constexpr const char* kEngineFlags[] = {
    "--disable-background-timer-throttling",
    "--disable-renderer-backgrounding",
    "--disable-backgrounding-occluded-windows",
    "--disable-background-media-suspend",
    // Nor may the desktop's media keys or media controls pause a course's media: the
    // course's player is no business of the learner's keyboard (and the engine would
    // otherwise look for a session bus to offer them on at every play).
    "--disable-features=IntensiveWakeUpThrottling,HardwareMediaKeyHandling,MediaSessionService",
    // Nothing but the pages the program opens goes over the network.
    "--disable-background-networking",
    "--disable-component-update",
    "--disable-domain-reliability",
    "--no-pings",
};

// The engine's browser and GPU parts live in our process and, drawing in software,
// allocate and free whole frames and tiles (hundreds of KiB to MiB) many times a second.
// glibc raises its mmap threshold to the size of each such block freed, after which
// they come from the main heap instead, where the engine's small long-lived allocations
// between them keep it from ever shrinking: a clicked play page grew the process by
// about 1 MiB a second. A fixed threshold (glibc's initial 128 KiB) keeps every large
// block in a mapping of its own, returned to the system when freed.
void keepLargeBlocksMapped()
{
#ifdef __GLIBC__
    constexpr int kLargeBlockBytes = 128 * 1024;
    ::mallopt(M_MMAP_THRESHOLD, kLargeBlockBytes);
#endif
}

} // namespace

void prepareBrowserEngine(int& argc, char** argv)
{
    Q_UNUSED(argc);
    Q_UNUSED(argv);
    keepLargeBlocksMapped();
#ifndef _WIN32
    // The engine refuses to start its sandbox as root; only then is it switched off.
    if (::geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX")) {
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    }
#endif
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS").trimmed();
    const QByteArrayList present = flags.split(' ');
    for (const char* flag : kEngineFlags) {
        if (!present.contains(QByteArray(flag))) {
            flags += flags.isEmpty() ? QByteArray(flag) : QByteArray(" ") + flag;
        }
    }
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

} // namespace qilan
