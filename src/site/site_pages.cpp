#include "site/site_pages.h"

#include "host/http_client.h"
#include "text/codepage.h"

#include <utility>

namespace qilan {

namespace {

// Paths as the site spells them, "/My/" and "/my/" included.
constexpr const char* kKickPath = "/Login.aspx?Kick=True&UserId=";
constexpr const char* kLoginPath = "/Login.aspx";
constexpr const char* kStatisticsPath = "/My/Statistics.aspx";
constexpr const char* kCourseListPath = "/my/MyCourse.aspx?type=1";
constexpr const char* kCoursePath = "/course/Course.aspx";
constexpr const char* kPlayRedirectPath = "/play/redirect.aspx";
constexpr const char* kPlayRedirectUser = "&user_id=";
constexpr const char* kPlayPagePath = "/play/play.aspx?course_id=";

bool isUnreserved(unsigned char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

Text coursePagePath(const Text& firstCourseQuery)
{
    return kCoursePath + firstCourseQuery;
}

// The first group of the first match, or the empty text.
Text firstGroup(RegexObject& regex, const Text& pattern, const Text& page)
{
    regex.execute(pattern, page);
    return regex.groupText(1, 1);
}

} // namespace

SitePages::SitePages(Text baseUrl) : m_baseUrl(std::move(baseUrl)) {}

Text percentEncodeQueryValue(const Text& value)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    Text out;
    out.reserve(value.size());
    for (const char ch : value) {
        const auto c = static_cast<unsigned char>(ch);
        if (isUnreserved(c)) {
            out.push_back(ch);
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0x0F]);
        }
    }
    return out;
}

Text SitePages::kickRequestAddress(const Text& studentNumber) const
{
    return m_baseUrl + kKickPath + percentEncodeQueryValue(studentNumber);
}

Text SitePages::statisticsPageAddress() const
{
    return m_baseUrl + kStatisticsPath;
}

Text SitePages::courseListPageAddress() const
{
    return m_baseUrl + kCourseListPath;
}

Text SitePages::coursePageAddress(const Text& firstCourseQuery) const
{
    return m_baseUrl + coursePagePath(firstCourseQuery);
}

Text SitePages::playRedirectAddress(const Text& firstCourseQuery, const Text& studentNumber) const
{
    // The query is the site's own link text and goes in as the site wrote it.
    return m_baseUrl + kPlayRedirectPath + firstCourseQuery + kPlayRedirectUser +
           percentEncodeQueryValue(studentNumber);
}

Text SitePages::playPageAddress(const Text& courseId) const
{
    return m_baseUrl + kPlayPagePath + courseId;
}

Text SitePages::siteLoginPageAddress() const
{
    return m_baseUrl + kLoginPath;
}

Text SitePages::fetchSitePage(const Text& path) const
{
    return utf8ToGbk(textUpToNul(fetchPage(m_baseUrl + path)));
}

void SitePages::sendKickRequest(const Text& studentNumber) const
{
    // Only having asked matters; the reply is not looked at.
    fetchPage(kickRequestAddress(studentNumber));
}

bool pageShowsLoggedIn(const Text& statisticsPage)
{
    return find(statisticsPage, gbk("尊敬的")) != -1;
}

Text creditOf(const Text& statisticsPage)
{
    return textBetween(statisticsPage, gbk("学分修满<span class=\"font-red\"><strong>"), gbk("</strong></span>学分"));
}

Text learnerNameOf(const Text& statisticsPage)
{
    return textBetween(statisticsPage, gbk("CurrentUser\">"), gbk("</span></span>学员"));
}

Text SitePages::firstCourseQueryOf(const Text& courseListPage, RegexObject& regex) const
{
    // The base address goes in unescaped: its dots match any character and its letters either case.
    const Text pattern =
        "<li class=\"list4\"><span style=\"float: left;\"><a href=\"" + m_baseUrl + "/course/Course.aspx(.*?)\">";
    return firstGroup(regex, pattern, courseListPage);
}

Text courseNameOf(const Text& coursePage, RegexObject& regex)
{
    return firstGroup(regex, "lbCourseName\">(.*?)</span>", coursePage);
}

Text courseScoreOf(const Text& coursePage, RegexObject& regex)
{
    return firstGroup(regex, "lbScore\">(.*?)</span>", coursePage);
}

Text progressOf(const Text& courseListPage, RegexObject& regex)
{
    return firstGroup(regex, "gif' width='(.*?)'", courseListPage);
}

Text courseTypeOf(const Text& courseListPage, RegexObject& regex)
{
    return firstGroup(regex, "ctl00_rptCourseList_ctl00_lab_courseTypeName\">(.*?)</span>", courseListPage);
}

bool SitePages::isLoggedIn() const
{
    return pageShowsLoggedIn(fetchSitePage(kStatisticsPath));
}

Text SitePages::readCredit() const
{
    return creditOf(fetchSitePage(kStatisticsPath));
}

Text SitePages::readLearnerName() const
{
    return learnerNameOf(fetchSitePage(kStatisticsPath));
}

Text SitePages::readFirstCourseQuery(RegexObject& regex) const
{
    return firstCourseQueryOf(fetchSitePage(kCourseListPath), regex);
}

Text SitePages::readCourseName(const Text& firstCourseQuery, RegexObject& regex) const
{
    return courseNameOf(fetchSitePage(coursePagePath(firstCourseQuery)), regex);
}

Text SitePages::readCourseScore(const Text& firstCourseQuery, RegexObject& regex) const
{
    return courseScoreOf(fetchSitePage(coursePagePath(firstCourseQuery)), regex);
}

Text SitePages::readProgress(RegexObject& regex) const
{
    return progressOf(fetchSitePage(kCourseListPath), regex);
}

Text SitePages::readCourseType(RegexObject& regex) const
{
    return courseTypeOf(fetchSitePage(kCourseListPath), regex);
}

Text courseIdOf(const Text& firstCourseQuery)
{
    RegexObject digits;
    digits.execute("[0-9]", firstCourseQuery);
    Text id;
    for (int i = 1; i <= digits.matchCount(); ++i) {
        id += digits.matchText(i);
    }
    return id;
}

} // namespace qilan
