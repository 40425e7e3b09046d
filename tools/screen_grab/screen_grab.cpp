// qilan-screen-grab OUT.png [x y width height]: a picture of the screen the program runs on.
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    // Must come before the argument check: it removes Qt's own options, such as -platform, from
    // argc and argv.
    QGuiApplication app(argc, argv);
    if (argc != 2 && argc != 6) {
        std::fprintf(stderr, "usage: qilan-screen-grab OUT.png [x y width height]\n");
        return 2;
    }
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) {
        std::fprintf(stderr, "no screen\n");
        return 1;
    }
    // Window 0 means the whole screen; atoi turns non-numeric text into 0.
    QPixmap shot = argc == 6 ? screen->grabWindow(0, std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]),
                                                  std::atoi(argv[5]))
                             : screen->grabWindow(0);
    // The file suffix picks the image format; a failed save exits with 1.
    return shot.save(QString::fromLocal8Bit(argv[1])) ? 0 : 1;
}
