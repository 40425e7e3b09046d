/*
 * Runs the site as a child process and drives it over loopback HTTP. start() launches the binary
 * and learns the port from the first line of its output, so it has to succeed before the calls
 * that send requests are of use. The scenario setters, the log readers and get() all go through
 * request(), which opens a new blocking connection each time and keeps nothing between calls. The
 * log helpers build on one another, from log() to events() to requestsTo(), and fetch the log anew
 * on each call. stop() ends the process and also runs from start() and the destructor.
 */
#pragma once
// The simulated college site for one test: starts QILAN_SITE_BINARY on a free
// loopback port, talks to its control endpoint with small blocking HTTP requests
// (no event loop needed) and ends the process when it goes out of scope.
//
//   qilan::test::SimSite site;
//   ASSERT_TRUE(site.start()) << site.lastError().toStdString();
//   site.setScenario(R"({"learner": {"loggedIn": true}})");
//   settings.setValue("siteBaseUrl", site.baseUrl());
//
// The scenario and log formats are described in tools/college_site/README.md.
#include <QByteArray>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QNetworkProxy>
#include <QPair>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTcpSocket>
#include <QThread>

#include <cstdlib>
#include <functional>

namespace qilan::test {

struct HttpReply {
    // Says nothing about the body, which may be cut short when the time-out ends the reading.
    bool ok = false; // a complete status line and header block arrived
    int status = 0;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    // Names compare without regard to case. The first match wins, so later values of a repeated
    // header such as Set-Cookie are found only in headers. A missing header and an empty one both
    // give an empty result.
    QByteArray header(const QByteArray& name) const
    {
        for (const auto& [key, value] : headers) {
            if (key.compare(name, Qt::CaseInsensitive) == 0) {
                return value;
            }
        }
        return {};
    }
};

class SimSite {
public:
    SimSite() = default;
    ~SimSite() { stop(); }
    // The object owns its process through a raw pointer, so a copy would end and delete it twice.
    SimSite(const SimSite&) = delete;
    SimSite& operator=(const SimSite&) = delete;

    // Starts the site; extra arguments go to the binary (for instance "--demo").
    bool start(const QStringList& extraArgs = {}, int startTimeoutMs = 10000)
    {
        // A second start() replaces the running site, with a new process and usually a new port.
        stop();
        QString binary = qEnvironmentVariable("QILAN_SITE_BINARY");
        // QILAN_SITE_BINARY wins; the build directory is looked at only when that is empty or
        // unset.
        if (binary.isEmpty() && qEnvironmentVariableIsSet("QILAN_BUILD_DIR")) {
            binary = qEnvironmentVariable("QILAN_BUILD_DIR") + "/qilan-college-site";
        }
        if (binary.isEmpty()) {
            m_error = "QILAN_SITE_BINARY is not set";
            return false;
        }
        m_process = new QProcess;
        // Standard error goes straight to the test's own output, which leaves standard output to
        // carry the port line read below.
        m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Port 0 lets the system pick a free port, so tests running side by side do not collide.
        m_process->start(binary, QStringList{"--port", "0", "--host", "127.0.0.1"} + extraArgs);
        if (!m_process->waitForStarted(startTimeoutMs)) {
            m_error = "cannot start " + binary + ": " + m_process->errorString();
            stop();
            return false;
        }
        // The port line gets a time allowance of its own, so start() may take up to about twice
        // startTimeoutMs.
        QDeadlineTimer deadline(startTimeoutMs);
        while (!m_process->canReadLine() && !deadline.hasExpired()) {
            // A failed wait ends the loop only when the process is no longer running; otherwise
            // the deadline decides. The wait is at least 1 ms because the remaining time may reach
            // 0 after the loop's check.
            if (!m_process->waitForReadyRead(static_cast<int>(qMax<qint64>(1, deadline.remainingTime()))) &&
                m_process->state() != QProcess::Running) {
                break;
            }
        }
        const QByteArray line = m_process->readLine().trimmed();
        const QByteArray prefix = "listening on ";
        bool ok = false;
        if (line.startsWith(prefix)) {
            // "listening on 40123" loses its 13-character prefix and gives 40123. Text that is not
            // a number leaves ok false and is reported below with the line received.
            m_port = line.mid(prefix.size()).toInt(&ok);
        }
        if (!ok || m_port <= 0) {
            m_error = "the site did not report its port (got \"" + QString::fromUtf8(line) + "\")";
            stop();
            return false;
        }
        return true;
    }

