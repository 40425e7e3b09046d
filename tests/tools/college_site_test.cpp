// The simulated college site over loopback: the pages carry the exact markers the
// assistant reads, sessions come from the kick request or a login, heartbeats finish
// courses, the notice pages are GBK bytes, and the control endpoint drives it all.
#include "support/sim_site.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <string>
#include <thread>

using qilan::test::HttpReply;
using qilan::test::SimSite;

namespace {

// Byte-exact, first occurrence of each marker; empty when one is missing.
std::string between(const std::string& text, const std::string& left, const std::string& right)
{
    // The right marker is looked for only past the end of the left one, so an earlier copy of it
    // does no harm. With left "A>" and right "<", the text "<A>12<" gives "12", although a "<"
    // stands at position 0.
    const std::size_t start = text.find(left);
    if (start == std::string::npos) {
        return {};
    }
    const std::size_t end = text.find(right, start + left.size());
    return end == std::string::npos ? std::string() : text.substr(start + left.size(), end - start - left.size());
}

// First group of the first match, case-insensitive, as the assistant's patterns run
// (PCRE2 there too). A pattern that does not compile fails the test.
std::string firstGroup(const std::string& text, const std::string& pattern)
{
    // Both texts go from UTF-8 to QString before matching, so a Chinese character counts as a
    // character and not as three bytes. The capture is turned back into UTF-8 to compare with the
    // literals here.
    const QRegularExpression re(QString::fromStdString(pattern), QRegularExpression::CaseInsensitiveOption);
    EXPECT_TRUE(re.isValid()) << pattern << ": " << re.errorString().toStdString();
    const QRegularExpressionMatch match = re.match(QString::fromStdString(text));
    // An empty first group and no match at all both come back as an empty string, so a caller that
    // expects "" accepts either.
    return match.hasMatch() ? match.captured(1).toStdString() : std::string();
}

// Fails on a '\n' without a '\r' directly before it, which includes a '\n' at index 0. A body with
// no '\n' passes, also an empty one, and a lone '\r' is not looked at.
bool everyLineEndIsCrlf(const QByteArray& body)
{
    for (qsizetype i = 0; i < body.size(); ++i) {
        if (body[i] == '\n' && (i == 0 || body[i - 1] != '\r')) {
            return false;
        }
    }
    return true;
}

std::string str(const QByteArray& bytes)
{
    return bytes.toStdString();
}

// Reads from the highest address down, so the last byte ends up as the most significant. The bytes
// 40 1f with size 2 give 0x1f first and then 0x1f40, which is 8000. The result holds four bytes at
// most, and the caller must know that at + size lies within the array.
std::uint32_t littleEndian(const QByteArray& bytes, qsizetype at, int size)
{
    std::uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i) {
        // Without the cast to an unsigned byte, a byte of 0x80 or more would be sign-extended
        // where char is signed, and its ones would overwrite the higher bits already gathered.
        value = (value << 8) | static_cast<std::uint8_t>(bytes.at(at + i));
    }
    return value;
}

// The tests lean on these numbers and on the order of the courses. 1001 is finished, 1002 has 40 %
// of 1 second behind it, which is 400 ms, and 1003 has no progress. Some tests read courses by
// index, so 1002 must stay at [1] and 1003 at [2]. With a beat of 500 ms, 1002 needs two counted
// beats to finish.
const QByteArray kScenario = R"({
  "learner": {"number": "20260001", "name": "李四", "credit": "12.5", "loggedIn": true},
  "heartbeatMs": 500,
  "courses": [
    {"id": "1001", "name": "已学完的课程", "type": "三分屏", "score": "2.0", "progress": 100},
    {"id": "1002", "name": "数字政府建设", "type": "单视频", "score": "1.5", "progress": 40, "requiredSeconds": 1},
    {"id": "1003", "name": "依法行政", "type": "三分屏", "score": "1.0"}
  ]
})";

// GoogleTest builds a new fixture object for each test, so each test gets a site of its own with
// kScenario loaded. Scenario changes, sessions and log entries do not carry over from one test to
// the next.
class CollegeSiteTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test goes on against a
    // site that did not start or did not take the scenario.
    void SetUp() override
    {
        ASSERT_TRUE(m_site.start()) << m_site.lastError().toStdString();
        ASSERT_TRUE(m_site.setScenario(kScenario)) << m_site.lastError().toStdString();
    }

    // The "name=value" part of the session cookie that the kick request sets, or empty.
    QByteArray kick(const QByteArray& userId, const QByteArray& cookie = {})
    {
        // These checks are EXPECT because the ASSERT macros return without a value and so do not
        // compile in a function that returns one.
        const HttpReply reply = m_site.get("/Login.aspx?Kick=True&UserId=" + userId, cookie);
        EXPECT_EQ(reply.status, 200);
        EXPECT_EQ(reply.body, "ok");
        // The reply is 200 with "ok" whether or not a session was given, so the cookie is what
        // tells the two apart. The text before the first ';' leaves out the cookie's attributes.
        // Without a Set-Cookie header the result is empty, and can be passed on as "no cookie".
        return reply.header("Set-Cookie").split(';').value(0);
    }

    std::string base() const { return m_site.baseUrl().toStdString(); }

    // The site address goes into the pattern unescaped, as the assistant builds it.
    std::string firstCourseQuery(const std::string& page) const
    {
        // The lazy group stops at the first "> after the address, so it holds the query string
        // with its question mark, such as "?course_id=1002".
        return firstGroup(page, "<li class=\"list4\"><span style=\"float: left;\"><a href=\"" + base() +
                                    "/course/Course.aspx(.*?)\">");
    }

    SimSite m_site;
};

