// One poll cycle of auto-study on loopback (pollStudyProgress: kick request, course
// list, statistics, course page, course list, course page) against the sum of the
// same six fetches made alone with fetchPage. The program studies a single-video
// course meanwhile, so the poll finds the study browser on the expected play page
// and changes nothing but the captions.
//
// Then the window during a poll against a site that holds every page but the course
// list: the longest pause of a 20 ms timer on the GUI thread while the poll waits, against
// the same timer over an idle wait of the same length (the study browser plays in both).
#include "bench_site.h"
#include "bench_table.h"
#include "program_session.h"

#include "host/http_client.h"
#include "host/ui/browser_engine.h"
#include "host/ui/browser_view.h"
#include "site/site_pages.h"
#include "app/main_window_handlers.h"
#include "support/answer_gap.h"
#include "support/sim_site.h"
#include "text/codepage.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

namespace qilan::bench {

namespace {

constexpr const char* kScenario = R"({
    "learner": {"number": "20260001", "name": "张三", "credit": "12.5", "loggedIn": true},
    "playRequiresSession": false,
    "courses": [
        {"id": "4001", "name": "依法行政专题", "type": "单视频", "score": "2.0", "requiredSeconds": 36000},
        {"id": "4002", "name": "职业道德专题", "type": "三分屏", "score": "1.5", "requiredSeconds": 36000}]})";

// Longest pauses between ticks of a 20 ms timer on this thread while work runs, in ms: the
// program's own (less the time the machine kept the thread from a core) and by the clock.
template <class F> std::pair<qint64, qint64> longestTimerGapDuring(F&& work)
{
    test::AnswerGap gap;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { gap.tick(); });
    gap.start();
    ticker.start(20);
    work();
    QEventLoop after; // the tick after it
    QTimer::singleShot(50, &after, &QEventLoop::quit);
    after.exec();
    return {gap.longestMs(), gap.longestRawMs()};
}

void idleFor(qint64 ms)
{
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(ms), &loop, &QEventLoop::quit);
    loop.exec();
}

// The poll's fetches of the kick request, the statistics and the course page wait on a site
// that takes them and never answers, until the stall limit (cut to 2 s) ends each.
bool printSilentSiteTable(test::SimSite& site)
{
    const FetchLimits saved = currentFetchLimits();
    FetchLimits limits = saved;
    limits.stallTimeout = std::chrono::seconds(2);
    setFetchLimits(limits);
    if (!site.mergeScenario(R"({"hangPaths": ["/Login.aspx", "/My/Statistics.aspx", "/course/Course.aspx"]})")) {
        return false;
    }
    const int runs = std::max(1, repetitions() / 5);
    std::vector<double> pollGaps, idleGaps, pollTimes, pollRawGaps, idleRawGaps;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer clock;
        clock.start();
        const auto [pollGap, pollRaw] = longestTimerGapDuring([] { pollStudyProgress(*benchProgram()); });
        const qint64 pollMs = clock.elapsed();
        const auto [idleGap, idleRaw] = longestTimerGapDuring([pollMs] { idleFor(pollMs); });
        pollTimes.push_back(static_cast<double>(pollMs));
        pollGaps.push_back(static_cast<double>(pollGap));
        pollRawGaps.push_back(static_cast<double>(pollRaw));
        idleGaps.push_back(static_cast<double>(idleGap));
        idleRawGaps.push_back(static_cast<double>(idleRaw));
    }
    setFetchLimits(saved);
    if (!site.mergeScenario(R"({"hangPaths": []})") || !site.releaseHangs()) {
        return false;
    }
    Table table("The window during a poll against a silent site (median of " + std::to_string(runs) + " runs)",
                {"figure", "program: pollStudyProgress, 4 fetches held", "baseline: idle for as long", "ratio"});
    table.add({"longest pause of a 20 ms timer on the GUI thread", ms(median(pollGaps)), ms(median(idleGaps)),
               ratio(median(pollGaps), median(idleGaps))});
    table.note("Each poll took " + ms(median(pollTimes)) + " (four fetches ended by the 2 s stall limit); the " +
               "longest pause over all polls was " + ms(*std::max_element(pollGaps.begin(), pollGaps.end())) +
               ". A pause leaves out the time the machine kept the thread waiting for a core; by the clock " +
               "the medians were " + ms(median(pollRawGaps)) + " and " + ms(median(idleRawGaps)) + ".");
    table.print();
    return true;
}