    bool isRunning() const { return m_process && m_process->state() == QProcess::Running; }
    int port() const { return m_port; }
    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }
    QString lastError() const { return m_error; }

    // Replaces the whole scenario; fields left out take their defaults.
    bool setScenario(const QByteArray& json) { return control("/__control/scenario?mode=replace", json); }
    // Changes only the fields given (objects key by key, arrays whole).
    bool mergeScenario(const QByteArray& json) { return control("/__control/scenario?mode=merge", json); }
    bool resetLog() { return control("/__control/reset-log", {}); }
    bool releaseHangs() { return control("/__control/release", {}); }

    QJsonObject state()
    {
        // A failed request has an empty body, which parses to an empty object, so the caller sees
        // no separate error.
        const HttpReply reply = request("GET", "/__control/state");
        return QJsonDocument::fromJson(reply.body).object();
    }

    // The request log and the page events, oldest first; since = the last seq already seen.
    QList<QJsonObject> log(qint64 since = 0)
    {
        QList<QJsonObject> out;
        const HttpReply reply = request("GET", "/__control/log?since=" + QByteArray::number(since));
        // The body holds one JSON object per line; the newline after the last one leaves an empty
        // piece, which is skipped.
        for (const QByteArray& line : reply.body.split('\n')) {
            if (!line.isEmpty()) {
                out << QJsonDocument::fromJson(line).object();
            }
        }
        return out;
    }

    // Log entries of one type ("request", "heartbeat", "click", "dialog", ...).
    QList<QJsonObject> events(const QString& type)
    {
        QList<QJsonObject> out;
        for (const QJsonObject& entry : log()) {
            if (entry.value("type").toString() == type) {
                out << entry;
            }
        }
        return out;
    }

    // Requests whose path (without query) is path.
    QList<QJsonObject> requestsTo(const QString& path)
    {
        QList<QJsonObject> out;
        for (const QJsonObject& entry : events("request")) {
            if (entry.value("path").toString() == path) {
                out << entry;
            }
        }
        return out;
    }

    // Polls the log until pred holds for some entry; the entry, or an empty object on time-out.
    QJsonObject waitForEvent(const std::function<bool(const QJsonObject&)>& pred, int timeoutMs = 10000)
    {
        // Each poll reads the whole log from the start, so an entry from before the call also
        // satisfies pred, and pred sees the same entries again. Call resetLog() first, or compare
        // seq, to wait for something new. The log is read at least once, even with a time-out of
        // 0.
        QDeadlineTimer deadline(timeoutMs);
        do {
            for (const QJsonObject& entry : log()) {
                if (pred(entry)) {
                    return entry;
                }
            }
            QThread::msleep(50);
        } while (!deadline.hasExpired());
        return {};
    }

