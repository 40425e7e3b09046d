// Properties every window of the program keeps, checked on the windows as the toolkit
// builds and draws them under the test's own X server: each control lies inside its
// parent, controls of one parent do not cover one another, a tab control shows all
// its tabs, and no caption is cut off. And one small window of the test's own, to pin
// down how the toolkit builds a description into widgets.
#include "app/login_splash_window.h"
#include "app/main_window.h"
#include "app/main_window_description.h"
#include "app/program.h"
#include "host/settings.h"
#include "services/ui/submit_window.h"
#include "site/ui/course_window.h"
#include "study/shared_state.h"
#include "study/ui/study_window.h"
#include "toolkit/window_toolkit.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMargins>
#include <QPushButton>
#include <QScreen>
#include <QWindow>
#include <QStackedWidget>
#include <QStyleOptionButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

// Points in failures as coordinates, not as the bytes of the object.
inline void PrintTo(const QPoint& point, std::ostream* os)
{
    *os << "(" << point.x() << ", " << point.y() << ")";
}

namespace qilan {
namespace {

QString u(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

std::string s(const QString& text)
{
    return text.toStdString();
}

std::string str(const QRect& r)
{
    return "(" + std::to_string(r.x()) + ", " + std::to_string(r.y()) + ", " + std::to_string(r.width()) + "x" +
           std::to_string(r.height()) + ")";
}

std::string str(const QSize& size)
{
    return std::to_string(size.width()) + "x" + std::to_string(size.height());
}

// ---- what is looked at ----------------------------------------------------------------

enum class Property { InsideParent, NoOverlap, TextFits, TabsFit };

const char* nameOf(Property property)
{
    switch (property) {
    case Property::InsideParent:
        return "inside its parent";
    case Property::NoOverlap:
        return "no overlap";
    case Property::TextFits:
        return "text fits";
    case Property::TabsFit:
        return "tabs fit";
    }
    return "?";
}

struct Finding {
    Property property;
    QString window;
    QString control;
    QString other; // the control it overlaps, for NoOverlap
    std::string detail;
    QRect place{};      // InsideParent: the control's place and its parent's area
    QRect parentArea{};
};

// The controls of a window: every described control, and any other named control the
// window's class puts straight onto the window (the splash's picture).
std::vector<QWidget*> controlsOf(ToolkitWindow* window)
{
    std::vector<QWidget*> controls;
    for (const ControlDescription& c : window->description().controls) {
        QWidget* widget = window->control<QWidget>(c.name);
        EXPECT_NE(widget, nullptr) << c.name << " was not built";
        if (widget) {
            controls.push_back(widget);
        }
    }
    for (QWidget* child : window->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (!child->objectName().isEmpty() && !child->objectName().startsWith(QLatin1String("qt_")) &&
            std::find(controls.begin(), controls.end(), child) == controls.end()) {
            controls.push_back(child);
        }
    }
    return controls;
}

// A control's parent as the learner sees it: the window, a group box, a canvas, or the
// page of a tab control.
QString parentName(QWidget* widget)
{
    QWidget* parent = widget->parentWidget();
    if (parent && parent->parentWidget() && qobject_cast<QStackedWidget*>(parent->parentWidget())) {
        auto* tabs = qobject_cast<QTabWidget*>(parent->parentWidget()->parentWidget());
        if (tabs) {
            return tabs->objectName() + u(" page ") + QString::number(tabs->indexOf(parent));
        }
    }
    return parent ? parent->objectName() : QString();
}

// Containers whose children are laid out in their own coordinates.
bool isCanvas(const ToolkitWindow* window, const QWidget* widget)
{
    for (const ControlDescription& c : window->description().controls) {
        if (c.kind == ControlKind::Canvas && widget->objectName() == u(c.name)) {
            return true;
        }
    }
    return false;
}

bool isContainer(const ToolkitWindow* window, const QWidget* widget)
{
    return qobject_cast<const QGroupBox*>(widget) || isCanvas(window, widget);
}

// The box a control's caption is drawn in, in its own coordinates, and the box the
// control gives it; empty boxes for controls without a caption to draw.
struct TextBoxes {
    QRect needed;
    QRect available;
};

TextBoxes textBoxes(QWidget* widget)
{
    const QFontMetrics metrics(widget->font());
    if (auto* label = qobject_cast<QLabel*>(widget)) {
        if (label->text().isEmpty() || !label->pixmap().isNull()) {
            return {};
        }
        const QRect area = label->contentsRect();
        const int flags = int(label->alignment()) | (label->wordWrap() ? Qt::TextWordWrap : 0);
        // Word-wrapped text takes the whole width and as many lines as it needs.
        const QRect needed = metrics.boundingRect(QRect(area.x(), area.y(), area.width(), 100000),
                                                  flags & ~Qt::AlignVertical_Mask, label->text());
        QRect placed = QStyle::alignedRect(label->layoutDirection(), label->alignment(), needed.size(), area);
        if (!label->wordWrap()) {
            placed.setWidth(needed.width());
        }
        return {placed, area};
    }
    if (auto* check = qobject_cast<QCheckBox*>(widget)) {
        if (check->text().isEmpty()) {
            return {};
        }
        QStyleOptionButton option;
        option.initFrom(check);
        option.text = check->text();
        const QRect area = check->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, check);
        const QSize size = metrics.size(Qt::TextShowMnemonic, check->text());
        return {QStyle::alignedRect(check->layoutDirection(), Qt::AlignLeft | Qt::AlignVCenter, size, area), area};
    }
    if (auto* button = qobject_cast<QPushButton*>(widget)) {
        if (button->text().isEmpty()) {
            return {};
        }
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        option.features = QStyleOptionButton::None;
        const QRect area = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
        const QSize size = metrics.size(Qt::TextShowMnemonic, button->text());
        return {QStyle::alignedRect(button->layoutDirection(), Qt::AlignCenter, size, area), area};
    }
    return {};
}

// What a control draws, in the coordinates of an ancestor: a label without a background
// of its own draws only its caption; every other control fills its whole place.
QRect paintedIn(QWidget* widget, QWidget* ancestor)
{
    const auto* label = qobject_cast<QLabel*>(widget);
    const QRect box = label && !label->autoFillBackground() && label->pixmap().isNull() ? textBoxes(widget).needed
                                                                                        : widget->rect();
    return box.isEmpty() ? QRect() : box.translated(widget->mapTo(ancestor, QPoint(0, 0)));
}

void checkInsideParent(ToolkitWindow* window, const std::vector<QWidget*>& controls, std::vector<Finding>& findings)
{
    for (QWidget* control : controls) {
        const QRect area = control->parentWidget()->rect();
        if (!area.contains(control->geometry())) {
            findings.push_back({Property::InsideParent, window->objectName(), control->objectName(), QString(),
                                str(control->geometry()) + " in " + s(parentName(control)) + " " + str(area),
                                control->geometry(), area});
        }
    }
}

void noteOverlap(ToolkitWindow* window, QWidget* a, QWidget* b, QWidget* common, std::vector<Finding>& findings)
{
    const QRect first(a->mapTo(common, QPoint(0, 0)), a->size());
    const QRect second(b->mapTo(common, QPoint(0, 0)), b->size());
    if (first.intersects(second)) {
        findings.push_back({Property::NoOverlap, window->objectName(), a->objectName(), b->objectName(),
                            str(first) + " and " + str(second) + " in " + s(parentName(a)) + ", overlap " +
                                str(first.intersected(second))});
    }
}

// Siblings must not overlap. A control laid over a container it is not a child of (the
// study window's canvas, a group box) is drawn over that container's children as well,
// so it is held apart from them too. Overlapping a canvas itself is what a canvas is
// for: it is the surface the study window's controls sit on.
void checkNoOverlap(ToolkitWindow* window, const std::vector<QWidget*>& controls, std::vector<Finding>& findings)
{
    for (std::size_t i = 0; i < controls.size(); ++i) {
        for (std::size_t j = i + 1; j < controls.size(); ++j) {
            QWidget* a = controls[i];
            QWidget* b = controls[j];
            if (a->parentWidget() != b->parentWidget() || !a->geometry().intersects(b->geometry())) {
                continue;
            }
            QWidget* container = isContainer(window, a) ? a : isContainer(window, b) ? b : nullptr;
            if (!container || !isCanvas(window, container)) {
                noteOverlap(window, a, b, a->parentWidget(), findings);
            }
            if (container) {
                QWidget* over = container == a ? b : a;
                for (QWidget* inside : controls) {
                    if (inside->parentWidget() == container) {
                        noteOverlap(window, over, inside, window, findings);
                    }
                }
            }
        }
    }
}

void checkTextFits(ToolkitWindow* window, const std::vector<QWidget*>& controls, std::vector<Finding>& findings)
{
    for (QWidget* control : controls) {
        const TextBoxes boxes = textBoxes(control);
        if (!boxes.needed.isEmpty() && !boxes.available.contains(boxes.needed)) {
            findings.push_back({Property::TextFits, window->objectName(), control->objectName(), QString(),
                                "\"" + s(controlCaption(window, control->objectName().toUtf8().constData())) +
                                    "\" needs " + str(boxes.needed.size()) + ", has " + str(boxes.available.size()) +
                                    " (font " + s(control->font().family()) + " " +
                                    std::to_string(QFontInfo(control->font()).pixelSize()) + " px)"});
        }
    }
}

void checkTabsFit(ToolkitWindow* window, const std::vector<QWidget*>& controls, std::vector<Finding>& findings)
{
    for (QWidget* control : controls) {
        auto* tabs = qobject_cast<QTabWidget*>(control);
        if (!tabs) {
            continue;
        }
        QTabBar* bar = tabs->tabBar();
        bool scrolled = false;
        for (QToolButton* arrow : bar->findChildren<QToolButton*>()) {
            scrolled = scrolled || arrow->isVisible();
        }
        int elided = 0;
        for (int i = 0; i < bar->count(); ++i) {
            const int textWidth = QFontMetrics(bar->font()).horizontalAdvance(bar->tabText(i));
            if (bar->tabRect(i).width() < textWidth || !bar->rect().contains(bar->tabRect(i))) {
                ++elided;
            }
        }
        if (bar->sizeHint().width() > tabs->width() || scrolled || elided > 0) {
            findings.push_back({Property::TabsFit, window->objectName(), control->objectName(), QString(),
                                "the tabs need " + std::to_string(bar->sizeHint().width()) + " px of " +
                                    std::to_string(tabs->width()) + (scrolled ? ", scroll arrows shown" : "") +
                                    ", " + std::to_string(elided) + " tabs cut"});
        }
    }
}

// Shows the window and every page of its tab controls once, so that each page is laid
// out as the learner would see it.
void render(ToolkitWindow* window)
{
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    for (QTabWidget* tabs : window->findChildren<QTabWidget*>()) {
        for (int i = tabs->count() - 1; i >= 0; --i) {
            tabs->setCurrentIndex(i);
            QCoreApplication::processEvents();
        }
    }
    QCoreApplication::processEvents();
}

std::vector<Finding> findingsOf(ToolkitWindow* window)
{
    const std::vector<QWidget*> controls = controlsOf(window);
    std::vector<Finding> findings;
    checkInsideParent(window, controls, findings);
    checkNoOverlap(window, controls, findings);
    checkTextFits(window, controls, findings);
    checkTabsFit(window, controls, findings);
    return findings;
}

// ---- the known exceptions ---------------------------------------------------------------

struct Exception {
    const char* window;
    Property property;
    const char* control;
    const char* other; // the overlapped control, for NoOverlap
    bool drawnApart;   // NoOverlap only: what the two draw must not meet (paintedIn)
    const char* reason;
    QMargins outside{}; // InsideParent only: how far the control may reach out of its parent, exactly
};

// Each exception must still be needed: one that no finding matches fails the test, so
// that a fixed layout takes its exception with it.
// clang-format off
const Exception kExceptions[] = {
    // Deliberate, or not to be seen.
    {"CourseWindow", Property::InsideParent, "超文本浏览框1", nullptr, false,
     "the course list starts 20 px left of the window so that the page's left margin is cut off, and reaches 1 px "
     "past the client area's right and bottom edges, which it fills", {20, 0, 1, 1}},
    {"MainWindow", Property::NoOverlap, "图片框1", "透明标签1", true,
     "the banner is a transparent label laid over the logo strip; it draws only its caption, below the logo"},
    {"MainWindow", Property::NoOverlap, "标签9", "透明标签1", true,
     "the banner is a transparent label laid over the logo strip; its caption stays below the strip's"},
    {"MainWindow", Property::NoOverlap, "标签6", "标签7", true,
     "label boxes overlap by 24 px; labels draw no background and the credit starts right of the caption"},
    {"MainWindow", Property::NoOverlap, "标签11", "标签13", true,
     "label boxes overlap by 11x9 px; the course name and the score are drawn apart"},
    {"MainWindow", Property::NoOverlap, "标签14", "标签15", true,
     "label boxes overlap by 24 px; the progress figure starts right of its caption"},
    {"MainWindow", Property::NoOverlap, "分组框3", "按钮11", false,
     "查看学习窗口 lies inside the group box's frame, below its controls (held apart from them above), though "
     "it belongs to the page"},
    {"SubmitWindow", Property::NoOverlap, "标签3", "编辑框3", true,
     "the caption's box reaches under the edit; the caption itself ends well left of it"},
    {"SubmitWindow", Property::NoOverlap, "标签4", "编辑框4", true,
     "the caption's box reaches under the edit; the caption itself ends well left of it"},
    {"StudyWindow", Property::NoOverlap, "超文本浏览框1", "标签3", false,
     "the browser covers the bottom 2 px of the notice's own background, below its one line of text"},
    {"LoginSplashWindow", Property::InsideParent, "图片框1", nullptr, false,
     "the 400 px picture is one row taller than the 399 px window; the row cut off is plain background",
     {0, 0, 0, 1}},

    // Seen by the learner and perhaps meant so, as the course list's cut margin is.
    {"SubmitWindow", Property::InsideParent, "分组框1", nullptr, false,
     "the notice's untitled group box starts 4 px above the window, so its top edge is not drawn", {0, 4, 0, 0}},

    // Known layout faults the learner sees, kept as designed until the layout is changed.
    {"MainWindow", Property::NoOverlap, "标签18", "按钮12", false,
     "FAULT: the 图文教程 button covers the end of the fourth help line (学习帮助 tab)"},
    {"MainWindow", Property::TextFits, "标签8", nullptr, false,
     "FAULT: the four lines of the personal tab's hint need 60 px, the label has 48: first and last are cut"},
    {"SubmitWindow", Property::TextFits, "标签5", nullptr, false,
     "FAULT: the notice needs five lines (75 px), the label has 49: its first and last lines are cut"},
};
// clang-format on

bool matches(const Exception& e, const Finding& f)
{
    const auto same = [](const char* name, const QString& value) { return name && value == QString::fromUtf8(name); };
    if (!same(e.window, f.window) || e.property != f.property) {
        return false;
    }
    if (e.property == Property::InsideParent) {
        return same(e.control, f.control) && f.parentArea.marginsAdded(e.outside).contains(f.place);
    }
    if (e.property != Property::NoOverlap) {
        return same(e.control, f.control);
    }
    return (same(e.control, f.control) && same(e.other, f.other)) ||
           (same(e.control, f.other) && same(e.other, f.control));
}

struct WindowUnderTest {
    const char* name;
    const WindowDescription* description; // as the window's library publishes it, if it does
    std::function<ToolkitWindow*()> make;
};

class WindowLayout : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        createSharedState(); // the study window's dismisser ticks read it
        program = new Program(Settings());
    }
    static inline Program* program = nullptr;

