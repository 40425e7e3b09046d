#include "toolkit/window_toolkit.h"

#include "toolkit/browser_control.h"
#include "toolkit/window_frame.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QEventLoop>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QKeyEvent>
#include <QTabWidget>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace qilan {

namespace {

struct ToolkitState {
    // The window of each kind, in the order the kinds were registered (the exit tears
    // them down in that order), and how to make one.
    std::vector<std::pair<std::string, QPointer<ToolkitWindow>>> windows;
    std::map<std::string, WindowFactory> factories;
    std::function<void()> exitCleanup;
    bool exiting = false;
};

ToolkitState& state()
{
    static ToolkitState s;
    return s;
}

QPointer<ToolkitWindow>& slot(WindowKind kind)
{
    auto& windows = state().windows;
    const auto found = std::find_if(windows.begin(), windows.end(), [&](const auto& w) { return w.first == kind.name; });
    if (found != windows.end()) {
        return found->second;
    }
    return windows.emplace_back(kind.name, nullptr).second;
}

QString displayCaption(const char* caption)
{
    // Captions are stored with CR LF line breaks; the label draws LF.
    QString text = QString::fromUtf8(caption ? caption : "");
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    return text;
}

Qt::WindowFlags flagsFor(const WindowDescription& d)
{
    Qt::WindowFlags flags = Qt::Window;
    if (d.frameless) {
        flags |= Qt::FramelessWindowHint;
    } else {
        flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint;
        if (d.minimiseButton) {
            flags |= Qt::WindowMinimizeButtonHint;
        }
        if (d.maximiseButton) {
            flags |= Qt::WindowMaximizeButtonHint;
        }
    }
    if (!d.inTaskbar) {
        flags |= Qt::Tool;
    }
    return flags;
}

// Controls on a tab are placed in the tab control's own coordinates, tab strip
// included; the page the tab widget lays out starts below the strip, so each
// child is shifted by wherever the page ends up.
class TabPagePlacer : public QObject {
public:
    explicit TabPagePlacer(QWidget* page) : QObject(page), m_page(page)
    {
        page->installEventFilter(this);
        page->parentWidget()->installEventFilter(this); // the tab widget's page stack
    }

    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Move || event->type() == QEvent::Resize || event->type() == QEvent::Show) {
            place(m_page);
        }
        return false;
    }

    static void place(QWidget* page)
    {
        QWidget* tabControl = page->parentWidget()->parentWidget();
        const QPoint offset = page->mapTo(tabControl, QPoint(0, 0));
        for (QWidget* child : page->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            const QVariant stored = child->property(kTabPlaceProperty);
            if (stored.isValid()) {
                child->move(stored.toRect().topLeft() - offset);
            }
        }
    }

    static constexpr const char* kTabPlaceProperty = "qilanTabPlace";

private:
    QWidget* m_page;
};

} // namespace

ToolkitWindow::ToolkitWindow(WindowKind kind, const WindowDescription& description)
    : QWidget(nullptr), m_kind(kind), m_description(description)
{
    setObjectName(QString::fromUtf8(description.name));
    setWindowTitle(QString::fromUtf8(description.title));
    setWindowFlags(flagsFor(description));
    const QSize client = clientSizeOf(description);
    if (description.resizable) {
        resize(client);
    } else {
        setFixedSize(client);
    }
    buildControls();
}

ToolkitWindow::~ToolkitWindow() = default;

QWidget* ToolkitWindow::parentFor(const ControlDescription& control)
{
    if (!control.parent) {
        return this;
    }
    QWidget* parent = findChild<QWidget*>(QString::fromUtf8(control.parent));
    if (!parent) {
        return this;
    }
    if (auto* tabs = qobject_cast<QTabWidget*>(parent); tabs && control.tab >= 0) {
        return tabs->widget(control.tab);
    }
    return parent;
}

