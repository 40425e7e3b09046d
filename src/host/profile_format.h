#pragma once
// The content of small INI files of the Windows private-profile kind, without the file:
// GBK bytes, "[section]" lines, "key=value" lines, CRLF line ends. Section and key names
// match without regard to ASCII case (a two-byte GBK character always matches exactly),
// names and values are trimmed on read, and a write touches only the one line it
// changes, so other sections, keys and comment lines stay byte for byte. Standard C++
// only, so that the Windows build's own checks can use it as the program does.
#include "text/text.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace qilan {

// The reader hands values back through a 10240-byte buffer with its terminating NUL.
inline constexpr std::size_t kProfileValueMaxBytes = 10239;

// The value of key in section of content; the empty text when the section or the key is
// missing. A value wrapped in a pair of double or single quotes loses the quotes, as the
// platform's reader does. At most kProfileValueMaxBytes bytes, never half a GBK character.
Text profileValue(std::string_view content, const Text& section, const Text& key);

// content with key in section set to value, the section (appended at the end) and the
// key (after the section's last line) created as needed. The value ends at its first
// line break or NUL. Nothing when a name is empty or contains a line break, "]"
// (section) or "=" (key), or when the section name ends in the first byte of a two-byte
// character.
std::optional<std::string> withProfileValue(std::string_view content, const Text& section, const Text& key,
                                            const Text& value);

} // namespace qilan