    // Every window the program has, made by its own class.
    static std::vector<WindowUnderTest> windows()
    {
        return {
            {"MainWindow", &mainWindowDescription(), [] { return new MainWindow(*program); }},
            {"StudyWindow", &studyWindowDescription(), [] { return new StudyWindow(); }},
            {"CourseWindow", &courseWindowDescription(), [] { return new CourseWindow(); }},
            {"SubmitWindow", &submitWindowDescription(), [] { return new SubmitWindow(Settings()); }},
            {"LoginSplashWindow", nullptr, [] { return new LoginSplashWindow(); }},
        };
    }
};

TEST_F(WindowLayout, everyWindowKeepsItsControlsInPlaceApartAndReadable)
{
    std::set<const Exception*> used;
    for (const WindowUnderTest& under : windows()) {
        SCOPED_TRACE(under.name);
        std::unique_ptr<ToolkitWindow> window(under.make());
        ASSERT_EQ(window->objectName(), u(under.name));
        if (under.description) {
            ASSERT_EQ(window->description().controls.size(), under.description->controls.size());
        }
        ASSERT_NO_FATAL_FAILURE(render(window.get()));
        for (const Finding& f : findingsOf(window.get())) {
            const Exception* exception = nullptr;
            for (const Exception& e : kExceptions) {
                if (matches(e, f)) {
                    exception = &e;
                }
            }
            if (!exception) {
                ADD_FAILURE() << s(f.window) << " " << s(f.control) << (f.other.isEmpty() ? "" : " / ") << s(f.other)
                              << ": not " << nameOf(f.property) << ": " << f.detail;
                continue;
            }
            used.insert(exception);
            std::printf("[ known    ] %s %s%s%s: %s: %s\n", s(f.window).c_str(), s(f.control).c_str(),
                        f.other.isEmpty() ? "" : " / ", s(f.other).c_str(), f.detail.c_str(), exception->reason);
            if (exception->drawnApart) {
                QWidget* a = window->control<QWidget>(f.control.toUtf8().constData());
                QWidget* b = window->control<QWidget>(f.other.toUtf8().constData());
                ASSERT_TRUE(a && b);
                const QRect first = paintedIn(a, window.get());
                const QRect second = paintedIn(b, window.get());
                EXPECT_FALSE(first.intersects(second)) << s(f.control) << " draws " << str(first) << " and "
                                                       << s(f.other) << " " << str(second) << ": they meet";
            }
        }
    }
    for (const Exception& e : kExceptions) {
        EXPECT_TRUE(used.count(&e)) << e.window << " " << e.control << ": the exception (" << nameOf(e.property)
                                    << ") is no longer needed";
    }
}

