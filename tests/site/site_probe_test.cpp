// The site's reads against the simulated college site on loopback: what the probe
// prints, which requests each read makes, and how a page body is decoded.
#include "host/settings.h"
#include "host/cookie_store.h"
#include "site/site_pages.h"
#include "site/site_probe.h"
#include "support/sim_site.h"
#include "text/codepage.h"

#include <QTextStream>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>

namespace qilan {
namespace {

// Gives each test a freshly started simulated site, a page reader bound to its address and an
// empty shared cookie store. A test loads a JSON scenario, runs the whole probe or calls single
// reads, then compares the returned values or the site's request log with literal expectations.
// The scenario has to be in place before the reads, because loading it also empties that log.
class SiteReads : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The site must be up first, since the page reader is built from the address it reports.
        ASSERT_TRUE(m_site.start()) << m_site.lastError().toStdString();
        m_pages = std::make_unique<SitePages>(fromQString(m_site.baseUrl()));
        // The store is shared beyond this fixture, so cookies from an earlier test could otherwise
        // carry over.
        sharedCookieStore().clear();
    }

    void setScenario(const QByteArray& json)
    {
        ASSERT_TRUE(m_site.setScenario(json)) << m_site.lastError().toStdString();
        // Clearing the log last lets tests check exact request counts and the first entry.
        ASSERT_TRUE(m_site.resetLog());
    }

    // Splitting drops the empty piece after a final newline, yet a line such as "credit: " stays
    // because its label is text.
    QStringList probe(const QString& studentNumber)
    {
        QString printed;
        QTextStream out(&printed);
        EXPECT_EQ(runSiteProbe(pages(), studentNumber, out), 0);
        return printed.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    QString base() const { return m_site.baseUrl(); }

    const SitePages& pages() const { return *m_pages; }

    test::SimSite m_site;
    std::unique_ptr<SitePages> m_pages;
};

// The two courses differ in every field, so a value taken from the second one shows: progress must
// be 40, not 90.
const QByteArray kTwoCourses = R"({
    "learner": {"number": "20260001", "name": "张三", "credit": "12.5", "loggedIn": true},
    "courses": [
        {"id": "1001", "name": "公务员职业道德与行为规范", "type": "单视频", "score": "2.0", "progress": 40},
        {"id": "1002", "name": "依法行政", "type": "三分屏", "score": "1.0", "progress": 90}
    ]
})";

TEST_F(SiteReads, probePrintsWhatTheWindowsWouldShow)
{
    setScenario(kTwoCourses);
    const QStringList expected = {
        "loggedIn: true",
        "learnerName: 张三",
        "credit: 12.5",
        "firstCourseQuery: ?course_id=1001",
        "courseName: 公务员职业道德与行为规范",
        "courseScore: 2.0",
        "progress: 40",
        "courseType: 单视频",
        "courseId: 1001",
        "playRedirect: " + base() + "/play/redirect.aspx?course_id=1001&user_id=20260001",
        "playPage: " + base() + "/play/play.aspx?course_id=1001",
    };
    EXPECT_EQ(probe("20260001"), expected);
}

TEST_F(SiteReads, probeFetchesEachPageOncePerValueAfterTheKick)
{
    setScenario(kTwoCourses);
    probe("20260001");
    const QList<QJsonObject> requests = m_site.events("request");
    // Stops here on an empty log, as first() needs an element.
    ASSERT_FALSE(requests.isEmpty());
    EXPECT_EQ(requests.first().value("target").toString(), "/Login.aspx?Kick=True&UserId=20260001");
    EXPECT_EQ(m_site.requestsTo("/Login.aspx").size(), 1);
    EXPECT_EQ(m_site.requestsTo("/My/Statistics.aspx").size(), 3);
    EXPECT_EQ(m_site.requestsTo("/my/MyCourse.aspx").size(), 3);
    EXPECT_EQ(m_site.requestsTo("/course/Course.aspx").size(), 2);
    // 1 + 3 + 3 + 2 = 9, so the total leaves no room for a request to another path.
    EXPECT_EQ(requests.size(), 9);
}

TEST_F(SiteReads, probeOfLearnerNotLoggedInShowsEmptyValues)
{
    // The scenario still holds a course with progress 40, so the blanks come from the login state
    // and not from absent data.
    setScenario(R"({"learner": {"number": "20260001", "loggedIn": false},
                    "courses": [{"id": "1001", "progress": 40}]})");
    // The "?" belongs to the course query, so an empty query leaves the redirect address without
    // one, while the play page keeps its "?course_id=" and lacks only the id.
    const QStringList expected = {
        "loggedIn: false",
        "learnerName: ",
        "credit: ",
        "firstCourseQuery: ",
        "courseName: ",
        "courseScore: ",
        "progress: ",
        "courseType: ",
        "courseId: ",
        "playRedirect: " + base() + "/play/redirect.aspx&user_id=20260001",
        "playPage: " + base() + "/play/play.aspx?course_id=",
    };
    EXPECT_EQ(probe("20260001"), expected);
}

TEST_F(SiteReads, emptyCourseListGivesEmptyQueryAndBareCoursePage)
{
    // The learner is logged in here, which leaves the empty list as the cause of the empty query.
    setScenario(R"({"learner": {"number": "20260001", "loggedIn": true}, "courses": []})");
    const QStringList lines = probe("20260001");
    EXPECT_TRUE(lines.contains("firstCourseQuery: "));
    EXPECT_TRUE(lines.contains("courseId: "));
    const QList<QJsonObject> coursePages = m_site.requestsTo("/course/Course.aspx");
    ASSERT_EQ(coursePages.size(), 2);
    EXPECT_EQ(coursePages[0].value("target").toString(), "/course/Course.aspx");
}

TEST_F(SiteReads, hostileStudentNumberArrivesAsOneUserId)
{
    setScenario(R"({"learner": {"number": "1&x=2#frag", "loggedIn": true}})");
    // Unescaped, "&" would end the value at "1" and "#frag" would count as a fragment, which is
    // not sent to a server.
    pages().sendKickRequest("1&x=2#frag");
    const QList<QJsonObject> kicks = m_site.events("kick");
    ASSERT_EQ(kicks.size(), 1);
    EXPECT_EQ(kicks[0].value("userId").toString(), "1&x=2#frag");
    EXPECT_TRUE(kicks[0].value("sessionIssued").toBool());
    EXPECT_TRUE(pages().isLoggedIn());
}

TEST_F(SiteReads, pageBodyIsCutAtNulAndTurnedIntoGbk)
{
    // "尊敬的学员" in UTF-8, a NUL, then text that must not be seen.
    setScenario(R"({"rawPages": {"/raw.aspx": {"bodyHex": "E5B08AE695ACE79A84E5ADA6E59198004142"}}})");
    // Five characters of three UTF-8 bytes each precede the NUL; in GBK they take two bytes each,
    // 10 in all.
    EXPECT_EQ(pages().fetchSitePage("/raw.aspx"), gbk("尊敬的学员"));
}

TEST_F(SiteReads, unreachableSiteGivesEmptyValues)
{
    // Stopped after SetUp built the page reader, so the reads go to an address that no longer
    // answers.
    m_site.stop();
    RegexObject regex;
    EXPECT_FALSE(pages().isLoggedIn());
    EXPECT_EQ(pages().readCredit(), "");
    EXPECT_EQ(pages().readFirstCourseQuery(regex), "");
    EXPECT_EQ(pages().readProgress(regex), "");
}

} // namespace
} // namespace qilan
