// The shutdown tab: what the minutes box lets through, what it becomes on focus loss,
// and the command lines the two buttons and Enter hand to the system. A recorder stands
// in for the system's process start, so the machine never shuts down here.
#include "host/process_launcher.h"
#include "app/notice_test_support.h"
#include "services/shutdown_command.h"
#include "app/main_window_handlers.h"
#include "services/ui/shutdown_controls.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

namespace qilan {

// Lives in qilan and not in the unnamed namespace below, because comparing two vectors of calls
// inside EXPECT_EQ finds this operator through the namespace of its argument type.
bool operator==(const CommandLineRecorder::Call& a, const CommandLineRecorder::Call& b)
{
    return a.program == b.program && a.args == b.args;
}

// GoogleTest picks this up by name to print a call in a failure message; without it the message
// would show raw bytes. Arguments are joined by blanks, so one that contains blanks itself cannot
// be told apart in the output.
void PrintTo(const CommandLineRecorder::Call& call, std::ostream* out)
{
    *out << call.program.toStdString() << " " << call.args.join(' ').toStdString();
}

} // namespace qilan

using namespace qilan;
using namespace qilan::test;

namespace {

// The code onMinutesKey is given for Enter. Qt numbers its Return and Enter keys differently, so
// MinutesKeyRoute translates both to this one.
constexpr int kEnterKey = 13;

// Routes the box's key presses to onMinutesKey the way the main window does: Enter is
// the handler's alone, every other key goes on to the box.
class MinutesKeyRoute : public QObject {
protected:
    // Returning true keeps the event from the box, returning false lets it through. The handler is
    // called first in either case, so it sees the text as it was before the key took effect.
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress) {
            return false;
        }
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        onMinutesKey(enter ? kEnterKey : key->key());
        return enter;
    }
};

class ShutdownUiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        registerServiceMainWindow();
        m_window = loadWindow(kMainWindow);
        // The shutdown controls sit on the fifth tab, index 4. They have to be on the visible
        // page, or the box could not take the focus.
        m_window->control<QTabWidget>("选择夹1")->setCurrentIndex(4);
        m_box = m_window->control<QLineEdit>("编辑框4");
        installMinutesBoxBehaviour(m_box);
        // Qt asks the filter installed last first, so the route sees a key before any filter that
        // installMinutesBoxBehaviour may have put on the box.
        m_box->installEventFilter(&m_route);
        // The test window has bare controls without handlers, so the two buttons are connected
        // here.
        QObject::connect(button("按钮13"), &QPushButton::clicked, [] { scheduleShutdown(); });
        QObject::connect(button("按钮14"), &QPushButton::clicked, [] { cancelShutdown(); });
        focusBox();
    }

    // Activation and focus may arrive only after some events have run, hence the two waits. A
    // failed ASSERT leaves just this function; the calling test goes on.
    void focusBox()
    {
        m_window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(m_window));
        m_box->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([this] { return m_box->hasFocus(); }));
    }

    void TearDown() override
    {
        destroyWindow(m_window);
        QCoreApplication::processEvents();
    }

    QPushButton* button(const char* name) const { return m_window->control<QPushButton>(name); }

    // Goes through the clipboard because pasted text is not filtered, which lets a test put in
    // characters that typing would drop. It replaces whatever the clipboard held.
    void paste(const QString& text)
    {
        QGuiApplication::clipboard()->setText(text);
        QTest::keySequence(m_box, QKeySequence::Paste);
    }

    void pressEnter() { QTest::keyClick(m_box, Qt::Key_Return); }
    void clickButton(const char* name) { QTest::mouseClick(button(name), Qt::LeftButton); }

    // Builds the expected call with the same function the handler's result is measured against, so
    // these tests check the seconds and not the wording. The Windows wording has a test of its own
    // below.
    static std::vector<CommandLineRecorder::Call> scheduled(const char* seconds)
    {
        const CommandLine line = scheduleShutdownCommand(seconds);
        return {{line.program, line.args}};
    }

    ToolkitWindow* m_window = nullptr;
    QLineEdit* m_box = nullptr;
    MinutesKeyRoute m_route;
};

