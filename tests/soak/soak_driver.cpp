// An unattended study day: the real program's windows study course after course on the
// simulated site, nobody touching anything after the start button, while the site goes
// down, answers 500, hangs, drops connections mid-page, slows down and lets the session
// expire. Every course must end finished on the site, the GUI thread must keep answering,
// and the memory of the process and of the browser engine's helpers must level off.
//
//   test_soak [--courses N] [--minutes M] [--poll-ms MS] [--course-seconds S]
//             [--fault-every K] [--sample-seconds S] [--warmup-minutes W]
//             [--watchdog-seconds S] [--stuck-seconds S] [--deadline-minutes D]
//             [--max-slope-kib-per-min X] [--summary FILE] [--samples FILE]
//
// The same settings come from the environment as QILAN_SOAK_COURSES, QILAN_SOAK_MINUTES, ...
// (upper case, dashes as underscores); arguments win. Without any, a short run: six
// courses, each fault once. With --minutes, rounds of courses follow one another (the
// learner selects new ones once the list is empty) until that much time has passed.
#include "soak/fault_plan.h"
#include "soak/run_monitor.h"
#include "soak/slope.h"
#include "study/program_fixture.h"

#include "host/ui/browser_engine.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <map>
#include <memory>
#include <set>

#include <unistd.h>

namespace qilan::soak {

namespace {

using test::ProgramFixture;

constexpr int kTickMs = 500;
constexpr int kHeartbeatMs = 500;
// A fault is injected once the course has been counted this long: it then meets a page
// that plays, a poll that reads values, or both.
constexpr int kInjectAfterStudiedMs = 1500;
// Log entries of requests still in flight when a fault ends are counted this long after.
constexpr int kEvaluateAfterClearMs = 3000;
constexpr double kLongestFaultSeconds = 60;
constexpr int kFirstCourseId = 20001;

struct Options {
    int courses = 6;
    double minutes = 0;
    int pollMs = 2500;
    double courseSeconds = 5;
    int faultEvery = 1;
    double sampleSeconds = 5;
    double warmupMinutes = -1; // a quarter of the run, between half a minute and five minutes
    double watchdogSeconds = 30;
    double stuckSeconds = 180;
    double deadlineMinutes = 0;   // 0: the planned time plus a margin
    double maxSlopeKiBPerMin = 0; // 0: slopes are reported, not judged
    QString summaryFile;
    QString samplesFile;
};

bool parseOptions(const QStringList& arguments, Options& options, QString* error)
{
    std::map<QString, QString> values;
    const QStringList names = {"courses",
                               "minutes",
                               "poll-ms",
                               "course-seconds",
                               "fault-every",
                               "sample-seconds",
                               "warmup-minutes",
                               "watchdog-seconds",
                               "stuck-seconds",
                               "deadline-minutes",
                               "max-slope-kib-per-min",
                               "summary",
                               "samples"};
    for (const QString& name : names) {
        const QByteArray env = "QILAN_SOAK_" + name.toUpper().replace('-', '_').toLatin1();
        if (qEnvironmentVariableIsSet(env.constData())) {
            values[name] = qEnvironmentVariable(env.constData());
        }
    }
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString name = arguments[i].startsWith("--") ? arguments[i].mid(2) : QString();
        if (!names.contains(name) || i + 1 >= arguments.size()) {
            *error = "unknown or incomplete option " + arguments[i];
            return false;
        }
        values[name] = arguments[++i];
    }
    bool allOk = true;
    const auto number = [&](const char* name, auto& target) {
        if (const auto it = values.find(name); it != values.end()) {
            bool ok = false;
            const double value = it->second.toDouble(&ok);
            allOk = allOk && ok && value >= 0;
            target = static_cast<std::remove_reference_t<decltype(target)>>(value);
        }
    };
    number("courses", options.courses);
    number("minutes", options.minutes);
    number("poll-ms", options.pollMs);
    number("course-seconds", options.courseSeconds);
    number("fault-every", options.faultEvery);
    number("sample-seconds", options.sampleSeconds);
    number("warmup-minutes", options.warmupMinutes);
    number("watchdog-seconds", options.watchdogSeconds);
    number("stuck-seconds", options.stuckSeconds);
    number("deadline-minutes", options.deadlineMinutes);
    number("max-slope-kib-per-min", options.maxSlopeKiBPerMin);
    options.summaryFile = values.count("summary") ? values["summary"] : QString();
    options.samplesFile = values.count("samples") ? values["samples"] : QString();
    if (!allOk || options.courses < 1 || options.pollMs < 500 || options.courseSeconds <= 0 || options.faultEvery < 1 ||
        options.sampleSeconds <= 0) {
        *error = QStringLiteral("bad option value");
        return false;
    }
    return true;
}

QString siteBinary()
{
    QString binary = qEnvironmentVariable("QILAN_SITE_BINARY");
    if (binary.isEmpty()) {
        binary = qEnvironmentVariable("QILAN_BUILD_DIR") + "/qilan-college-site";
    }
    return QFileInfo(binary).canonicalFilePath();
}

// A watchdog that fires leaves no destructor to stop the site: it is ended here.
void endSiteProcess(const std::string& binary)
{
    for (const auto& [pid, stat] : test::processTree(static_cast<int>(::getpid()))) {
        if (pid != ::getpid() && !binary.empty() && test::executableOf(pid) == binary) {
            ::kill(pid, SIGTERM);
        }
    }
}

QString minutesText(double seconds)
{
    const int whole = static_cast<int>(seconds + 0.5);
    return QStringLiteral("%1m %2s").arg(whole / 60).arg(whole % 60, 2, 10, QLatin1Char('0'));
}

struct FaultRecord {
    FaultPlan plan;
    QString courseId;
    qint64 injectedSeq = 0;
    double injectedAt = 0; // seconds into the run
    std::size_t phase = 0;
    double phaseEndsAt = 0;
    double clearedAt = -1;
    bool evaluated = false;
    int hits = 0;
    double recoveredAfter = -1; // from the clear to the next counted beat
    bool newSessionByKick = false;
    long longestFreezeMs = 0; // the GUI thread's longest wait for a ping while the fault was on
};

class SoakDriver : public QObject {
public:
    explicit SoakDriver(const Options& options) : m_options(options), m_siteBinary(siteBinary().toStdString()) {}

