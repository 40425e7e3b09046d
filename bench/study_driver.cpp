// The program studying: its windows as at start-up, then the start button pressed.
// Prints "studying" once startAutoStudy has returned, then runs until it is ended.
//   qilan-bench-study SITE_BASE_URL
#include "program_session.h"

#include "host/ui/browser_engine.h"
#include "app/main_window_handlers.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv)
{
    qilan::prepareBrowserEngine(argc, argv);
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    // Its own browser profile, apart from the learner's copy of the program.
    QApplication::setApplicationName(QStringLiteral("qilan-bench"));
    if (app.arguments().size() < 2) {
        std::fprintf(stderr, "usage: qilan-bench-study SITE_BASE_URL\n");
        return 2;
    }
    QString error;
    if (!qilan::bench::openProgramWindows(app.arguments().at(1), &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    QTimer::singleShot(0, [] {
        qilan::startAutoStudy(*qilan::bench::benchProgram());
        std::printf("studying\n");
        std::fflush(stdout);
    });
    return app.exec();
}
