#pragma once
// main() of the Qt Test programs whose windows hold the embedded browser: the engine is
// prepared before the application object, and the browser profile and its cookies go to
// a folder of this run only.
//
//   int main(int argc, char** argv) { return qilan::test::runBrowserQTest<MyTest>(argc, argv); }
#include "host/ui/browser_engine.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace qilan::test {

template <class TestObject> int runBrowserQTest(int argc, char** argv)
{
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.path() + "/data"));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(home.path() + "/cache"));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + "/config"));
    prepareBrowserEngine(argc, argv);
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    TestObject test;
    return QTest::qExec(&test, argc, argv);
}

} // namespace qilan::test
