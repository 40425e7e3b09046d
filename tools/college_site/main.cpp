// qilan-college-site: the simulated 栖岚市 college site that the tests and the demo talk to.
//   qilan-college-site [--port N] [--host 127.0.0.1] [--scenario FILE.json] [--demo]
// Prints "listening on PORT" once bound and serves until SIGTERM, SIGINT or POST /__control/quit.
#include "college_site.h"

#include <QFile>
#include <QJsonDocument>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <pthread.h>
#include <string>
#include <thread>

namespace {

// The 2 becomes the exit status, as for an unusable scenario file; failing to bind or serve gives
// 1.
int usage()
{
    std::cerr << "usage: qilan-college-site [--port N] [--host 127.0.0.1] [--scenario FILE.json] [--demo]\n";
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    using qilan::sim::Scenario;
    int port = 0;
    std::string host = "127.0.0.1";
    QString scenarioFile;
    bool demo = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option that needs a value but comes last matches no branch below and ends in usage().
        const bool hasValue = i + 1 < argc;
        if (arg == "--port" && hasValue) {
            char* end = nullptr;
            const long value = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || value < 0 || value > 65535) {
                return usage();
            }
            port = static_cast<int>(value);
        } else if (arg == "--host" && hasValue) {
            host = argv[++i];
        } else if (arg == "--scenario" && hasValue) {
            scenarioFile = QString::fromLocal8Bit(argv[++i]);
        } else if (arg == "--demo") {
            demo = true;
        } else {
            return usage();
        }
    }

    // This is the base that a scenario file is merged over, so --demo and --scenario can be
    // combined in either order.
    Scenario scenario = demo ? Scenario::demo() : Scenario::defaults();
    if (!scenarioFile.isEmpty()) {
        QFile file(scenarioFile);
        if (!file.open(QIODevice::ReadOnly)) {
            std::cerr << "cannot read " << scenarioFile.toStdString() << "\n";
            return 2;
        }
        QJsonParseError parseError{};
        const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parseError);
        QString error = parseError.errorString();
        std::optional<Scenario> loaded;
        if (doc.isObject()) {
            // On failure fromJson's message replaces the parser's, and the program stops before
            // any socket is opened.
            loaded = Scenario::fromJson(qilan::sim::mergeScenarioJson(scenario.toJson(), doc.object()), &error);
        }
        if (!loaded) {
            std::cerr << scenarioFile.toStdString() << ": " << error.toStdString() << "\n";
            return 2;
        }
        scenario = std::move(*loaded);
    }

    // The signals are taken by one thread with sigwait; the server's threads inherit the mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    // Has to run before any thread starts: a thread with these signals unblocked could take
    // SIGTERM with its default action and end the process before sigwait sees it.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // A client that disconnects in the middle of a reply then causes a write error rather than
    // ending the process.
    std::signal(SIGPIPE, SIG_IGN);

    qilan::sim::CollegeSite site(std::move(scenario));
    const int bound = site.bind(host, port);
    if (bound <= 0) {
        std::cerr << "cannot listen on " << host << ":" << port << "\n";
        return 1;
    }
    // serve() occupies the main thread, so this one waits for the first stop signal and calls
    // quit(), which makes serve() return.
    std::thread([&site, stopSignals] {
        int signal = 0;
        sigwait(&stopSignals, &signal);
        site.quit();
    }).detach();

    // Prints the port actually bound, which with --port 0 is the only way for the caller to learn
    // it.
    std::printf("listening on %d\n", bound);
    // stdout is fully buffered when it goes to a pipe, so without the flush a parent process
    // waiting for this line would not get it while the site serves.
    std::fflush(stdout);
    return site.serve() ? 0 : 1;
}
