/*
 * Turns scenario JSON into the settings of the simulated site and back. fromJson takes its
 * fallback values from defaults(), reads each section through a Reader that records the first bad
 * field, and returns nothing but a message once a section has failed. toJson writes a form that
 * fromJson can read again, and mergeScenarioJson lays partial changes over such an object. Courses
 * hold their studied time in milliseconds, and progress and completion are worked out from it on
 * each call. The remaining helpers decode raw page bodies and match request paths against pattern
 * lists.
 */
#include "site_scenario.h"

#include <QJsonArray>
#include <QJsonValue>

#include <algorithm>
#include <cctype>
#include <cmath>

namespace qilan::sim {

// Rounds instead of cutting, so a product that lands just below a whole number does not lose a
// millisecond. The smallest duration readCourse accepts, 0.001 s, gives 1 ms.
qint64 Course::requiredMs() const
{
    return static_cast<qint64>(std::llround(requiredSeconds * 1000.0));
}

bool Course::finished() const
{
    return studiedMs >= requiredMs();
}

// Returns 100 exactly when finished() is true, and at most 99 before that, so a course never looks
// complete early.
int Course::progress() const
{
    const qint64 required = requiredMs();
    // This also keeps a zero requirement away from the division below.
    if (required <= 0 || studiedMs >= required) {
        return 100;
    }
    // Integer division rounds down: 42000 of 120000 gives 35, and 119999 of 120000 gives 99. The
    // lower bound turns a negative studied time into 0.
    return static_cast<int>(std::clamp<qint64>(studiedMs * 100 / required, 0, 99));
}

// The pointer leads into the scenario's own list, so changes through it change the scenario, and
// it must not be kept while courses are added or replaced. An unknown id gives null.
Course* Scenario::findCourse(const QString& id)
{
    for (Course& course : courses) {
        if (course.id == id) {
            return &course;
        }
    }
    return nullptr;
}

namespace {

// A small reader that stops at the first malformed field and names it.
class Reader {
public:
    // error belongs to the caller and must not be null, since fail() writes through it. Several
    // readers may share one error string, but each keeps its own ok state. where is put before the
    // field name in messages, as in "learner." for a nested object.
    Reader(const QJsonObject& object, QString where, QString* error)
        : m_object(object), m_where(std::move(where)), m_error(error)
    {
    }

    bool ok() const { return m_ok; }
    // An explicit null counts as not there, as in the readers below except optionalText.
    bool has(const QString& key) const { return m_object.contains(key) && !m_object.value(key).isNull(); }
    QJsonValue raw(const QString& key) const { return m_object.value(key); }

    // Strings also accept numbers, so that student numbers and credits can be written either way.
    QString text(const QString& key, const QString& fallback)
    {
        const QJsonValue v = m_object.value(key);
        if (v.isUndefined() || v.isNull()) {
            return fallback;
        }
        if (v.isString()) {
            return v.toString();
        }
        if (v.isDouble()) {
            return numberText(v.toDouble());
        }
        // A failed read still returns a usable value, so callers can read a whole group of fields
        // and check ok() once at the end.
        fail(key, "a string");
        return fallback;
    }

    std::optional<QString> optionalText(const QString& key, std::optional<QString> fallback)
    {
        if (!m_object.contains(key)) {
            return fallback;
        }
        if (m_object.value(key).isNull()) {
            return std::nullopt;
        }
        return text(key, QString());
    }

    bool flag(const QString& key, bool fallback)
    {
        const QJsonValue v = m_object.value(key);
        if (v.isUndefined() || v.isNull()) {
            return fallback;
        }
        if (!v.isBool()) {
            fail(key, "true or false");
            return fallback;
        }
        return v.toBool();
    }

    // The minimum itself is allowed. It is not applied to the fallback, so callers have to pass
    // one that is in range.
    double number(const QString& key, double fallback, double minimum)
    {
        const QJsonValue v = m_object.value(key);
        if (v.isUndefined() || v.isNull()) {
            return fallback;
        }
        if (!v.isDouble() || v.toDouble() < minimum) {
            fail(key, QStringLiteral("a number >= %1").arg(minimum));
            return fallback;
        }
        return v.toDouble();
    }