void ToolkitWindow::buildControls()
{
    std::vector<std::pair<int, QWidget*>> ordered;
    for (const ControlDescription& c : m_description.controls) {
        QWidget* parent = parentFor(c);
        QWidget* widget = nullptr;
        const QString caption = displayCaption(c.caption);
        switch (c.kind) {
        case ControlKind::Label:
        case ControlKind::TransparentLabel:
        case ControlKind::Picture: {
            auto* label = new QLabel(parent);
            // Labels show the program's own captions and values cut out of the site's
            // pages: text, never markup a page could restyle the window or add links with.
            label->setTextFormat(Qt::PlainText);
            label->setText(caption);
            label->setWordWrap(c.kind == ControlKind::Label && (c.flags & kWordWrap));
            label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
            if (c.kind == ControlKind::TransparentLabel) {
                label->setAttribute(Qt::WA_TranslucentBackground);
            }
            widget = label;
            break;
        }
        case ControlKind::Edit: {
            auto* edit = new QLineEdit(caption, parent);
            if (c.flags & kPasswordMode) {
                edit->setEchoMode(QLineEdit::Password);
                edit->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));
            }
            widget = edit;
            break;
        }
        case ControlKind::Button:
            widget = new QPushButton(caption, parent);
            break;
        case ControlKind::CheckBox:
            widget = new QCheckBox(caption, parent);
            break;
        case ControlKind::GroupBox:
            widget = new QGroupBox(caption, parent);
            break;
        case ControlKind::TabControl: {
            auto* tabs = new QTabWidget(parent);
            tabs->setStyleSheet(QStringLiteral("QTabBar::tab { padding: 3px 5px; }"));
            for (const QString& page : caption.split(QLatin1Char('|'))) {
                tabs->addTab(new QWidget(tabs), page);
            }
            widget = tabs;
            break;
        }
        case ControlKind::Canvas:
            widget = new QWidget(parent);
            widget->setAutoFillBackground(true);
            break;
        case ControlKind::Browser:
            widget = createBrowserControl(parent);
            break;
        }
        widget->setObjectName(QString::fromUtf8(c.name));
        widget->setGeometry(c.place);
        if (c.tab >= 0 && parent->parentWidget() && parent->parentWidget()->inherits("QStackedWidget")) {
            widget->setProperty(TabPagePlacer::kTabPlaceProperty, c.place);
            if (!parent->property("qilanTabPlacer").toBool()) {
                parent->setProperty("qilanTabPlacer", true);
                new TabPagePlacer(parent);
            }
            TabPagePlacer::place(parent);
        }
        widget->setEnabled(c.enabled);
        widget->setVisible(c.visible);
        if (c.flags & kRedText) {
            widget->setStyleSheet(QStringLiteral("color: red;"));
        }
        if (c.flags & kGreyText) {
            widget->setStyleSheet(QStringLiteral("color: rgb(128, 128, 128);"));
        }
        if (c.flags & kLargeFont) {
            QFont font = widget->font();
            font.setPointSize(20);
            font.setBold(true);
            widget->setFont(font);
        }
        if (c.flags & kHandCursor) {
            widget->setCursor(Qt::PointingHandCursor);
        }
        if (c.tabOrder > 0) {
            ordered.emplace_back(c.tabOrder, widget);
        }
    }
    std::sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = 1; i < ordered.size(); ++i) {
        setTabOrder(ordered[i - 1].second, ordered[i].second);
    }
    for (const TimerDescription& t : m_description.timers) {
        auto* timer = new WindowTimer(QString::fromUtf8(t.name), this);
        timer->setPeriod(t.period);
    }
}

void ToolkitWindow::setPositionProperty(int position)
{
    m_position = position;
    ++m_minimiseRequest; // a minimise still queued by setVisibleProperty gives way to this position
    if (!isVisible()) {
        return; // only stored until the window is shown
    }
    switch (position) {
    case kPositionCentred:
        showNormal();
        centreOnScreen(this);
        break;
    case kPositionMinimised:
        showMinimized();
        break;
    case kPositionMaximised:
        showMaximized();
        break;
    default:
        showNormal();
        break;
    }
}

