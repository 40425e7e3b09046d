#pragma once
// The scheduled shutdown without its widgets: reading the minutes box, the seconds
// handed to the system, and the command lines of the system's shutdown program.
// The system keeps the countdown; we start its command and rely on nothing it returns.
#include "text/text.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <string_view>

namespace qilan {

// Shown by the system with its warning; contains no ASCII space.
inline constexpr std::string_view kShutdownCommentUtf8
    = "zivav提醒您：电脑在倒计时为0时将自动关机，请提前保存好您的资料，防止文件丢失！";
Text shutdownComment(); // GBK

// Full-width characters folded to ASCII, leading white space skipped, then the leading
// decimal number (sign, digits, point, exponent); 0 when the text starts with none.
double textToNumber(const Text& text);

// The number as the C format "%.13g" writes it: 300, 150, 60.6, 1e-05, 1e+13.
Text numberToText(double value);

// What the minutes box shows after losing the focus: its leading whole number (sign
// and digits, read as 64 bits) clamped to the 32-bit range, and empty for 0.
Text normalisedMinutesText(const Text& boxText);

// The seconds text for the minutes in the box, or nothing when the box is empty or
// does not hold more than 1e-7 minutes.
std::optional<Text> shutdownSecondsText(const Text& minutesText);

struct CommandLine {
    QString program;
    QStringList args;
};

enum class ShutdownPlatform { Windows, Posix };
#ifdef _WIN32
inline constexpr ShutdownPlatform kThisPlatform = ShutdownPlatform::Windows;
#else
inline constexpr ShutdownPlatform kThisPlatform = ShutdownPlatform::Posix;
#endif

// Windows: shutdown.exe -s -f -t SECONDS -c COMMENT. Elsewhere the system's own
// shutdown with the same meaning: power off in the seconds rounded up to whole minutes
// (so at least one minute; "+0" would mean now), the comment as its wall message.
CommandLine scheduleShutdownCommand(const Text& secondsText, ShutdownPlatform platform = kThisPlatform);
// Windows: shutdown.exe -a. Elsewhere: shutdown -c.
CommandLine cancelShutdownCommand(ShutdownPlatform platform = kThisPlatform);

// The button's work: false for invalid minutes (nothing is started, the caller shows
// its error box); otherwise the command has been handed to runCommandLine, whatever
// became of it.
bool orderShutdown(const Text& minutesText);
// Starts the cancel command, also when no shutdown is pending.
void orderShutdownAbort();

} // namespace qilan
