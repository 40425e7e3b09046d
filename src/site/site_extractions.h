#pragma once
// Every value the program cuts out of one of the site's pages, over a page body already
// fetched. The values are GBK texts, exactly what the same search over the page's GBK
// text gives; SitePages fetches a page for each read and calls these.
#include "text/page_text.h"
#include "text/regex_object.h"
#include "text/text.h"

namespace qilan {

bool pageShowsLoggedIn(const PageText& statisticsPage);
Text creditOf(const PageText& statisticsPage);
Text learnerNameOf(const PageText& statisticsPage);
// The course list's first link whose address starts with the site's base address (GBK).
Text firstCourseQueryOf(const PageText& courseListPage, const Text& baseUrl, RegexObject& regex);
Text courseNameOf(const PageText& coursePage, RegexObject& regex);
Text courseScoreOf(const PageText& coursePage, RegexObject& regex);
Text progressOf(const PageText& courseListPage, RegexObject& regex);
Text courseTypeOf(const PageText& courseListPage, RegexObject& regex);
// Whether a course list (either the selected or the finished one) links to the course page
// of the course with that id on the site at that base address.
bool listsCourse(const PageText& courseListPage, const Text& baseUrl, const Text& courseId);

// The digits of a first-course query, in order: the course's id.
Text courseIdOf(const Text& firstCourseQuery);

} // namespace qilan
