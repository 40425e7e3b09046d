#pragma once
// Protection of the remembered password, bound to the current user: on Windows the
// data-protection API, elsewhere libsodium's secretbox under a per-user key kept in
// the user's config directory. A protected value is text that starts with "{qilan-";
// the tag up to "}" names the backend that wrote it, the rest is Base64.
//
// A plain password that itself starts with "{qilan-" is never written plain: the saver
// always stores the protected form, so a reader can tell the two apart. Only a plain
// value written by an older version that happens to start so is taken for a protected
// one (and then fails to unprotect).
#include "text/text.h"

#include <QString>

#include <string_view>

namespace qilan {

inline constexpr std::string_view kProtectedValuePrefix = "{qilan-";

// True when value carries the protected form's prefix (whichever backend wrote it).
bool isProtectedValue(const Text& value);

// The protected form of secret. When no protection is available (the key cannot be
// created or read) the result is the empty text and *ok is false: the secret is never
// handed back in clear.
Text protectSecret(const Text& secret, bool* ok = nullptr);

// The secret inside a protected value. A value that is not in protected form, was
// written by another user or backend, or is damaged gives the empty text and *ok false.
Text unprotectSecret(const Text& value, bool* ok = nullptr);

// Where the secretbox backend keeps its key: <config>/qilan-study/secret.key, <config>
// being $XDG_CONFIG_HOME or ~/.config. Empty on Windows, whose backend needs no file.
QString secretKeyPath();

} // namespace qilan