    // One blocking HTTP/1.1 exchange on a fresh connection.
    HttpReply request(const QByteArray& method, const QByteArray& target, const QByteArray& body = {},
                      const QList<QPair<QByteArray, QByteArray>>& headers = {}, int timeoutMs = 10000) const
    {
        HttpReply reply;
        QTcpSocket socket;
        // An application-wide proxy must not catch requests meant for the loopback address.
        socket.setProxy(QNetworkProxy::NoProxy);
        socket.connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(m_port));
        if (!socket.waitForConnected(timeoutMs)) {
            return reply;
        }
        // Connection: close makes the server end the connection after its reply, and that end is
        // how the loop below knows the body is complete.
        QByteArray out = method + ' ' + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(m_port) +
                         "\r\nConnection: close\r\n";
        // A POST without a body, as resetLog() sends, still states a length of 0 so that the
        // server does not wait for one.
        if (!body.isEmpty() || method == "POST") {
            out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
        }
        for (const auto& [key, value] : headers) {
            out += key + ": " + value + "\r\n";
        }
        out += "\r\n" + body;
        socket.write(out);
        QDeadlineTimer deadline(timeoutMs);
        QByteArray in;
        while (!deadline.hasExpired()) {
            if (socket.bytesAvailable() == 0 &&
                !socket.waitForReadyRead(static_cast<int>(qMax<qint64>(1, deadline.remainingTime())))) {
                // waitForReadyRead also fails on a mere time-out, so only a connection that is no
                // longer open ends the reading early.
                if (socket.state() != QAbstractSocket::ConnectedState) {
                    break;
                }
                continue;
            }
            in += socket.readAll();
        }
        in += socket.readAll();
        const qsizetype headerEnd = in.indexOf("\r\n\r\n");
        if (headerEnd < 0) {
            return reply;
        }
        const QList<QByteArray> lines = in.left(headerEnd).split('\n');
        // "HTTP/1.1 200 OK" splits at the spaces and piece 1 gives 200. A missing or non-numeric
        // piece gives 0, which leaves ok false.
        const QList<QByteArray> statusLine = lines.value(0).trimmed().split(' ');
        reply.status = statusLine.value(1).toInt();
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon > 0) {
                reply.headers.append({lines[i].left(colon).trimmed(), lines[i].mid(colon + 1).trimmed()});
            }
        }
        reply.body = in.mid(headerEnd + 4);
        reply.ok = reply.status > 0;
        return reply;
    }

    // The cookie is the whole header value, for instance "a=1; b=2".
    HttpReply get(const QByteArray& target, const QByteArray& cookie = {}) const
    {
        QList<QPair<QByteArray, QByteArray>> headers;
        if (!cookie.isEmpty()) {
            headers.append({"Cookie", cookie});
        }
        return request("GET", target, {}, headers);
    }

    void stop()
    {
        // Makes repeated calls harmless, as when a test stops the site and the destructor follows.
        if (!m_process) {
            return;
        }
        if (m_process->state() != QProcess::NotRunning) {
            // The site gets 3 seconds to end by itself before it is killed; the wait after the
            // kill lets it be reaped before the object is deleted.
            m_process->terminate();
            if (!m_process->waitForFinished(3000)) {
                m_process->kill();
                m_process->waitForFinished(3000);
            }
        }
        delete m_process;
        m_process = nullptr;
    }

    // Waits for the process to end by itself (after POST /__control/quit, for instance).
    bool waitForExit(int timeoutMs = 5000)
    {
        // waitForFinished returns false for a process that has already ended, so that state is
        // checked first. No process at all counts as ended.
        return !m_process || m_process->state() == QProcess::NotRunning || m_process->waitForFinished(timeoutMs);
    }

private:
    bool control(const QByteArray& target, const QByteArray& body)
    {
        const HttpReply reply = request("POST", target, body);
        // Only 200 counts as success. Without a reply the status is 0, and the message reads like
        // "/__control/release -> 0".
        if (reply.status != 200) {
            m_error = QStringLiteral("%1 -> %2 %3")
                          .arg(QString::fromUtf8(target))
                          .arg(reply.status)
                          .arg(QString::fromUtf8(reply.body));
            return false;
        }
        return true;
    }

    // Owned; null before start() and after stop().
    QProcess* m_process = nullptr;
    int m_port = 0;
    // Written by start() and control() when they fail and not cleared by later successes, so it is
    // meaningful only right after a false result. request() leaves it alone.
    QString m_error;
};

} // namespace qilan::test
