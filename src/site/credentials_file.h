#pragma once
// The remembered student number and password: an INI file beside the executable,
// named after it with every ".exe" removed and "配置.ini" appended, with the sections
// and keys "学号" and "密码". The password is only ever written in protected form.
#include "text/text.h"

#include <QString>

namespace qilan {

struct RememberedCredentials {
    Text studentNumber;
    Text password;
    // The file held a protected password that cannot be unprotected here (another
    // user's file, another key, a damaged value); password is then empty.
    bool passwordLost = false;
};

// Run directory + "/" + executable name without ".exe" (any case) + "配置.ini",
// computed afresh on every call.
QString configFilePath();

// What the file at path remembers; a missing file, section or key gives empty texts.
// A password stored in plain text by an older version loads as it is.
RememberedCredentials loadCredentials(const QString& path);

// Writes both values (also empty ones), the password protected. Failures are silent:
// an unwritable directory or a missing key store just leaves nothing remembered, and
// when the password cannot be protected an empty password is written in its place.
void saveCredentials(const QString& path, const Text& studentNumber, const Text& password);

} // namespace qilan
