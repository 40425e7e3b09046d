#include "study/ui/study_window.h"

#include "host/input_synth.h"
#include "host/ui/browser_view.h"
#include "host/ui/page_input.h"
#include "study/click_points.h"
#include "study/dismisser_tables.h"
#include "study/ui/dialog_dismisser.h"

#include <QAbstractButton>
#include <QCursor>
#include <QElapsedTimer>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QWindow>

namespace qilan {

using namespace study_controls;

namespace {


constexpr int kSingleVideoTitlePeriodMs = 900;
constexpr int kSingleVideoDismisserPeriodMs = 300;
// How long the start click waits for a window just shown to be clickable, and how
// often it looks.
constexpr int kStartClickWaitMs = 5000;
constexpr int kStartClickLookMs = 20;

void bindClick(ToolkitWindow* window, const char* name, void (*handler)())
{
    if (auto* button = window->control<QAbstractButton>(name)) {
        QObject::connect(button, &QAbstractButton::clicked, window, [handler] { handler(); });
    }
}

void setPeriod(ToolkitWindow* window, const char* name, int ms)
{
    if (WindowTimer* timer = window ? window->timer(name) : nullptr) {
        timer->setPeriod(ms);
    }
}

// The notice sits on a soft band so that the red text stands out on the canvas.
QPixmap noticeBackground(QSize size)
{
    QPixmap picture(size);
    QPainter painter(&picture);
    QLinearGradient band(0, 0, 0, size.height());
    band.setColorAt(0.0, QColor(255, 252, 230));
    band.setColorAt(1.0, QColor(250, 236, 190));
    painter.fillRect(picture.rect(), band);
    return picture;
}

// A click at the client point would reach the page. Real clicks need the window on the
// screen at its place (mapped, exposed, nothing over the point); clicks handed to the
// page need only the point on the browser. Either way the page has loaded and been painted.
bool pageTakesClickAt(StudyWindow* window, QPoint point)
{
    BrowserView* browser = window->browser();
    if (!window->isVisible() || !browser) {
        return false;
    }
    if (window->clickInput() == ClickInput::Page) {
        return page_input::takesClickAt(browser, browser->mapFrom(window, point));
    }
    const QWindow* native = window->windowHandle();
    return native && native->isExposed() && !browser->isLoading() && clientPointReachesWindow(window, point) &&
           browser->pageHasBeenPainted();
}

// One click of the series may go at the client point now. A real click needs the
// window mapped and nothing over the point, or it lands on whatever lies there.
bool seriesClickReachesPage(StudyWindow* window, QPoint point)
{
    if (window->clickInput() == ClickInput::Page) {
        return pageTakesClickAt(window, point);
    }
    return clientPointReachesWindow(window, point);
}

// A left click at the client point: the learner's pointer moves there and clicks, or
// the click goes straight to the page and the pointer stays where it is.
void clickAt(StudyWindow* window, QPoint point)
{
    if (window->clickInput() == ClickInput::Page) {
        BrowserView* browser = window->browser();
        page_input::clickAt(browser, browser->mapFrom(window, point));
        return;
    }
    moveCursorToClientPoint(window, point);
    leftClickAtCursor();
}

// A window just shown is mapped by the window system, and placed by a window manager,
// some time after the program asks; a click sent before that lands on whatever was
// there. Waits, dispatching events, until the page can take a click at the point;
// false when it cannot within the bound or the window went meanwhile.
bool waitUntilPageTakesClickAt(const QPointer<StudyWindow>& window, QPoint point)
{
    QElapsedTimer waited;
    waited.start();
    while (alive(window)) {
        if (pageTakesClickAt(window, point)) {
            return true;
        }
        if (waited.elapsed() >= kStartClickWaitMs) {
            return false;
        }
        delayProcessingEvents(kStartClickLookMs);
    }
    return false;
}

} // namespace

const WindowDescription& studyWindowDescription()
{
    static const WindowDescription description{
        .name = kStudyWindow.name,
        .title = "栖岚市公务员网络学院视频播放窗口",
        .outerSize = {1158, 702},
        .place = {50, 50},
        .centred = false,
        .resizable = false,
        .frameless = true,
        .minimiseButton = false,
        .maximiseButton = false,
        .inTaskbar = false,
        .visibleAtLoad = false,
        .escCloses = false,
        // clang-format off
        .controls =
            {
                {ControlKind::Canvas, kCanvas, nullptr, -1, {0, 0, 1152, 696}, ""},
                {ControlKind::Label, kNoticeLabel, kCanvas, -1, {240, 2, 664, 56},
                 "注意：如果当前学习的课程为三分屏课程，请保持此窗口不被隐藏！但可以拖放到别的位置！"
                 "单视频课程可以隐藏学习窗口！",
                 true, true, 0, kRedText | kWordWrap},
                {ControlKind::Button, kStudyStartButton, nullptr, -1, {8, 16, 96, 32}, "自动学习三分屏", true, true, 0,
                 kHandCursor},
                {ControlKind::Button, kStopButton, kCanvas, -1, {131, 16, 80, 32}, "停止自动点击"},
                {ControlKind::Button, kHideButton, nullptr, -1, {920, 16, 120, 32}, "隐藏学习窗口"},
                {ControlKind::Button, kSingleVideoButton, nullptr, -1, {1056, 8, 80, 32}, "单视频", false},
                {ControlKind::Browser, kBrowser, nullptr, -1, {8, 56, 1136, 608}, ""},
            },
        .timers = {{kTitleTimer, 0}, {kDismisserTimer, 200}, {kClickTimer, 0}},
        // clang-format on
    };
    return description;
}

StudyWindow::StudyWindow(ClickInput clickInput)
    : ToolkitWindow(kStudyWindow, studyWindowDescription()), m_clickInput(clickInput)
{
    if (auto* notice = control<QLabel>(kNoticeLabel)) {
        QPalette palette = notice->palette();
        palette.setBrush(QPalette::Window, QBrush(noticeBackground(notice->size())));
        notice->setPalette(palette);
        notice->setAutoFillBackground(true);
    }
    bindHandlers();
}

void StudyWindow::bindHandlers()
{
    bindClick(this, kStudyStartButton, startClicking);
    bindClick(this, kStopButton, stopClicking);
    bindClick(this, kHideButton, hideStudyWindow);
    bindClick(this, kSingleVideoButton, enterSingleVideoMode);
    if (WindowTimer* titles = timer(kTitleTimer)) {
        connect(titles, &WindowTimer::tick, this, [] { advanceTitle(); });
    }
    if (WindowTimer* dismisser = timer(kDismisserTimer)) {
        connect(dismisser, &WindowTimer::tick, this, [] { dismisserTick(); });
    }
    if (WindowTimer* clicks = timer(kClickTimer)) {
        connect(clicks, &WindowTimer::tick, this, [] { runClickSeries(); });
    }
    if (QWidget* canvas = control<QWidget>(kCanvas)) {
        canvas->installEventFilter(this);
    }
    // A link that wants a new window opens in place: the browser's own default.
}

BrowserView* StudyWindow::browser() const
{
    return control<BrowserView>(kBrowser);
}

void StudyWindow::onCreated()
{
    onStudyWindowCreated();
}

void StudyWindow::onWillBeDestroyed()
{
    // The window is already marked closing here, so it is handed over rather than looked up.
    onStudyWindowDestroyed(this);
}

void StudyWindow::beginDrag(QPoint globalPress)
{
    // Without a window manager that moves windows, the window follows the pointer itself.
    if (QWindow* native = windowHandle(); native && native->startSystemMove()) {
        return;
    }
    m_dragging = true;
    m_dragOffset = globalPress - pos();
}

bool StudyWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched->objectName() == QString::fromUtf8(kCanvas)) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
                dragStudyWindow();
                return true;
            }
            break;
        case QEvent::MouseMove:
            if (m_dragging && (static_cast<QMouseEvent*>(event)->buttons() & Qt::LeftButton)) {
                move(static_cast<QMouseEvent*>(event)->globalPosition().toPoint() - m_dragOffset);
                return true;
            }
            break;
        case QEvent::MouseButtonRelease:
            m_dragging = false;
            break;
        default:
            break;
        }
    }
    return ToolkitWindow::eventFilter(watched, event);
}

