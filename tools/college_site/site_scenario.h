#pragma once
// What the simulated college site knows: the learner, the selected courses with
// their study time, the notice pages and the faults a test asks for. Tests drive
// it as JSON through the control endpoint; README.md in this folder lists every field.
#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qilan::sim {

struct DialogStep {
    qint64 atMs = 0; // playing time of the page at which the box opens
    QString kind;    // "alert" or "confirm"
    QString text;
};

struct Course {
    QString id; // decimal digits
    QString name;
    QString type; // "三分屏" or "单视频" (any text is served as written)
    QString score;
    double requiredSeconds = 600;
    qint64 studiedMs = 0;
    qint64 pauseEveryMs = 0;
    std::vector<DialogStep> dialogs;
    QString mediaFile;            // served as the player's media instead of the site's tone
    bool pauseWhenHidden = false; // the page pauses its media while the browser hides it

    qint64 requiredMs() const;
    bool finished() const;
    int progress() const; // whole percent, 0..100
};

struct Learner {
    QString number;
    QString name;
    QString credit;
    QString password; // empty: any password logs in
    bool loggedIn = false;
};

struct NoticeConfig {
    std::optional<QString> version;
    bool quit = false;
    std::optional<QString> quitFlag; // written after "qlshifouxiaohui" instead of "是"
    QString tutorialUrl;
    QString updateUrl;
    std::optional<QString> rawBase64;
    std::optional<QString> rawHex;
};

struct AnnouncementConfig {
    QString text;
    std::optional<QString> rawBase64;
    std::optional<QString> rawHex;
};

struct RawPage {
    int status = 200;
    QByteArray contentType;
    QByteArray body;
    QJsonObject source; // as given, so that the state echoes it
};

struct Scenario {
    Learner learner;
    std::vector<Course> courses;
    int heartbeatMs = 1000;
    bool playRequiresSession = true;
    QString siteDown; // "", "503" or "close"
    QStringList closePaths;
    QStringList hangPaths;
    QStringList status500Paths;
    QStringList resetMidBodyPaths;
    std::map<QString, int> delayPaths;
    int hangMaxMs = 60000;
    bool sessionExpires = false;
    NoticeConfig notice;
    AnnouncementConfig announcement;
    std::map<QString, RawPage> rawPages; // keyed by path or path+query

    QJsonObject toJson() const;
    // Missing fields take the defaults; nullopt and *error on a malformed field.
    static std::optional<Scenario> fromJson(const QJsonObject& json, QString* error);
    static Scenario defaults();
    static Scenario demo();

    Course* findCourse(const QString& id);
};

// Objects merge key by key ("learner", "notice", "announcement" deeply; "rawPages"
// and "delayPaths" one entry at a time); every other value, arrays included, replaces.
QJsonObject mergeScenarioJson(const QJsonObject& base, const QJsonObject& overlay);

// A pattern names a path ("/My/Statistics.aspx"), a path with its query, or a
// prefix ending in "*".
bool pathMatches(const QStringList& patterns, const std::string& path, const std::string& target);

// The notice pages' raw bodies: base64 wins over hex. nullopt when neither is set.
std::optional<QByteArray> decodeRawBody(const std::optional<QString>& base64, const std::optional<QString>& hex);

} // namespace qilan::sim