    QStringList list(const QString& key, const QStringList& fallback)
    {
        const QJsonValue v = m_object.value(key);
        if (v.isUndefined() || v.isNull()) {
            return fallback;
        }
        QStringList out;
        if (!v.isArray()) {
            fail(key, "an array of strings");
            return fallback;
        }
        // One element of the wrong type rejects the whole list, so the result never holds just
        // part of what was written.
        for (const QJsonValue& item : v.toArray()) {
            if (!item.isString()) {
                fail(key, "an array of strings");
                return fallback;
            }
            out << item.toString();
        }
        return out;
    }

    // A missing object comes back empty, and a Reader built on it then returns its fallback for
    // each field. Leaving out a section is therefore the same as writing {}.
    QJsonObject object(const QString& key)
    {
        const QJsonValue v = m_object.value(key);
        if (v.isUndefined() || v.isNull()) {
            return {};
        }
        if (!v.isObject()) {
            fail(key, "an object");
            return {};
        }
        return v.toObject();
    }

    QJsonArray array(const QString& key)
    {
        const QJsonValue v = m_object.value(key);
        if (v.isUndefined() || v.isNull()) {
            return {};
        }
        if (!v.isArray()) {
            fail(key, "an array");
            return {};
        }
        return v.toArray();
    }

    void fail(const QString& key, const QString& expected)
    {
        // Only the first failure is kept, so later ones in the same reader cannot hide the message
        // that explains the cause.
        if (m_ok) {
            m_ok = false;
            *m_error = QStringLiteral("%1%2 must be %3").arg(m_where, key, expected);
        }
    }

