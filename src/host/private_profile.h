#pragma once
// Our own reader and writer of small INI files of the Windows private-profile kind (the
// content itself: profile_format.h):
// GBK bytes, "[section]" lines, "key=value" lines, CRLF line ends. Section and key
// names match without regard to ASCII case (a two-byte GBK character always matches
// exactly), names and values are trimmed on read, and a write touches only the one
// line it changes, so other sections, keys and comment lines stay byte for byte.
#include "host/profile_format.h"
#include "text/text.h"

#include <QString>

#include <cstddef>

namespace qilan {

// The value of key in section of the file at path; the empty text when the file, the
// section or the key is missing or the file cannot be read. A value wrapped in a pair
// of double or single quotes loses the quotes, as the platform's reader does. At most
// kProfileValueMaxBytes bytes are returned, never half a GBK character.
Text readProfileString(const Text& section, const Text& key, const QString& path);

// Sets key in section of the file at path to value, creating the file, the section
// (appended at the end) and the key (after the section's last line) as needed. Values
// are single lines: the value ends at its first line break or NUL. The file is replaced
// atomically (temporary file and rename in the same directory). Returns false, and
// leaves the file as it was, when the file cannot be read or written or when a name
// is empty or contains a line break, "]" (section) or "=" (key), or when the section
// name ends in the first byte of a two-byte character.
bool writeProfileString(const Text& section, const Text& key, const Text& value, const QString& path);

} // namespace qilan
