// Real pointer input under an X server: the pointer moves and the click lands on
// whatever window lies under it.
#include "host/input_synth.h"

#include <QApplication>
#include <QCursor>
#include <QMouseEvent>
#include <QtTest>

#include <vector>

namespace qilan {
namespace {

class Recorder : public QWidget {
public:
    using QWidget::QWidget;
    std::vector<QPoint> presses;
    int releases = 0;

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton) {
            presses.push_back(event->position().toPoint());
        }
    }
    void mouseReleaseEvent(QMouseEvent*) override { ++releases; }
};

std::unique_ptr<Recorder> topLevelRecorder(QRect geometry)
{
    auto window = std::make_unique<Recorder>(nullptr);
    window->setWindowFlag(Qt::FramelessWindowHint);
    window->setGeometry(geometry);
    window->show();
    return window;
}

} // namespace

class InputSynthX11Test : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb")); }

    void clickLandsOnTheChildUnderTheClientPoint()
    {
        auto window = topLevelRecorder(QRect(50, 50, 400, 300));
        auto* child = new Recorder(window.get());
        child->setGeometry(20, 30, 300, 200);
        child->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));

        moveCursorToClientPoint(window.get(), QPoint(120, 80));
        QTRY_COMPARE(QCursor::pos(), window->mapToGlobal(QPoint(120, 80)));
        leftClickAtCursor();
        QTRY_COMPARE(child->releases, 1);
        QCOMPARE(child->presses, std::vector<QPoint>{QPoint(100, 50)});
        QVERIFY(window->presses.empty());

        // Outside the child the window's own client area takes it.
        moveCursorToClientPoint(window.get(), QPoint(5, 290));
        leftClickAtCursor();
        QTRY_COMPARE(window->releases, 1);
        QCOMPARE(window->presses, std::vector<QPoint>{QPoint(5, 290)});
    }

    void clickGoesToWhateverWindowIsOnTop()
    {
        auto below = topLevelRecorder(QRect(50, 50, 400, 300));
        QVERIFY(QTest::qWaitForWindowExposed(below.get()));
        auto above = topLevelRecorder(QRect(200, 100, 200, 200));
        QVERIFY(QTest::qWaitForWindowExposed(above.get()));
        above->raise();
        // On top where the X server decides it, over the point of the lower window.
        QTRY_VERIFY(clientPointReachesWindow(above.get(), QPoint(50, 50)));
        QVERIFY(!clientPointReachesWindow(below.get(), QPoint(200, 100)));

        // The point belongs to the lower window's client area but the upper window covers it.
        moveCursorToClientPoint(below.get(), QPoint(200, 100));
        leftClickAtCursor();
        QTRY_COMPARE(above->releases, 1);
        QCOMPARE(above->presses, std::vector<QPoint>{QPoint(50, 50)});
        // The release reached the upper window, so the press before it has been delivered too.
        QVERIFY(below->presses.empty());
    }

    void pointsFollowTheWindowWhereverItIs()
    {
        auto window = topLevelRecorder(QRect(50, 50, 400, 300));
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        window->move(300, 400);
        QTRY_COMPARE(window->mapToGlobal(QPoint(0, 0)), QPoint(300, 400));
        moveCursorToClientPoint(window.get(), QPoint(10, 20));
        leftClickAtCursor();
        QTRY_COMPARE(window->releases, 1);
        QCOMPARE(window->presses, std::vector<QPoint>{QPoint(10, 20)});
    }

    // Part of the window hangs off the screen's left edge: a click there cannot reach it,
    // since the pointer stops at the edge, while the part on the screen still takes one.
    void pointsOffTheScreenNeverReachTheWindow()
    {
        auto window = topLevelRecorder(QRect(50, 50, 400, 300));
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        window->move(-200, 100);
        QTRY_COMPARE(window->mapToGlobal(QPoint(0, 0)), QPoint(-200, 100));
        QTRY_VERIFY(clientPointReachesWindow(window.get(), QPoint(250, 50)));
        QVERIFY(!clientPointReachesWindow(window.get(), QPoint(150, 50)));
        QVERIFY(!clientPointReachesWindow(window.get(), QPoint(10, 50)));
    }
};

} // namespace qilan

QTEST_MAIN(qilan::InputSynthX11Test)
#include "input_synth_x11_test.moc"