    bool start(QString* error)
    {
        m_wall.start();
        if (!m_program.start(m_options.pollMs, error)) {
            return false;
        }
        // A hung page costs the window this long per fetch instead of the half minute a
        // learner's copy waits, so that a hang is a matter of seconds here.
        FetchLimits limits = defaultFetchLimits();
        limits.connectTimeout = std::chrono::milliseconds(3000);
        limits.stallTimeout = std::chrono::milliseconds(2000);
        setFetchLimits(limits);
        if (!m_program.site().mergeScenario(QStringLiteral(R"({"heartbeatMs": %1})").arg(kHeartbeatMs).toUtf8()) ||
            !addRound(m_options.courses)) {
            *error = m_program.site().lastError();
            return false;
        }
        m_lastSeq = m_program.lastSeq();

        m_watchdog = std::make_unique<GuiWatchdog>(
            Milliseconds(static_cast<long long>(m_options.watchdogSeconds * 1000)), [this](Milliseconds waited) {
                std::fprintf(stderr, "soak: FAIL: the GUI thread has not answered a queued ping for %.1f s\n",
                             double(waited.count()) / 1000.0);
                std::fflush(stderr);
                endSiteProcess(m_siteBinary);
                std::_Exit(3);
            });
        m_sampler = std::make_unique<MemorySampler>(
            Milliseconds(static_cast<long long>(m_options.sampleSeconds * 1000)), m_siteBinary);
        m_watchdog->start();
        m_sampler->start();
        m_startedAt = Clock::now();

        // The log is read from the first moment on, also inside the start's own wait.
        m_lastProgressAt = seconds();
        connect(&m_tick, &QTimer::timeout, this, [this] { tick(); });
        m_tick.start(kTickMs);
        QTimer::singleShot(0, this, [] { ProgramFixture::press("按钮5"); });
        return true;
    }

private:
    double seconds() const { return double(m_wall.elapsed()) / 1000.0; }