// The sizes the windows were drawn with are outer sizes of Windows windows, frame and
// caption included; the controls were placed in the client area inside. A fixed border
// there is 3 px on each side below a 23 px caption; a borderless window is all client.
TEST_F(WindowLayout, everyClientAreaIsTheDrawnSizeLessTheFrameOnWindows)
{
    const std::map<std::string, QSize> clientSizes = {
        {"MainWindow", {378, 231}},        // 384 x 260, fixed single border
        {"StudyWindow", {1158, 702}},      // borderless
        {"CourseWindow", {1031, 559}},     // 1037 x 588, fixed single border
        {"SubmitWindow", {288, 343}},      // 294 x 372, fixed border
        {"LoginSplashWindow", {400, 399}}, // borderless
    };
    for (const WindowUnderTest& under : windows()) {
        SCOPED_TRACE(under.name);
        ASSERT_EQ(clientSizes.count(under.name), 1u);
        std::unique_ptr<ToolkitWindow> window(under.make());
        ASSERT_NO_FATAL_FAILURE(render(window.get()));
        EXPECT_EQ(window->size(), clientSizes.at(under.name));
        EXPECT_EQ(window->minimumSize(), window->maximumSize()) << "none of them is resizable";
    }
}

// Drawn for that client area, the main window's tab control sits as far from the right
// edge as from the left, with no more than a small margin under it, and the course list
// covers the whole client area of its window.
TEST_F(WindowLayout, theTabsAndTheCourseListFillTheirWindows)
{
    std::unique_ptr<ToolkitWindow> main(new MainWindow(*program));
    ASSERT_NO_FATAL_FAILURE(render(main.get()));
    auto* tabs = main->control<QTabWidget>("选择夹1");
    ASSERT_NE(tabs, nullptr);
    const QRect client = main->rect();
    const QRect placed = tabs->geometry();
    EXPECT_TRUE(client.contains(placed)) << str(placed) << " in " << str(client);
    EXPECT_EQ(client.right() - placed.right(), placed.left() - client.left()) << str(placed) << " in " << str(client);
    EXPECT_LE(client.bottom() - placed.bottom(), 7) << "a blank strip under the tab control: " << str(placed)
                                                    << " in " << str(client);

    std::unique_ptr<ToolkitWindow> courses(new CourseWindow());
    ASSERT_NO_FATAL_FAILURE(render(courses.get()));
    QWidget* browser = courses->control<QWidget>(kCourseBrowserName);
    ASSERT_NE(browser, nullptr);
    EXPECT_TRUE(browser->geometry().contains(courses->rect()))
        << str(browser->geometry()) << " leaves part of " << str(courses->rect()) << " blank";
}