// A session needs both conditions at once: the learner is logged in on the site, and UserId equals
// the learner's number. Each refused case breaks one of them.
TEST_F(CollegeSiteTest, kickGivesASessionOnlyToTheLearnerLoggedInOnTheSite)
{
    struct Case {
        const char* loggedIn;
        QByteArray userId;
        bool session;
    };
    const Case cases[] = {
        {"true", "20260001", true},
        {"true", "20269999", false},
        {"true", "", false},
        {"false", "20260001", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.userId.toStdString() + " loggedIn=" + c.loggedIn);
        // A merge changes the one flag and leaves the learner's number as it was, which the
        // comparison with UserId depends on.
        ASSERT_TRUE(m_site.mergeScenario(QByteArray(R"({"learner": {"loggedIn": )") + c.loggedIn + "}}"));
        const QByteArray cookie = kick(c.userId);
        EXPECT_EQ(cookie.startsWith("ASP.NET_SessionId="), c.session) << cookie.toStdString();
        // The cookie is also put to use, since a cookie of the right form proves nothing until a
        // page accepts it. In the refused cases it is empty, so the page is asked for anonymously
        // and the greeting must be missing.
        const HttpReply stats = m_site.get("/My/Statistics.aspx", cookie);
        EXPECT_EQ(str(stats.body).find("尊敬的") != std::string::npos, c.session);
    }
}

TEST_F(CollegeSiteTest, statisticsPageCarriesNameAndCreditMarkersOnlyWithASession)
{
    const QByteArray cookie = kick("20260001");
    const HttpReply stats = m_site.get("/My/Statistics.aspx", cookie);
    ASSERT_EQ(stats.status, 200);
    const std::string page = str(stats.body);
    EXPECT_NE(page.find("尊敬的"), std::string::npos);
    EXPECT_EQ(between(page, "CurrentUser\">", "</span></span>学员"), "李四");
    EXPECT_EQ(between(page, "学分修满<span class=\"font-red\"><strong>", "</strong></span>学分"), "12.5");
    EXPECT_TRUE(everyLineEndIsCrlf(stats.body));

    // A made-up session id must get the same treatment as no cookie: a redirect to the login page.
    for (const QByteArray& badCookie : {QByteArray(), QByteArray("ASP.NET_SessionId=forged")}) {
        const HttpReply anonymous = m_site.get("/My/Statistics.aspx", badCookie);
        EXPECT_EQ(anonymous.status, 302);
        EXPECT_TRUE(anonymous.header("Location").startsWith("/Login.aspx"))
            << anonymous.header("Location").toStdString();
        // The redirect is followed by hand, because get() hands back the 302 itself. The login
        // page must not hold the greeting, or a client that follows redirects would take it for
        // the page of a logged-in learner.
        const HttpReply login = m_site.get(anonymous.header("Location"));
        EXPECT_EQ(login.status, 200);
        EXPECT_EQ(str(login.body).find("尊敬的"), std::string::npos);
    }
}

// The flag works once: the next page asked for with the session gets a redirect, and the session
// is gone from then on. A new kick gives a working session again.
TEST_F(CollegeSiteTest, expiredSessionFailsOnePageUntilTheNextKick)
{
    const QByteArray cookie = kick("20260001");
    ASSERT_TRUE(m_site.mergeScenario(R"({"sessionExpires": true})"));
    // An empty result means that no new cookie was set, as the one sent along still names a live
    // session.
    EXPECT_EQ(kick("20260001", cookie), QByteArray()); // the kick itself does not end the session
    EXPECT_EQ(m_site.get("/My/Statistics.aspx", cookie).status, 302);
    // The second request fails as well, which shows that the session itself has ended and that
    // more than one reply was affected.
    EXPECT_EQ(m_site.get("/My/Statistics.aspx", cookie).status, 302);
    // This kick sends no cookie, so it has to yield a new session.
    const QByteArray renewed = kick("20260001");
    ASSERT_FALSE(renewed.isEmpty());
    EXPECT_EQ(m_site.get("/My/Statistics.aspx", renewed).status, 200);
    // Had the flag stayed set, the renewed session would be ended in turn. It reads false again
    // without the test having cleared it.
    EXPECT_FALSE(m_site.state().value("scenario")["sessionExpires"].toBool());
}

