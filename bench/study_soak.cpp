// A long three-split-screen course: the program studies one course for MINUTES while its
// study window clicks the play page, and the anonymous memory of its main process (where
// the browser engine's browser, network and GPU parts live) is read every SAMPLE seconds.
// After the warm-up it may grow by LIMIT MiB at most, from the warm-up's last sample to
// the run's last; a course it stops studying fails the run too.
//
//   qilan-bench-study-soak [--minutes 60] [--warmup-minutes 5] [--sample-seconds 10]
//                          [--limit-mib 20] [--samples FILE.csv]
//
// Runs under an X server (scripts/soak-study.sh gives it a virtual one); starts the
// simulated site (QILAN_SITE_BINARY, else beside this program) and qilan-bench-study.
#include "bench_site.h"
#include "child_process.h"

#include "support/process_memory.h"
#include "support/sim_site.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>
#include <fstream>

namespace qilan::bench {

namespace {

constexpr const char* kCourse = "5001";

struct Options {
    double minutes = 60;
    double warmupMinutes = 5;
    int sampleSeconds = 10;
    double limitMiB = 20;
    std::string samples;
};

bool parse(const QStringList& args, Options* o)
{
    for (int i = 1; i + 1 < args.size(); i += 2) {
        const QString& key = args[i];
        const QString& value = args[i + 1];
        if (key == "--minutes") {
            o->minutes = value.toDouble();
        } else if (key == "--warmup-minutes") {
            o->warmupMinutes = value.toDouble();
        } else if (key == "--sample-seconds") {
            o->sampleSeconds = value.toInt();
        } else if (key == "--limit-mib") {
            o->limitMiB = value.toDouble();
        } else if (key == "--samples") {
            o->samples = value.toStdString();
        } else {
            return false;
        }
    }
    return args.size() % 2 == 1 && o->minutes > o->warmupMinutes && o->sampleSeconds > 0;
}

// The main process's anonymous memory in KiB: RssAnon of its status, Pss_Anon of its smaps.
struct Anon {
    long rss = 0;
    long pss = 0;
};

Anon anonOf(int pid)
{
    Anon a;
    std::ifstream status(test::detail::procFile(pid, "status"));
    for (std::string line; std::getline(status, line);) {
        test::detail::kibField(line, "RssAnon", a.rss);
    }
    a.pss = test::memoryOf(pid).anonKiB;
    return a;
}

// Clicks of the study window that reached the page and heartbeats counted as played since
// the last call: a window that stopped clicking, or a page that stopped playing, shows here.
std::pair<int, int> activitySinceLast(test::SimSite& site)
{
    const std::pair<int, int> activity{eventsOf(site, "click", kCourse), eventsOf(site, "heartbeat", kCourse)};
    site.resetLog();
    return activity;
}

} // namespace

int runStudySoak(const QStringList& args)
{
    Options o;
    if (!parse(args, &o)) {
        std::fprintf(stderr, "usage: qilan-bench-study-soak [--minutes M] [--warmup-minutes W] "
                             "[--sample-seconds S] [--limit-mib L] [--samples FILE.csv]\n");
        return 2;
    }
    const QString dir = QCoreApplication::applicationDirPath();
    test::SimSite site;
    if (!startSiteBesideThisProgram(site)) {
        return 1;
    }
    // A course far longer than the run, so that one play page is clicked all along.
    const QByteArray scenario = QStringLiteral(R"({
        "learner": {"number": "20260001", "name": "张三", "credit": "12.5", "loggedIn": true},
        "playRequiresSession": false,
        "courses": [{"id": "%1", "name": "依法行政专题", "type": "三分屏", "score": "2.0",
                     "requiredSeconds": 360000}]})")
                                    .arg(kCourse)
                                    .toUtf8();
    if (!site.setScenario(scenario)) {
        return 1;
    }
    ChildProcess program;
    if (!program.start({(dir + "/qilan-bench-study").toStdString(), site.baseUrl().toStdString()}, true) ||
        !program.waitForLine("studying", 60000)) {
        std::fprintf(stderr, "the program did not start studying\n");
        return 1;
    }
    std::ofstream csv;
    if (!o.samples.empty()) {
        csv.open(o.samples);
        csv << "seconds,rss_anon_kib,pss_anon_kib,clicks,played_beats\n";
    }
    std::printf("study soak: %.0f min, warm-up %.0f min, a sample every %d s, limit +%.0f MiB\n", o.minutes,
                o.warmupMinutes, o.sampleSeconds, o.limitMiB);
    std::fflush(stdout);

    const auto start = std::chrono::steady_clock::now();
    const int samples = static_cast<int>(o.minutes * 60 / o.sampleSeconds);
    const int warmupSamples = static_cast<int>(o.warmupMinutes * 60 / o.sampleSeconds);
    Anon atWarmup, last, peak;
    int idleSamples = 0;
    activitySinceLast(site);
    for (int i = 1; i <= samples; ++i) {
        std::this_thread::sleep_until(start + std::chrono::seconds(i * o.sampleSeconds));
        if (::kill(program.pid(), 0) != 0) {
            std::fprintf(stderr, "study soak: FAIL: the program ended after %d s\n", i * o.sampleSeconds);
            return 1;
        }
        last = anonOf(program.pid());
        const auto [clicks, played] = activitySinceLast(site);
        idleSamples += clicks == 0 || played == 0 ? 1 : 0;
        if (i == warmupSamples) {
            atWarmup = last;
        }
        if (i >= warmupSamples) {
            peak.rss = std::max(peak.rss, last.rss);
            peak.pss = std::max(peak.pss, last.pss);
        }
        if (csv.is_open()) {
            csv << i * o.sampleSeconds << ',' << last.rss << ',' << last.pss << ',' << clicks << ',' << played
                << '\n'
                << std::flush;
        }
        if (i % std::max(1, 300 / o.sampleSeconds) == 0) {
            std::printf("  %4d s  RssAnon %.1f MiB  Pss_Anon %.1f MiB\n", i * o.sampleSeconds, last.rss / 1024.0,
                        last.pss / 1024.0);
            std::fflush(stdout);
        }
    }
    program.stop();

    const double growth = (last.rss - atWarmup.rss) / 1024.0;
    const double pssGrowth = (last.pss - atWarmup.pss) / 1024.0;
    // A series every 10 s spans a sample of 10 s or more; a handful of quiet samples is the
    // series falling just outside one.
    const int idleLimit = samples / 10 + 1;
    std::printf("main process, after warm-up (%.0f min) -> end (%.0f min):\n"
                "  RssAnon   %.1f -> %.1f MiB (%+.1f MiB, peak %.1f)\n"
                "  Pss_Anon  %.1f -> %.1f MiB (%+.1f MiB, peak %.1f)\n"
                "  samples without a click or a played beat: %d of %d\n",
                o.warmupMinutes, o.minutes, atWarmup.rss / 1024.0, last.rss / 1024.0, growth, peak.rss / 1024.0,
                atWarmup.pss / 1024.0, last.pss / 1024.0, pssGrowth, peak.pss / 1024.0, idleSamples, samples);
    const bool grew = growth > o.limitMiB || pssGrowth > o.limitMiB;
    const bool idle = idleSamples > idleLimit;
    std::printf("study soak: %s\n", grew ? "FAIL: memory grew past the limit"
                                    : idle ? "FAIL: the course was not studied all along"
                                           : "PASS");
    return grew || idle ? 1 : 0;
}

} // namespace qilan::bench

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return qilan::bench::runStudySoak(app.arguments());
}
