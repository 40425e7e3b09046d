// One poll cycle of auto-study on loopback (pollStudyProgress: kick request, course
// list, statistics, course page, course list, course page) against the sum of the
// same six fetches made alone with fetchPage. The program studies a single-video
// course meanwhile, so the poll finds the study browser on the expected play page
// and changes nothing but the captions.
#include "bench_table.h"
#include "program_session.h"

#include "host/ui/browser_engine.h"
#include "host/ui/browser_view.h"
#include "site/site_pages.h"
#include "app/main_window_handlers.h"
#include "support/sim_site.h"
#include "text/codepage.h"

#include <QApplication>
#include <QElapsedTimer>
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
    return 0;
}

} // namespace qilan::bench

int main(int argc, char** argv)
{
    qilan::prepareBrowserEngine(argc, argv);
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    QApplication::setApplicationName(QStringLiteral("qilan-bench"));
    if (!qEnvironmentVariableIsSet("QILAN_SITE_BINARY")) {
        qputenv("QILAN_SITE_BINARY", QFile::encodeName(app.applicationDirPath() + "/qilan-college-site"));
    }
    qilan::test::SimSite site;
    if (!site.start()) {
        std::fprintf(stderr, "%s\n", qPrintable(site.lastError()));
        return 1;
    }
    // Ends the way the program ends: windows destroyed, the message loop left with the code.
    QTimer::singleShot(0, [&] { qilan::exitProgram(qilan::bench::runPollBench(site)); });
    return app.exec();
}