void ToolkitWindow::setVisibleProperty(bool visible)
{
    ++m_minimiseRequest;
    if (!visible) {
        hide();
        return;
    }
    // A window hidden while minimised keeps that state; it is mapped in its normal
    // state first, because Qt marks a window mapped straight into the minimised state
    // hidden (_NET_WM_STATE_HIDDEN) itself, and where no window manager takes part
    // nobody clears that mark: Qt reads it back and minimises the window again after
    // it has been restored.
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    if (m_position == kPositionMinimised) {
        // The minimise waits for the event loop, and a position set before that replaces
        // it. A restore shows the window and sets its position in one handler; an iconify
        // sent in between would reach the window manager in one burst with a map before
        // it and the restore's map after it. Once the window manager has mapped the
        // window, the restore's map is a no-op: the iconify is carried out last and the
        // window stays minimised while Qt shows it restored.
        const int request = m_minimiseRequest;
        QMetaObject::invokeMethod(
            this,
            [this, request] {
                if (request == m_minimiseRequest && isVisible() && m_position == kPositionMinimised) {
                    showMinimized();
                }
            },
            Qt::QueuedConnection);
    } else if (m_position == kPositionMaximised) {
        showMaximized();
    }
}

void ToolkitWindow::setVisible(bool visible)
{
    // Wherever its place came from (its description, centring, a handler that moved it,
    // where it was before it was hidden), a window comes into view inside the screen.
    if (visible && isHidden()) {
        keepOnScreen(this);
    }
    QWidget::setVisible(visible);
}

void ToolkitWindow::setAlwaysOnTop(bool onTop)
{
    Qt::WindowFlags flags = windowFlags();
    flags.setFlag(Qt::WindowStaysOnTopHint, onTop);
    if (!isVisible() || !windowHandle()) {
        setWindowFlags(flags);
        return;
    }
    // setWindowFlags would hide and show the window again, and a click the
    // automation has just made on it would be lost; change the native window in place.
    overrideWindowFlags(flags);
    windowHandle()->setFlags(flags);
}

void ToolkitWindow::keyPressEvent(QKeyEvent* event)
{
    // Controls leave Esc alone, so it arrives here from wherever the focus is.
    if (event->key() == Qt::Key_Escape && m_description.escCloses) {
        closeWindow(this);
        return;
    }
    QWidget::keyPressEvent(event);
}

void ToolkitWindow::closeEvent(QCloseEvent* event)
{
    // The close box destroys the window the toolkit's way, with its handler.
    event->ignore();
    closeWindow(this);
}

void registerWindowFactory(WindowKind kind, WindowFactory factory)
{
    state().factories[kind.name] = std::move(factory);
    slot(kind); // keeps the registration order
}

ToolkitWindow* existingWindow(WindowKind kind)
{
    ToolkitWindow* w = slot(kind);
    return w && !w->isClosing() ? w : nullptr;
}

namespace {

// The frame the window system draws round a top-level window, as far as it is known.
QMargins knownFrameOf(const QWidget* window)
{
    const QRect outer = window->frameGeometry();
    const QRect inner = window->geometry();
    return {inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
            outer.bottom() - inner.bottom()};
}

// The frame a window will have: its own once the window manager has framed it; before
// its first showing, that of another decorated window of ours on the screen (the window
// manager frames them alike); none when nothing is known yet.
QMargins expectedFrameOf(const QWidget* window)
{
    if (window->windowFlags() & Qt::FramelessWindowHint) {
        return {};
    }
    const QMargins own = knownFrameOf(window);
    if (!own.isNull()) {
        return own;
    }
    for (QWidget* other : QApplication::topLevelWidgets()) {
        if (other != window && other->isVisible() && qobject_cast<ToolkitWindow*>(other) &&
            !(other->windowFlags() & Qt::FramelessWindowHint) && !knownFrameOf(other).isNull()) {
            return knownFrameOf(other);
        }
    }
    return {};
}

// Where the window stands with its frame: a top-level widget's position is that of its frame.
QRect expectedOuterRectOf(const QWidget* window)
{
    return {window->pos(), window->size().grownBy(expectedFrameOf(window))};
}

QScreen* screenFor(const QWidget* window, const QRect& outer)
{
    if (QScreen* under = QGuiApplication::screenAt(outer.center())) {
        return under;
    }
    return window->screen() ? window->screen() : QGuiApplication::primaryScreen();
}

} // namespace

