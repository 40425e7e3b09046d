#pragma once
#include <QString>
#include <QTextStream>

namespace qilan {

class SitePages;

// --probe-site: sends the kick request and prints every value the windows would
// read from the site, one "key: value" line each, in UTF-8.
int runSiteProbe(const SitePages& site, const QString& studentNumber, QTextStream& out);

} // namespace qilan
