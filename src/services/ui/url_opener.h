#pragma once
// Hands the publisher's web addresses to the user's browser.
#include "text/text.h"

#include <QUrl>

#include <functional>

namespace qilan {

// Opens an http or https address with a host in the user's browser; anything else
// (the address is outside input) is ignored. True when it was handed over.
bool openWebAddress(const Text& address);

// Hands a web address to the user's browser; the desktop's default one unless replaced.
using UrlOpener = std::function<bool(const QUrl&)>;
// Returns the opener installed before; an empty one restores the desktop's.
UrlOpener setUrlOpener(UrlOpener opener);

} // namespace qilan