TEST_F(CollegeSiteTest, courseListMatchesTheAssistantsPatternsAndSkipsFinishedCourses)
{
    const QByteArray cookie = kick("20260001");
    const HttpReply list = m_site.get("/my/MyCourse.aspx?type=1", cookie);
    ASSERT_EQ(list.status, 200);
    const std::string page = str(list.body);
    // The pattern takes the first list entry. That is 1002, because 1001 stands at 100 % and is
    // left out.
    EXPECT_EQ(firstCourseQuery(page), "?course_id=1002");
    EXPECT_EQ(firstGroup(page, "gif' width='(.*?)'"), "40");
    // The second ctl00 is the number of the row. Course 1002 is second in the scenario but has row
    // 0 here, so rows are numbered by what the list shows and not by their place in the scenario.
    EXPECT_EQ(firstGroup(page, "ctl00_rptCourseList_ctl00_lab_courseTypeName\">(.*?)</span>"), "单视频");
    EXPECT_EQ(page.find("course_id=1001"), std::string::npos);
    EXPECT_NE(page.find("course_id=1003"), std::string::npos);
    EXPECT_NE(page.find("target=\"_blank\""), std::string::npos);
    EXPECT_TRUE(everyLineEndIsCrlf(list.body));

    const HttpReply anonymous = m_site.get("/my/MyCourse.aspx?type=1");
    EXPECT_EQ(str(anonymous.body).find("list4"), std::string::npos);
}

// The course page answers without a session, while the play redirect needs one and otherwise leads
// to the login page.
TEST_F(CollegeSiteTest, coursePageAndPlayRedirect)
{
    const std::string course = str(m_site.get("/course/Course.aspx?course_id=1002").body);
    EXPECT_EQ(firstGroup(course, "lbCourseName\">(.*?)</span>"), "数字政府建设");
    EXPECT_EQ(firstGroup(course, "lbScore\">(.*?)</span>"), "1.5");
    // Without a course id the name must read as empty. The check accepts a label with no text as
    // well as a page with no label.
    EXPECT_EQ(firstGroup(str(m_site.get("/course/Course.aspx").body), "lbCourseName\">(.*?)</span>"), "");

    const QByteArray cookie = kick("20260001");
    const HttpReply redirect = m_site.get("/play/redirect.aspx?course_id=1002&user_id=20260001", cookie);
    EXPECT_EQ(redirect.status, 302);
    // The target is an absolute address, and it carries on the course id but not the user id.
    EXPECT_EQ(str(redirect.header("Location")), base() + "/play/play.aspx?course_id=1002");
    const HttpReply play = m_site.get("/play/play.aspx?course_id=1002", cookie);
    EXPECT_EQ(play.status, 200);
    EXPECT_NE(str(play.body).find("继续学习"), std::string::npos);

    const HttpReply anonymous = m_site.get("/play/redirect.aspx?course_id=1002&user_id=20260001");
    EXPECT_TRUE(anonymous.header("Location").startsWith("/Login.aspx"));
}

// The numbers for course 1002: it starts at 400 ms of 1000 ms, and a counted beat adds the
// heartbeat of 500 ms. The first one gives 900 ms, so 90 % and not finished. The second would give
// 1400 ms, which shows as 100 % and finishes the course. The paused beat before them and the
// playing beat after the finish add nothing.
TEST_F(CollegeSiteTest, heartbeatsCountOnlyWhilePlayingAndFinishTheCourse)
{
    const QByteArray cookie = kick("20260001");
    const auto beat = [&](const char* state) {
        const HttpReply reply = m_site.get(QByteArray("/play/heartbeat?course_id=1002&t=0&state=") + state, cookie);
        return QJsonDocument::fromJson(reply.body).object();
    };
    EXPECT_FALSE(beat("paused").value("counted").toBool());
    const QJsonObject first = beat("playing");
    EXPECT_TRUE(first.value("counted").toBool());
    EXPECT_EQ(first.value("progress").toInt(), 90);
    EXPECT_FALSE(first.value("finished").toBool());
    const QJsonObject second = beat("playing");
    EXPECT_TRUE(second.value("finished").toBool());
    EXPECT_EQ(second.value("progress").toInt(), 100);
    EXPECT_FALSE(beat("playing").value("counted").toBool());

    // The finished course leaves the list and its score joins the credit.
    const std::string list = str(m_site.get("/my/MyCourse.aspx?type=1", cookie).body);
    // With 1002 finished, the first entry is now 1003, which starts at 0.
    EXPECT_EQ(firstCourseQuery(list), "?course_id=1003");
    EXPECT_EQ(firstGroup(list, "gif' width='(.*?)'"), "0");
    const std::string stats = str(m_site.get("/My/Statistics.aspx", cookie).body);
    // 12.5 credits and the course's 1.5 make 14, written without a decimal part.
    EXPECT_EQ(between(stats, "学分修满<span class=\"font-red\"><strong>", "</strong></span>学分"), "14");

    QList<bool> counted;
    for (const QJsonObject& e : m_site.events("heartbeat")) {
        counted << e.value("counted").toBool();
    }
    // The log holds the beats in the order sent: paused, two counted, and the one after the
    // finish. Beats that do not count are logged too.
    EXPECT_EQ(counted, (QList<bool>{false, true, true, false}));
    // Four beats went in, but the finish of the course is recorded once.
    EXPECT_EQ(m_site.events("course").size(), 1);
}

TEST_F(CollegeSiteTest, heartbeatsWithoutSessionDoNotCount)
{
    const HttpReply reply = m_site.get("/play/heartbeat?course_id=1002&state=playing&t=0");
    EXPECT_FALSE(QJsonDocument::fromJson(reply.body).object().value("counted").toBool());
    // 400 ms is the starting value of course 1002, 40 % of 1 second, so the beat without a session
    // has added nothing.
    EXPECT_EQ(m_site.state().value("scenario")["courses"][1]["studiedMs"].toInteger(), 400);
}

