// The least a program of this kind does before its window shows: a bare widgets
// window and one hidden browser view, with the engine set up as the program sets it.
#include "host/ui/browser_engine.h"

#include <QApplication>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWidget>

int main(int argc, char** argv)
{
    qilan::prepareBrowserEngine(argc, argv);
    QApplication app(argc, argv);
    // The program makes its study window's view, hidden, before its main window shows.
    QWebEngineView hiddenView;
    hiddenView.setPage(new QWebEnginePage(&hiddenView));
    QWidget window;
    window.setWindowTitle(QStringLiteral("qilan-bench-startup-baseline"));
    window.resize(640, 480);
    window.show();
    return app.exec();
}