    // Twelve significant digits keep a student number such as 20260001 whole, where the default
    // six would give an exponent form. Numbers with more than twelve digits have to be written as
    // strings in the JSON. A credit written as 1.0 comes out as "1".
    static QString numberText(double v) { return QString::number(v, 'g', 12); }

private:
    QJsonObject m_object;
    QString m_where;
    QString* m_error;
    bool m_ok = true;
};

// QByteArray::fromHex skips characters it does not know, so a typing error would otherwise quietly
// change the body. Spaces are allowed between digits: "48 65" passes, while "486" fails because
// its last byte is only half there.
bool validHex(const QString& s)
{
    int digits = 0;
    for (QChar c : s) {
        if (c.isSpace()) {
            continue;
        }
        // isxdigit is defined only for unsigned char values and EOF, hence the cast. The second
        // test turns away letters beyond ASCII whatever the locale says about them.
        if (!std::isxdigit(static_cast<unsigned char>(c.toLatin1())) || c.unicode() > 0x7f) {
            return false;
        }
        ++digits;
    }
    return digits % 2 == 0;
}

// The abort option makes decoding fail at the first bad character instead of skipping it.
// Characters outside Latin-1 become "?" in the conversion, which is not in the base64 alphabet and
// so fails too.
bool validBase64(const QString& s)
{
    return static_cast<bool>(QByteArray::fromBase64Encoding(s.toLatin1(), QByteArray::AbortOnBase64DecodingErrors));
}

// A missing value is written as null rather than left out. On reading back, optionalText takes
// null as "no value", where a missing key would bring the default in again.
QJsonValue optionalJson(const std::optional<QString>& v)
{
    return v ? QJsonValue(*v) : QJsonValue(QJsonValue::Null);
}

// Fills a freshly made course; the dialogs are appended, so one that already has some would keep
// them. On false the course may be half filled and has to be dropped. index serves only for the
// messages.
bool readCourse(const QJsonValue& value, int index, Course& course, QString* error)
{
    const QString where = QStringLiteral("courses[%1].").arg(index);
    if (!value.isObject()) {
        *error = QStringLiteral("courses[%1] must be an object").arg(index);
        return false;
    }
    Reader r(value.toObject(), where, error);
    course.id = r.text("id", QString());
    // The ok() test keeps the message about a wrong type when there is one. A missing id arrives
    // here as an empty string and is refused. The pages put the id into addresses unescaped, so
    // nothing but digits may pass.
    if (r.ok() && (course.id.isEmpty() ||
                   !std::all_of(course.id.begin(), course.id.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))) {
        r.fail("id", "decimal digits");
    }
    course.name = r.text("name", QStringLiteral("课程") + course.id);
    course.type = r.text("type", QStringLiteral("三分屏"));
    course.score = r.text("score", QStringLiteral("1.0"));
    // This has to be read before the progress further down, which is converted to time by means of
    // requiredMs().
    course.requiredSeconds = r.number("requiredSeconds", 600, 0.001);
    course.pauseEveryMs = static_cast<qint64>(r.number("pauseEveryMs", 0, 0));
    course.mediaFile = r.text("mediaFile", QString());
    course.pauseWhenHidden = r.flag("pauseWhenHidden", false);
    // An exact studiedMs wins over progress. toJson writes both, so a round trip keeps the
    // milliseconds instead of rebuilding them from a rounded percentage.
    if (r.has("studiedMs")) {
        course.studiedMs = static_cast<qint64>(r.number("studiedMs", 0, 0));
    } else {
        const double progress = r.number("progress", 0, 0);
        // A progress of 35 with 120 required seconds gives 42000 ms. Values above 100 are taken as
        // 100.
        course.studiedMs = static_cast<qint64>(std::llround(std::min(progress, 100.0) * course.requiredMs() / 100.0));
    }
    const QJsonArray dialogs = r.array("dialogs");
    // The loop stops once r has failed. A dialog has a reader of its own with the same error
    // string, so going on could overwrite the first message.
    for (int i = 0; r.ok() && i < dialogs.size(); ++i) {
        if (!dialogs[i].isObject()) {
            r.fail(QStringLiteral("dialogs[%1]").arg(i), "an object");
            break;
        }
        Reader d(dialogs[i].toObject(), where + QStringLiteral("dialogs[%1].").arg(i), error);
        DialogStep step;
        step.atMs = static_cast<qint64>(d.number("atMs", 0, 0));
        step.kind = d.text("kind", QStringLiteral("alert"));
        if (d.ok() && step.kind != u"alert" && step.kind != u"confirm") {
            d.fail("kind", "\"alert\" or \"confirm\"");
        }
        step.text = d.text("text", QStringLiteral("来自网页的消息"));
        if (!d.ok()) {
            return false;
        }
        course.dialogs.push_back(step);
    }
    // The player takes dialogs from the front of the list and needs them in order of time. The
    // stable sort keeps dialogs with the same atMs in the order they were written.
    std::stable_sort(course.dialogs.begin(), course.dialogs.end(),
                     [](const DialogStep& a, const DialogStep& b) { return a.atMs < b.atMs; });
    return r.ok();
}

// key is the name the page is stored under and is used here only in messages. A false return means
// that the page must not be used, even though parts of it are already filled.
bool readRawPage(const QString& key, const QJsonValue& value, RawPage& page, QString* error)
{
    const QString where = QStringLiteral("rawPages[\"%1\"].").arg(key);
    if (!value.isObject()) {
        *error = QStringLiteral("rawPages[\"%1\"] must be an object").arg(key);
        return false;
    }
    // The object is kept as written so that toJson can give it back unchanged, without encoding
    // the body anew.
    page.source = value.toObject();
    Reader r(page.source, where, error);
    page.status = static_cast<int>(r.number("status", 200, 100));
    page.contentType = r.text("contentType", QStringLiteral("text/html; charset=utf-8")).toUtf8();
    const std::optional<QString> base64 = r.optionalText("bodyBase64", std::nullopt);
    const std::optional<QString> hex = r.optionalText("bodyHex", std::nullopt);
    if (base64 && !validBase64(*base64)) {
        r.fail("bodyBase64", "base64");
    }
    if (hex && !validHex(*hex)) {
        r.fail("bodyHex", "hexadecimal digits");
    }
    // Encoded bodies come before plain text, which allows bytes that are not valid UTF-8. An
    // encoding refused above may still be decoded here, but the false return then discards the
    // page.
    if (const auto raw = decodeRawBody(base64, hex)) {
        page.body = *raw;
    } else {
        page.body = r.text("body", QString()).toUtf8();
    }
    return r.ok();
}

} // namespace

// base64 wins if both are given, and no value means that neither was. The decoders skip bad
// characters silently, so the strings should have passed validBase64 and validHex first.
std::optional<QByteArray> decodeRawBody(const std::optional<QString>& base64, const std::optional<QString>& hex)
{
    if (base64) {
        return QByteArray::fromBase64(base64->toLatin1());
    }
    if (hex) {
        return QByteArray::fromHex(hex->toLatin1());
    }
    return std::nullopt;
}

// Fills in only the learner and the notice version, and leaves the course list empty. demo()
// builds on this, and fromJson takes its fallback values from it, so a change here reaches both.
Scenario Scenario::defaults()
{
    Scenario s;
    s.learner.number = QStringLiteral("20260001");
    s.learner.name = QStringLiteral("张三");
    s.learner.credit = QStringLiteral("0");
    s.notice.version = QStringLiteral("1.0.0.0");
    return s;
}

// The three courses cover different situations: a three-split one with regular pauses at 35
// percent, a single video with two dialogs and nothing studied yet, and a three-split one at 80
// percent.
Scenario Scenario::demo()
{
    Scenario s = defaults();
    s.learner.credit = QStringLiteral("12.5");
    s.heartbeatMs = 1000;

    Course ethics;
    ethics.id = QStringLiteral("1001");
    ethics.name = QStringLiteral("公务员职业道德与行为规范");
    ethics.type = QStringLiteral("三分屏");
    ethics.score = QStringLiteral("2.0");
    ethics.requiredSeconds = 120;
    ethics.studiedMs = 42000;
    ethics.pauseEveryMs = 30000;

    Course digital;
    digital.id = QStringLiteral("1002");
    digital.name = QStringLiteral("数字政府建设专题讲座");
    digital.type = QStringLiteral("单视频");
    digital.score = QStringLiteral("1.5");
    digital.requiredSeconds = 90;
    // Given in order of time, because this list does not go through the sorting in readCourse. The
    // times are playing time on the page, not time since it was opened.
    digital.dialogs = {
        {5000, QStringLiteral("alert"), QStringLiteral("请认真观看视频，系统将记录您的学习时长。")},
        {20000, QStringLiteral("confirm"), QStringLiteral("您是否仍在学习？点击“确定”继续学习。")},
    };

    Course law;
    law.id = QStringLiteral("1003");
    law.name = QStringLiteral("依法行政能力提升");
    law.type = QStringLiteral("三分屏");
    law.score = QStringLiteral("1.0");
    law.requiredSeconds = 60;
    // With 48 of 60 seconds done, 12 remain, which is less than the 20 seconds of play between
    // pauses.
    law.studiedMs = 48000;
    law.pauseEveryMs = 20000;

    s.courses = {ethics, digital, law};
    // "{base}" stays in the text here because the site's address is not known yet; noticePageUtf8
    // fills it in when the page is built.
    s.notice.tutorialUrl = QStringLiteral("{base}/help/tutorial.html");
    s.notice.updateUrl = QStringLiteral("{base}/download/index.html");
    s.announcement.text = QStringLiteral("欢迎使用栖岚学习助手！本周六凌晨2点至4点学院网站维护，届时暂停学习。");
    return s;
}

// progress and finished are included for whoever reads the state, but they are derived values.
// fromJson ignores finished, and ignores progress because studiedMs is written beside it.
QJsonObject Scenario::toJson() const
{
    QJsonObject learnerJson{
        {"number", learner.number},     {"name", learner.name},         {"credit", learner.credit},
        {"password", learner.password}, {"loggedIn", learner.loggedIn},
    };
    QJsonArray coursesJson;
    for (const Course& c : courses) {
        QJsonArray dialogsJson;
        for (const DialogStep& d : c.dialogs) {
            dialogsJson.append(QJsonObject{{"atMs", d.atMs}, {"kind", d.kind}, {"text", d.text}});
        }
        coursesJson.append(QJsonObject{
            {"id", c.id},
            {"name", c.name},
            {"type", c.type},
            {"score", c.score},
            {"requiredSeconds", c.requiredSeconds},
            {"studiedMs", c.studiedMs},
            {"progress", c.progress()},
            {"finished", c.finished()},
            {"pauseEveryMs", c.pauseEveryMs},
            {"dialogs", dialogsJson},
            {"mediaFile", c.mediaFile},
            {"pauseWhenHidden", c.pauseWhenHidden},
        });
    }
    QJsonObject delays;
    for (const auto& [path, ms] : delayPaths) {
        delays.insert(path, ms);
    }
    QJsonObject raws;
    for (const auto& [path, page] : rawPages) {
        // Writes the object as it was read, not the decoded body or status, so a raw page changed
        // elsewhere in memory would not show up here.
        raws.insert(path, page.source);
    }
    return QJsonObject{
        {"learner", learnerJson},
        {"courses", coursesJson},
        {"heartbeatMs", heartbeatMs},
        {"playRequiresSession", playRequiresSession},
        {"siteDown", siteDown.isEmpty() ? QJsonValue(false) : QJsonValue(siteDown)},
        {"closePaths", QJsonArray::fromStringList(closePaths)},
        {"hangPaths", QJsonArray::fromStringList(hangPaths)},
        {"hangMaxMs", hangMaxMs},
        {"status500Paths", QJsonArray::fromStringList(status500Paths)},
        {"resetMidBodyPaths", QJsonArray::fromStringList(resetMidBodyPaths)},
        {"delayPaths", delays},
        {"sessionExpires", sessionExpires},
        {"notice",
         QJsonObject{
             {"version", optionalJson(notice.version)},
             {"quit", notice.quit},
             {"quitFlag", optionalJson(notice.quitFlag)},
             {"tutorialUrl", notice.tutorialUrl},
             {"updateUrl", notice.updateUrl},
             {"rawBase64", optionalJson(notice.rawBase64)},
             {"rawHex", optionalJson(notice.rawHex)},
         }},
        {"announcement",
         QJsonObject{
             {"text", announcement.text},
             {"rawBase64", optionalJson(announcement.rawBase64)},
             {"rawHex", optionalJson(announcement.rawHex)},
         }},
        {"rawPages", raws},
    };
}

// Returns a complete scenario or nothing, never a partly read one, and on failure error says which
// field was wrong. error must not be null. Unknown keys are not reported, so a misspelt name
// simply leaves its setting at the default.
std::optional<Scenario> Scenario::fromJson(const QJsonObject& json, QString* error)
{
    const Scenario base = defaults();
    Scenario s;
    Reader r(json, QString(), error);

    Reader learner(r.object("learner"), QStringLiteral("learner."), error);
    s.learner.number = learner.text("number", base.learner.number);
    s.learner.name = learner.text("name", base.learner.name);
    s.learner.credit = learner.text("credit", base.learner.credit);
    s.learner.password = learner.text("password", QString());
    s.learner.loggedIn = learner.flag("loggedIn", false);
    // Both readers have to be asked. If "learner" is not an object, r has failed, while the
    // learner reader saw an empty object and is content. The same pair of checks follows the
    // notice and the announcement.
    if (!r.ok() || !learner.ok()) {
        return std::nullopt;
    }

    const QJsonArray courses = r.array("courses");
    for (int i = 0; i < courses.size(); ++i) {
        Course course;
        if (!readCourse(courses[i], i, course, error)) {
            return std::nullopt;
        }
        // Ids must be unique because findCourse returns the first match, and a second course with
        // the same id could never be reached. The test comes before push_back, so a course is not
        // compared with itself.
        if (s.findCourse(course.id)) {
            *error = QStringLiteral("courses[%1].id repeats %2").arg(i).arg(course.id);
            return std::nullopt;
        }
        s.courses.push_back(course);
    }

    s.heartbeatMs = static_cast<int>(r.number("heartbeatMs", base.heartbeatMs, 20));
    s.playRequiresSession = r.flag("playRequiresSession", true);
    // Read raw because both booleans and strings are allowed. true is short for "503", and false
    // is the same as an empty string, which is also how toJson writes it. A missing or null value
    // leaves the setting untouched.
    const QJsonValue down = r.raw("siteDown");
    if (down.isBool()) {
        s.siteDown = down.toBool() ? QStringLiteral("503") : QString();
    } else if (down.isString() &&
               (down.toString() == u"503" || down.toString() == u"close" || down.toString().isEmpty())) {
        s.siteDown = down.toString();
    } else if (!down.isUndefined() && !down.isNull()) {
        r.fail("siteDown", "false, true, \"503\" or \"close\"");
    }
    s.closePaths = r.list("closePaths", {});
    s.hangPaths = r.list("hangPaths", {});
    s.hangMaxMs = static_cast<int>(r.number("hangMaxMs", base.hangMaxMs, 0));
    s.status500Paths = r.list("status500Paths", {});
    s.resetMidBodyPaths = r.list("resetMidBodyPaths", {});
    const QJsonObject delays = r.object("delayPaths");
    // The paths are free keys rather than fixed field names, so each value is checked by hand
    // here. The bad path is named in the message.
    for (auto it = delays.begin(); it != delays.end(); ++it) {
        if (!it.value().isDouble() || it.value().toDouble() < 0) {
            r.fail(QStringLiteral("delayPaths[\"%1\"]").arg(it.key()), "a number of milliseconds");
            break;
        }
        s.delayPaths[it.key()] = it.value().toInt();
    }
    s.sessionExpires = r.flag("sessionExpires", false);
    if (!r.ok()) {
        return std::nullopt;
    }

    // The settings read through r have been checked by now, so from here on r can fail only
    // through the section objects it hands out.
    Reader notice(r.object("notice"), QStringLiteral("notice."), error);
    s.notice.version = notice.optionalText("version", base.notice.version);
    s.notice.quit = notice.flag("quit", false);
    s.notice.quitFlag = notice.optionalText("quitFlag", std::nullopt);
    s.notice.tutorialUrl = notice.text("tutorialUrl", QString());
    s.notice.updateUrl = notice.text("updateUrl", QString());
    s.notice.rawBase64 = notice.optionalText("rawBase64", std::nullopt);
    s.notice.rawHex = notice.optionalText("rawHex", std::nullopt);
    if (s.notice.rawBase64 && !validBase64(*s.notice.rawBase64)) {
        notice.fail("rawBase64", "base64");
    }
    if (s.notice.rawHex && !validHex(*s.notice.rawHex)) {
        notice.fail("rawHex", "hexadecimal digits");
    }
    if (!r.ok() || !notice.ok()) {
        return std::nullopt;
    }

    Reader announcement(r.object("announcement"), QStringLiteral("announcement."), error);
    s.announcement.text = announcement.text("text", QString());
    s.announcement.rawBase64 = announcement.optionalText("rawBase64", std::nullopt);
    s.announcement.rawHex = announcement.optionalText("rawHex", std::nullopt);
    if (s.announcement.rawBase64 && !validBase64(*s.announcement.rawBase64)) {
        announcement.fail("rawBase64", "base64");
    }
    if (s.announcement.rawHex && !validHex(*s.announcement.rawHex)) {
        announcement.fail("rawHex", "hexadecimal digits");
    }
    if (!r.ok() || !announcement.ok()) {
        return std::nullopt;
    }

    const QJsonObject raws = r.object("rawPages");
    for (auto it = raws.begin(); it != raws.end(); ++it) {
        RawPage page;
        if (!readRawPage(it.key(), it.value(), page, error)) {
            return std::nullopt;
        }
        s.rawPages[it.key()] = page;
    }
    // Catches a "rawPages" value that is not an object: the loop above then had nothing to go
    // through and reported nothing.
    if (!r.ok()) {
        return std::nullopt;
    }
    return s;
}

// Neither input is changed. Laying {"learner": {"credit": "5"}} over a learner with a name and a
// credit of "3" keeps the name and changes the credit.
QJsonObject mergeScenarioJson(const QJsonObject& base, const QJsonObject& overlay)
{
    static const QStringList deep{"learner", "notice", "announcement", "rawPages", "delayPaths"};
    QJsonObject out = base;
    for (auto it = overlay.begin(); it != overlay.end(); ++it) {
        // Merging goes one level deep, so a page in rawPages is replaced as a whole and not field
        // by field. Both sides must be objects. A null in the overlay therefore replaces the
        // section, which fromJson then reads as missing, and this is how old delays can be
        // cleared.
        if (deep.contains(it.key()) && it.value().isObject() && out.value(it.key()).isObject()) {
            QJsonObject merged = out.value(it.key()).toObject();
            const QJsonObject add = it.value().toObject();
            for (auto field = add.begin(); field != add.end(); ++field) {
                merged.insert(field.key(), field.value());
            }
            out.insert(it.key(), merged);
        } else {
            // Arrays land here too: an overlay with "courses" replaces the whole list and does not
            // change single courses in it.
            out.insert(it.key(), it.value());
        }
    }
    return out;
}

// A plain pattern has to equal path or target in full, while one ending in "*" is compared with
// the start of target only. An empty list matches nothing.
bool pathMatches(const QStringList& patterns, const std::string& path, const std::string& target)
{
    for (const QString& pattern : patterns) {
        const std::string p = pattern.toStdString();
        if (!p.empty() && p.back() == '*') {
            if (target.compare(0, p.size() - 1, p, 0, p.size() - 1) == 0) {
                return true;
            }
        } else if (p == path || p == target) {
            return true;
        }
    }
    return false;
}

} // namespace qilan::sim
