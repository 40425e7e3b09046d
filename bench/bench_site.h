#pragma once
// The simulated college site as the benchmarks start it and read its log.
#include "support/sim_site.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>

namespace qilan::bench {

// Starts the site given by QILAN_SITE_BINARY, else the one built beside this program;
// says why on stderr when it cannot.
inline bool startSiteBesideThisProgram(test::SimSite& site, const QStringList& arguments = {})
{
    if (!qEnvironmentVariableIsSet("QILAN_SITE_BINARY")) {
        qputenv("QILAN_SITE_BINARY",
                QFile::encodeName(QCoreApplication::applicationDirPath() + "/qilan-college-site"));
    }
    if (!site.start(arguments)) {
        std::fprintf(stderr, "%s\n", qPrintable(site.lastError()));
        return false;
    }
    return true;
}

// Log entries of one type for one course since the log was last reset: counted heartbeats
// say that its page was playing, clicks that a click series reached it.
inline int eventsOf(test::SimSite& site, const char* type, const char* courseId)
{
    int n = 0;
    for (const QJsonObject& entry : site.events(type)) {
        const bool counts = entry.value("type").toString() != "heartbeat" || entry.value("counted").toBool();
        n += entry.value("courseId").toString() == courseId && counts ? 1 : 0;
    }
    return n;
}

} // namespace qilan::bench
