/*
 * Gathers one learner's values from the site in a single pass and writes them out as plain text.
 * The query of the first course ties the pass together: the name, score, id and redirect address
 * are worked out from it, and the play page address from the id. Values are printed as read, with
 * no unit or message added.
 */
#include "site/site_probe.h"

#include "site/site_pages.h"
#include "text/codepage.h"

namespace qilan {

namespace {

void printValue(QTextStream& out, const char* key, const Text& value)
{
    out << key << ": " << toQString(value) << '\n';
}

} // namespace

int runSiteProbe(const SitePages& site, const QString& studentNumber, QTextStream& out)
{
    const Text number = fromQString(studentNumber);
    // The same reads, in the same order, as the login check and the start of auto-study.
    site.sendKickRequest(number);
    const bool loggedIn = site.isLoggedIn();
    const Text credit = site.readCredit();
    const Text learnerName = site.readLearnerName();

    // Regex objects local to this call keep the probe independent of createSharedState() and of
    // the objects the study code reads with.
    RegexObject courseListRegex;
    RegexObject courseNameRegex;
    RegexObject courseScoreRegex;
    RegexObject progressRegex;
    RegexObject courseTypeRegex;
    const Text query = site.readFirstCourseQuery(courseListRegex);
    const Text courseName = site.readCourseName(query, courseNameRegex);
    const Text courseScore = site.readCourseScore(query, courseScoreRegex);
    const Text progress = site.readProgress(progressRegex);
    const Text courseType = site.readCourseType(courseTypeRegex);
    const Text courseId = courseIdOf(query);

    out.setEncoding(QStringConverter::Utf8);
    out << "loggedIn: " << (loggedIn ? "true" : "false") << '\n';
    printValue(out, "learnerName", learnerName);
    printValue(out, "credit", credit);
    printValue(out, "firstCourseQuery", query);
    printValue(out, "courseName", courseName);
    printValue(out, "courseScore", courseScore);
    printValue(out, "progress", progress);
    printValue(out, "courseType", courseType);
    printValue(out, "courseId", courseId);
    printValue(out, "playRedirect", site.playRedirectAddress(query, number));
    printValue(out, "playPage", site.playPageAddress(courseId));
    out.flush();
    // The result is 0 even when loggedIn is false, so a caller has to read the output to tell.
    return 0;
}

} // namespace qilan