// Typing "a1.2-b 3+e" leaves 1, 2, - and 3. The cursor then goes to the front, where the lone 9 of
// the composed text lands before "12-", and the paste follows right after that 9.
TEST_F(ShutdownUiTest, typingKeepsOnlyDigitsAndMinusWhileControlKeysAndPasteWork)
{
    QTest::keyClicks(m_box, QStringLiteral("a1.2-b 3+e"));
    EXPECT_EQ(m_box->text(), QStringLiteral("12-3"));
    QTest::keyClick(m_box, Qt::Key_Backspace);
    EXPECT_EQ(m_box->text(), QStringLiteral("12-"));
    QTest::keyClick(m_box, Qt::Key_Home);
    // A character with no key of its own, as a keyboard layout or an input method delivers it.
    QKeyEvent wide(QEvent::KeyPress, 0, Qt::NoModifier, QString::fromUtf8("中"));
    QApplication::sendEvent(m_box, &wide);
    QInputMethodEvent composed;
    composed.setCommitString(QString::fromUtf8("分9钟"));
    QApplication::sendEvent(m_box, &composed);
    EXPECT_EQ(m_box->text(), QStringLiteral("912-"));
    paste(QStringLiteral("x.5"));
    EXPECT_EQ(m_box->text(), QStringLiteral("9x.512-")) << "pasted text is not filtered";
}

struct FocusCase {
    QString typed; // pasted, so that anything can be put in
    QString shown; // after the focus left
};

TEST_F(ShutdownUiTest, losingTheFocusLeavesTheLeadingWholeNumber)
{
    // The number is read from the front up to the first character that does not fit, so 2.5 gives
    // 2 and -5abc gives -5. Zero and text without a number empty the box. Values beyond 32 bits
    // stop at the nearest limit.
    const FocusCase cases[] = {
        {"2.5", "2"},
        {"007", "7"},
        {"-5abc", "-5"},
        {"0", ""},
        {"abc", ""},
        {"99999999999", "2147483647"},
        {"-99999999999", "-2147483648"},
    };
    for (const FocusCase& c : cases) {
        // The previous round left the focus on the button; without it back in the box there would
        // be no focus to lose.
        m_box->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([this] { return m_box->hasFocus(); }));
        m_box->clear();
        paste(c.typed);
        // Moves the focus without a click, so the text is rewritten but no cancel command is run.
        button("按钮14")->setFocus();
        EXPECT_EQ(m_box->text(), c.shown) << c.typed.toStdString();
    }
}

// The blocks build on each other: a schedule disables the box and a cancel enables it again, so
// their order matters. Each block has its own recorder and counts only its own calls.
TEST_F(ShutdownUiTest, enterReadsTheTextAsTypedWhileTheButtonSeesTheWholeNumber)
{
    {
        CommandLineRecorder recorder;
        QTest::keyClicks(m_box, QStringLiteral("5"));
        clickButton("按钮13");
        EXPECT_EQ(recorder.calls(), scheduled("300"));
        EXPECT_FALSE(m_box->isEnabled());
    }
    {
        CommandLineRecorder recorder;
        clickButton("按钮14");
        EXPECT_EQ(recorder.calls(), (std::vector<CommandLineRecorder::Call>{
                                        {cancelShutdownCommand().program, cancelShutdownCommand().args}}));
        EXPECT_TRUE(m_box->isEnabled());
    }
    {
        CommandLineRecorder recorder;
        m_box->setFocus();
        m_box->clear();
        paste(QStringLiteral("2.5"));
        // Enter leaves the focus in the box, so 2.5 is still there when it is read: 2.5 times 60
        // gives 150 seconds.
        pressEnter();
        EXPECT_EQ(recorder.calls(), scheduled("150"));
        EXPECT_FALSE(m_box->isEnabled());
    }
    {
        CommandLineRecorder recorder;
        // Enables the box that the block before left disabled. This cancel is call 0 of the
        // recorder, so the schedule is call 1.
        clickButton("按钮14");
        m_box->setFocus();
        m_box->clear();
        paste(QStringLiteral("2.5"));
        // The click takes the focus first, which cuts 2.5 to 2 before the handler reads it: 120
        // seconds instead of 150.
        clickButton("按钮13");
        EXPECT_EQ(m_box->text(), QStringLiteral("2"));
        ASSERT_EQ(recorder.calls().size(), 2u);
        EXPECT_EQ(recorder.calls()[1], scheduled("120")[0]);
    }
    {
        CommandLineRecorder recorder;
        clickButton("按钮14");
        m_box->setFocus();
        m_box->clear();
        QTest::keyClicks(m_box, QStringLiteral("2147483647"));
        clickButton("按钮13");
        ASSERT_EQ(recorder.calls().size(), 2u);
        // 2147483647 times 60 is 128849018820, far beyond 32 bits, so the seconds must be computed
        // in a wider type.
        EXPECT_EQ(recorder.calls()[1], scheduled("128849018820")[0]);
        // The disabled box keeps its minutes, and the button schedules with them again.
        clickButton("按钮13");
        ASSERT_EQ(recorder.calls().size(), 3u);
        EXPECT_EQ(recorder.calls()[2], scheduled("128849018820")[0]);
    }
}

