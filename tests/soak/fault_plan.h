#pragma once
// The ways the college site fails a learner's day, as changes to the simulated site's
// scenario: each fault is one or more phases held for some polls of the program, then
// cleared. Which log entries show that a fault reached the program is kept beside it.
#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <array>
#include <vector>

namespace qilan::soak {

enum class FaultKind { SiteDown, Http500, Hang, ResetMidBody, SessionExpires, SlowAndDropped };
inline constexpr std::size_t kFaultKinds = 6;
inline constexpr std::array<FaultKind, kFaultKinds> kFaultRotation = {
    FaultKind::SiteDown,     FaultKind::Http500,        FaultKind::Hang,
    FaultKind::ResetMidBody, FaultKind::SessionExpires, FaultKind::SlowAndDropped,
};

// How long a hung request is held at most, whatever the fault's phases say.
inline constexpr int kHangMaxMs = 20000;

struct FaultPhase {
    QByteArray change; // merged into the scenario
    int polls = 1;     // held for this many poll periods
};

struct FaultPlan {
    FaultKind kind;
    const char* name;
    std::vector<FaultPhase> phases;
    QByteArray clear;
};

inline FaultPlan faultPlan(FaultKind kind)
{
    switch (kind) {
    case FaultKind::SiteDown:
        // Maintenance page first, then a site that takes connections and drops them.
        return {kind,
                "siteDown",
                {{R"({"siteDown": "503"})", 2}, {R"({"siteDown": "close"})", 2}},
                R"({"siteDown": false})"};
    case FaultKind::Http500:
        return {kind,
                "http500",
                {{R"({"status500Paths": ["/my/MyCourse.aspx", "/course/Course.aspx", "/My/Statistics.aspx"]})", 2}},
                R"({"status500Paths": []})"};
    case FaultKind::Hang:
        return {kind,
                "hang",
                {{QByteArray(R"({"hangMaxMs": )") + QByteArray::number(kHangMaxMs) +
                      R"(, "hangPaths": ["/my/MyCourse.aspx", "/course/Course.aspx"]})",
                  2}},
                R"({"hangPaths": []})"};
    case FaultKind::ResetMidBody:
        return {kind,
                "resetMidBody",
                {{R"({"resetMidBodyPaths": ["/my/MyCourse.aspx", "/course/Course.aspx", "/My/Statistics.aspx"]})", 2}},
                R"({"resetMidBodyPaths": []})"};
    case FaultKind::SessionExpires:
        // Clears itself at the first request that carries the session.
        return {kind, "sessionExpires", {{R"({"sessionExpires": true})", 1}}, R"({"sessionExpires": false})"};
    case FaultKind::SlowAndDropped:
        // A slow site whose page beats and kick requests are dropped on the way.
        return {kind,
                "slowAndDropped",
                {{R"({"delayPaths": {"/my/MyCourse.aspx": 1500, "/course/Course.aspx": 1500},
                      "closePaths": ["/play/heartbeat", "/Login.aspx"]})",
                  2}},
                R"({"delayPaths": {"/my/MyCourse.aspx": 0, "/course/Course.aspx": 0}, "closePaths": []})"};
    }
    return {kind, "?", {}, "{}"};
}

// Whether a log entry written while the fault was on shows the fault at work.
inline bool showsFault(FaultKind kind, const QJsonObject& entry)
{
    const QString type = entry.value("type").toString();
    const bool request = type == QLatin1String("request");
    switch (kind) {
    case FaultKind::SiteDown:
        return request && (entry.value("status").toInt() == 503 || entry.value("aborted").toBool());
    case FaultKind::Http500:
        return request && entry.value("status").toInt() == 500;
    case FaultKind::Hang:
        return type == QLatin1String("hang") && entry.value("event").toString() == QLatin1String("start");
    case FaultKind::ResetMidBody:
        return request && entry.value("truncated").toBool();
    case FaultKind::SessionExpires:
        return type == QLatin1String("session") && entry.value("event").toString() == QLatin1String("expired");
    case FaultKind::SlowAndDropped:
        return request && entry.value("aborted").toBool();
    }
    return false;
}

} // namespace qilan::soak
