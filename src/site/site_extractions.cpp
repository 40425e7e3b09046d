#include "site/site_extractions.h"

#include "text/codepage.h"

#include <algorithm>

namespace qilan {

bool pageShowsLoggedIn(const PageText& statisticsPage)
{
    return contains(statisticsPage, "尊敬的");
}

Text creditOf(const PageText& statisticsPage)
{
    return textBetween(statisticsPage, "学分修满<span class=\"font-red\"><strong>", "</strong></span>学分");
}

Text learnerNameOf(const PageText& statisticsPage)
{
    return textBetween(statisticsPage, "CurrentUser\">", "</span></span>学员");
}

Text firstCourseQueryOf(const PageText& courseListPage, const Text& baseUrl, RegexObject& regex)
{
    // The base address goes in unescaped: its dots match any character and its letters either case.
    const Text pattern =
        "<li class=\"list4\"><span style=\"float: left;\"><a href=\"" + baseUrl + "/course/Course.aspx(.*?)\">";
    return regex.firstGroupOf(pattern, courseListPage);
}

Text courseNameOf(const PageText& coursePage, RegexObject& regex)
{
    return regex.firstGroupOf("lbCourseName\">(.*?)</span>", coursePage);
}

Text courseScoreOf(const PageText& coursePage, RegexObject& regex)
{
    return regex.firstGroupOf("lbScore\">(.*?)</span>", coursePage);
}

Text progressOf(const PageText& courseListPage, RegexObject& regex)
{
    return regex.firstGroupOf("gif' width='(.*?)'", courseListPage);
}

Text courseTypeOf(const PageText& courseListPage, RegexObject& regex)
{
    return regex.firstGroupOf("ctl00_rptCourseList_ctl00_lab_courseTypeName\">(.*?)</span>", courseListPage);
}

bool listsCourse(const PageText& courseListPage, const Text& baseUrl, const Text& courseId)
{
    if (courseId.empty()) {
        return false;
    }
    // The link to the course's page, closed by its quote so that course 12 is not course 123.
    const Text link = "<a href=\"" + baseUrl + "/course/Course.aspx?course_id=" + courseId + "\">";
    return contains(courseListPage, gbkToUtf8(link));
}

Text courseIdOf(const Text& firstCourseQuery)
{
    // Every match of "[0-9]" over the query as the pattern engine reads it: GBK turned into UTF-8, where a byte of
    // 0x80 or above may take the byte after it into one character. A query of ASCII reads as itself.
    const Text query = textUpToNul(firstCourseQuery);
    const bool ascii = std::none_of(query.begin(), query.end(), [](char c) { return (c & 0x80) != 0; });
    const std::string read = ascii ? query : gbkToUtf8(query);
    Text id;
    std::copy_if(read.begin(), read.end(), std::back_inserter(id), [](char c) { return c >= '0' && c <= '9'; });
    return id;
}

} // namespace qilan
