#pragma once
// The one browser profile that every BrowserView shares.

class QWebEngineProfile;

namespace qilan {

// Created at the first call (after QApplication): named "qilan", kept in the user's
// data folder, its cookies bound to the process's cookie store. Cookies with an expiry
// outlive the run; session cookies end with it.
QWebEngineProfile* browserProfile();

} // namespace qilan
