#include "site/site_pages.h"

#include "host/http_client.h"

#include <utility>

namespace qilan {

namespace {

// Paths as the site spells them, "/My/" and "/my/" included.
constexpr const char* kKickPath = "/Login.aspx?Kick=True&UserId=";
constexpr const char* kLoginPath = "/Login.aspx";
constexpr const char* kStatisticsPath = "/My/Statistics.aspx";
constexpr const char* kCourseListPath = "/my/MyCourse.aspx?type=1";
constexpr const char* kFinishedCourseListPath = "/my/MyCourse.aspx?type=2";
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

// Fetches the address and hands its body, while it lives, to the extraction.
template <typename Extraction>
auto readPage(const Text& address, Extraction extract)
{
    const std::string body = fetchPage(address);
    return extract(PageText(body));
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

Text SitePages::finishedCourseListPageAddress() const
{
    return m_baseUrl + kFinishedCourseListPath;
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

Text SitePages::firstCourseQueryOf(const PageText& courseListPage, RegexObject& regex) const
{
    return qilan::firstCourseQueryOf(courseListPage, m_baseUrl, regex);
}

bool SitePages::isLoggedIn() const
{
    return readPage(m_baseUrl + kStatisticsPath, [](const PageText& page) { return pageShowsLoggedIn(page); });
}

Text SitePages::readCredit() const
{
    return readPage(m_baseUrl + kStatisticsPath, [](const PageText& page) { return creditOf(page); });
}

Text SitePages::readLearnerName() const
{
    return readPage(m_baseUrl + kStatisticsPath, [](const PageText& page) { return learnerNameOf(page); });
}

Text SitePages::readFirstCourseQuery(RegexObject& regex) const
{
    return readPage(m_baseUrl + kCourseListPath,
                    [&](const PageText& page) { return firstCourseQueryOf(page, regex); });
}

Text SitePages::readCourseName(const Text& firstCourseQuery, RegexObject& regex) const
{
    return readPage(coursePageAddress(firstCourseQuery),
                    [&](const PageText& page) { return courseNameOf(page, regex); });
}

Text SitePages::readCourseScore(const Text& firstCourseQuery, RegexObject& regex) const
{
    return readPage(coursePageAddress(firstCourseQuery),
                    [&](const PageText& page) { return courseScoreOf(page, regex); });
}

Text SitePages::readProgress(RegexObject& regex) const
{
    return readPage(m_baseUrl + kCourseListPath, [&](const PageText& page) { return progressOf(page, regex); });
}

Text SitePages::readCourseType(RegexObject& regex) const
{
    return readPage(m_baseUrl + kCourseListPath, [&](const PageText& page) { return courseTypeOf(page, regex); });
}

bool SitePages::isCourseFinished(const Text& courseId) const
{
    return readPage(finishedCourseListPageAddress(),
                    [&](const PageText& page) { return listsCourse(page, m_baseUrl, courseId); });
}

} // namespace qilan
