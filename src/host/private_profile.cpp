/*
 * Connects INI files on disk to the text functions of profile_format. Both entry points load the
 * whole file and let those functions find or change the line. The writer then goes through
 * QSaveFile, which leaves the target untouched until commit.
 */
#include "host/private_profile.h"

#include <QFile>
#include <QSaveFile>

#include <optional>
#include <string>

namespace qilan {

namespace {

// Nullopt means an existing file could not be read; a missing one counts as empty content. The
// writer needs the difference, so that it creates a missing file but never replaces one it could
// not read.
std::optional<std::string> readWholeFile(const QString& path)
{
    QFile file(path);
    if (!file.exists()) {
        return std::string();
    }
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const QByteArray bytes = file.readAll();
    // readAll may return partial data after an error, and only the error state tells.
    if (file.error() != QFileDevice::NoError) {
        return std::nullopt;
    }
    return bytes.toStdString();
}

} // namespace

Text readProfileString(const Text& section, const Text& key, const QString& path)
{
    const std::optional<std::string> file = readWholeFile(path);
    return file ? profileValue(*file, section, key) : Text();
}

bool writeProfileString(const Text& section, const Text& key, const Text& value, const QString& path)
{
    const std::optional<std::string> file = readWholeFile(path);
    if (!file) {
        return false;
    }
    const std::optional<std::string> updated = withProfileValue(*file, section, key, value);
    if (!updated) {
        return false;
    }
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly)) {
        return false;
    }
    if (out.write(updated->data(), static_cast<qint64>(updated->size())) != static_cast<qint64>(updated->size())) {
        out.cancelWriting();
        return false;
    }
    return out.commit();
}

} // namespace qilan
