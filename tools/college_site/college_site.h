#pragma once
// The simulated 栖岚市 college site: the site's pages, the play pages with their
// heartbeats, the publisher's notice pages and the control endpoint under /__control/.
#include "site_scenario.h"

#include <httplib.h>

#include <QJsonObject>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace qilan::sim {

class CollegeSite {
public:
    explicit CollegeSite(Scenario scenario);
    ~CollegeSite();
    CollegeSite(const CollegeSite&) = delete;
    CollegeSite& operator=(const CollegeSite&) = delete;

    // The bound port (port 0 picks a free one), or -1.
    int bind(const std::string& host, int port);
    // Serves until quit(); false when it could not serve at all.
    bool serve();
    // Safe from any thread, also from a handler: releases hung requests and stops.
    void quit();

private:
    using Request = httplib::Request;
    using Response = httplib::Response;
    using Lock = std::unique_lock<std::mutex>;

    void installRoutes();
    void route(const char* method, const std::string& path, httplib::Server::Handler handler);
    httplib::Server::HandlerResponse beforeRouting(const Request& req, Response& res);
    void afterResponse(const Request& req, const Response& res);

    // Page handlers.
    void loginGet(const Request& req, Response& res);
    void loginPost(const Request& req, Response& res);
    void logout(const Request& req, Response& res);
    void statistics(const Request& req, Response& res);
    void courseList(const Request& req, Response& res);
    void course(const Request& req, Response& res);
    void playRedirect(const Request& req, Response& res);
    void play(const Request& req, Response& res);
    void heartbeat(const Request& req, Response& res);
    void click(const Request& req, Response& res);
    void dialog(const Request& req, Response& res);
    void media(const Request& req, Response& res);
    void mediaEvent(const Request& req, Response& res);
    void visibility(const Request& req, Response& res);
    void finished(const Request& req, Response& res);
    void notice(const Request& req, Response& res);
    void announcement(const Request& req, Response& res);

    // Control endpoint.
    void controlScenario(const Request& req, Response& res);
    void controlState(const Request& req, Response& res);
    void controlLog(const Request& req, Response& res);
    void controlResetLog(const Request& req, Response& res);
    void controlRelease(const Request& req, Response& res);
    void controlQuit(const Request& req, Response& res);

    // With m_mutex held.
    bool hasSession(const Request& req); // also drops the sessions once when sessionExpires is set
    bool carriesKnownSession(const Request& req) const;
    std::string startSession(Response& res);
    void addEvent(QJsonObject event);
    void markRequest(const QString& key, const QJsonValue& value); // the entry of this thread's request
    QJsonObject stateJson() const;
    void redirectToLogin(const Request& req, Response& res);

    std::string baseUrl(const Request& req) const;
    qint64 elapsedMs() const;
    void waitInterruptibly(Lock& lock, int ms);

    httplib::Server m_server;
    std::string m_host = "127.0.0.1";
    int m_port = 0;
    std::chrono::steady_clock::time_point m_started = std::chrono::steady_clock::now();

    mutable std::mutex m_mutex;
    std::condition_variable m_wake; // hung and delayed requests wait on it
    Scenario m_scenario;
    std::map<std::string, QString> m_sessions; // ASP.NET_SessionId value -> student number
    std::deque<QJsonObject> m_log;
    qint64 m_nextSeq = 1;
    quint64 m_releaseGeneration = 0;
    int m_activeHangs = 0;
    bool m_quitting = false;
};

} // namespace qilan::sim
