// A bare browser view showing one page, with the engine and its profile set up as the
// program sets them: what playing a course costs without the program around it. The view
// sits in a plain window where the study window has its browser; with --click that window
// is clicked as the study window is (the start click once the page has loaded, then the
// series every ten seconds), with the same real pointer input, so both sides do the same
// work.
//   qilan-bench-play-page URL [--hidden] [--click]
#include "host/input_synth.h"
#include "host/ui/browser_engine.h"
#include "host/ui/browser_profile.h"
#include "study/click_points.h"

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <cstdio>
#include <memory>

namespace {

constexpr QSize kWindowClientSize{1158, 702}; // the study window's
constexpr QRect kBrowserArea{8, 56, 1136, 608};
// The program's start click waits until the page can take it; a loaded page can.
constexpr int kStartClickAfterLoadMs = 1000;

void clickAt(QWidget* window, qilan::ClickPoint point)
{
    qilan::moveCursorToClientPoint(window, QPoint(point.x, point.y));
    qilan::leftClickAtCursor();
}

// One series: its points kClickSpacingMs apart, as the study window clicks them.
void clickSeries(QWidget* window, std::size_t next = 0)
{
    if (next == qilan::kClickPoints.size()) {
        return;
    }
    clickAt(window, qilan::kClickPoints[next]);
    QTimer::singleShot(qilan::kClickSpacingMs, window, [window, next] { clickSeries(window, next + 1); });
}

void startClicking(QWidget* window)
{
    QTimer::singleShot(kStartClickAfterLoadMs, window, [window] {
        clickAt(window, qilan::kStartClickPoint);
        auto* series = new QTimer(window);
        QObject::connect(series, &QTimer::timeout, window, [window] { clickSeries(window); });
        series->start(qilan::kClickSeriesPeriodMs);
    });
}

} // namespace

int main(int argc, char** argv)
{
    qilan::prepareBrowserEngine(argc, argv);
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: qilan-bench-play-page URL [--hidden] [--click]\n");
        return 2;
    }
    const bool click = args.contains(QStringLiteral("--click"));
    QWidget window;
    window.setFixedSize(kWindowClientSize);
    auto* view = new QWebEngineView(&window);
    // The program's profile, with its settings: media that plays without a gesture.
    view->setPage(new QWebEnginePage(qilan::browserProfile(), view));
    view->setGeometry(kBrowserArea);
    QObject::connect(view, &QWebEngineView::loadFinished, &window, [&window, click](bool ok) {
        std::printf(ok ? "loaded\n" : "failed\n");
        std::fflush(stdout);
        static bool clicking = false;
        if (ok && click && !clicking) {
            clicking = true;
            startClicking(&window);
        }
    });
    view->setUrl(QUrl(args[1]));
    if (!args.contains(QStringLiteral("--hidden"))) {
        window.move(0, 0);
        window.show();
    }
    return app.exec();
}
