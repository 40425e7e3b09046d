// Footprint while studying: the memory (PSS, summed over the process tree, the
// browser engine's helper processes included) and the CPU time of the program
// studying a three-split-screen course (window shown, clicking) and a single-video
// course (window hidden), against a bare browser view showing a play page of the
// same kind, shown or hidden alike (qilan-bench-play-page). The shown baseline is clicked
// as the study window is, at the same points and times with the same pointer input, on
// an X server of its own.
//
// The two run side by side and are sampled at the same instants: on a shared
// machine the PSS of library pages changes with whoever else maps them, and that
// then falls on both alike.
//
// QILAN_BENCH_STUDY_SECONDS sets the measured window (60 unless set),
// QILAN_BENCH_SETTLE_SECONDS the wait before it (5 unless set).
#include "bench_site.h"
#include "bench_table.h"
#include "child_process.h"

#include "support/process_memory.h"
#include "support/sim_site.h"

#include <QCoreApplication>
#include <QFile>

namespace qilan::bench {

namespace {

constexpr const char* kProgramCourse = "5001"; // heads the list: the program opens it
constexpr const char* kBaselineCourse = "5002";

// One watched process tree: its samples (one a second) and its CPU time over the window.
class Watched {
public:
    Watched(std::vector<std::string> command, std::string readyLine)
        : m_command(std::move(command)), m_readyLine(std::move(readyLine))
    {
    }

    bool start() { return m_process.start(m_command, true); }
    bool waitUntilReady()
    {
        if (m_process.waitForLine(m_readyLine, 60000)) {
            return true;
        }
        std::fprintf(stderr, "%s did not report \"%s\"\n", m_command[0].c_str(), m_readyLine.c_str());
        return false;
    }
    void beginWindow() { m_before = test::processTree(m_process.pid()); }
    void sample()
    {
        const test::Memory m = test::treeMemory(m_process.pid());
        m_pss.push_back(m.pssKiB / 1024.0);
        m_anon.push_back(m.anonKiB / 1024.0);
    }
    void endWindow(double seconds)
    {
        const auto after = test::processTree(m_process.pid());
        double cpu = 0;
        for (const auto& [pid, stat] : after) {
            const auto old = m_before.find(pid);
            cpu += stat.cpuSeconds - (old == m_before.end() ? 0 : old->second.cpuSeconds);
        }
        m_cpuPercent = 100.0 * cpu / seconds;
        m_processes = static_cast<int>(after.size());
        m_process.stop();
    }