// The player's default media, fetched without a session: the media loader asks on its own.
TEST_F(CollegeSiteTest, defaultMediaIsATwentySecondQuietPcmWave)
{
    const HttpReply reply = m_site.get("/play/media?course_id=1003");
    ASSERT_EQ(reply.status, 200);
    EXPECT_EQ(reply.header("Content-Type"), "audio/wav");
    EXPECT_EQ(reply.header("Accept-Ranges"), "bytes");
    const QByteArray& wav = reply.body;
    // The checks below read up to byte 43, and littleEndian needs those bytes to exist, so a
    // shorter body has to end the test here.
    ASSERT_GE(wav.size(), 44);
    EXPECT_EQ(wav.left(4), "RIFF");
    // The RIFF size leaves out its own field and the four letters before it: 320044 bytes in all
    // give 320036.
    EXPECT_EQ(qsizetype(littleEndian(wav, 4, 4)), wav.size() - 8);
    EXPECT_EQ(wav.mid(8, 8), "WAVEfmt ");
    EXPECT_EQ(littleEndian(wav, 16, 4), 16u);    // fmt chunk size
    EXPECT_EQ(littleEndian(wav, 20, 2), 1u);     // PCM
    EXPECT_EQ(littleEndian(wav, 22, 2), 1u);     // mono
    EXPECT_EQ(littleEndian(wav, 24, 4), 8000u);  // samples per second
    // 8000 samples of one channel with 2 bytes each make 16000 bytes per second.
    EXPECT_EQ(littleEndian(wav, 28, 4), 16000u); // bytes per second
    EXPECT_EQ(littleEndian(wav, 32, 2), 2u);     // block align
    EXPECT_EQ(littleEndian(wav, 34, 2), 16u);    // bits per sample
    EXPECT_EQ(wav.mid(36, 4), "data");
    const std::uint32_t dataBytes = littleEndian(wav, 40, 4);
    EXPECT_EQ(qsizetype(dataBytes), wav.size() - 44);
    // 20 seconds at 16000 bytes give 320000. With the 44 bytes of header the file has 320044
    // bytes, the size that the range test counts on.
    EXPECT_EQ(dataBytes, 20u * 16000u);

    // A tone, neither silence (a player may treat that as nothing to play) nor loud.
    int peak = 0;
    for (qsizetype at = 44; at + 1 < wav.size(); at += 2) {
        // littleEndian returns an unsigned value, and the cast to 16 bits brings back the sign.
        // The bytes 9c ff read as 65436, become -100 and count as a level of 100. Without the
        // cast, a quiet negative sample would look very loud.
        peak = std::max(peak, std::abs(static_cast<std::int16_t>(littleEndian(wav, at, 2))));
    }
    EXPECT_GT(peak, 100);
    EXPECT_LT(peak, 8000);
    EXPECT_EQ(m_site.get("/play/media?course_id=1003").body, wav); // made once, the same every time
}

// The whole body, fetched once without a Range header, is the measure, and each reply is compared
// with a slice of it.
TEST_F(CollegeSiteTest, mediaAnswersRangeRequestsAsAMediaServer)
{
    const QByteArray whole = m_site.get("/play/media?course_id=1002").body;
    const qsizetype size = whole.size();
    // The cases below have this size written into them, so with another size they would all fail
    // for the same reason.
    ASSERT_EQ(size, 320044);
    struct Case {
        QByteArray range;
        int status;
        QByteArray contentRange; // empty: no such header
        qsizetype first;
        qsizetype length;
    };
    // Both ends of a range are inclusive and the last byte is 320043. "bytes=320000-" therefore
    // gives 44 bytes, and "bytes=-10" starts at 320044 - 10 = 320034. A suffix longer than the
    // file gives the whole file, still as 206. A start at 320044 is one past the end and gets 416,
    // as does a suffix of zero bytes.
    const Case cases[] = {
        {"bytes=0-", 206, "bytes 0-320043/320044", 0, size},
        {"bytes=100-199", 206, "bytes 100-199/320044", 100, 100},
        {"bytes=320000-", 206, "bytes 320000-320043/320044", 320000, 44},
        {"bytes=-10", 206, "bytes 320034-320043/320044", 320034, 10},
        {"bytes=-999999", 206, "bytes 0-320043/320044", 0, size},
        // A last byte past the end is cut to the end, in the header as in the body.
        {"bytes=320040-999999", 206, "bytes 320040-320043/320044", 320040, 4},
        {"bytes=320044-", 416, "bytes */320044", 0, 0},
        {"bytes=400000-400010", 416, "bytes */320044", 0, 0},
        {"bytes=-0", 416, "bytes */320044", 0, 0},
        // Several ranges at once are not what a player asks; the whole body answers them.
        {"bytes=0-1,5-6", 200, {}, 0, size},
    };
    // Removes the request for the whole body from the log, so that entry i below belongs to case
    // i.
    ASSERT_TRUE(m_site.resetLog());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.range.toStdString());
        const HttpReply reply = m_site.request("GET", "/play/media?course_id=1002", {}, {{"Range", c.range}});
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(reply.header("Content-Range"), c.contentRange);
        EXPECT_EQ(reply.header("Accept-Ranges"), "bytes");
        EXPECT_EQ(reply.header("Content-Length").toLongLong(), c.length);
        // For the 416 cases the slice has length 0, so those replies must have an empty body.
        EXPECT_EQ(reply.body, whole.mid(c.first, c.length));
    }
    // Logged as any request, with the range asked and the status given.
    const QList<QJsonObject> logged = m_site.requestsTo("/play/media");
    // The loop uses one index for both lists, so their sizes have to agree before it runs.
    ASSERT_EQ(logged.size(), qsizetype(std::size(cases)));
    for (qsizetype i = 0; i < logged.size(); ++i) {
        EXPECT_EQ(logged[i]["range"].toString().toUtf8(), cases[i].range);
        EXPECT_EQ(logged[i]["status"].toInt(), cases[i].status);
    }
}