void registerStudyWindow(ClickInput clickInput)
{
    registerWindowFactory(kStudyWindow, [clickInput] { return new StudyWindow(clickInput); });
}

StudyWindow* studyWindow()
{
    return existingWindowAs<StudyWindow>(kStudyWindow);
}

bool alive(const QPointer<StudyWindow>& window)
{
    return window && !window->isClosing() && !programExiting();
}

void onStudyWindowCreated()
{
    if (StudyWindow* window = studyWindow()) {
        window->setPositionProperty(kPositionCentred);
    }
    resetDismisserSelection();
}

void onStudyWindowDestroyed(StudyWindow* window)
{
    setPeriod(window, kClickTimer, 0);
    setPeriod(window, kDismisserTimer, 0);
    setPeriod(window, kTitleTimer, 0);
}

void startClicking()
{
    QPointer<StudyWindow> window = studyWindow();
    if (!window) {
        return;
    }
    setControlEnabled(window, kStudyStartButton, false);
    setControlEnabled(window, kHideButton, false);
    setPeriod(window, kClickTimer, kClickSeriesPeriodMs);
    // The start click goes once the page can take it; a window that never gets there
    // (covered, or closed meanwhile) is not clicked at all.
    const QPoint start(kStartClickPoint.x, kStartClickPoint.y);
    if (!waitUntilPageTakesClickAt(window, start)) {
        return;
    }
    clickAt(window, start);
}

void runClickSeries()
{
    QPointer<StudyWindow> window = studyWindow();
    for (const ClickPoint& point : kClickPoints) {
        // The window can be closed inside the wait below; the series then ends at once.
        // A click that would not reach the page (a real one on a hidden window or one
        // with another window over the point would go to whatever lies there) gives the
        // series up; the next one tries again.
        if (!alive(window) || !seriesClickReachesPage(window, QPoint(point.x, point.y))) {
            return;
        }
        clickAt(window, QPoint(point.x, point.y));
        delayProcessingEvents(kClickSpacingMs);
    }
}

void stopClicking()
{
    StudyWindow* window = studyWindow();
    setPeriod(window, kClickTimer, 0);
    setControlEnabled(window, kStudyStartButton, true);
    setControlEnabled(window, kHideButton, true);
}

void hideStudyWindow()
{
    if (StudyWindow* window = studyWindow()) {
        window->setPositionProperty(kPositionMinimised);
        window->setVisibleProperty(false);
    }
}

void enterSingleVideoMode()
{
    StudyWindow* window = studyWindow();
    setPeriod(window, kTitleTimer, kSingleVideoTitlePeriodMs);
    setPeriod(window, kDismisserTimer, kSingleVideoDismisserPeriodMs);
}

void dragStudyWindow()
{
    if (StudyWindow* window = studyWindow()) {
        window->beginDrag(QCursor::pos());
    }
}

} // namespace qilan
