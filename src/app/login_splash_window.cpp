/*
 * Shows a frameless window whose entire content is one animated child widget. The window's
 * description lists no controls or timers, so the constructor adds the picture itself. The picture
 * runs its own timer, which advances m_frame and asks for a repaint; paintEvent then draws
 * everything from that number alone.
 */
#include "app/login_splash_window.h"

#include <QPainter>

#include <cmath>
#include <QTimer>

namespace qilan {

namespace {

constexpr int kFrameMs = 40;
constexpr int kDots = 12;

const WindowDescription& splashDescription()
{
    static const WindowDescription d{
        .name = kLoginSplashWindow.name,
        .title = "",
        .outerSize = {400, 399},
        .place = {0, 0},
        .centred = true,
        .resizable = false,
        .frameless = true,
        .minimiseButton = false,
        .maximiseButton = false,
        .inTaskbar = true,
        .visibleAtLoad = true,
        .escCloses = false,
        .controls = {},
        .timers = {},
    };
    return d;
}

// A looping picture of our own: a ring of dots chasing round the college's book.
class SplashPicture : public QWidget {
public:
    explicit SplashPicture(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("图片框1"));
        setGeometry(0, 0, 400, 400);
        connect(&m_frames, &QTimer::timeout, this, [this] {
            m_frame = (m_frame + 1) % kDots;
            update();
        });
        // A step takes 80 ms, so the bright dot goes round all 12 places in 960 ms.
        m_frames.start(kFrameMs * 2);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillRect(rect(), QColor(34, 139, 94));
        p.setPen(Qt::NoPen);
        const QPointF centre(200, 170);
        for (int i = 0; i < kDots; ++i) {
            // Counts the steps since the bright dot was at place i. Adding kDots keeps the
            // remainder from going negative: frame 2 and dot 5 give (2 - 5 + 12) % 12 = 9.
            const int age = (m_frame - i + kDots) % kDots;
            // The oldest dot has age 11 and alpha 255 - 198 = 57, so it is faint but still
            // visible.
            QColor dot(255, 255, 255, 255 - age * 18);
            p.setBrush(dot);
            // Qt's y axis points down, so rising i runs clockwise: dot 3 lies straight below the
            // centre.
            const double angle = i * 2 * 3.14159265358979 / kDots;
            p.drawEllipse(centre + QPointF(90 * std::cos(angle), 90 * std::sin(angle)), 10, 10);
        }
        p.setBrush(Qt::white);
        p.drawRect(QRectF(160, 145, 36, 50));
        p.drawRect(QRectF(204, 145, 36, 50));
        p.setPen(Qt::white);
        QFont font = p.font();
        font.setPointSize(16);
        p.setFont(font);
        p.drawText(QRectF(0, 300, 400, 40), Qt::AlignCenter, QString::fromUtf8("正在检查登陆状态…"));
    }

private:
    QTimer m_frames;
    int m_frame = 0;
};

} // namespace

LoginSplashWindow::LoginSplashWindow() : ToolkitWindow(kLoginSplashWindow, splashDescription())
{
    // The window owns the picture as its Qt parent and deletes it.
    new SplashPicture(this);
}

void registerLoginSplashWindow()
{
    registerWindowFactory(kLoginSplashWindow, [] { return new LoginSplashWindow(); });
}

} // namespace qilan