void centreOnScreen(QWidget* window)
{
    QRect outer = expectedOuterRectOf(window);
    QScreen* screen = screenFor(window, outer);
    if (!screen) {
        return;
    }
    outer.moveCenter(screen->availableGeometry().center());
    window->move(outer.topLeft());
    keepOnScreen(window); // a window larger than the screen keeps its caption on it
}

void keepOnScreen(QWidget* window)
{
    QRect outer = expectedOuterRectOf(window);
    QScreen* screen = screenFor(window, outer);
    if (!screen) {
        return;
    }
    const QRect area = screen->availableGeometry();
    if (area.contains(outer)) {
        return;
    }
    // The right and bottom edges first, then the left and top: a window larger than the
    // area keeps its caption and left edge on the screen.
    outer.moveRight(std::min(outer.right(), area.right()));
    outer.moveBottom(std::min(outer.bottom(), area.bottom()));
    outer.moveLeft(std::max(outer.left(), area.left()));
    outer.moveTop(std::max(outer.top(), area.top()));
    window->move(outer.topLeft());
}

ToolkitWindow* loadWindow(WindowKind kind)
{
    if (state().exiting) {
        return nullptr;
    }
    if (ToolkitWindow* existing = existingWindow(kind)) {
        if (existing->isMinimized()) {
            existing->showNormal();
        } else {
            existing->activateWindow();
            existing->raise();
        }
        return existing;
    }
    if (ToolkitWindow* closing = slot(kind)) {
        destroyWindow(closing); // a closing window loaded again is destroyed first
    }
    const auto factory = state().factories.find(kind.name);
    if (factory == state().factories.end()) {
        return nullptr;
    }
    QPointer<ToolkitWindow> window = factory->second();
    slot(kind) = window;
    if (window->description().centred) {
        window->setPositionProperty(kPositionCentred);
        centreOnScreen(window);
    } else {
        window->move(window->description().place);
    }
    window->onCreated();
    if (window && window->description().visibleAtLoad && !state().exiting) {
        window->setVisibleProperty(true);
    }
    return window;
}

void closeWindow(ToolkitWindow* window)
{
    if (!window || window->isClosing()) {
        return;
    }
    window->markClosing();
    QPointer<ToolkitWindow> guard(window);
    QMetaObject::invokeMethod(
        qApp,
        [guard] {
            if (guard) {
                destroyWindow(guard);
            }
        },
        Qt::QueuedConnection);
}

void closeWindow(WindowKind kind)
{
    closeWindow(existingWindow(kind));
}

void destroyWindow(ToolkitWindow* window)
{
    if (!window || window->property("qilanDestroying").toBool()) {
        return;
    }
    QPointer<ToolkitWindow> guard(window);
    window->setProperty("qilanDestroying", true);
    window->markClosing();
    window->hide();
    window->onWillBeDestroyed();
    if (!guard) {
        return;
    }
    QPointer<ToolkitWindow>& registered = slot(window->kind());
    if (registered == window) {
        registered = nullptr;
    }
    delete window;
}

namespace {

MessageBoxAnswerer& messageBoxAnswerer()
{
    static MessageBoxAnswerer answerer;
    return answerer;
}

} // namespace

MessageBoxAnswerer setMessageBoxAnswerer(MessageBoxAnswerer answerer)
{
    return std::exchange(messageBoxAnswerer(), std::move(answerer));
}