TEST_F(CollegeSiteTest, courseMediaFileIsServedWithTheTypeOfItsExtension)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct Case {
        QString name;
        QByteArray contentType;
    };
    // The type comes from the extension alone, in upper or lower case. An extension the site does
    // not know, and a name without one, get the general binary type.
    const Case cases[] = {
        {"lecture.webm", "video/webm"},
        {"lecture.mp4", "video/mp4"},
        {"tone.wav", "audio/wav"},
        {"tone.ogg", "audio/ogg"},
        {"LECTURE.WEBM", "video/webm"},
        {"lecture.flv", "application/octet-stream"},
        {"lecture", "application/octet-stream"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const QString path = dir.filePath(c.name);
        // The name is part of the content, so a reply that still held the previous case's file
        // would be noticed. The zero bytes show that the body is not cut at a NUL.
        const QByteArray bytes = "\x1a\x45\xdf\xa3 media of " + c.name.toUtf8() + QByteArray(1000, '\0');
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        // The site reads the file by its path, so the bytes must have left this object's buffer
        // before the request is made.
        file.close();
        const QJsonObject course{{"id", "1003"}, {"mediaFile", path}};
        ASSERT_TRUE(m_site.mergeScenario(QJsonDocument(QJsonObject{{"courses", QJsonArray{course}}}).toJson()));
        const HttpReply reply = m_site.get("/play/media?course_id=1003");
        EXPECT_EQ(reply.status, 200);
        EXPECT_EQ(reply.header("Content-Type"), c.contentType);
        EXPECT_EQ(reply.body, bytes);
        // Both ends count, so 4-9 is six bytes. Course files answer ranges just as the default
        // tone does.
        const HttpReply part = m_site.request("GET", "/play/media?course_id=1003", {}, {{"Range", "bytes=4-9"}});
        EXPECT_EQ(part.status, 206);
        EXPECT_EQ(part.header("Content-Range"), "bytes 4-9/" + QByteArray::number(bytes.size()));
        EXPECT_EQ(part.body, bytes.mid(4, 6));
    }
    // The merged course is read back at index 0, not at 2 where kScenario has 1003. Its path is
    // that of the last case.
    EXPECT_EQ(m_site.state().value("scenario")["courses"][0]["mediaFile"].toString(), dir.filePath("lecture"));

    ASSERT_TRUE(
        m_site.mergeScenario(R"({"courses": [{"id": "1003", "mediaFile": "/nonexistent/qilan/lecture.webm"}]})"));
    // A course whose file is missing gets 404 and not the default tone. An unknown course and a
    // request without a course id get the same.
    EXPECT_EQ(m_site.get("/play/media?course_id=1003").status, 404);
    EXPECT_EQ(m_site.get("/play/media?course_id=9999").status, 404);
    EXPECT_EQ(m_site.get("/play/media").status, 404);
}