    double pssMiB() const { return median(m_pss); }
    double anonMiB() const { return median(m_anon); }
    double peakMiB() const { return m_pss.empty() ? 0 : *std::max_element(m_pss.begin(), m_pss.end()); }
    double anonGrowthMiB() const { return m_anon.empty() ? 0 : m_anon.back() - m_anon.front(); }
    double cpuPercent() const { return m_cpuPercent; } // of one core
    int processes() const { return m_processes; }

private:
    std::vector<std::string> m_command;
    std::string m_readyLine;
    ChildProcess m_process;
    std::map<int, test::ProcessStat> m_before;
    std::vector<double> m_pss, m_anon;
    double m_cpuPercent = 0;
    int m_processes = 0;
};

QByteArray scenarioFor(const QString& type)
{
    return QStringLiteral(R"({
        "learner": {"number": "20260001", "name": "张三", "credit": "12.5", "loggedIn": true},
        "playRequiresSession": false,
        "courses": [
            {"id": "%1", "name": "依法行政专题", "type": "%3", "score": "2.0", "requiredSeconds": 36000},
            {"id": "%2", "name": "职业道德专题", "type": "%3", "score": "2.0", "requiredSeconds": 36000}]})")
        .arg(kProgramCourse, kBaselineCourse, type)
        .toUtf8();
}

// A virtual X server of the baseline's own: its clicks move a pointer of their own and
// land on its window, however the program's always-on-top study window lies. The server
// is not in the baseline's process tree, as the bench's own server is not in the program's.
class OwnDisplay {
public:
    bool start()
    {
        if (!m_server.start({"/usr/bin/Xvfb", "-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"},
                            true)) {
            std::fprintf(stderr, "could not start Xvfb\n");
            return false;
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        if (!m_server.readLine(&m_number, deadline) || m_number.empty()) {
            std::fprintf(stderr, "Xvfb did not name its display\n");
            return false;
        }
        return true;
    }
    // The command run on this display.
    std::vector<std::string> on(std::vector<std::string> command) const
    {
        command.insert(command.begin(), {"/usr/bin/env", "DISPLAY=:" + m_number});
        return command;
    }

private:
    ChildProcess m_server;
    std::string m_number;
};

} // namespace

int runFootprintBench()
{
    const QString dir = QCoreApplication::applicationDirPath();
    test::SimSite site;
    if (!startSiteBesideThisProgram(site)) {
        return 1;
    }
    const std::string base = site.baseUrl().toStdString();
    const std::string driver = (dir + "/qilan-bench-study").toStdString();
    const std::string bare = (dir + "/qilan-bench-play-page").toStdString();
    const std::string baselinePage = base + "/play/play.aspx?course_id=" + kBaselineCourse;
    struct Mode {
        const char* name;
        QString type;
        std::vector<std::string> baseline;
    };
    OwnDisplay baselineDisplay;
    if (!baselineDisplay.start()) {
        return 1;
    }
    const std::vector<Mode> modes = {
        {"three-split-screen study (window shown, clicking)", QStringLiteral("三分屏"),
         baselineDisplay.on({bare, baselinePage, "--click"})},
        {"single-video study (window hidden)", QStringLiteral("单视频"), {bare, baselinePage, "--hidden"}},
    };

    const int seconds = envInt("QILAN_BENCH_STUDY_SECONDS", 60);
    Table table("Footprint while studying, over " + std::to_string(seconds) + " s, side by side",
                {"figure", "program", "baseline: bare browser view, same kind of page", "ratio"});
    for (const Mode& mode : modes) {
        if (!site.setScenario(scenarioFor(mode.type))) {
            return 1;
        }
        Watched program({driver, base}, "studying");
        Watched baseline(mode.baseline, "loaded");
        if (!program.start() || !baseline.start() || !program.waitUntilReady() || !baseline.waitUntilReady()) {
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::seconds(envInt("QILAN_BENCH_SETTLE_SECONDS", 5)));
        site.resetLog();
        program.beginWindow();
        baseline.beginWindow();
        const auto start = std::chrono::steady_clock::now();
        for (int i = 1; i <= seconds; ++i) {
            std::this_thread::sleep_until(start + std::chrono::seconds(i));
            program.sample();
            baseline.sample();
        }
        const double elapsed = secondsSince(start);
        program.endWindow(elapsed);
        baseline.endWindow(elapsed);

        const std::string name = mode.name;
        const auto mib = [](double v) { return format("%.0f MiB", v); };
        const auto cpu = [](double v) { return format("%.1f %% of a core", v); };
        table.add({"PSS, " + name, mib(program.pssMiB()), mib(baseline.pssMiB()),
                   ratio(program.pssMiB(), baseline.pssMiB())});
        table.add({"PSS anonymous part, " + name, mib(program.anonMiB()), mib(baseline.anonMiB()),
                   ratio(program.anonMiB(), baseline.anonMiB())});
        table.add({"CPU, " + name, cpu(program.cpuPercent()), cpu(baseline.cpuPercent()),
                   ratio(program.cpuPercent(), baseline.cpuPercent())});
        table.note(name + " (program / baseline): peak PSS " + format("%.0f", program.peakMiB()) + " / " +
                   format("%.0f", baseline.peakMiB()) + " MiB; anonymous part grew by " +
                   format("%.0f", program.anonGrowthMiB()) + " / " + format("%.0f", baseline.anonGrowthMiB()) +
                   " MiB; processes " + std::to_string(program.processes()) + " / " +
                   std::to_string(baseline.processes()) + "; counted heartbeats " +
                   std::to_string(eventsOf(site, "heartbeat", kProgramCourse)) + " / " +
                   std::to_string(eventsOf(site, "heartbeat", kBaselineCourse)) + "; clicks on the page " +
                   std::to_string(eventsOf(site, "click", kProgramCourse)) + " / " +
                   std::to_string(eventsOf(site, "click", kBaselineCourse)) + ".");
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
