#include "services/shutdown_command.h"

#include "host/process_launcher.h"
#include "text/codepage.h"

#include <QStandardPaths>

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

#ifdef _WIN32
#include <locale.h>
#endif

namespace qilan {

namespace {

constexpr double kSmallestMinutes = 1e-7;

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// GBK row 0xA3 holds the full-width forms of the printable ASCII characters in ASCII
// order (0xA3B0 is "０"); 0xA1A1 is the ideographic space.
Text foldFullWidth(const Text& text)
{
    Text folded;
    folded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80 || i + 1 >= text.size()) {
            folded += text[i];
            continue;
        }
        const auto trail = static_cast<unsigned char>(text[i + 1]);
        if (lead == 0xA3 && trail >= 0xA1 && trail <= 0xFE) {
            folded += static_cast<char>(trail - 0x80);
        } else if (lead == 0xA1 && trail == 0xA1) {
            folded += ' ';
        } else {
            folded.append(text, i, 2);
        }
        ++i;
    }
    return folded;
}

// strtod on a text already known to be a plain decimal number, with "." as the point
// whatever the user's locale says.
double parseDecimal(const std::string& number)
{
#ifdef _WIN32
    static const _locale_t cLocale = _create_locale(LC_NUMERIC, "C");
    return _strtod_l(number.c_str(), nullptr, cLocale);
#else
    static const locale_t cLocale = newlocale(LC_NUMERIC_MASK, "C", locale_t(nullptr));
    return strtod_l(number.c_str(), nullptr, cLocale);
#endif
}

QString posixShutdownProgram()
{
    // /usr/sbin is often missing from an ordinary user's PATH.
    QString found = QStandardPaths::findExecutable(QStringLiteral("shutdown"));
    if (found.isEmpty()) {
        found = QStandardPaths::findExecutable(QStringLiteral("shutdown"),
                                               {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
    }
    return found.isEmpty() ? QStringLiteral("shutdown") : found;
}

} // namespace

Text shutdownComment()
{
    return gbk(kShutdownCommentUtf8);
}

double textToNumber(const Text& text)
{
    const Text s = foldFullWidth(text);
    std::size_t i = 0;
    while (i < s.size() && isBlank(s[i])) {
        ++i;
    }
    const std::size_t start = i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        ++i;
    }
    std::size_t digits = 0;
    for (; i < s.size() && isDigit(s[i]); ++i) {
        ++digits;
    }
    if (i < s.size() && s[i] == '.') {
        for (++i; i < s.size() && isDigit(s[i]); ++i) {
            ++digits;
        }
    }
    if (digits == 0) {
        return 0.0;
    }
    // An exponent counts only when digits follow the "e" and its sign.
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < s.size() && (s[j] == '+' || s[j] == '-')) {
            ++j;
        }
        if (j < s.size() && isDigit(s[j])) {
            for (i = j; i < s.size() && isDigit(s[i]); ++i) {
            }
        }
    }
    return parseDecimal(s.substr(start, i - start));
}

Text numberToText(double value)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::general, 13);
    return Text(buffer, result.ptr);
}

Text normalisedMinutesText(const Text& boxText)
{
    std::size_t i = 0;
    while (i < boxText.size() && isBlank(boxText[i])) {
        ++i;
    }
    bool negative = false;
    if (i < boxText.size() && (boxText[i] == '+' || boxText[i] == '-')) {
        negative = boxText[i] == '-';
        ++i;
    }
    // The magnitude saturates at 2^63, past which a 64-bit read has nothing more to say.
    constexpr std::uint64_t kLimit = std::uint64_t{1} << 63;
    std::uint64_t magnitude = 0;
    for (; i < boxText.size() && isDigit(boxText[i]); ++i) {
        const auto digit = static_cast<std::uint64_t>(boxText[i] - '0');
        magnitude = magnitude > (kLimit - digit) / 10 ? kLimit : magnitude * 10 + digit;
    }
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max());
    std::int64_t value = 0;
    if (negative) {
        value = magnitude > kMax + 1 ? std::numeric_limits<std::int32_t>::min() : -static_cast<std::int64_t>(magnitude);
    } else {
        value = magnitude > kMax ? std::numeric_limits<std::int32_t>::max() : static_cast<std::int64_t>(magnitude);
    }
    return value == 0 ? Text() : std::to_string(value);
}

std::optional<Text> shutdownSecondsText(const Text& minutesText)
{
    if (minutesText.empty()) {
        return std::nullopt;
    }
    const double minutes = textToNumber(minutesText);
    if (!(minutes > kSmallestMinutes)) {
        return std::nullopt;
    }
    return numberToText(minutes * 60);
}

CommandLine scheduleShutdownCommand(const Text& secondsText, ShutdownPlatform platform)
{
    const QString comment = QString::fromUtf8(kShutdownCommentUtf8.data(),
                                              static_cast<qsizetype>(kShutdownCommentUtf8.size()));
    if (platform == ShutdownPlatform::Windows) {
        return {QStringLiteral("shutdown.exe"),
                {QStringLiteral("-s"), QStringLiteral("-f"), QStringLiteral("-t"), QString::fromStdString(secondsText),
                 QStringLiteral("-c"), comment}};
    }
    // The seconds text is read back rather than the raw product, so that a value like
    // 300.00000000000006 counts as the 5 minutes the text says. "+0" would mean now, so
    // anything that is not a positive number of minutes must never come out as that: an
    // endless time ("inf", which shutdown.exe refuses) becomes a number too large for any
    // shutdown to accept.
    const double seconds = secondsText == numberToText(std::numeric_limits<double>::infinity())
        ? std::numeric_limits<double>::infinity()
        : textToNumber(secondsText);
    double minutes = std::ceil(seconds / 60);
    if (!std::isfinite(minutes)) {
        minutes = std::numeric_limits<double>::max();
    } else if (!(minutes >= 1)) {
        minutes = 1;
    }
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof(buffer), minutes, std::chars_format::fixed, 0);
    const QString when = QLatin1Char('+') + QString::fromLatin1(buffer, result.ptr - buffer);
    return {posixShutdownProgram(), {QStringLiteral("-P"), when, comment}};
}

CommandLine cancelShutdownCommand(ShutdownPlatform platform)
{
    if (platform == ShutdownPlatform::Windows) {
        return {QStringLiteral("shutdown.exe"), {QStringLiteral("-a")}};
    }
    return {posixShutdownProgram(), {QStringLiteral("-c")}};
}

bool orderShutdown(const Text& minutesText)
{
    const std::optional<Text> seconds = shutdownSecondsText(minutesText);
    if (!seconds) {
        return false;
    }
    const CommandLine command = scheduleShutdownCommand(*seconds);
    runCommandLine(command.program, command.args);
    return true;
}

void orderShutdownAbort()
{
    const CommandLine command = cancelShutdownCommand();
    runCommandLine(command.program, command.args);
}

} // namespace qilan