// The reports are sent without a cookie and are logged all the same. What matters is how the query
// fields arrive in the log: numbers as numbers, and missing fields told apart from zero.
TEST_F(CollegeSiteTest, playPageReportsAreLoggedWithTheirFields)
{
    ASSERT_TRUE(m_site.resetLog());
    m_site.get("/play/heartbeat?course_id=1003&state=stopped&t=0&mt=1234&vis=hidden");
    m_site.get("/play/heartbeat?course_id=1003&state=stopped&t=0");
    m_site.get("/play/visibility?course_id=1003&state=visible&initial=1");
    m_site.get("/play/visibility?course_id=1003&state=hidden");
    m_site.get("/play/media-event?course_id=1002&event=blocked&detail=NotAllowedError&mt=0");
    m_site.get("/play/media-event?course_id=1002&event=error&detail=4&mt=20500");

    const QList<QJsonObject> beats = m_site.events("heartbeat");
    ASSERT_EQ(beats.size(), 2);
    EXPECT_TRUE(beats[0]["mt"].isDouble());
    EXPECT_EQ(beats[0]["mt"].toInteger(), 1234);
    EXPECT_EQ(beats[0]["vis"].toString(), "hidden");
    EXPECT_FALSE(beats[0]["counted"].toBool());
    // The beat was also sent as stopped, but the reason given is the missing session.
    EXPECT_EQ(beats[0]["reason"].toString(), "no session");
    EXPECT_TRUE(beats[1]["mt"].isNull()); // none sent is not a position of 0
    EXPECT_EQ(beats[1]["vis"].toString(), "");

    const QList<QJsonObject> visibility = m_site.events("visibility");
    ASSERT_EQ(visibility.size(), 2);
    EXPECT_EQ(visibility[0]["courseId"].toString(), "1003");
    EXPECT_EQ(visibility[0]["state"].toString(), "visible");
    // "initial=1" becomes true, and a report without the field gets false.
    EXPECT_TRUE(visibility[0]["initial"].toBool());
    EXPECT_EQ(visibility[1]["state"].toString(), "hidden");
    EXPECT_FALSE(visibility[1]["initial"].toBool());

    const QList<QJsonObject> media = m_site.events("media");
    ASSERT_EQ(media.size(), 2);
    EXPECT_EQ(media[0]["courseId"].toString(), "1002");
    EXPECT_EQ(media[0]["event"].toString(), "blocked");
    EXPECT_EQ(media[0]["detail"].toString(), "NotAllowedError");
    EXPECT_EQ(media[0]["mt"].toInteger(), 0);
    // toInteger() gives 0 for null as well, so the type check is what shows that a position of 0
    // was really sent.
    EXPECT_TRUE(media[0]["mt"].isDouble());
    EXPECT_EQ(media[1]["event"].toString(), "error");
    // The detail stays text even when it looks like a number, since it can also be a name such as
    // the one above.
    EXPECT_EQ(media[1]["detail"].toString(), "4");
    EXPECT_EQ(media[1]["mt"].toInteger(), 20500);
}

TEST_F(CollegeSiteTest, noticePagesAreSentAsGbkBytes)
{
    struct Case {
        const char* notice;
        QByteArray contains;
        QByteArray absent;
    };
    // The expected bytes are written as escapes because the character takes two bytes in GBK and
    // three in UTF-8, so a page sent as UTF-8 would fail.
    const QByteArray gbkYes = "\xca\xc7"; // 是
    // "quit": true puts the character straight after its label, while quitFlag is inserted as
    // given, and the colon in the third case comes from the scenario itself. A null version
    // removes the label too. Percent escapes are not decoded, and {base} is replaced by the site's
    // address.
    const Case cases[] = {
        {R"({"version": "1.0.0.1", "quit": true})", "<p>qlbanbenhao:1.0.0.1</p>", {}},
        {R"({"version": "1.0.0.1", "quit": true})", "qlshifouxiaohui" + gbkYes + "</p>", {}},
        {R"({"quitFlag": ":是"})", "qlshifouxiaohui:" + gbkYes + "</p>", {}},
        {R"({"version": null})", {}, "qlbanbenhao"},
        {R"({"version": "1%2E0%2E0%2E0"})", "qlbanbenhao:1%2E0%2E0%2E0</p>", {}},
        {R"({"tutorialUrl": "{base}/help/tutorial.html", "updateUrl": "http://example.invalid/x.zip"})",
         "jiaochengdizhi:" + m_site.baseUrl().toUtf8() + "/help/tutorial.html</p>",
         {}},
        {R"({"updateUrl": "http://example.invalid/x.zip"})", "qlgengxinwangzhi:http://example.invalid/x.zip</p>",
         "jiaochengdizhi"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.notice);
        // Replacing the scenario, not merging, keeps one case's fields out of the next. The last
        // case expects no tutorial address right after a case that set one.
        ASSERT_TRUE(m_site.setScenario(QByteArray(R"({"notice": )") + c.notice + "}"));
        const HttpReply reply = m_site.get("/notice.html");
        EXPECT_EQ(reply.status, 200);
        if (!c.contains.isEmpty()) {
            EXPECT_TRUE(reply.body.contains(c.contains)) << reply.body.toStdString();
        }
        if (!c.absent.isEmpty()) {
            EXPECT_FALSE(reply.body.contains(c.absent));
        }
    }

    ASSERT_TRUE(m_site.setScenario(R"({"announcement": {"text": "公告"}})"));
    // The text goes in as UTF-8 and comes out as GBK. "over" can follow the last escape directly
    // because 'o' is not a hex digit and so ends it.
    EXPECT_TRUE(m_site.get("/announcement.html").body.contains("<p>\xb9\xab\xb8\xe6over"));

    // Raw bodies go out byte for byte, NUL and all.
    ASSERT_TRUE(
        m_site.setScenario(R"({"notice": {"rawHex": "71 6c 00 ff"}, "announcement": {"rawBase64": "PHA+/w=="}})"));
    // The length is given because QByteArray would otherwise stop at the NUL after "ql". The
    // spaces between the hex pairs do not end up in the body.
    EXPECT_EQ(m_site.get("/notice.html").body, QByteArray("ql\0\xff", 4));
    EXPECT_EQ(m_site.get("/announcement.html").body, QByteArray("<p>\xff"));
}