    QByteArray courseJson(int ordinal) const
    {
        const int id = kFirstCourseId + ordinal;
        const bool singleVideo = ordinal % 3 == 1;
        QJsonObject course{
            {"id", QString::number(id)},
            {"name", QStringLiteral("%1课程%2").arg(singleVideo ? "单视频" : "三分屏").arg(id)},
            {"type", singleVideo ? "单视频" : "三分屏"},
            {"score", "1.0"},
            {"requiredSeconds", m_options.courseSeconds},
        };
        // Every other course asks something of the learner: boxes to answer, and on a
        // three-split-screen course a pause that only a click lifts.
        if (ordinal % 2 == 0) {
            course["dialogs"] =
                QJsonArray{QJsonObject{{"atMs", 1000}, {"kind", "alert"}, {"text", "请认真学习"}},
                           QJsonObject{{"atMs", 2500}, {"kind", "confirm"}, {"text", "是否继续学习？"}}};
        }
        if (!singleVideo && ordinal % 4 == 2) {
            course["pauseEveryMs"] = static_cast<int>(m_options.courseSeconds * 600);
        }
        return QJsonDocument(course).toJson(QJsonDocument::Compact);
    }

    // The learner selects a new batch of courses; the program takes them up at a poll.
    bool addRound(int count)
    {
        QByteArray courses = "[";
        m_roundIds.clear();
        for (int i = 0; i < count; ++i) {
            const int ordinal = m_coursesPlanned++;
            courses += (i > 0 ? "," : "") + courseJson(ordinal);
            m_roundIds.insert(QString::number(kFirstCourseId + ordinal));
            (ordinal % 3 == 1 ? m_singleVideoPlanned : m_threeSplitPlanned) += 1;
        }
        ++m_rounds;
        return m_program.site().mergeScenario("{\"courses\": " + courses + "]}");
    }

    void tick()
    {
        if (m_inTick || m_ending) {
            return;
        }
        m_inTick = true;
        readLog();
        stepFaults();
        checkRound();
        checkHealth();
        report();
        m_inTick = false;
    }

    void readLog()
    {
        for (const QJsonObject& entry : m_program.site().log(m_lastSeq)) {
            m_lastSeq = std::max(m_lastSeq, entry.value("seq").toInteger());
            const QString type = entry.value("type").toString();
            if (type == "heartbeat" && entry.value("counted").toBool()) {
                const QString id = entry.value("courseId").toString();
                m_lastProgressAt = seconds();
                if (m_startedIds.insert(id).second) {
                    ++m_coursesSinceFault;
                }
                m_playing = id;
                m_playingStudiedMs = entry.value("studiedMs").toInt();
                for (FaultRecord& fault : m_faults) {
                    if (fault.clearedAt >= 0 && fault.recoveredAfter < 0) {
                        fault.recoveredAfter = seconds() - fault.clearedAt;
                    }
                }
            } else if (type == "course" && entry.value("event").toString() == "finished") {
                m_finishedIds.insert(entry.value("courseId").toString());
            } else if (type == "kick" && entry.value("sessionIssued").toBool()) {
                ++m_sessionsByKick;
                if (!m_faults.empty() && m_faults.back().plan.kind == FaultKind::SessionExpires) {
                    m_faults.back().newSessionByKick = true;
                }
            }
        }
    }

    FaultRecord* activeFault() { return !m_faults.empty() && !m_faults.back().evaluated ? &m_faults.back() : nullptr; }

