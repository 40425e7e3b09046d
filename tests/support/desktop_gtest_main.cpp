// main() of the tests that run the program's windows on a desktop of their own (a window
// manager and a notification area, tests/support/desktop_session.h): the engine prepared
// before the application object, the browser profile, the key store and whatever Qt
// caches in a folder of this run, and the tray icon kept where the notification area is.
#include "host/ui/browser_engine.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

// Last: it brings the X11 headers, whose macros would break the Qt headers after them.
#include "support/desktop_session.h"

int main(int argc, char** argv)
{
    QTemporaryDir home;
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.path() + "/data"));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(home.path() + "/cache"));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + "/config"));
    qilan::test::DesktopSession::keepTrayIconOnX();
    qilan::prepareBrowserEngine(argc, argv);
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
