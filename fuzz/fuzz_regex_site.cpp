// The site's own patterns over arbitrary pages, as the auto-study controller runs them: default options
// (ignore case, multiline, all matches).
#include "fuzz_check.h"
#include "text/codepage.h"
#include "text/regex_object.h"

#include <vector>

using namespace qilan;
using fuzz::require;

namespace {

struct SitePattern {
    Text pattern;
    Text follower; // what ends the lazy group; empty for a pattern without one
};

const std::vector<SitePattern>& sitePatterns()
{
    static const std::vector<SitePattern> patterns = {
        {"<li class=\"list4\"><span style=\"float: left;\"><a href=\"http://127.0.0.1:8080/course/Course.aspx(.*?)\">",
         "\">"},
        {"lbCourseName\">(.*?)</span>", "</span>"},
        {"lbScore\">(.*?)</span>", "</span>"},
        {"gif' width='(.*?)'", "'"},
        {"ctl00_rptCourseList_ctl00_lab_courseTypeName\">(.*?)</span>", "</span>"},
        {"[0-9]", ""},
        {gbk("课程名称：(.*?)</td>"), "</td>"},
        {gbk("学分[:：]\\s*([0-9]+)分"), ""},
    };
    return patterns;
}

bool containsFolded(const Text& haystack, const Text& needle)
{
    for (std::size_t i = 0; i + needle.size() <= haystack.size(); ++i) {
        if (fuzz::equalFolded(std::string_view(haystack).substr(i, needle.size()), needle)) {
            return true;
        }
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const Text page(reinterpret_cast<const char*>(data), size);
    // The page as the engine sees it, and back: what a match may hand out.
    const Text seen = utf8ToGbk(gbkToUtf8(page));
    RegexObject regex;
    for (const SitePattern& site : sitePatterns()) {
        require(regex.execute(site.pattern, page), "the site's patterns always run");
        const int count = regex.matchCount();
        for (int i = 1; i <= count; ++i) {
            const Text whole = regex.matchText(i);
            require(!whole.empty(), "a match of a site pattern has text");
            require(seen.find(whole) != Text::npos, "a match is a piece of the page");
            const Text group = regex.groupText(i, 1);
            require(group.find('\n') == Text::npos, "\".\" stops at a line feed");
            if (!site.follower.empty()) {
                require(!containsFolded(group, site.follower), "the lazy group stops at the first follower");
            }
        }
        require(regex.matchText(count + 1).empty() && regex.groupText(count + 1, 1).empty(), "no match past the last");
        require(regex.replaceMatches("$&") == seen, "replacing every match by itself gives the page");
    }
    return 0;
}
