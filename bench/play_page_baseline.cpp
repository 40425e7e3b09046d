// A bare browser view showing one page, with the engine set up as the program sets it:
// what playing a course costs without the program around it.
//   qilan-bench-play-page URL [--hidden]
#include "host/ui/browser_engine.h"

#include <QApplication>
#include <QWebEngineView>

#include <cstdio>

int main(int argc, char** argv)
{
    qilan::prepareBrowserEngine(argc, argv);
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: qilan-bench-play-page URL [--hidden]\n");
        return 2;
    }
    QWebEngineView view;
    view.resize(1136, 608); // the study window's browser area
    QObject::connect(&view, &QWebEngineView::loadFinished, [](bool ok) {
        std::printf(ok ? "loaded\n" : "failed\n");
        std::fflush(stdout);
    });
    view.setUrl(QUrl(args[1]));
    if (!args.contains(QStringLiteral("--hidden"))) {
        view.show();
    }
    return app.exec();
}
