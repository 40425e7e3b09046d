// The Windows backend of data_protection.h: the data-protection API bound to the
// current user (the system calls are in win32/data_protection.cpp).
#include "host/data_protection.h"

#include "host/win32/data_protection.h"

#include <optional>
#include <string>
#include <utility>

namespace qilan {

namespace {

Text answer(std::optional<std::string> result, bool* ok)
{
    if (ok) {
        *ok = result.has_value();
    }
    return result ? std::move(*result) : Text();
}

} // namespace

QString secretKeyPath()
{
    return QString();
}

Text protectSecret(const Text& secret, bool* ok)
{
    return answer(win32::protectSecretValue(secret), ok);
}

Text unprotectSecret(const Text& value, bool* ok)
{
    return answer(win32::unprotectSecretValue(value), ok);
}

} // namespace qilan