    void stepFaults()
    {
        const double now = seconds();
        if (FaultRecord* fault = activeFault()) {
            if (fault->clearedAt < 0 && now >= fault->phaseEndsAt) {
                // A fault that the program has not met yet (it was waiting between a stop
                // and a start, say) stays on for another poll, within reason.
                const bool lastPhase = fault->phase + 1 == fault->plan.phases.size();
                if (lastPhase && countHits(*fault) == 0 && now - fault->injectedAt < kLongestFaultSeconds) {
                    fault->phaseEndsAt = now + m_options.pollMs / 1000.0;
                    return;
                }
                if (++fault->phase < fault->plan.phases.size()) {
                    merge(fault->plan.phases[fault->phase].change);
                    fault->phaseEndsAt = now + phaseSeconds(fault->plan.phases[fault->phase]);
                } else {
                    merge(fault->plan.clear);
                    fault->clearedAt = now;
                }
            } else if (fault->clearedAt >= 0 && now >= fault->clearedAt + kEvaluateAfterClearMs / 1000.0) {
                evaluate(*fault);
            }
            return;
        }
        // A short run meets every fault once; a long one goes on meeting them while time is left.
        const bool wanted = m_faults.size() < kFaultKinds || seconds() < m_options.minutes * 60;
        const bool due = wanted && m_coursesSinceFault >= m_options.faultEvery && !m_playing.isEmpty() &&
                         !m_finishedIds.count(m_playing) && m_playingStudiedMs >= kInjectAfterStudiedMs &&
                         m_faultedIds.count(m_playing) == 0;
        if (!due) {
            return;
        }
        FaultRecord fault{faultPlan(kFaultRotation[m_faults.size() % kFaultKinds])};
        fault.courseId = m_playing;
        fault.injectedSeq = m_lastSeq;
        fault.injectedAt = now;
        fault.phaseEndsAt = now + phaseSeconds(fault.plan.phases.front());
        merge(fault.plan.phases.front().change);
        m_faultedIds.insert(m_playing);
        m_coursesSinceFault = 0;
        std::printf("[%s] fault %s on course %s\n", qPrintable(minutesText(now)), fault.plan.name,
                    qPrintable(fault.courseId));
        std::fflush(stdout);
        m_faults.push_back(std::move(fault));
    }

    double phaseSeconds(const FaultPhase& phase) const { return phase.polls * m_options.pollMs / 1000.0; }

    void merge(const QByteArray& change)
    {
        if (!m_program.site().mergeScenario(change)) {
            fail("the site refused a fault: " + m_program.site().lastError());
        }
    }

    int countHits(const FaultRecord& fault)
    {
        int hits = 0;
        for (const QJsonObject& entry : m_program.site().log(fault.injectedSeq)) {
            hits += showsFault(fault.plan.kind, entry) ? 1 : 0;
        }
        return hits;
    }

    void evaluate(FaultRecord& fault)
    {
        fault.hits = countHits(fault);
        const auto injected = m_startedAt + Milliseconds(static_cast<long long>(fault.injectedAt * 1000));
        const auto cleared = m_startedAt + Milliseconds(static_cast<long long>(fault.clearedAt * 1000));
        for (const auto& slow : m_watchdog->slowAnswers()) {
            if (slow.sent >= injected - Milliseconds(1000) && slow.sent <= cleared) {
                fault.longestFreezeMs = std::max<long>(fault.longestFreezeMs, static_cast<long>(slow.took.count()));
            }
        }
        fault.evaluated = true;
    }

    bool roundFinished() const
    {
        for (const QString& id : m_roundIds) {
            if (m_finishedIds.count(id) == 0) {
                return false;
            }
        }
        return true;
    }

    // Every course of the round finished, as the site itself says.
    bool siteSaysAllFinished(QString* unfinished)
    {
        const QJsonArray courses = m_program.site().state().value("scenario").toObject().value("courses").toArray();
        for (const QJsonValue& course : courses) {
            if (!course.toObject().value("finished").toBool()) {
                *unfinished += course.toObject().value("id").toString() + " ";
            }
        }
        return !courses.isEmpty() && unfinished->isEmpty();
    }

    void checkRound()
    {
        if (!roundFinished()) {
            return;
        }
        QString unfinished;
        if (!siteSaysAllFinished(&unfinished)) {
            fail("the log has every course finished but the site has not: " + unfinished);
            return;
        }
        m_coursesFinishedChecked += static_cast<int>(m_roundIds.size());
        const bool timeLeft = seconds() < m_options.minutes * 60;
        const bool faultsLeft = m_faults.size() < kFaultKinds || activeFault() != nullptr ||
                                (!m_faults.empty() && m_faults.back().recoveredAfter < 0);
        if (!timeLeft && !faultsLeft) {
            finish();
            return;
        }
        // Some more courses, as a learner selects them once the list is empty: a full
        // round while time is left, else one course for the last fault to be seen through.
        if (!addRound(timeLeft ? m_options.courses : 1)) {
            fail("cannot add courses: " + m_program.site().lastError());
        }
    }