// ---- the properties themselves, on windows made to break them --------------------------

WindowDescription probeWindow(std::vector<ControlDescription> controls)
{
    // Borderless: the client area is the whole 200 x 120.
    return WindowDescription{.name = "ProbeWindow", .title = "probe", .outerSize = {200, 120}, .place = {0, 0},
                             .frameless = true,
                             .controls = std::move(controls)};
}

inline constexpr WindowKind kProbeWindow{"ProbeWindow"};

std::vector<Finding> findingsFor(std::vector<ControlDescription> controls)
{
    ToolkitWindow window(kProbeWindow, probeWindow(std::move(controls)));
    render(&window);
    return findingsOf(&window);
}

// A checker that cannot see a fault would pass every window above: each property
// must catch a window that breaks it, and only that.
TEST_F(WindowLayout, eachPropertyCatchesAWindowThatBreaksIt)
{
    struct Case {
        const char* name;
        std::vector<ControlDescription> controls;
        std::vector<Property> expected;
    };
    const std::string longText(40, 'W');
    const Case cases[] = {
        {"tidy", {{ControlKind::Button, "a", nullptr, -1, {10, 10, 80, 30}, "OK"},
                  {ControlKind::Label, "b", nullptr, -1, {100, 10, 80, 30}, "Name"}}, {}},
        {"off the right edge", {{ControlKind::Button, "a", nullptr, -1, {150, 10, 80, 30}, "OK"}},
         {Property::InsideParent}},
        {"out of its group box", {{ControlKind::GroupBox, "g", nullptr, -1, {0, 0, 100, 100}, ""},
                                  {ControlKind::Label, "a", "g", -1, {50, 80, 40, 30}, "x"}},
         {Property::InsideParent}},
        {"two buttons on one spot", {{ControlKind::Button, "a", nullptr, -1, {10, 10, 80, 30}, "OK"},
                                     {ControlKind::Button, "b", nullptr, -1, {60, 20, 80, 30}, "No"}},
         {Property::NoOverlap}},
        {"a button over a group box's label", {{ControlKind::GroupBox, "g", nullptr, -1, {0, 0, 150, 100}, ""},
                                               {ControlKind::Label, "l", "g", -1, {10, 10, 60, 30}, "x"},
                                               {ControlKind::Button, "b", nullptr, -1, {40, 20, 60, 30}, "OK"}},
         {Property::NoOverlap, Property::NoOverlap}},
        {"a button on a canvas, clear of its label", {{ControlKind::Canvas, "c", nullptr, -1, {0, 0, 200, 120}, ""},
                                                      {ControlKind::Label, "l", "c", -1, {10, 10, 60, 30}, "x"},
                                                      {ControlKind::Button, "b", nullptr, -1, {100, 20, 60, 30}, "OK"}},
         {}},
        {"a button on a canvas, over its label", {{ControlKind::Canvas, "c", nullptr, -1, {0, 0, 200, 120}, ""},
                                                  {ControlKind::Label, "l", "c", -1, {10, 10, 60, 30}, "x"},
                                                  {ControlKind::Button, "b", nullptr, -1, {40, 20, 60, 30}, "OK"}},
         {Property::NoOverlap}},
        {"label too narrow", {{ControlKind::Label, "a", nullptr, -1, {0, 0, 60, 30}, longText.c_str()}},
         {Property::TextFits}},
        {"wrapped label too low", {{ControlKind::Label, "a", nullptr, -1, {0, 0, 60, 20}, "one two three four five six",
                                    true, true, 0, kWordWrap}},
         {Property::TextFits}},
        {"wrapped label tall enough", {{ControlKind::Label, "a", nullptr, -1, {0, 0, 60, 110}, "one two three four",
                                        true, true, 0, kWordWrap}},
         {}},
        {"button too narrow", {{ControlKind::Button, "a", nullptr, -1, {0, 0, 40, 30}, "Submit all"}},
         {Property::TextFits}},
        {"check box too narrow", {{ControlKind::CheckBox, "a", nullptr, -1, {0, 0, 40, 24}, "Remember"}},
         {Property::TextFits}},
        {"too many tabs", {{ControlKind::TabControl, "t", nullptr, -1, {0, 0, 120, 100}, "First|Second|Third|Fourth"}},
         {Property::TabsFit}},
        {"tabs that fit", {{ControlKind::TabControl, "t", nullptr, -1, {0, 0, 200, 100}, "A|B"}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Property> found;
        std::string details;
        for (const Finding& f : findingsFor(c.controls)) {
            found.push_back(f.property);
            details += std::string(nameOf(f.property)) + ": " + f.detail + "; ";
        }
        EXPECT_EQ(found, c.expected) << details;
    }
}

// ---- the toolkit ------------------------------------------------------------------------

// A tiny window: a label on the first tab, a group box on the third with an edit inside,
// and a button on the window that starts hidden and disabled. Controls on a tab are
// placed in the tab control's coordinates, tab strip included.
TEST_F(WindowLayout, toolkitBuildsTheDescribedTree)
{
    const WindowDescription description{
        .name = "ProbeWindow",
        .title = "probe",
        .outerSize = {300, 220},
        .place = {0, 0},
        .controls =
            {
                {ControlKind::TabControl, "tabs", nullptr, -1, {10, 20, 280, 190}, "one|two|three"},
                {ControlKind::Label, "first", "tabs", 0, {8, 40, 100, 40}, "first\r\nline"},
                {ControlKind::GroupBox, "group", "tabs", 2, {12, 50, 200, 110}, "group"},
                {ControlKind::Edit, "edit", "group", -1, {15, 30, 120, 24}, "typed", true, true, 2},
                {ControlKind::Button, "button", nullptr, -1, {200, 0, 80, 18}, "go", false, false, 1},
                {ControlKind::CheckBox, "check", "group", -1, {15, 70, 120, 24}, "mark", true, true, 3},
            },
    };
    ToolkitWindow window(kProbeWindow, description);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    auto* tabs = window.control<QTabWidget>("tabs");
    auto* group = window.control<QGroupBox>("group");
    auto* edit = window.control<QLineEdit>("edit");
    auto* first = window.control<QLabel>("first");
    auto* button = window.control<QPushButton>("button");
    auto* check = window.control<QCheckBox>("check");
    ASSERT_TRUE(tabs && group && edit && first && button && check);

    EXPECT_EQ(window.size(), QSize(294, 191)) << "300 x 220 less a fixed frame: 3 px round, a 23 px caption";
    EXPECT_EQ(tabs->parentWidget(), &window);
    EXPECT_EQ(tabs->geometry(), QRect(10, 20, 280, 190));
    ASSERT_EQ(tabs->count(), 3);
    EXPECT_EQ(tabs->tabText(2), u("three"));
    EXPECT_EQ(first->parentWidget(), tabs->widget(0));
    EXPECT_EQ(group->parentWidget(), tabs->widget(2));
    EXPECT_EQ(edit->parentWidget(), group);
    EXPECT_EQ(check->parentWidget(), group);
    EXPECT_EQ(group->title(), u("group"));
    EXPECT_EQ(edit->text(), u("typed"));
    EXPECT_EQ(first->text(), u("first\nline")) << "stored line breaks are drawn as line breaks";

    // The page is laid out below the strip; wherever it ends up, the group box keeps its
    // place in the tab control, and the edit its place in the group box.
    for (int page : {2, 0, 2}) {
        tabs->setCurrentIndex(page);
        QCoreApplication::processEvents();
        EXPECT_EQ(group->mapTo(tabs, QPoint(0, 0)), QPoint(12, 50)) << "page " << page;
        EXPECT_EQ(first->mapTo(tabs, QPoint(0, 0)), QPoint(8, 40)) << "page " << page;
    }
    EXPECT_GT(tabs->widget(2)->mapTo(tabs, QPoint(0, 0)).y(), 0) << "the page starts below the tab strip";
    EXPECT_EQ(group->size(), QSize(200, 110));
    EXPECT_EQ(edit->geometry(), QRect(15, 30, 120, 24));
    EXPECT_EQ(edit->mapTo(tabs, QPoint(0, 0)), QPoint(27, 80));

    // Only the current page shows.
    EXPECT_TRUE(edit->isVisible());
    EXPECT_FALSE(first->isVisible());
    tabs->setCurrentIndex(0);
    EXPECT_TRUE(first->isVisible());
    EXPECT_FALSE(edit->isVisible());
    tabs->setCurrentIndex(2);

    EXPECT_TRUE(button->isHidden());
    EXPECT_FALSE(button->isEnabled());
    EXPECT_FALSE(edit->isHidden());
    EXPECT_TRUE(edit->isEnabled());

    // Tab order as numbered: button, edit, check box.
    button->show();
    button->setEnabled(true);
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    button->setFocus();
    QStringList chain;
    for (int i = 0; i < 2; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        chain << QApplication::focusWidget()->objectName();
    }
    EXPECT_EQ(chain, QStringList({u("edit"), u("check")}));
}


// A window comes into view inside the available area of its screen: at its own place
// where it fits there, otherwise moved the least way in; one larger than the area keeps
// its top left corner (its caption) on the screen. Centring does the same.
TEST_F(WindowLayout, windowsComeIntoViewInsideTheScreen)
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const QSize small(200, 120);
    const QSize large = area.size() + QSize(100, 60);
    struct Case {
        const char* name;
        QSize size;
        QPoint place;
        bool centred;
        QPoint expected;
    };
    const Case cases[] = {
        {"fits", small, area.topLeft() + QPoint(100, 80), false, area.topLeft() + QPoint(100, 80)},
        {"fits in the corner", small, area.bottomRight() - QPoint(199, 119), false,
         area.bottomRight() - QPoint(199, 119)},
        {"off the right edge", small, QPoint(area.right() - 50, area.top() + 300), false,
         QPoint(area.right() - 199, area.top() + 300)},
        {"off the bottom left", small, QPoint(area.left() - 30, area.bottom() - 20), false,
         QPoint(area.left(), area.bottom() - 119)},
        {"larger than the screen", large, area.topLeft() + QPoint(40, 30), false, area.topLeft()},
        {"larger than the screen, centred", large, QPoint(), true, area.topLeft()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WindowDescription description = probeWindow({});
        description.outerSize = c.size;
        ToolkitWindow window(kProbeWindow, description);
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round == 0 ? "first showing" : "shown again after a move while hidden");
            window.move(c.place);
            if (c.centred) {
                centreOnScreen(&window);
            }
            window.setVisibleProperty(true);
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
            EXPECT_EQ(window.pos(), c.expected);
            EXPECT_EQ(window.windowHandle()->framePosition(), c.expected) << "where the window system has it";
            window.setVisibleProperty(false);
        }
    }
}

} // namespace
} // namespace qilan
