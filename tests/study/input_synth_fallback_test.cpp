// Without an X server the clicks go straight to the widget under the point.
#include "host/input_synth.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

namespace qilan {

class InputSynthFallbackTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(QGuiApplication::platformName() != QStringLiteral("xcb")); }

    void clickPressesTheButtonUnderThePoint()
    {
        QWidget window;
        window.setGeometry(50, 50, 400, 300);
        auto* first = new QPushButton(QStringLiteral("first"), &window);
        first->setGeometry(10, 10, 100, 30);
        auto* second = new QPushButton(QStringLiteral("second"), &window);
        second->setGeometry(200, 200, 100, 30);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QSignalSpy firstClicks(first, &QPushButton::clicked);
        QSignalSpy secondClicks(second, &QPushButton::clicked);

        moveCursorToClientPoint(&window, QPoint(250, 215));
        leftClickAtCursor();
        QCOMPARE(secondClicks.count(), 1);
        QCOMPARE(firstClicks.count(), 0);

        // The pointer stays where it was put: a second click lands there again.
        leftClickAtCursor();
        QCOMPARE(secondClicks.count(), 2);

        // A point on no button reaches no button.
        moveCursorToClientPoint(&window, QPoint(150, 100));
        leftClickAtCursor();
        QCOMPARE(firstClicks.count() + secondClicks.count(), 2);
    }

    // Where no window system says what lies at a point, the program's own windows do:
    // a hidden window, a point off it, or a later window of the program over it all
    // keep the click away.
    void pointReachesTheWindowOnlyWhereNothingCoversIt()
    {
        QWidget window;
        window.setGeometry(50, 50, 400, 300);
        QVERIFY(!clientPointReachesWindow(&window, QPoint(10, 10))); // not shown yet
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(clientPointReachesWindow(&window, QPoint(10, 10)));
        QVERIFY(clientPointReachesWindow(&window, QPoint(399, 299)));
        QVERIFY(!clientPointReachesWindow(&window, QPoint(400, 10)));
        QVERIFY(!clientPointReachesWindow(&window, QPoint(-1, 10)));

        QWidget cover;
        cover.setGeometry(250, 250, 100, 100); // over the window's (200, 200) to (300, 300)
        cover.show();
        QVERIFY(QTest::qWaitForWindowExposed(&cover));
        cover.raise();
        QVERIFY(!clientPointReachesWindow(&window, QPoint(220, 220)));
        QVERIFY(clientPointReachesWindow(&window, QPoint(10, 10)));
        cover.hide();
        QVERIFY(clientPointReachesWindow(&window, QPoint(220, 220)));

        window.hide();
        QVERIFY(!clientPointReachesWindow(&window, QPoint(10, 10)));
    }
};

} // namespace qilan

QTEST_MAIN(qilan::InputSynthFallbackTest)
#include "input_synth_fallback_test.moc"