TEST_F(ShutdownUiTest, theWindowsCommandLinesCarryTheSecondsAndTheComment)
{
    // The platform is named explicitly, so the Windows command line is checked on other systems as
    // well.
    const CommandLine line = scheduleShutdownCommand("300", ShutdownPlatform::Windows);
    EXPECT_EQ(windowsCommandLine(line.program, line.args),
              QString::fromUtf8("shutdown.exe -s -f -t 300 -c "
                                "zivav提醒您：电脑在倒计时为0时将自动关机，请提前保存好您的资料，防止文件丢失！"));
    const CommandLine abort = cancelShutdownCommand(ShutdownPlatform::Windows);
    EXPECT_EQ(windowsCommandLine(abort.program, abort.args), QStringLiteral("shutdown.exe -a"));
}

TEST_F(ShutdownUiTest, invalidMinutesShowTheErrorBoxAndStartNothing)
{
    struct Case {
        const char* name;
        const char* typed;
        bool byEnter;
    };
    // The tiny value goes by Enter because the button would see it already cut to a whole number.
    // It is above zero, yet 0.00000001 minutes is far less than one second and counts as invalid.
    const Case cases[] = {
        {"empty, button", "", false},
        {"empty, Enter", "", true},
        {"zero, button", "0", false},
        {"negative, Enter", "-5", true},
        {"negative, button", "-5", false},
        {"minus alone, Enter", "-", true},
        {"far too small, Enter", "0.00000001", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CommandLineRecorder recorder;
        MessageBoxRecorder boxes;
        m_box->setEnabled(true);
        focusBox(); // the last error box took the activation away
        m_box->clear();
        paste(QString::fromUtf8(c.typed));
        if (c.byEnter) {
            pressEnter();
        } else {
            clickButton("按钮13");
        }
        EXPECT_TRUE(recorder.calls().empty());
        // Exactly one box per attempt, also on the button path, where losing the focus rewrites
        // the text before the click is handled.
        ASSERT_EQ(boxes.boxes().size(), 1u);
        const ShownBox& box = boxes.boxes().front();
        EXPECT_EQ(box.text, u("您输入错误！请重新填写！"));
        EXPECT_EQ(box.title, u("请重新输入！"));
        EXPECT_EQ(box.icon, kIconNone);
        EXPECT_EQ(box.buttons, 0) << "OK alone";
        EXPECT_TRUE(m_box->isEnabled());
    }
}

TEST_F(ShutdownUiTest, aFailedStartStillGreysTheBoxAndCancelAlwaysRunsTheAbort)
{
    // Passing false makes the recorder report each start as failed while still noting the call.
    CommandLineRecorder failing(false);
    QTest::keyClicks(m_box, QStringLiteral("10"));
    pressEnter();
    ASSERT_EQ(failing.calls().size(), 1u);
    EXPECT_FALSE(m_box->isEnabled());
    MessageBoxRecorder boxes;
    cancelShutdown();
    cancelShutdown();
    // One schedule and two cancels. The second cancel runs although the box was already enabled
    // again, so cancelling does not depend on a shutdown being pending.
    EXPECT_EQ(failing.calls().size(), 3u);
    EXPECT_TRUE(m_box->isEnabled());
    // This recorder was created after the failed schedule, so it speaks for the two cancels alone.
    EXPECT_TRUE(boxes.boxes().empty());
}

} // namespace
