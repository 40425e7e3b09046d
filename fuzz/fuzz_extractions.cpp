// The site's nine extractions over arbitrary page bodies, each run two ways: as the program runs them now (the UTF-8
// read directly where it is, character for character, the page's GBK text) and as it ran them through the GBK text
// (reference_extractions.h). Any difference in any value is a broken promise. The GBK search itself, which the old
// way still uses, is compared with its earlier form too.
#include "fuzz_check.h"
#include "reference_extractions.h"
#include "site/site_extractions.h"
#include "text/codepage.h"
#include "text/page_text.h"
#include "text/regex_object.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>

using namespace qilan;

namespace {

// The program keeps one regular-expression object per read from poll to poll; so does this fuzzer, from input to
// input, so a compiled pattern kept too long would show.
struct KeptRegexes {
    RegexObject firstCourse, name, score, progress, type;
};

KeptRegexes& keptRegexes()
{
    static KeptRegexes regexes;
    return regexes;
}

// A base address the deployment could name: the usual one, ones with letters that fold, or bytes from the input. The
// input's last byte picks which (the seeds end in a space, for the usual one); the page is the rest.
Text baseUrlFrom(FuzzedDataProvider& in)
{
    switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0:
        return "http://127.0.0.1:8080";
    case 1:
        return in.PickValueInArray({"http://k.example", "HTTP://S.EXAMPLE", "http://x"});
    case 2:
        return gbk(in.PickValueInArray({"http://σ.example", "http://ā.cn", "http://学院.cn"}));
    default:
        return in.ConsumeRandomLengthString(24);
    }
}

void same(const Text& now, const Text& before, const char* what)
{
    if (now != before) {
        if (std::getenv("QILAN_FUZZ_VERBOSE") != nullptr) {
            std::fprintf(stderr, "%s: now \"%s\", before \"%s\"\n", what, gbkToUtf8(now).c_str(),
                         gbkToUtf8(before).c_str());
        }
        fuzz::require(false, what);
    }
}

// Needles cut from the text itself find real matches, on the character grid and off it.
void compareFind(FuzzedDataProvider& choice, const Text& text)
{
    const auto at = choice.ConsumeIntegralInRange<std::size_t>(0, text.size());
    const Text needle = text.substr(at, choice.ConsumeIntegralInRange<std::size_t>(0, 6));
    const int start = choice.ConsumeIntegralInRange<int>(-1, static_cast<int>(text.size()) + 1);
    for (const bool ignoreCase : {false, true}) {
        if (find(text, needle, start, ignoreCase) != reference::find(text, needle, start, ignoreCase)) {
            fuzz::require(false, "find gives the same position as the GBK walk it replaced");
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider in(data, size);
    const Text baseUrl = baseUrlFrom(in);
    const std::string body = in.ConsumeRemainingBytesAsString();

    const PageText page(body);
    const Text before = reference::pageOf(body);
    KeptRegexes& kept = keptRegexes();

    fuzz::require(pageShowsLoggedIn(page) == reference::pageShowsLoggedIn(before), "pageShowsLoggedIn");
    same(creditOf(page), reference::creditOf(before), "creditOf");
    same(learnerNameOf(page), reference::learnerNameOf(before), "learnerNameOf");
    same(firstCourseQueryOf(page, baseUrl, kept.firstCourse), reference::firstCourseQueryOf(before, baseUrl),
         "firstCourseQueryOf");
    same(courseNameOf(page, kept.name), reference::courseNameOf(before), "courseNameOf");
    same(courseScoreOf(page, kept.score), reference::courseScoreOf(before), "courseScoreOf");
    same(progressOf(page, kept.progress), reference::progressOf(before), "progressOf");
    same(courseTypeOf(page, kept.type), reference::courseTypeOf(before), "courseTypeOf");
    // The query is GBK the program cut out itself; here any bytes.
    same(courseIdOf(body), reference::courseIdOf(body), "courseIdOf");
    same(page.gbk(), before, "the page's GBK text");

    // The GBK search over the page's GBK text and over the raw bytes.
    FuzzedDataProvider choice(data, size);
    compareFind(choice, before);
    compareFind(choice, body);
    return 0;
}