    void checkHealth()
    {
        if (seconds() - m_lastProgressAt > m_options.stuckSeconds) {
            fail(QStringLiteral("no course was studied for %1 s").arg(m_options.stuckSeconds));
        }
        const double deadline =
            m_options.deadlineMinutes > 0 ? m_options.deadlineMinutes * 60 : m_options.minutes * 60 * 1.25 + 420;
        if (seconds() > deadline) {
            fail(QStringLiteral("the run passed its deadline of %1").arg(minutesText(deadline)));
        }
        if (!m_program.unexpectedBoxes().isEmpty()) {
            fail("a message box appeared: " + m_program.unexpectedBoxes().join(" | "));
        }
    }

    void report()
    {
        if (seconds() < m_nextReportAt) {
            return;
        }
        m_nextReportAt = seconds() + 60;
        const std::vector<MemorySample> samples = m_sampler->samples();
        const MemorySample last = samples.empty() ? MemorySample{} : samples.back();
        std::printf("[%s] finished %zu/%d, faults %zu, GUI longest wait %.1f s, RSS %.0f MiB, tree PSS %.0f MiB "
                    "(%d processes)\n",
                    qPrintable(minutesText(seconds())), m_finishedIds.size(), m_coursesPlanned, m_faults.size(),
                    double(m_watchdog->longestAnswer().count()) / 1000.0, double(last.processRssKiB) / 1024.0,
                    double(last.treePssKiB) / 1024.0, last.treeProcesses);
        std::fflush(stdout);
    }

    void fail(const QString& why)
    {
        if (m_failure.isEmpty()) {
            m_failure = why;
        }
        finish();
    }

    // Stops auto-study as the learner would at the end of the day and writes the summary.
    void finish()
    {
        if (m_ending) {
            return;
        }
        m_ending = true;
        m_tick.stop();
        finishWhenIdle();
    }

    // A stop pressed inside the poll's own wait would be followed by its start: the
    // button is pressed once no handler of the program is running.
    void finishWhenIdle()
    {
        if (QThread::currentThread()->loopLevel() > 1) {
            QTimer::singleShot(100, this, [this] { finishWhenIdle(); });
            return;
        }
        ProgramFixture::press("按钮7");
        QElapsedTimer closing;
        closing.start();
        while ((studyWindow() || ProgramFixture::pollPeriod() != 0) && closing.elapsed() < 10000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
            QThread::msleep(20);
        }
        if (m_failure.isEmpty() && (studyWindow() || ProgramFixture::pollPeriod() != 0)) {
            m_failure = QStringLiteral("auto-study did not stop");
        }
        const double wall = seconds();
        m_watchdog->stop();
        m_sampler->stop();
        summarise(wall);
        QCoreApplication::exit(m_failure.isEmpty() ? 0 : 1);
    }

