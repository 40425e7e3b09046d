// The nine extractions of the site over a 1 MiB page, each as the program runs it
// (the fetched UTF-8 body looked at afresh, then the value cut out as GBK), against the
// same patterns run straight on the UTF-8 text: PCRE2 with JIT, compiled once (the
// floor), and std::regex, compiled once (what a C++ programmer reaches for first).
#include "bench_table.h"

#include "site/site_pages.h"
#include "text/codepage.h"
#include "text/page_text.h"
#include "text/regex_object.h"
#include "text/text.h"

#include "site_pages.h" // the simulated site's own page writer

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <QCoreApplication>

#include <functional>
#include <regex>
#include <string_view>

namespace qilan::bench {

namespace {

constexpr const char* kBase = "http://127.0.0.1:8080";
constexpr std::size_t kPageBytes = 1 << 20;
constexpr const char* kFirstCourseQuery = "?course_id=3001";

// The learner's statistics, course and course-list pages as the simulated site writes
// them, at the end of a 1 MiB page whose rest is the site's other markup (login form,
// player, tutorial) repeated: every search runs through a mebibyte before its value.
struct TestPage {
    std::string utf8;
    std::size_t fillerBytes = 0;
};

TestPage buildPage()
{
    const sim::Learner learner{"20260001", QStringLiteral("张三"), "12.5", "", true};
    std::vector<sim::Course> courses;
    for (int i = 0; i < 40; ++i) {
        sim::Course c;
        c.id = QString::number(3001 + i);
        c.name = QStringLiteral("公务员职业道德与依法行政专题第%1讲").arg(i + 1);
        c.type = i % 3 == 1 ? QStringLiteral("单视频") : QStringLiteral("三分屏");
        c.score = "2.0";
        c.requiredSeconds = 1800;
        c.studiedMs = i * 40000;
        courses.push_back(c);
    }
    const std::string tail = sim::statisticsPage(learner, courses) + sim::coursePage(&courses[0]) +
                             sim::courseListPage(kBase, learner, courses);
    const std::string filler = sim::loginPage(learner, "", "/my/MyCourse.aspx?type=1") +
                               sim::playPage(courses[0], 1000) + sim::tutorialPage() + sim::downloadPage();
    TestPage page;
    while (page.utf8.size() + filler.size() + tail.size() <= kPageBytes) {
        page.utf8 += filler;
    }
    // Topped up to the mebibyte with whole lines of the filler.
    page.utf8 += filler.substr(0, filler.rfind('\n', kPageBytes - page.utf8.size() - tail.size()) + 1);
    page.fillerBytes = page.utf8.size();
    page.utf8 += tail;
    return page;
}

// One pattern compiled once, matched as the program's regular-expression object
// matches (case ignored, "." stops at a line feed), first match only.
class Pcre2Pattern {
public:
    explicit Pcre2Pattern(const std::string& pattern)
    {
        pcre2_compile_context* context = pcre2_compile_context_create(nullptr);
        pcre2_set_newline(context, PCRE2_NEWLINE_LF);
        int error = 0;
        PCRE2_SIZE offset = 0;
        m_code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                               PCRE2_UTF | PCRE2_CASELESS | PCRE2_MULTILINE, &error, &offset, context);
        pcre2_compile_context_free(context);
        if (!m_code) {
            std::fprintf(stderr, "cannot compile %s\n", pattern.c_str());
            std::exit(1);
        }
        pcre2_jit_compile(m_code, PCRE2_JIT_COMPLETE);
        m_data = pcre2_match_data_create_from_pattern(m_code, nullptr);
    }
    ~Pcre2Pattern()
    {
        pcre2_match_data_free(m_data);
        pcre2_code_free(m_code);
    }
    Pcre2Pattern(const Pcre2Pattern&) = delete;
    Pcre2Pattern& operator=(const Pcre2Pattern&) = delete;

    // Group `group` of the first match at or after `from`; *end gets the match's end. The floor
    // passes no options: PCRE2 checks the subject is UTF-8 first.
    std::string group(std::string_view subject, int group = 1, std::size_t from = 0, std::size_t* end = nullptr,
                      uint32_t options = 0) const
    {
        const int rc = pcre2_match(m_code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), from, options,
                                   m_data, nullptr);
        if (rc <= group) {
            return {};
        }
        const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(m_data);
        if (end) {
            *end = ovector[1];
        }
        return std::string(subject.substr(ovector[2 * group], ovector[2 * group + 1] - ovector[2 * group]));
    }

private:
    pcre2_code* m_code = nullptr;
    pcre2_match_data* m_data = nullptr;
};

std::string stdRegexGroup(const std::regex& re, const std::string& subject)
{
    std::smatch m;
    return std::regex_search(subject, m, re) ? m[1].str() : std::string();
}

std::string between(std::string_view text, std::string_view left, std::string_view right)
{
    const auto p = text.find(left);
    if (p == std::string_view::npos) {
        return {};
    }
    const auto q = text.find(right, p + left.size());
    return q == std::string_view::npos ? std::string() : std::string(text.substr(p + left.size(), q - p - left.size()));
}