TEST_F(CollegeSiteTest, controlRejectsBadScenariosAndMergesOrReplaces)
{
    // In order: JSON that breaks off, a course id that is not a number, a word siteDown does not
    // know, text that is not hex, text in place of a boolean, and a list in place of a path. The
    // request is made directly, as its status and error text are what is checked.
    for (const QByteArray& bad : {QByteArray("{\"learner\": "), QByteArray(R"({"courses": [{"id": "x1"}]})"),
                                  QByteArray(R"({"siteDown": "maybe"})"), QByteArray(R"({"notice": {"rawHex": "zz"}})"),
                                  QByteArray(R"({"courses": [{"id": "1", "pauseWhenHidden": "yes"}]})"),
                                  QByteArray(R"({"courses": [{"id": "1", "mediaFile": ["a.webm"]}]})")}) {
        SCOPED_TRACE(bad.toStdString());
        const HttpReply reply = m_site.request("POST", "/__control/scenario", bad);
        EXPECT_EQ(reply.status, 400);
        EXPECT_FALSE(QJsonDocument::fromJson(reply.body).object().value("error").toString().isEmpty());
    }
    // A rejected scenario changes nothing. Three of the bad ones hold a single course, and the
    // count is still three.
    EXPECT_EQ(m_site.state().value("scenario")["courses"].toArray().size(), 3);

    // The merge reaches into nested objects: the credit changes and the name beside it stays. The
    // credit was sent as a number and reads back as text.
    ASSERT_TRUE(m_site.mergeScenario(R"({"learner": {"credit": 20}, "heartbeatMs": 250})"));
    const QJsonObject merged = m_site.state();
    EXPECT_EQ(merged["port"].toInt(), m_site.port());
    EXPECT_EQ(merged["scenario"]["learner"]["credit"].toString(), "20");
    EXPECT_EQ(merged["scenario"]["learner"]["name"].toString(), "李四");
    EXPECT_EQ(merged["scenario"]["courses"].toArray().size(), 3);
    EXPECT_EQ(merged["scenario"]["heartbeatMs"].toInt(), 250);
    EXPECT_EQ(merged["scenario"]["courses"][2]["mediaFile"].toString(), "");
    EXPECT_FALSE(merged["scenario"]["courses"][2]["pauseWhenHidden"].toBool());
    // toBool() also gives false for a missing value, so this check shows that the default is
    // really written out.
    EXPECT_TRUE(merged["scenario"]["courses"][2]["pauseWhenHidden"].isBool());

    // Here fields that are not named fall back to the defaults. loggedIn turns false and the
    // courses are gone, although kScenario had set both, and the number is the default one.
    ASSERT_TRUE(m_site.setScenario(R"({"learner": {"name": "王五"}})"));
    const QJsonObject replaced = m_site.state().value("scenario").toObject();
    EXPECT_EQ(replaced["learner"]["name"].toString(), "王五");
    EXPECT_EQ(replaced["learner"]["number"].toString(), "20260001");
    EXPECT_FALSE(replaced["learner"]["loggedIn"].toBool());
    EXPECT_TRUE(replaced["courses"].toArray().isEmpty());
}