    void summarise(double wall)
    {
        QStringList out;
        const std::vector<MemorySample> samples = m_sampler->samples();
        const double runMinutes = samples.empty() ? 0 : samples.back().minutes;
        const double warmup =
            m_options.warmupMinutes >= 0 ? m_options.warmupMinutes : std::clamp(runMinutes / 4, 0.5, 5.0);
        std::vector<double> t;
        std::vector<double> rss;
        std::vector<double> pss;
        for (const MemorySample& s : samples) {
            if (s.minutes >= warmup) {
                t.push_back(s.minutes);
                rss.push_back(double(s.processRssKiB));
                pss.push_back(double(s.treePssKiB));
            }
        }
        const double rssSlope = slope(t, rss);
        const double pssSlope = slope(t, pss);
        const double window = t.empty() ? 0 : t.back() - t.front();
        // A trend needs a long enough window to mean anything; short runs only report it.
        // The tree's PSS swings by 150 MiB as the engine's page process comes and goes with
        // each course, which moves its slope by up to 2 MiB/min between parts of one calm
        // run; only a gross leak there can be told from that. A page process lives for one
        // course, so what could leak all day is mostly in this process's RSS.
        const double maxRss = m_options.maxSlopeKiBPerMin;
        const double maxPss = 4 * maxRss;
        if (m_failure.isEmpty() && maxRss > 0 && window >= 10 && (rssSlope > maxRss || pssSlope > maxPss)) {
            m_failure = QStringLiteral("memory grows: RSS %1 KiB/min (limit %2), tree PSS %3 KiB/min (limit %4)")
                            .arg(rssSlope, 0, 'f', 0)
                            .arg(maxRss, 0, 'f', 0)
                            .arg(pssSlope, 0, 'f', 0)
                            .arg(maxPss, 0, 'f', 0);
        }

        int survived = 0;
        int hit = 0;
        QStringList perFault;
        std::map<QString, std::pair<int, int>> byKind;
        for (const FaultRecord& f : m_faults) {
            const bool ok = f.evaluated && f.hits > 0 && f.recoveredAfter >= 0;
            hit += f.hits > 0 ? 1 : 0;
            survived += ok ? 1 : 0;
            auto& [done, all] = byKind[f.plan.name];
            done += ok ? 1 : 0;
            ++all;
            QString line = QStringLiteral("    %1 %2 on course %3: %4 log entries show it, study resumed %5 after "
                                          "the clear, GUI longest wait %6 s")
                               .arg(minutesText(f.injectedAt), f.plan.name, f.courseId)
                               .arg(f.hits)
                               .arg(f.recoveredAfter >= 0 ? QString::number(f.recoveredAfter, 'f', 1) + " s"
                                                          : QStringLiteral("never"))
                               .arg(double(f.longestFreezeMs) / 1000.0, 0, 'f', 1);
            if (f.plan.kind == FaultKind::SessionExpires) {
                line +=
                    f.newSessionByKick ? ", new session issued by the program's kick request" : ", no new session seen";
            }
            perFault << line;
        }
        QStringList kinds;
        for (const auto& [name, counts] : byKind) {
            kinds << QStringLiteral("%1 %2/%3").arg(name).arg(counts.first).arg(counts.second);
        }
        if (m_failure.isEmpty() && survived != static_cast<int>(m_faults.size())) {
            m_failure =
                QStringLiteral("%1 of %2 faults not survived").arg(m_faults.size() - survived).arg(m_faults.size());
        }
        if (m_failure.isEmpty() && m_faults.size() < kFaultKinds) {
            m_failure = QStringLiteral("only %1 faults injected").arg(m_faults.size());
        }

        out << QStringLiteral("soak: %1").arg(m_failure.isEmpty() ? "PASS" : "FAIL: " + m_failure);
        out << QStringLiteral("  wall time          %1 (%2 s)").arg(minutesText(wall)).arg(wall, 0, 'f', 0);
        out << QStringLiteral("  courses finished   %1 of %2 (%3 three-split-screen, %4 single-video; %5 rounds); "
                              "checked on the site: %6")
                   .arg(m_finishedIds.size())
                   .arg(m_coursesPlanned)
                   .arg(m_threeSplitPlanned)
                   .arg(m_singleVideoPlanned)
                   .arg(m_rounds)
                   .arg(m_coursesFinishedChecked);
        out << QStringLiteral("  poll period        %1 ms, course length %2 s, page beat %3 ms, fetch stall limit "
                              "%4 ms")
                   .arg(m_options.pollMs)
                   .arg(m_options.courseSeconds)
                   .arg(kHeartbeatMs)
                   .arg(currentFetchLimits().stallTimeout.count());
        out << QStringLiteral("  faults             injected %1, reached the program %2, survived %3 (%4)")
                   .arg(m_faults.size())
                   .arg(hit)
                   .arg(survived)
                   .arg(kinds.join(", "));
        out << perFault;
        out << QStringLiteral("  sessions by kick   %1 (the program's kick request re-issues an expired session)")
                   .arg(m_sessionsByKick);
        out << QStringLiteral("  GUI thread         %1 pings answered, longest wait %2 s (bound %3 s)")
                   .arg(m_watchdog->answered())
                   .arg(double(m_watchdog->longestAnswer().count()) / 1000.0, 0, 'f', 1)
                   .arg(m_options.watchdogSeconds);
        if (!samples.empty()) {
            const MemorySample& first = samples.front();
            const MemorySample& last = samples.back();
            out << QStringLiteral("  memory             %1 samples every %2 s; slope over %3 min after %4 min warm-up")
                       .arg(samples.size())
                       .arg(m_options.sampleSeconds)
                       .arg(window, 0, 'f', 1)
                       .arg(warmup, 0, 'f', 1);
            const auto range = [](const std::vector<double>& kib) {
                if (kib.empty()) {
                    return QStringLiteral("-");
                }
                const auto [low, high] = std::minmax_element(kib.begin(), kib.end());
                return QStringLiteral("%1-%2 MiB").arg(*low / 1024, 0, 'f', 0).arg(*high / 1024, 0, 'f', 0);
            };
            out << QStringLiteral("    process RSS      %1 at the start, %2 after the warm-up, %3 at the end; "
                                  "slope %4 KiB/min")
                       .arg(QString::number(double(first.processRssKiB) / 1024.0, 'f', 0) + " MiB", range(rss))
                       .arg(QString::number(double(last.processRssKiB) / 1024.0, 'f', 0) + " MiB")
                       .arg(rssSlope, 0, 'f', 1);
            out << QStringLiteral("    tree PSS         %1 at the start, %2 after the warm-up, %3 at the end (%4 "
                                  "processes); slope %5 KiB/min")
                       .arg(QString::number(double(first.treePssKiB) / 1024.0, 'f', 0) + " MiB", range(pss))
                       .arg(QString::number(double(last.treePssKiB) / 1024.0, 'f', 0) + " MiB")
                       .arg(last.treeProcesses)
                       .arg(pssSlope, 0, 'f', 1);
        }
        const QString text = out.join('\n') + '\n';
        std::fputs(qPrintable(text), stdout);
        std::fflush(stdout);
        if (!m_options.summaryFile.isEmpty()) {
            QFile file(m_options.summaryFile);
            if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
                file.write(text.toUtf8());
            }
        }
        if (!m_options.samplesFile.isEmpty()) {
            QFile file(m_options.samplesFile);
            if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
                file.write("minutes,process_rss_kib,tree_pss_kib,tree_processes\n");
                for (const MemorySample& s : samples) {
                    file.write(QStringLiteral("%1,%2,%3,%4\n")
                                   .arg(s.minutes, 0, 'f', 3)
                                   .arg(s.processRssKiB)
                                   .arg(s.treePssKiB)
                                   .arg(s.treeProcesses)
                                   .toUtf8());
                }
            }
        }
    }

    Options m_options;
    std::string m_siteBinary;
    ProgramFixture m_program;
    QElapsedTimer m_wall;
    Clock::time_point m_startedAt;
    QTimer m_tick;
    std::unique_ptr<GuiWatchdog> m_watchdog;
    std::unique_ptr<MemorySampler> m_sampler;
    bool m_inTick = false;
    bool m_ending = false;
    QString m_failure;

    qint64 m_lastSeq = 0;
    int m_coursesPlanned = 0;
    int m_threeSplitPlanned = 0;
    int m_singleVideoPlanned = 0;
    int m_rounds = 0;
    int m_coursesFinishedChecked = 0;
    std::set<QString> m_roundIds;
    std::set<QString> m_startedIds;
    std::set<QString> m_finishedIds;
    std::set<QString> m_faultedIds;
    QString m_playing;
    int m_playingStudiedMs = 0;
    int m_coursesSinceFault = 0;
    int m_sessionsByKick = 0;
    double m_lastProgressAt = 0;
    double m_nextReportAt = 60;
    std::vector<FaultRecord> m_faults;
};

} // namespace

} // namespace qilan::soak

int main(int argc, char** argv)
{
    // The engine's helpers that are handed to init are known only by their process group,
    // and the group we were started in is the shell's or ctest's; the tree we watch is ours.
    ::setpgid(0, 0);
    // The browser profile and its cache live in a directory of the run's own.
    QTemporaryDir home;
    if (home.isValid()) {
        qputenv("XDG_DATA_HOME", QFile::encodeName(home.path() + "/data"));
        qputenv("XDG_CACHE_HOME", QFile::encodeName(home.path() + "/cache"));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + "/config"));
    }
    qilan::prepareBrowserEngine(argc, argv);
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);

    qilan::soak::Options options;
    QString error;
    if (!qilan::soak::parseOptions(app.arguments(), options, &error)) {
        std::fprintf(stderr, "test_soak: %s\n", qPrintable(error));
        return 2;
    }
    int code = 0;
    {
        qilan::soak::SoakDriver driver(options);
        if (!driver.start(&error)) {
            std::fprintf(stderr, "soak: FAIL: %s\n", qPrintable(error));
            return 1;
        }
        code = app.exec();
    }
    return code;
}
