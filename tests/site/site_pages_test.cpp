// The site's addresses and every extraction over small pages written the way the
// college site writes them, with the faults each rule must not have.
#include "site/site_pages.h"
#include "text/codepage.h"

#include <QUrl>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <functional>

using namespace std::string_literals;

namespace qilan {
namespace {

constexpr const char* kBase = "http://127.0.0.1:8080";

// The site the rows below read, at the base address useBase last gave.
SitePages& currentSite()
{
    static SitePages site{Text()};
    return site;
}

void useBase(const char* base)
{
    currentSite() = SitePages(base);
}

Text firstCourseQuery(const PageText& page)
{
    RegexObject regex;
    return currentSite().firstCourseQueryOf(page, regex);
}

using Extraction = std::function<Text(const PageText& page)>;

Text loggedInText(const PageText& page)
{
    return pageShowsLoggedIn(page) ? "yes" : "no";
}

Text withRegex(Text (*extract)(const PageText&, RegexObject&), const PageText& page)
{
    RegexObject regex;
    return extract(page, regex);
}

Extraction regexRow(Text (*extract)(const PageText&, RegexObject&))
{
    return [extract](const PageText& page) { return withRegex(extract, page); };
}

// The query is GBK text the program made itself, not a page: the row's text goes in as GBK.
Text courseIdRow(const PageText& query)
{
    return courseIdOf(gbk(query.utf8()));
}

// Whether the list links to the course page of the course with that id.
Extraction listsCourseRow(const char* courseId)
{
    return [courseId](const PageText& page) { return listsCourse(page, Text(kBase), courseId) ? "yes" : "no"; };
}

struct ExtractionCase {
    const char* name;
    Extraction extract;
    std::string page; // the UTF-8 body as fetched
    const char* expected; // UTF-8 of the GBK value
    const char* base = kBase;
};

const char* const kCourseItem = "<li class=\"list4\"><span style=\"float: left;\"><a href=\"";

std::string courseItem(const std::string& base, const std::string& query)
{
    return kCourseItem + base + "/course/Course.aspx" + query + "\">";
}

// Failures name the row, not the bytes of its struct.
void PrintTo(const ExtractionCase& c, std::ostream* os)
{
    *os << c.name;
}

class SiteExtraction : public ::testing::TestWithParam<ExtractionCase> {};

TEST_P(SiteExtraction, yieldsTheSitesValue)
{
    const ExtractionCase& c = GetParam();
    useBase(c.base);
    EXPECT_EQ(gbkToUtf8(c.extract(PageText(c.page))), c.expected);
}

// Fixture pages that need the base address built in.
const std::string kTwoCourses = "<ul>" + courseItem(kBase, "?course_id=1234&t=5") + "课程一</a></span></li>" +
                                courseItem(kBase, "?course_id=77") + "课程二</a></span></li></ul>";
const std::string kDotsAsAnyCharacter = courseItem("http://127x0y0z1:8080", "?course_id=9");
const std::string kBaseInCapitals = courseItem("HTTP://127.0.0.1:8080", "?course_id=8");
const std::string kOtherHost = courseItem("http://10.0.0.1:8080", "?course_id=7");
const std::string kItemInCapitals =
    "<LI CLASS=\"LIST4\"><SPAN STYLE=\"FLOAT: LEFT;\"><A HREF=\"" + std::string(kBase) + "/COURSE/COURSE.ASPX?id=5\">";

const ExtractionCase kCases[] = {
    // Login test: "尊敬的" anywhere counts.
    {"loggedInGreeting", loggedInText, "<p>尊敬的张三，您好</p>", "yes"},
    {"loggedInInUnrelatedText", loggedInText, "<script>// 尊敬的用户</script>登录", "yes"},
    {"notLoggedInWithoutGreeting", loggedInText, "<p>请登录</p>尊敬", "no"},
    {"notLoggedInOnEmptyPage", loggedInText, "", "no"},
    {"greetingAfterNulIsNotRead", loggedInText, "<p>\0尊敬的</p>"s, "no"},
    // Credit: exact bytes and exact case of both markers.
    {"creditBetweenMarkers", creditOf,
     "共需<b>40</b>，学分修满<span class=\"font-red\"><strong>12.5</strong></span>学分", "12.5"},
    {"creditAttributeSpacingGivesEmpty", creditOf, "学分修满<span class=\"font-red\" ><strong>12.5</strong></span>学分",
     ""},
    {"creditOtherCaseGivesEmpty", creditOf, "学分修满<SPAN class=\"font-red\"><strong>12.5</strong></span>学分", ""},
    {"creditWithoutRightMarkerGivesEmpty", creditOf, "学分修满<span class=\"font-red\"><strong>12.5</strong>", ""},
    // Learner's name: everything up to the first "</span></span>学员", inner markup included.
    {"learnerName", learnerNameOf, "<span id=\"CurrentUser\">张三</span></span>学员", "张三"},
    {"learnerNameKeepsInnerMarkup", learnerNameOf,
     "<span id=\"CurrentUser\"><b>李四</b></span></span>学员</span></span>学员", "<b>李四</b>"},
    {"learnerNameMarkerCaseMatters", learnerNameOf, "<span id=\"currentuser\">张三</span></span>学员", ""},
    // First course: the first listed link's query.
    {"firstOfTwoCourses", firstCourseQuery, kTwoCourses, "?course_id=1234&t=5"},
    {"emptyCourseListGivesEmptyQuery", firstCourseQuery, "<ul></ul>", ""},
    {"courseItemInCapitalsMatches", firstCourseQuery, kItemInCapitals, "?id=5"},
    {"baseDotsMatchAnyCharacter", firstCourseQuery, kDotsAsAnyCharacter, "?course_id=9"},
    {"baseLettersMatchEitherCase", firstCourseQuery, kBaseInCapitals, "?course_id=8"},
    {"otherHostDoesNotMatch", firstCourseQuery, kOtherHost, ""},
    // Course page.
    {"courseNameInChinese", regexRow(courseNameOf), "<span id=\"lbCourseName\">公文写作与处理</span>",
     "公文写作与处理"},
    {"courseNameMarkerInCapitals", regexRow(courseNameOf), "<SPAN ID=\"LBCOURSENAME\">党史</SPAN>", "党史"},
    {"courseNameDoesNotCrossLineFeed", regexRow(courseNameOf), "<span id=\"lbCourseName\">党史\n</span>", ""},
    {"courseScore", regexRow(courseScoreOf), "<span id=\"lbScore\">2.0</span>", "2.0"},
    {"courseScoreMissing", regexRow(courseScoreOf), "<span id=\"lbCourse\">2.0</span>", ""},
    // Course list: the first image width, whichever course it belongs to.
    {"firstImageWidthWins", regexRow(progressOf), "<img src='bar.gif' width='35' /><img src='bar.gif' width='80' />",
     "35"},
    {"noProgressImage", regexRow(progressOf), "<img src='bar.png' width='35' />", ""},
    {"courseTypeInChinese", regexRow(courseTypeOf),
     "<span id=\"ctl00_rptCourseList_ctl00_lab_courseTypeName\">单视频</span>", "单视频"},
    {"secondCourseTypeIsNotRead", regexRow(courseTypeOf),
     "<span id=\"ctl00_rptCourseList_ctl01_lab_courseTypeName\">单视频</span>", ""},
    // Pages whose UTF-8 is not, character for character, their GBK text: the value is what the GBK text gives.
    // The euro sign is the single GBK byte 0x80, which the search takes as the first half of a character, so the
    // greeting after it is read off the character grid; U+F8F5 is the single byte 0xFF.
    {"loggedInGreetingAfterEuroSignIsOffTheGrid", loggedInText, "€尊敬的张三", "no"},
    {"loggedInGreetingAfterEuroSignAndLetter", loggedInText, "€a尊敬的张三", "yes"},
    {"loggedInGreetingAfterSingleByteFFIsOffTheGrid", loggedInText, "\uF8F5尊敬的张三", "no"},
    {"creditAfterEuroSignIsOffTheGrid", creditOf, "€学分修满<span class=\"font-red\"><strong>12.5</strong></span>学分", ""},
    // Characters without a GBK form are a question mark in the value, a byte that is not UTF-8 too.
    {"learnerNameWithNoBreakSpace", learnerNameOf, "<span id=\"CurrentUser\">张\u00A0三</span></span>学员", "张?三"},
    {"learnerNameWithCharacterBeyondThePlane", learnerNameOf, "<span id=\"CurrentUser\">张\U0001F600</span></span>学员",
     "张?"},
    {"learnerNameAfterByteThatIsNotUtf8", learnerNameOf, "\xFF<span id=\"CurrentUser\">李四</span></span>学员", "李四"},
    {"progressWithEuroSign", regexRow(progressOf), "<img src='bar.gif' width='€5' />", "€5"},
    // U+017F folds to "s" and the Kelvin sign to "k" when case is ignored, but neither has a GBK form: the pattern
    // sees a question mark.
    {"courseScoreMarkerWithLongS", regexRow(courseScoreOf), "<span id=\"lb\u017Fcore\">2.0</span>", ""},
    {"baseWithKelvinSignDoesNotMatch", firstCourseQuery, courseItem("http://\u212A.example", "?course_id=3"), "",
     "http://k.example"},
    {"baseWithCapitalKMatches", firstCourseQuery, courseItem("http://K.example", "?course_id=3"), "?course_id=3",
     "http://k.example"},
    // The value of every pattern read is empty when a later attempt over the page runs past the engine's limits,
    // even when the first match came before it.
    {"laterRunawayAttemptEmptiesTheValue", regexRow(courseScoreOf),
     "<span id=\"lbScore\">2.0</span>\n<span id=\"lbScore\">" + std::string(1'000'000, 'x'), ""},
    // A list (of the finished courses) holding a course: its own link, closed by the quote.
    {"listHoldsTheSecondCourse", listsCourseRow("77"), kTwoCourses, "yes"},
    {"linkWithFurtherParametersIsNotThisCourse", listsCourseRow("1234"), kTwoCourses, "no"},
    {"longerIdIsAnotherCourse", listsCourseRow("7"), kTwoCourses, "no"},
    {"emptyIdIsNoCourse", listsCourseRow(""), kTwoCourses, "no"},
    {"courseOfAnotherHostIsNotListed", listsCourseRow("7"), kOtherHost, "no"},
    {"emptyListHoldsNothing", listsCourseRow("77"), "<ul></ul>", "no"},
    // Course id: every digit of the query in order.
    {"courseIdFromEveryDigit", courseIdRow, "?course_id=1234&t=5", "12345"},
    {"courseIdOfEmptyQuery", courseIdRow, "", ""},
    {"courseIdWithoutDigits", courseIdRow, "?id=abc", ""},
    {"courseIdOfChineseQuery", courseIdRow, "?课程=12&学号=3", "123"},
};

INSTANTIATE_TEST_SUITE_P(Pages, SiteExtraction, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Addresses.

struct AddressCase {
    const char* name;
    std::function<Text()> build;
    const char* expected;
};

const AddressCase kAddresses[] = {
    {"kick", [] { return currentSite().kickRequestAddress("20230001"); }, "/Login.aspx?Kick=True&UserId=20230001"},
    {"kickEmptyNumber", [] { return currentSite().kickRequestAddress(""); }, "/Login.aspx?Kick=True&UserId="},
    {"kickKeepsUnreserved", [] { return currentSite().kickRequestAddress("ab-C.d_e~9"); }, "/Login.aspx?Kick=True&UserId=ab-C.d_e~9"},
    {"kickHostileNumber", [] { return currentSite().kickRequestAddress("1&x=2#frag"); },
     "/Login.aspx?Kick=True&UserId=1%26x%3D2%23frag"},
    {"kickChineseNumberByGbkByte", [] { return currentSite().kickRequestAddress(gbk("学号 1")); },
     "/Login.aspx?Kick=True&UserId=%D1%A7%BA%C5%201"},
    {"statistics", [] { return currentSite().statisticsPageAddress(); }, "/My/Statistics.aspx"},
    {"courseList", [] { return currentSite().courseListPageAddress(); }, "/my/MyCourse.aspx?type=1"},
    {"finishedCourseList", [] { return currentSite().finishedCourseListPageAddress(); }, "/my/MyCourse.aspx?type=2"},
    {"coursePage", [] { return currentSite().coursePageAddress("?course_id=12"); }, "/course/Course.aspx?course_id=12"},
    {"coursePageWithoutQuery", [] { return currentSite().coursePageAddress(""); }, "/course/Course.aspx"},
    {"playRedirect", [] { return currentSite().playRedirectAddress("?course_id=12&t=3", "2023"); },
     "/play/redirect.aspx?course_id=12&t=3&user_id=2023"},
    {"playRedirectHostileNumber", [] { return currentSite().playRedirectAddress("?course_id=12", "1&x=2#frag"); },
     "/play/redirect.aspx?course_id=12&user_id=1%26x%3D2%23frag"},
    {"playPage", [] { return currentSite().playPageAddress("12345"); }, "/play/play.aspx?course_id=12345"},
    {"siteLogin", [] { return currentSite().siteLoginPageAddress(); }, "/Login.aspx"},
};

TEST(SiteAddresses, everyAddressIsTheBaseAndItsPath)
{
    useBase(kBase);
    for (const AddressCase& c : kAddresses) {
        EXPECT_EQ(c.build(), std::string(kBase) + c.expected) << c.name;
    }
}

TEST(SiteAddresses, hostileStudentNumberStaysInsideItsValue)
{
    useBase(kBase);
    const char* const hostile = "1&x=2#frag";
    struct Parsed {
        Text address;
        const char* key;
    };
    for (const Parsed& p : {Parsed{currentSite().kickRequestAddress(hostile), "UserId"},
                            Parsed{currentSite().playRedirectAddress("?course_id=12", hostile), "user_id"}}) {
        const QUrl url(QString::fromStdString(p.address), QUrl::StrictMode);
        ASSERT_TRUE(url.isValid()) << p.address;
        EXPECT_FALSE(url.hasFragment()) << p.address;
        const QUrlQuery query(url);
        EXPECT_FALSE(query.hasQueryItem(QStringLiteral("x"))) << p.address;
        EXPECT_EQ(query.queryItemValue(QString::fromLatin1(p.key), QUrl::FullyDecoded), QString::fromLatin1(hostile));
    }
}

} // namespace
} // namespace qilan
