/*
 * Follows the minutes typed by the user until they are a shutdown command line. The number tests
 * pin how text is read and written, including full-width digits, overflow and the clean-up of the
 * box on leaving it. The command tests then check the seconds text, the arguments built from it
 * for Windows and POSIX, and that unusable minutes start nothing. A CommandLineRecorder alive
 * during an order collects the commands, so each test creates it before ordering.
 */
#include "services/shutdown_command.h"

#include "host/process_launcher.h"
#include "text/codepage.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <limits>

namespace qilan {
namespace {

const QString kComment = QString::fromUtf8("zivav提醒您：电脑在倒计时为0时将自动关机，请提前保存好您的资料，防止文件丢失！");

// Thirteen significant digits, trailing zeros dropped. 1234567890123 has exactly thirteen and
// stays plain; 12345678901234 has one more, so it turns to exponent form and loses its last digit.
// 60.599999999999994 rounds to 60.6.
TEST(ShutdownNumbersTest, numberToTextWritesLikePercentPoint13g)
{
    const std::pair<double, const char*> cases[] = {
        {300, "300"},
        {150.0, "150"},
        {60.599999999999994, "60.6"},
        {1e-5, "1e-05"},
        {0.0001, "0.0001"},
        {1e13, "1e+13"},
        {1234567890123, "1234567890123"},
        {12345678901234, "1.234567890123e+13"},
        {128849018820, "128849018820"},
        {0.5, "0.5"},
        {-2.25, "-2.25"},
        {std::numeric_limits<double>::infinity(), "inf"},
    };
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(numberToText(value), text) << text;
    }
}

// The longest valid start counts and the rest is ignored: "1e+" has no exponent digits and gives
// 1, "0x10" stops at the x and gives 0. Without a number at the start the result is 0, not an
// error.
TEST(ShutdownNumbersTest, textToNumberReadsTheLeadingDecimalNumber)
{
    const std::pair<Text, double> cases[] = {
        {"5", 5},
        {"  \t2.5", 2.5},
        {"+7", 7},
        {".5", 0.5},
        {"5.", 5},
        {"1e-5abc", 1e-5},
        {"2E2", 200},
        {"1e", 1},
        {"1e+", 1},
        {"3minutes", 3},
        {"0x10", 0},
        {"", 0},
        {"-", 0},
        {".", 0},
        {"abc", 0},
        {"inf", 0},
        {gbk("５"), 5},
        {gbk("－３．５"), -3.5},
        {gbk("　８"), 8},
        {gbk("１ｅ２"), 100},
        {gbk("五"), 0},
    };
    for (const auto& [text, value] : cases) {
        EXPECT_DOUBLE_EQ(textToNumber(text), value) << gbkToUtf8(text);
    }
    // A value too large for a double becomes infinity, which the endless-time test below builds
    // on.
    EXPECT_EQ(textToNumber("1e999"), std::numeric_limits<double>::infinity());
}

// Cuts at the first character that is not a digit ("2.5" becomes 2), clamps to the int32 range,
// and turns zero or no number into an empty box. Negative numbers stay, to be refused when the
// order is given.
TEST(ShutdownNumbersTest, minutesBoxKeepsItsLeadingWholeNumberWithinInt32OnFocusOut)
{
    const std::pair<Text, Text> cases[] = {
        {"5", "5"},
        {"2.5", "2"},
        {"007", "7"},
        {"+3", "3"},
        {"-5", "-5"},
        {"12abc", "12"},
        {"0", ""},
        {"-0", ""},
        {"", ""},
        {"abc", ""},
        {"--5", ""},
        {"2147483647", "2147483647"},
        {"2147483648", "2147483647"},
        {"-2147483648", "-2147483648"},
        {"-2147483649", "-2147483648"},
        {"99999999999999999999999", "2147483647"},
        {"-99999999999999999999999", "-2147483648"},
    };
    for (const auto& [typed, shown] : cases) {
        EXPECT_EQ(normalisedMinutesText(typed), shown) << typed;
    }
}

struct ScheduleCase {
    Text box;           // what the handler reads from the minutes box
    Text seconds;       // for shutdown.exe
    // Whole minutes rounded up: "2.5" is 150 seconds for Windows but "+3" here.
    const char* posixWhen;
};

TEST(ShutdownCommandTest, validMinutesGiveTheSecondsOfTheCommandLine)
{
    const ScheduleCase cases[] = {
        {"5", "300", "+5"},
        {"2.5", "150", "+3"},                      // pasted, then Enter: read as typed
        {normalisedMinutesText("2.5"), "120", "+2"}, // pasted, then the button: the box became 2
        {"2147483647", "128849018820", "+2147483647"},
        {gbk("５"), "300", "+5"},
        {"0.000001", "6e-05", "+1"},
        {"1.01", "60.6", "+2"},
    };
    for (const ScheduleCase& c : cases) {
        EXPECT_EQ(shutdownSecondsText(c.box), c.seconds) << gbkToUtf8(c.box);

        // A new recorder per case, so that a count of one speaks for this order alone.
        CommandLineRecorder recorder;
        ASSERT_TRUE(orderShutdown(c.box)) << gbkToUtf8(c.box);
        ASSERT_EQ(recorder.calls().size(), 1u);
        const CommandLineRecorder::Call& call = recorder.calls()[0];
        EXPECT_EQ(QFileInfo(call.program).fileName(), QStringLiteral("shutdown"));
        EXPECT_EQ(call.args, (QStringList{QStringLiteral("-P"), QString::fromLatin1(c.posixWhen), kComment}));
    }
}

TEST(ShutdownCommandTest, invalidMinutesStartNothing)
{
    // "0.0000001" is positive yet refused, while "0.000001" in the test above still gives 6e-05
    // seconds: the lower limit lies between them.
    const Text cases[] = {"", "0", "-5", "abc", "0.0000001", gbk("－５"), " "};
    for (const Text& box : cases) {
        CommandLineRecorder recorder;
        EXPECT_FALSE(shutdownSecondsText(box)) << gbkToUtf8(box);
        EXPECT_FALSE(orderShutdown(box)) << gbkToUtf8(box);
        EXPECT_TRUE(recorder.calls().empty()) << gbkToUtf8(box);
    }
}

TEST(ShutdownCommandTest, windowsCommandLinesAreExactlyTheSystemsForm)
{
    const CommandLine schedule = scheduleShutdownCommand("300", ShutdownPlatform::Windows);
    EXPECT_EQ(windowsCommandLine(schedule.program, schedule.args),
              QStringLiteral("shutdown.exe -s -f -t 300 -c ") + kComment);
    const CommandLine cancel = cancelShutdownCommand(ShutdownPlatform::Windows);
    EXPECT_EQ(windowsCommandLine(cancel.program, cancel.args), QStringLiteral("shutdown.exe -a"));
}

TEST(ShutdownCommandTest, endlessTimeNeverBecomesShutdownNow)
{
    // 1e308 minutes are finite, but times 60 they overflow to infinity. The POSIX argument then
    // carries the largest finite double written out in digits, over 300 of them.
    const std::optional<Text> seconds = shutdownSecondsText("1e308");
    ASSERT_EQ(seconds, "inf");
    const CommandLine command = scheduleShutdownCommand(*seconds, ShutdownPlatform::Posix);
    ASSERT_EQ(command.args.size(), 3);
    EXPECT_TRUE(command.args[1].startsWith(QStringLiteral("+1797693134862315")));
    EXPECT_GT(command.args[1].size(), 300);
}

TEST(ShutdownCommandTest, cancelAlwaysStartsTheAbortCommand)
{
    // The second order must start a command as well, whatever came of the first. Here -c stands
    // alone and cancels, whereas in the Windows schedule it introduces the comment.
    CommandLineRecorder recorder(false);
    orderShutdownAbort();
    orderShutdownAbort();
    ASSERT_EQ(recorder.calls().size(), 2u);
    EXPECT_EQ(QFileInfo(recorder.calls()[1].program).fileName(), QStringLiteral("shutdown"));
    EXPECT_EQ(recorder.calls()[1].args, QStringList{QStringLiteral("-c")});
}

} // namespace
} // namespace qilan
