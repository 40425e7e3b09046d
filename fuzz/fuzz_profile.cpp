// The INI reader over arbitrary files, and the writer's promise that a value written is the value read back while
// every other key keeps its value.
#include "fuzz_check.h"
#include "host/private_profile.h"
#include "text/codepage.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <array>

using namespace qilan;
using fuzz::require;

namespace {

// On a memory file system the writer's flush to disk costs nothing, which multiplies the executions per second.
QString temporaryRoot()
{
    const QFileInfo shm(QStringLiteral("/dev/shm"));
    return shm.isDir() && shm.isWritable() ? shm.filePath() : QDir::tempPath();
}

const QString& profilePath()
{
    // Both statics are built on the first call and live until the process ends, so every input
    // reuses one folder and one file. The path is derived from the folder, so the folder has to be
    // declared first.
    static QTemporaryDir dir(temporaryRoot() + QStringLiteral("/qilan-fuzz-XXXXXX"));
    require(dir.isValid(), "the fuzzer's own folder exists");
    static const QString path = dir.filePath(QStringLiteral("profile.ini"));
    return path;
}

void writeFile(const QString& path, const std::string& bytes)
{
    // Truncating matters because the path is shared between inputs: without it, the tail of a
    // longer earlier file would stay behind a shorter one. The destructor closes the file on
    // return, so the bytes are flushed before the reader opens it.
    QFile file(path);
    require(file.open(QIODevice::WriteOnly | QIODevice::Truncate), "the fuzzer's own file opens");
    require(file.write(bytes.data(), static_cast<qint64>(bytes.size())) == static_cast<qint64>(bytes.size()),
            "the fuzzer's own file is written");
}

std::string readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
}

bool isBlank(char c)
{
    // Spelled out instead of calling isspace, whose answer depends on the locale and which is
    // undefined for negative char values. A byte of a GBK character is never blank here.
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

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

std::string_view firstLine(std::string_view s)
{
    // The explicit length 3 keeps the NUL among the terminators; built from the literal alone, the
    // view would end before it. With no terminator, find_first_of gives npos and substr returns
    // the whole text.
    return s.substr(0, s.find_first_of(std::string_view("\r\n\0", 3)));
}

// The name the reader looks for.
std::string_view lookedFor(const Text& name)
{
    return trimmed(firstLine(name));
}

// What reading gives back after value was written: one line, trimmed, without a pair of quotes around it.
Text expectedValue(std::string_view value)
{
    // The order counts: cut to a line, trim, take off one pair of equal quotes, then cut to the
    // buffer. Blanks inside the quotes survive and only the outer pair goes, so "'a'" in double
    // quotes gives 'a' with its single quotes.
    value = trimmed(firstLine(value));
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
        value = value.substr(1, value.size() - 2);
    }
    return Text(value.substr(0, kProfileValueMaxBytes));
}

struct Name {
    Text section;
    Text key;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider in(data, size);
    // The first name is the one written later; the other two are bystanders whose values must not
    // change.
    std::array<Name, 3> names;
    for (Name& name : names) {
        name.section = in.ConsumeRandomLengthString(16);
        name.key = in.ConsumeRandomLengthString(16);
    }
    const Text value = in.ConsumeRandomLengthString(64);
    // One value in eight turns this on. An input that has run out also yields 0, so very short
    // inputs take the long-value path too.
    const bool withLongValue = in.ConsumeIntegralInRange(0, 7) == 0;
    std::string file = in.ConsumeRemainingBytesAsString();
    Text longValue;
    if (withLongValue) {
        // A value longer than the reader's buffer, made of the input's own bytes, in a first section of its own.
        static const Text kCharacter = gbk("长");
        // The added character keeps the piece from being empty, so the loop below ends even when
        // the file starts with a line end. It also ends the value in something that is neither a
        // blank nor a quote, so no pair of quotes is ever stripped from it.
        const Text piece = Text(firstLine(file)) + kCharacter;
        while (trimmed(longValue).size() <= kProfileValueMaxBytes + 2) {
            longValue += piece;
        }
        file = "[long]\r\nvalue=" + longValue + "\r\n" + file;
    }
    const QString& path = profilePath();
    writeFile(path, file);
    if (std::getenv("QILAN_FUZZ_VERBOSE") != nullptr) {
        for (const Name& name : names) {
            std::fprintf(stderr, "[%s] %s\n", QByteArray::fromStdString(name.section).toPercentEncoding().constData(),
                         QByteArray::fromStdString(name.key).toPercentEncoding().constData());
        }
        std::fprintf(stderr, "value %s\nfile %s\n", QByteArray::fromStdString(value).toPercentEncoding().constData(),
                     QByteArray::fromStdString(file).toPercentEncoding().constData());
    }

    std::array<Text, names.size()> before;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // Read before the write, as the reference for the last loop.
        before[i] = readProfileString(names[i].section, names[i].key, path);
        require(before[i].size() <= kProfileValueMaxBytes, "a value fits the reader's buffer");
        require(before[i].find('\n') == Text::npos, "a value is one line");
    }

    if (withLongValue) {
        const Text cut = readProfileString("long", "value", path);
        const Text whole(trimmed(longValue));
        // The cut may fall one byte short of the limit, which is what happens when the limit would
        // split a two-byte character.
        require(cut.size() + 1 >= kProfileValueMaxBytes && whole.compare(0, cut.size(), cut) == 0,
                "a long value is cut to the buffer");
        bool half = false;
        for (const char c : whole.substr(0, cut.size())) {
            // Tracks whether the walk stands after a lead byte. The byte after a lead byte closes
            // the character whatever its value, so B3 A4 ends with half false, while 41 B3 ends
            // with it true.
            half = !half && static_cast<unsigned char>(c) >= 0x80;
        }
        require(!half, "a long value is never cut inside a character");
    }

    const Name& written = names[0];
    if (!writeProfileString(written.section, written.key, value, path)) {
        require(readFile(path) == file, "a refused write leaves the file alone");
        return 0;
    }
    require(readProfileString(written.section, written.key, path) == expectedValue(value),
            "the value written is the value read");
    for (std::size_t i = 1; i < names.size(); ++i) {
        // Names are compared as the reader would look them up, so " Key" and "KEY" count as one.
        // Such a bystander may rightly have changed and is not checked.
        const bool same = fuzz::equalFolded(lookedFor(names[i].section), lookedFor(written.section)) &&
                          fuzz::equalFolded(lookedFor(names[i].key), lookedFor(written.key));
        if (!same) {
            require(readProfileString(names[i].section, names[i].key, path) == before[i],
                    "a write leaves the other keys alone");
        }
    }
    return 0;
}