TEST_F(CollegeSiteTest, faultsAskedByTheScenario)
{
    // The session is made before any fault is set, so a failing page below is due to the fault and
    // not to a missing login.
    const QByteArray cookie = kick("20260001");
    struct Case {
        const char* faults;
        QByteArray target;
        int status; // 0: no reply at all
    };
    // siteDown stops the college pages but not the notice page. A path ending in * covers what
    // begins with the text before it. Paths are compared without the query, so "/play/media" also
    // matches a request with a course id.
    const Case cases[] = {
        {R"({"status500Paths": ["/My/Statistics.aspx"]})", "/My/Statistics.aspx", 500},
        {R"({"siteDown": true})", "/My/Statistics.aspx", 503},
        {R"({"siteDown": true})", "/notice.html", 200},
        {R"({"siteDown": "close"})", "/my/MyCourse.aspx?type=1", 0},
        {R"({"closePaths": ["/notice.html"]})", "/notice.html", 0},
        {R"({"status500Paths": ["/play/*"]})", "/play/play.aspx?course_id=1002", 500},
        {R"({"closePaths": ["/play/media"]})", "/play/media?course_id=1002", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.faults) + " " + c.target.toStdString());
        ASSERT_TRUE(m_site.mergeScenario(c.faults));
        const HttpReply reply = m_site.get(c.target, cookie);
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(str(reply.body).find("尊敬的"), std::string::npos);
        // A merged fault stays until it is overwritten. Without this the 500 set by the first case
        // would still apply to the same page in the second, where 503 is expected.
        ASSERT_TRUE(m_site.mergeScenario(R"({"siteDown": false, "status500Paths": [], "closePaths": []})"));
    }

    ASSERT_TRUE(m_site.mergeScenario(R"({"resetMidBodyPaths": ["/My/Statistics.aspx"]})"));
    const HttpReply cut = m_site.get("/My/Statistics.aspx", cookie);
    EXPECT_EQ(cut.status, 200);
    EXPECT_GT(cut.header("Content-Length").toInt(), 0);
    // The header announces the full length but half of the body arrives, rounded down for an odd
    // length. The status line has gone out by then, so the cut reply still reads 200.
    EXPECT_EQ(cut.body.size(), cut.header("Content-Length").toInt() / 2);
}

TEST_F(CollegeSiteTest, hungRequestAnswersOnlyWhenReleased)
{
    // The three times belong together. The hang would end by itself after 20 s, the client waits
    // up to 30 s, and the answer has to come within 10 s. An answer that early can come only from
    // the release.
    ASSERT_TRUE(m_site.mergeScenario(R"({"hangPaths": ["/course/Course.aspx"], "hangMaxMs": 20000})"));
    HttpReply hung;
    // Atomic because this thread reads it while the client thread may be writing it. The reply
    // itself is a plain object and is read only after join().
    std::atomic<bool> answered{false};
    QElapsedTimer timer;
    timer.start();
    std::thread client([&] {
        hung = m_site.request("GET", "/course/Course.aspx?course_id=1003", {}, {}, 30000);
        answered = true;
    });
    QElapsedTimer waited;
    waited.start();
    // Starting the thread does not mean that its request has arrived, so the count of hangs is
    // polled. Releasing too early would find nothing to release. The limit of 5 s keeps a lost
    // request from blocking the test.
    while (m_site.state().value("activeHangs").toInt() != 1 && waited.elapsed() < 5000) {
        QThread::msleep(20);
    }
    EXPECT_EQ(m_site.state().value("activeHangs").toInt(), 1) << "the request never reached its hang";
    // The site answers another request meanwhile, and still holds the hung one.
    EXPECT_EQ(m_site.get("/notice.html").status, 200);
    EXPECT_FALSE(answered);
    ASSERT_TRUE(m_site.releaseHangs());
    client.join();
    EXPECT_EQ(hung.status, 200);
    EXPECT_LT(timer.elapsed(), 10000) << "answered at the release, not at the hang's end";
}

TEST_F(CollegeSiteTest, logRecordsEachRequestWithItsHeaders)
{
    ASSERT_TRUE(m_site.resetLog());
    const QByteArray agent = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)";
    m_site.request("GET", "/my/MyCourse.aspx?type=1", {}, {{"Cookie", "a=b"}, {"User-Agent", agent}});
    m_site.get("/notice.html");
    const QList<QJsonObject> requests = m_site.events("request");
    ASSERT_EQ(requests.size(), 2);
    const QJsonObject& first = requests[0];
    EXPECT_EQ(first["method"].toString(), "GET");
    EXPECT_EQ(first["target"].toString(), "/my/MyCourse.aspx?type=1");
    EXPECT_EQ(first["path"].toString(), "/my/MyCourse.aspx");
    EXPECT_EQ(first["cookie"].toString(), "a=b");
    EXPECT_EQ(first["userAgent"].toString(), QString::fromUtf8(agent));
    EXPECT_EQ(first["version"].toString(), "HTTP/1.1");
    // "a=b" is no session, so the course list answers with a redirect, and the log holds the
    // status that was sent.
    EXPECT_EQ(first["status"].toInt(), 302);
    // Two requests can fall in the same millisecond, so the times may be equal. The sequence
    // numbers must rise strictly and give the order.
    EXPECT_LE(first["timeMs"].toInteger(), requests[1]["timeMs"].toInteger());
    EXPECT_LT(first["seq"].toInteger(), requests[1]["seq"].toInteger());
    // Asking from a sequence number leaves out the entry with that number, so of the two requests
    // the second remains.
    EXPECT_EQ(m_site.log(first["seq"].toInteger()).size(), 1);
}

TEST_F(CollegeSiteTest, quitEndsTheProcess)
{
    // The reply has to arrive complete before the process ends.
    EXPECT_EQ(m_site.request("POST", "/__control/quit").body, "bye");
    EXPECT_TRUE(m_site.waitForExit(5000));
    EXPECT_FALSE(m_site.isRunning());
}

// Uses a site of its own, because the fixture would replace the demo scenario with kScenario
// during SetUp.
TEST(CollegeSiteDemo, demoScenarioLetsANewcomerLogIn)
{
    SimSite site;
    ASSERT_TRUE(site.start({"--demo"})) << site.lastError().toStdString();
    const QJsonObject scenario = site.state().value("scenario").toObject();
    EXPECT_EQ(scenario["learner"]["number"].toString(), "20260001");
    EXPECT_EQ(scenario["learner"]["credit"].toString(), "12.5");
    QStringList types;
    for (const QJsonValue& course : scenario["courses"].toArray()) {
        types << course["type"].toString();
    }
    EXPECT_EQ(types, (QStringList{"三分屏", "单视频", "三分屏"}));
    EXPECT_TRUE(site.get("/notice.html").body.contains("qlbanbenhao:1.0.0.0</p>"));

    // Logs in with the form, the other way to a session besides the kick. Success shows as a
    // redirect that carries the cookie.
    const HttpReply login = site.request("POST", "/Login.aspx", "txtUserName=20260001&txtPassword=x",
                                         {{"Content-Type", "application/x-www-form-urlencoded"}});
    EXPECT_EQ(login.status, 302);
    const QByteArray cookie = login.header("Set-Cookie").split(';').value(0);
    const std::string stats = site.get("/My/Statistics.aspx", cookie).body.toStdString();
    // The demo learner has another name than the one in kScenario, so the page is shown to come
    // from the demo data.
    EXPECT_EQ(between(stats, "CurrentUser\">", "</span></span>学员"), "张三");
}

} // namespace