int messageBox(const QString& text, const QString& title, int icon, int buttons, QWidget* owner)
{
    if (state().exiting) {
        return 0;
    }
    if (const MessageBoxAnswerer& answerer = messageBoxAnswerer()) {
        // A copy: the answerer may install another one while it runs.
        const MessageBoxAnswerer answer = answerer;
        return answer(MessageBoxRequest{text, title.isEmpty() ? defaultMessageBoxTitle() : title, icon, buttons, owner});
    }
    QMessageBox::Icon boxIcon = QMessageBox::NoIcon;
    if (icon == kIconWarning) {
        boxIcon = QMessageBox::Warning;
    } else if (icon == kIconInformation) {
        boxIcon = QMessageBox::Information;
    }
    QMessageBox::StandardButtons standard = QMessageBox::Ok;
    if (buttons == 1) {
        standard = QMessageBox::Ok | QMessageBox::Cancel;
    } else if (buttons == 4) {
        standard = QMessageBox::Yes | QMessageBox::No;
    }
    QMessageBox box(boxIcon, title.isEmpty() ? defaultMessageBoxTitle() : title, text, standard, owner);
    box.setObjectName(QStringLiteral("qilanMessageBox"));
    // Modal to the whole program, as a task-modal box is.
    box.setWindowModality(Qt::ApplicationModal);
    const int answer = box.exec();
    switch (answer) {
    case QMessageBox::Cancel:
        return 1;
    case QMessageBox::Yes:
        return 5;
    case QMessageBox::No:
        return 6;
    default:
        return 0;
    }
}

QString defaultMessageBoxTitle()
{
    return QString::fromUtf8("信息：");
}

void delayProcessingEvents(int milliseconds)
{
    if (milliseconds <= 0 || state().exiting) {
        return;
    }
    QEventLoop loop;
    QTimer::singleShot(milliseconds, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::AllEvents);
}

void registerExitCleanup(std::function<void()> cleanup)
{
    state().exitCleanup = std::move(cleanup);
}

bool programExiting()
{
    return state().exiting;
}

void exitProgram(int code)
{
    if (state().exiting) {
        return;
    }
    state().exiting = true;
    if (state().exitCleanup) {
        auto cleanup = std::move(state().exitCleanup);
        state().exitCleanup = nullptr;
        cleanup();
    }
    // By index: a handler run by a destruction may load a window of a new kind.
    for (std::size_t i = 0; i < state().windows.size(); ++i) {
        if (ToolkitWindow* window = state().windows[i].second) {
            destroyWindow(window);
        }
    }
    // Every event loop on the stack (waits, message boxes) returns at once, so the
    // handlers unwind and main() returns this code.
    QCoreApplication::exit(code);
}

} // namespace qilan

#include <QAbstractButton>

namespace qilan {

QString controlCaption(ToolkitWindow* window, const char* name)
{
    if (!window) {
        return {};
    }
    if (auto* label = window->control<QLabel>(name)) {
        return label->text();
    }
    if (auto* edit = window->control<QLineEdit>(name)) {
        return edit->text();
    }
    if (auto* button = window->control<QAbstractButton>(name)) {
        return button->text();
    }
    if (auto* group = window->control<QGroupBox>(name)) {
        return group->title();
    }
    return {};
}

void setControlCaption(ToolkitWindow* window, const char* name, const QString& caption)
{
    if (!window) {
        return;
    }
    if (auto* label = window->control<QLabel>(name)) {
        label->setText(caption);
    } else if (auto* edit = window->control<QLineEdit>(name)) {
        edit->setText(caption);
    } else if (auto* button = window->control<QAbstractButton>(name)) {
        button->setText(caption);
    } else if (auto* group = window->control<QGroupBox>(name)) {
        group->setTitle(caption);
    }
}

void setControlVisible(ToolkitWindow* window, const char* name, bool visible)
{
    if (!window) {
        return;
    }
    if (auto* widget = window->control<QWidget>(name)) {
        widget->setVisible(visible);
    }
}

void setControlEnabled(ToolkitWindow* window, const char* name, bool enabled)
{
    if (!window) {
        return;
    }
    if (auto* widget = window->control<QWidget>(name)) {
        widget->setEnabled(enabled);
    }
}

} // namespace qilan