QString studyBrowserAddress()
{
    StudyWindow* study = studyWindow();
    return study && study->browser() ? study->browser()->currentAddress() : QString();
}

} // namespace

int runPollBench(test::SimSite& site)
{
    QString error;
    if (!site.setScenario(kScenario) || !openProgramWindows(site.baseUrl(), &error)) {
        std::fprintf(stderr, "%s%s\n", qPrintable(site.lastError()), qPrintable(error));
        return 1;
    }
    startAutoStudy(*benchProgram());
    const QString playPage = site.baseUrl() + "/play/play.aspx?course_id=4001";
    QElapsedTimer waited;
    waited.start();
    while (studyBrowserAddress() != playPage && waited.elapsed() < 30000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    if (studyBrowserAddress() != playPage) {
        std::fprintf(stderr, "the study browser shows \"%s\", not the play page\n", qPrintable(studyBrowserAddress()));
        return 1;
    }

    const Text query = gbk("?course_id=4001");
    const SitePages& pages = benchProgram()->site();
    const std::vector<std::pair<const char*, Text>> fetches = {
        {"kick request", pages.kickRequestAddress(kLearnerNumber)},
        {"course list", pages.courseListPageAddress()},
        {"statistics", pages.statisticsPageAddress()},
        {"course page", pages.coursePageAddress(query)},
        {"course list", pages.courseListPageAddress()},
        {"course page", pages.coursePageAddress(query)},
    };
    // Poll and single fetches take turns, so that a busy moment of the machine falls on both.
    const int reps = repetitions();
    const qint64 since = site.log().isEmpty() ? 0 : site.log().back().value("seq").toInteger();
    std::vector<double> polls;
    std::vector<std::vector<double>> singles(fetches.size());
    for (int i = 0; i <= reps; ++i) {
        const bool counted = i > 0; // the first round warms up
        const double poll = timeMs([] { pollStudyProgress(*benchProgram()); });
        if (counted) {
            polls.push_back(poll);
        }
        for (std::size_t f = 0; f < fetches.size(); ++f) {
            const double single = timeMs([&] { fetchPage(fetches[f].second); });
            if (counted) {
                singles[f].push_back(single);
            }
        }
    }
    // A poll that found the browser elsewhere would have restarted auto-study and opened the redirect again.
    for (const QJsonObject& entry : site.log(since)) {
        if (entry.value("path").toString() == "/play/redirect.aspx") {
            std::fprintf(stderr, "a poll restarted auto-study: the figure would hold its waits\n");
            return 1;
        }
    }
    const double poll = median(polls);
    double sum = 0;
    std::string singleList;
    for (std::size_t f = 0; f < fetches.size(); ++f) {
        sum += median(singles[f]);
        singleList += std::string(f ? ", " : "") + fetches[f].first + " " + ms(median(singles[f]));
    }

    Table table("One poll cycle on loopback (median of " + std::to_string(reps) + " runs)",
                {"figure", "program: pollStudyProgress", "baseline: sum of its 6 fetches alone", "ratio"});
    table.add({"one poll cycle", ms(poll), ms(sum), ratio(poll, sum)});
    table.note("The six fetches alone (medians): " + singleList + ".");
    table.print();
    if (!printSilentSiteTable(site)) {
        std::fprintf(stderr, "the site did not take the hang: %s\n", qPrintable(site.lastError()));
        return 1;
    }
    return 0;
}

} // namespace qilan::bench

int main(int argc, char** argv)
{
    qilan::prepareBrowserEngine(argc, argv);
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    QApplication::setApplicationName(QStringLiteral("qilan-bench"));
    qilan::test::SimSite site;
    if (!qilan::bench::startSiteBesideThisProgram(site)) {
        return 1;
    }
    // Ends the way the program ends: windows destroyed, the message loop left with the code.
    QTimer::singleShot(0, [&] { qilan::exitProgram(qilan::bench::runPollBench(site)); });
    return app.exec();
}
