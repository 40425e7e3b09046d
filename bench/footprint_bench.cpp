// Footprint while studying: the memory (PSS, summed over the process tree, the
// browser engine's helper processes included) and the CPU time of the program
// studying a three-split-screen course (window shown, clicking) and a single-video
// course (window hidden), against a bare browser view showing the same play page,
// shown or hidden alike (qilan-bench-play-page).
//
// QILAN_BENCH_STUDY_SECONDS sets the measured window (60 unless set),
// QILAN_BENCH_SETTLE_SECONDS the wait before it (5 unless set).
#include "bench_table.h"
#include "child_process.h"

#include "support/sim_site.h"

#include <QCoreApplication>
#include <QFile>

namespace qilan::bench {

namespace {

struct Footprint {
    double pssMiB = 0; // median of one sample a second
    double peakMiB = 0;
    double cpuPercent = 0; // of one core, over the window
    int processes = 0;
    int heartbeats = 0; // counted heartbeats of the play page in the window: the course was playing
};

double treeCpuSeconds(const std::map<int, ProcessStat>& tree, const std::map<int, ProcessStat>& before)
{
    double sum = 0;
    for (const auto& [pid, stat] : tree) {
        const auto old = before.find(pid);
        sum += stat.cpuSeconds - (old == before.end() ? 0 : old->second.cpuSeconds);
    }
    return sum;
}

// Starts the command, waits for its ready line and the settling time, then watches its tree.
bool measure(const std::vector<std::string>& command, const std::string& readyLine, test::SimSite& site, Footprint& out)
{
    ChildProcess child;
    if (!child.start(command, true) || !child.waitForLine(readyLine, 60000)) {
        std::fprintf(stderr, "%s did not report \"%s\"\n", command[0].c_str(), readyLine.c_str());
        return false;
    }
    std::this_thread::sleep_for(std::chrono::seconds(envInt("QILAN_BENCH_SETTLE_SECONDS", 5)));
    site.resetLog();
    const int seconds = envInt("QILAN_BENCH_STUDY_SECONDS", 60);
    const auto before = processTree(child.pid());
    const auto start = std::chrono::steady_clock::now();
    std::vector<double> samples;
    for (int i = 1; i <= seconds; ++i) {
        std::this_thread::sleep_until(start + std::chrono::seconds(i));
        samples.push_back(treePssKiB(child.pid()) / 1024.0);
    }
    const auto after = processTree(child.pid());
    out.cpuPercent = 100.0 * treeCpuSeconds(after, before) / secondsSince(start);
    out.pssMiB = median(samples);
    out.peakMiB = *std::max_element(samples.begin(), samples.end());
    out.processes = static_cast<int>(after.size());
    out.heartbeats = 0;
    for (const QJsonObject& beat : site.events("heartbeat")) {
        out.heartbeats += beat.value("counted").toBool() ? 1 : 0;
    }
    return true;
}

QByteArray scenarioFor(const char* type)
{
    return QStringLiteral(R"({"learner": {"number": "20260001", "name": "张三", "credit": "12.5", "loggedIn": true},
        "playRequiresSession": false,
        "courses": [{"id": "5001", "name": "依法行政专题", "type": "%1", "score": "2.0", "requiredSeconds": 36000}]})")
        .arg(QString::fromUtf8(type))
        .toUtf8();
}

} // namespace

int runFootprintBench()
{
    const QString dir = QCoreApplication::applicationDirPath();
    if (!qEnvironmentVariableIsSet("QILAN_SITE_BINARY")) {
        qputenv("QILAN_SITE_BINARY", QFile::encodeName(dir + "/qilan-college-site"));
    }
    test::SimSite site;
    if (!site.start()) {
        std::fprintf(stderr, "%s\n", qPrintable(site.lastError()));
        return 1;
    }
    const std::string base = site.baseUrl().toStdString();
    const std::string playPage = base + "/play/play.aspx?course_id=5001";
    const std::string driver = (dir + "/qilan-bench-study").toStdString();
    const std::string bare = (dir + "/qilan-bench-play-page").toStdString();
    struct Mode {
        const char* name;
        const char* type;
        std::vector<std::string> baseline;
    };
    const std::vector<Mode> modes = {
        {"three-split-screen study (window shown, clicking)", "三分屏", {bare, playPage}},
        {"single-video study (window hidden)", "单视频", {bare, playPage, "--hidden"}},
    };

    const int seconds = envInt("QILAN_BENCH_STUDY_SECONDS", 60);
    Table table("Footprint while studying, over " + std::to_string(seconds) + " s",
                {"figure", "program", "baseline: bare browser view, same page", "ratio"});
    for (const Mode& mode : modes) {
        Footprint program, baseline;
        // A fresh scenario each time: the course has as much left to play for both.
        if (!site.setScenario(scenarioFor(mode.type)) || !measure({driver, base}, "studying", site, program) ||
            !site.setScenario(scenarioFor(mode.type)) || !measure(mode.baseline, "loaded", site, baseline)) {
            return 1;
        }
        const std::string name = mode.name;
        table.add({"PSS, " + name, format("%.0f MiB", program.pssMiB), format("%.0f MiB", baseline.pssMiB),
                   ratio(program.pssMiB, baseline.pssMiB)});
        table.add({"CPU, " + name, format("%.1f %% of a core", program.cpuPercent),
                   format("%.1f %% of a core", baseline.cpuPercent), ratio(program.cpuPercent, baseline.cpuPercent)});
        table.note(name + ": peak PSS " + format("%.0f", program.peakMiB) + " / " + format("%.0f", baseline.peakMiB) +
                   " MiB; processes " + std::to_string(program.processes) + " / " + std::to_string(baseline.processes) +
                   "; counted heartbeats " + std::to_string(program.heartbeats) + " / " +
                   std::to_string(baseline.heartbeats) + " (program / baseline).");
    }
    table.print();
    return 0;
}

} // namespace qilan::bench

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return qilan::bench::runFootprintBench();
}