struct Extraction {
    const char* name;
    std::function<Text()> program; // the value as GBK; compared as UTF-8, outside the timed runs
    std::function<std::string()> floor;
    std::function<std::string()> stdRegex;
};

std::string flag(bool b)
{
    return b ? "true" : "false";
}

} // namespace

int runExtractionBench()
{
    const SitePages site{Text(kBase)};
    const TestPage page = buildPage();
    const std::string& utf8 = page.utf8;
    const std::string query = kFirstCourseQuery;

    // The values must lie in the tail: nothing in the filler may stop a search early.
    for (const char* marker : {"尊敬的", "学分修满", "CurrentUser", "<li class=\"list4\"", "lbCourseName", "lbScore",
                               "gif'", "lab_courseTypeName"}) {
        if (utf8.find(marker) < page.fillerBytes) {
            std::fprintf(stderr, "the filler holds \"%s\"\n", marker);
            return 1;
        }
    }

    const std::string firstCoursePattern = std::string("<li class=\"list4\"><span style=\"float: left;\"><a href=\"") +
                                           kBase + "/course/Course.aspx(.*?)\">";
    const std::string namePattern = "lbCourseName\">(.*?)</span>";
    const std::string scorePattern = "lbScore\">(.*?)</span>";
    const std::string progressPattern = "gif' width='(.*?)'";
    const std::string typePattern = "ctl00_rptCourseList_ctl00_lab_courseTypeName\">(.*?)</span>";
    const std::string loggedInMarker = "尊敬的";
    const std::string creditLeft = "学分修满<span class=\"font-red\"><strong>";
    const std::string creditRight = "</strong></span>学分";
    const std::string nameLeft = "CurrentUser\">";
    const std::string nameRight = "</span></span>学员";

    const Pcre2Pattern pcreFirstCourse(firstCoursePattern), pcreName(namePattern), pcreScore(scorePattern),
        pcreProgress(progressPattern), pcreType(typePattern), pcreDigit("[0-9]");
    const auto options = std::regex::ECMAScript | std::regex::icase;
    const std::regex reFirstCourse(firstCoursePattern, options), reName(namePattern, options),
        reScore(scorePattern, options), reProgress(progressPattern, options), reType(typePattern, options),
        reDigit("[0-9]", options);

    // One instance per extraction, reused from run to run, as the program keeps its own.
    RegexObject firstCourseRegex, nameRegex, scoreRegex, progressRegex, typeRegex;
    // Every read fetches its page and reads it afresh from the body as it arrived: each extraction
    // pays for its own look at the page (its NUL, whether its characters are GBK's own), nothing is
    // kept from one run to the next.
    std::string_view body = utf8; // the timed runs read the test page
    const auto fetched = [&] { return PageText(body); };

    const std::vector<Extraction> extractions = {
        {"pageShowsLoggedIn", [&] { return Text(flag(pageShowsLoggedIn(fetched()))); },
         [&] { return flag(utf8.find(loggedInMarker) != std::string::npos); },
         [&] { return flag(utf8.find(loggedInMarker) != std::string::npos); }},
        {"creditOf", [&] { return creditOf(fetched()); }, [&] { return between(utf8, creditLeft, creditRight); },
         [&] { return between(utf8, creditLeft, creditRight); }},
        {"learnerNameOf", [&] { return learnerNameOf(fetched()); }, [&] { return between(utf8, nameLeft, nameRight); },
         [&] { return between(utf8, nameLeft, nameRight); }},
        {"firstCourseQueryOf", [&] { return site.firstCourseQueryOf(fetched(), firstCourseRegex); },
         [&] { return pcreFirstCourse.group(utf8); }, [&] { return stdRegexGroup(reFirstCourse, utf8); }},
        {"courseNameOf", [&] { return courseNameOf(fetched(), nameRegex); }, [&] { return pcreName.group(utf8); },
         [&] { return stdRegexGroup(reName, utf8); }},
        {"courseScoreOf", [&] { return courseScoreOf(fetched(), scoreRegex); }, [&] { return pcreScore.group(utf8); },
         [&] { return stdRegexGroup(reScore, utf8); }},
        {"progressOf", [&] { return progressOf(fetched(), progressRegex); }, [&] { return pcreProgress.group(utf8); },
         [&] { return stdRegexGroup(reProgress, utf8); }},
        {"courseTypeOf", [&] { return courseTypeOf(fetched(), typeRegex); }, [&] { return pcreType.group(utf8); },
         [&] { return stdRegexGroup(reType, utf8); }},
        {"courseIdOf (of the query, no page)", [&] { return courseIdOf(query); },
         [&] {
             std::string id;
             std::size_t at = 0;
             for (std::string digit; !(digit = pcreDigit.group(query, 0, at, &at)).empty();) {
                 id += digit;
             }
             return id;
         },
         [&] {
             std::string id;
             for (auto it = std::sregex_iterator(query.begin(), query.end(), reDigit); it != std::sregex_iterator();
                  ++it) {
                 id += it->str();
             }
             return id;
         }},
    };

    // The first pass of a process also asks the GBK converter for its table of characters:
    // reported apart, and the medians are taken after it.
    const auto coldStart = std::chrono::steady_clock::now();
    for (const Extraction& e : extractions) {
        e.program();
    }
    const double cold = secondsSince(coldStart) * 1000.0;

    const int reps = repetitions();
    // std::regex takes far longer per run; a few runs tell its median well enough.
    const int regexReps = envInt("QILAN_BENCH_REGEX_REPS", 3);
    Table table("Extraction over a " + format("%.2f", utf8.size() / 1048576.0) + " MiB page (median of " +
                    std::to_string(reps) + " runs; std::regex " + std::to_string(regexReps) + ")",
                {"extraction", "program (read + extract)", "PCRE2-JIT floor", "ratio", "std::regex", "ratio"});
    double totalProgram = 0, totalFloor = 0, totalRegex = 0;
    for (const Extraction& e : extractions) {
        const std::string expected = gbkToUtf8(e.program());
        if (expected.empty() || e.floor() != expected || e.stdRegex() != expected) {
            std::fprintf(stderr, "%s: the program gives \"%s\", PCRE2 \"%s\", std::regex \"%s\"\n", e.name,
                         expected.c_str(), e.floor().c_str(), e.stdRegex().c_str());
            return 1;
        }
        // The three take turns, so that a busy moment of the machine falls on all of them alike.
        std::vector<double> programRuns, floorRuns, regexRuns;
        for (int r = 0; r < reps; ++r) {
            programRuns.push_back(timeMs(e.program));
            floorRuns.push_back(timeMs(e.floor));
            if (r < regexReps) {
                regexRuns.push_back(timeMs(e.stdRegex));
            }
        }
        const double program = median(programRuns), floor = median(floorRuns), stdRegex = median(regexRuns);
        totalProgram += program;
        totalFloor += floor;
        totalRegex += stdRegex;
        table.add({e.name, ms(program), ms(floor), ratio(program, floor), ms(stdRegex), ratio(program, stdRegex)});
    }
    table.add({"all nine", ms(totalProgram), ms(totalFloor), ratio(totalProgram, totalFloor), ms(totalRegex),
               ratio(totalProgram, totalRegex)});

    // What the look at the page costs by itself, and the old way through the GBK text, which a page
    // takes when one of its characters has no GBK form of its own: a no-break space at the top of the
    // same page sends all nine that way, and they must still give the same values.
    const double check = medianMs(reps, [&] { return PageText(utf8).isGbkExact(); });
    // Most of the floor's pattern figures is PCRE2's own check of the subject: the same five matches
    // without it.
    double uncheckedFloor = 0;
    for (const Pcre2Pattern* pattern : {&pcreFirstCourse, &pcreName, &pcreScore, &pcreProgress, &pcreType}) {
        uncheckedFloor += medianMs(reps, [&] { return pattern->group(utf8, 1, 0, nullptr, PCRE2_NO_UTF_CHECK); });
    }
    double checkedFloor = 0;
    for (const Pcre2Pattern* pattern : {&pcreFirstCourse, &pcreName, &pcreScore, &pcreProgress, &pcreType}) {
        checkedFloor += medianMs(reps, [&] { return pattern->group(utf8); });
    }
    const double decode = medianMs(reps, [&] { return utf8ToGbk(utf8).size(); });
    const std::string oldWayPage = "\u00A0" + utf8;
    body = oldWayPage;
    double oldWayTotal = 0;
    for (const Extraction& e : extractions) {
        if (gbkToUtf8(e.program()) != e.floor()) {
            std::fprintf(stderr, "%s: the old way gives \"%s\", PCRE2 \"%s\"\n", e.name,
                         gbkToUtf8(e.program()).c_str(), e.floor().c_str());
            return 1;
        }
        oldWayTotal += medianMs(reps, e.program);
    }
    table.note("The first pass of all nine in a fresh process took " + ms(cold) + ", the GBK converter's table " +
               "of characters included.");
    table.note("The page: " + std::to_string(utf8.size()) + " bytes of UTF-8, the values in its last " +
               std::to_string(utf8.size() - page.fillerBytes) + " bytes. Each program figure includes its own " +
               "look at the page (its NUL, and whether every character is valid UTF-8 with a GBK form of its own), " +
               ms(check) + " alone; then the search runs on the UTF-8 and only the value is turned into GBK. The " +
               "three marker extractions have no pattern: both baselines use std::string_view::find there.");
    table.note("The floor's five pattern matches take " + ms(checkedFloor) + " here, of which PCRE2's own check " +
               "that the page is UTF-8 is most: with PCRE2_NO_UTF_CHECK they take " + ms(uncheckedFloor) + ". The " +
               "program checks the page with its own scan (above) and tells the engine not to check again.");
    table.note("A page with one character without a GBK form of its own (a no-break space at its top) goes the " +
               std::string("old way, through its GBK text (utf8ToGbk alone ") + ms(decode) + "): all nine " +
               ms(oldWayTotal) + " (" + ratio(oldWayTotal, totalFloor) + " the floor), the same values.");
    table.print();
    return 0;
}

} // namespace qilan::bench

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv); // the settings and the codecs need no event loop, only the application
    return qilan::bench::runExtractionBench();
}
