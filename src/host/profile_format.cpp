#include "host/profile_format.h"

#include <vector>

namespace qilan {

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// Blanks are ASCII and never the second byte of a GBK character, so trimming may go byte by byte.
std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && isBlank(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && isBlank(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

bool isLeadByte(char c)
{
    return static_cast<unsigned char>(c) >= 0x80;
}

char foldAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// ASCII letters match in either case; a two-byte character must match exactly, since
// its second byte may look like an ASCII letter.
bool namesMatch(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (isLeadByte(a[i])) {
            if (a[i] != b[i] || (i + 1 < a.size() && a[i + 1] != b[i + 1])) {
                return false;
            }
            ++i;
        } else if (foldAscii(a[i]) != foldAscii(b[i])) {
            return false;
        }
    }
    return true;
}

// Position of the last "]" that is a character of its own, not the second byte of one.
std::optional<std::size_t> lastClosingBracket(std::string_view s)
{
    std::optional<std::size_t> found;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (isLeadByte(s[i])) {
            ++i;
        } else if (s[i] == ']') {
            found = i;
        }
    }
    return found;
}

enum class LineKind { Blank, Comment, Section, Key };

struct Line {
    std::size_t begin = 0;
    std::size_t contentEnd = 0; // before the line end
    std::size_t end = 0;        // after the line end
    LineKind kind = LineKind::Blank;
    std::string_view name;  // section or key name, trimmed
    std::string_view value; // key value, trimmed
};

Line classify(std::string_view file, std::size_t begin, std::size_t contentEnd, std::size_t end)
{
    Line line{begin, contentEnd, end};
    const std::string_view content = trimmed(file.substr(begin, contentEnd - begin));
    if (content.empty()) {
        return line;
    }
    if (content.front() == ';') {
        line.kind = LineKind::Comment;
        return line;
    }
    if (content.front() == '[') {
        if (const auto close = lastClosingBracket(content)) {
            line.kind = LineKind::Section;
            line.name = trimmed(content.substr(1, *close - 1));
            return line;
        }
    }
    // "=" lies below the second-byte range of GBK, so the first one is a real one.
    line.kind = LineKind::Key;
    const std::size_t eq = content.find('=');
    if (eq == std::string_view::npos) {
        line.name = content;
    } else {
        line.name = trimmed(content.substr(0, eq));
        line.value = trimmed(content.substr(eq + 1));
    }
    return line;
}

std::vector<Line> splitLines(std::string_view file)
{
    std::vector<Line> lines;
    std::size_t begin = 0;
    while (begin < file.size()) {
        const std::size_t newline = file.find('\n', begin);
        const std::size_t end = newline == std::string_view::npos ? file.size() : newline + 1;
        std::size_t contentEnd = newline == std::string_view::npos ? file.size() : newline;
        if (contentEnd > begin && file[contentEnd - 1] == '\r') {
            --contentEnd;
        }
        lines.push_back(classify(file, begin, contentEnd, end));
        begin = end;
    }
    return lines;
}

struct Location {
    std::optional<std::size_t> section; // index of the first matching section line
    std::optional<std::size_t> key;     // index of the first matching key line inside it
    std::size_t lastContent = 0;        // last non-blank line of the section
};

Location locate(const std::vector<Line>& lines, std::string_view section, std::string_view key)
{
    Location where;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].kind == LineKind::Section && namesMatch(lines[i].name, section)) {
            where.section = i;
            break;
        }
    }
    if (!where.section) {
        return where;
    }
    where.lastContent = *where.section;
    for (std::size_t i = *where.section + 1; i < lines.size() && lines[i].kind != LineKind::Section; ++i) {
        if (lines[i].kind != LineKind::Blank) {
            where.lastContent = i;
        }
        if (!where.key && lines[i].kind == LineKind::Key && namesMatch(lines[i].name, key)) {
            where.key = i;
        }
    }
    return where;
}

Text unquoted(std::string_view value)
{
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
        value = value.substr(1, value.size() - 2);
    }
    return Text(value);
}

Text cutToBuffer(Text value)
{
    if (value.size() <= kProfileValueMaxBytes) {
        return value;
    }
    std::size_t n = 0;
    while (n < kProfileValueMaxBytes) {
        const std::size_t unit = isLeadByte(value[n]) && n + 1 < value.size() ? 2 : 1;
        if (n + unit > kProfileValueMaxBytes) {
            break;
        }
        n += unit;
    }
    value.resize(n);
    return value;
}

std::string_view upToLineBreak(std::string_view s)
{
    return s.substr(0, s.find_first_of(std::string_view("\r\n\0", 3)));
}

bool validName(std::string_view name, std::string_view forbidden)
{
    return !name.empty() && name.find_first_of(forbidden) == std::string_view::npos;
}

// A section name whose last byte starts a two-byte character would take the closing "]" as its second byte.
bool endsInHalfCharacter(std::string_view name)
{
    bool half = false;
    for (const char c : name) {
        half = !half && isLeadByte(c);
    }
    return half;
}

} // namespace

Text profileValue(std::string_view content, const Text& section, const Text& key)
{
    const std::vector<Line> lines = splitLines(content);
    const Location where = locate(lines, trimmed(upToLineBreak(section)), trimmed(upToLineBreak(key)));
    if (!where.key) {
        return Text();
    }
    return cutToBuffer(unquoted(lines[*where.key].value));
}

std::optional<std::string> withProfileValue(std::string_view content, const Text& section, const Text& key,
                                            const Text& value)
{
    using namespace std::string_view_literals;
    // The reader cuts a name at its first line break before trimming it, so a break even at either end is refused.
    if (upToLineBreak(section).size() != section.size() || upToLineBreak(key).size() != key.size()) {
        return std::nullopt;
    }
    const std::string_view sectionName = trimmed(section);
    const std::string_view keyName = trimmed(key);
    if (!validName(sectionName, "\r\n\0]"sv) || endsInHalfCharacter(sectionName) || !validName(keyName, "\r\n\0="sv) ||
        keyName.front() == ';' || keyName.front() == '[') {
        return std::nullopt;
    }
    const std::string_view newValue = upToLineBreak(value);

    const std::vector<Line> lines = splitLines(content);
    const Location where = locate(lines, sectionName, keyName);

    std::string updated;
    if (where.key) {
        // Keep the name as the file spells it and the line end the line had.
        const Line& line = lines[*where.key];
        updated = std::string(content.substr(0, line.begin));
        updated.append(line.name).append("=").append(newValue);
        updated.append(content.substr(line.contentEnd));
    } else if (where.section) {
        const Line& after = lines[where.lastContent];
        updated = std::string(content.substr(0, after.end));
        // Only a line feed ends a line: the file's last line may end in nothing or in a lone CR.
        if (content[after.end - 1] != '\n') {
            updated.append("\r\n");
        }
        updated.append(keyName).append("=").append(newValue).append("\r\n");
        updated.append(content.substr(after.end));
    } else {
        updated = std::string(content);
        if (!updated.empty() && updated.back() != '\n') {
            updated.append("\r\n");
        }
        updated.append("[").append(sectionName).append("]\r\n");
        updated.append(keyName).append("=").append(newValue).append("\r\n");
    }

    return updated;
}

} // namespace qilan
