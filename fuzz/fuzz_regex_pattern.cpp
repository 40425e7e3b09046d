// Arbitrary patterns, options and replacements over small subjects. A pattern that backtracks without end must
// fail within the engine's limits instead of holding the caller.
#include "fuzz_check.h"
#include "text/codepage.h"
#include "text/regex_object.h"

#include <fuzzer/FuzzedDataProvider.h>

using namespace qilan;
using fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider in(data, size);
    RegexOptions options;
    options.caseSensitive = in.ConsumeBool();
    options.multiline = in.ConsumeBool();
    options.global = in.ConsumeBool();
    options.quoteToken = in.ConsumeBool();
    const Text pattern = in.ConsumeRandomLengthString(128);
    const Text replacement = in.ConsumeRandomLengthString(32);
    const Text subject = in.ConsumeRandomLengthString(512);

    RegexObject regex;
    require(regex.currentPattern().empty() && regex.matchCount() == 0, "a new object has nothing");
    const bool ran = regex.execute(pattern, subject, options);
    if (!options.quoteToken) {
        // Compared only with quoteToken off, and up to the first NUL, since that is all of the
        // pattern that is kept.
        require(regex.currentPattern() == textUpToNul(pattern), "the pattern is kept as given");
    }
    const int count = regex.matchCount();
    require(ran || count == 0, "a refused pattern has no matches");
    require(options.global || count <= 1, "without global there is at most one match");
    const int groups = regex.groupCount();
    require(groups >= 0 && (count > 0 || groups == 0), "groups belong to a match");
    // Both loops go past the valid indexes on purpose, the outer from 0 to count + 1 and the inner
    // from -1 to groups + 1. The results are dropped; the calls only have to return cleanly, even
    // when there are no matches.
    for (int i = 0; i <= count + 1; ++i) {
        (void)regex.matchText(i);
        for (int j = -1; j <= groups + 1; ++j) {
            (void)regex.groupText(i, j);
        }
    }
    const Text replaced = regex.replaceMatches(replacement);
    if (ran) {
        // The subject is compared after a trip through UTF-8 and back, because arbitrary bytes
        // that are not valid GBK need not survive the conversion. It holds with no match as well,
        // and without global.
        require(regex.replaceMatches("$&") == utf8ToGbk(gbkToUtf8(subject)),
                "replacing every match by itself gives the subject");
    } else {
        require(replaced.empty(), "nothing to replace in without a run");
    }
    return 0;
}
