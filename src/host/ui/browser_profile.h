#pragma once
// The one browser profile that every BrowserView shares.

class QWebEngineProfile;

namespace qilan {

// Created at the first call (after QApplication): named "qilan", kept in the user's
// data folder so that a site login survives a restart, its cookies bound to the
// process's cookie store.
QWebEngineProfile* browserProfile();

} // namespace qilan
