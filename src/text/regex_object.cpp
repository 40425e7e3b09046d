#include "text/regex_object.h"

#include "text/codepage.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <vector>

namespace qilan {

namespace {

// Offsets into the UTF-8 form of the subject; start == PCRE2_UNSET for a group that took no part.
struct Span {
    PCRE2_SIZE start = PCRE2_UNSET;
    PCRE2_SIZE end = PCRE2_UNSET;

    bool isSet() const { return start != PCRE2_UNSET; }
};

struct Match {
    Span whole;
    std::vector<Span> groups; // group 1 first
};

struct CodeDeleter {
    void operator()(pcre2_code* p) const { pcre2_code_free(p); }
};
struct CompileContextDeleter {
    void operator()(pcre2_compile_context* p) const { pcre2_compile_context_free(p); }
};
struct MatchDataDeleter {
    void operator()(pcre2_match_data* p) const { pcre2_match_data_free(p); }
};
struct MatchContextDeleter {
    void operator()(pcre2_match_context* p) const { pcre2_match_context_free(p); }
};

// A pattern that backtracks without end is refused instead of holding the GUI thread: the engine gives up a start
// position after this many steps or this deep a nest of backtracking points. The site's lazy patterns take a few
// steps per start position even over a page-long line, and a group repeated once per character still runs over a
// few hundred kilobytes.
constexpr uint32_t kMatchLimit = 1'000'000;
constexpr uint32_t kDepthLimit = 500'000;

std::size_t utf8CharLength(std::string_view s, std::size_t i)
{
    std::size_t n = 1;
    while (i + n < s.size() && (static_cast<unsigned char>(s[i + n]) & 0xC0) == 0x80) {
        ++n;
    }
    return n;
}

Text enginePattern(const Text& pattern, const RegexOptions& options)
{
    return options.quoteToken ? replace(pattern, quoteToken(), "\"", 1, -1, true) : textUpToNul(pattern);
}

uint32_t compileFlags(const RegexOptions& options)
{
    uint32_t flags = PCRE2_UTF;
    if (!options.caseSensitive) {
        flags |= PCRE2_CASELESS;
    }
    if (options.multiline) {
        flags |= PCRE2_MULTILINE;
    }
    return flags;
}

Text groupSlice(std::string_view subject, const Span& span)
{
    if (!span.isSet() || span.end <= span.start) {
        return {};
    }
    return utf8ToGbk(subject.substr(span.start, span.end - span.start));
}

} // namespace

// The pattern as compiled and JIT-compiled, with what matching it needs, kept while the pattern text and options
// stay the same: the site's reads run the same pattern every poll.
struct RegexObject::Compiled {
    Text pattern;
    uint32_t flags = 0;
    std::unique_ptr<pcre2_code, CodeDeleter> code;
    std::unique_ptr<pcre2_match_data, MatchDataDeleter> data;
    std::unique_ptr<pcre2_match_context, MatchContextDeleter> limits;
    uint32_t captureCount = 0;

    // Runs the pattern over the UTF-8 subject as execute always has: from the start and, when global, on from the
    // end of each match (one character further after an empty one) to the end. found gets every match, or with
    // firstOnly just the first, though the search still goes on. False when an attempt fails.
    bool run(std::string_view subject, bool global, bool subjectChecked, bool firstOnly,
             std::vector<Match>& found) const;
};

struct RegexObject::State {
    bool hasEngine = false;
    bool hasMatches = false;
    Text pattern;
    std::string subject; // UTF-8
    int captureCount = 0;
    std::vector<Match> matches;

    Text slice(const Span& span) const { return groupSlice(subject, span); }

    const Match* match(int i) const
    {
        if (!hasMatches || i < 1 || static_cast<std::size_t>(i) > matches.size()) {
            return nullptr;
        }
        return &matches[static_cast<std::size_t>(i) - 1];
    }

    void appendSpan(std::string& out, const Span& span) const
    {
        if (span.isSet() && span.end > span.start) {
            out.append(subject, span.start, span.end - span.start);
        }
    }

    // The replacement's "$" forms as the scripting engines know them: "$$", "$&", "$`", "$'" and "$n"/"$nn" for a
    // group that exists; any other "$" stands for itself.
    void expand(std::string& out, const std::string& replacement, const Match& m) const
    {
        for (std::size_t i = 0; i < replacement.size(); ++i) {
            const char c = replacement[i];
            if (c != '$' || i + 1 >= replacement.size()) {
                out.push_back(c);
                continue;
            }
            const char next = replacement[i + 1];
            if (next == '$') {
                out.push_back('$');
                ++i;
            } else if (next == '&') {
                appendSpan(out, m.whole);
                ++i;
            } else if (next == '`') {
                out.append(subject, 0, m.whole.start);
                ++i;
            } else if (next == '\'') {
                out.append(subject, m.whole.end, std::string::npos);
                ++i;
            } else if (next >= '0' && next <= '9') {
                const int one = next - '0';
                const bool hasSecond =
                    i + 2 < replacement.size() && replacement[i + 2] >= '0' && replacement[i + 2] <= '9';
                const int two = hasSecond ? one * 10 + (replacement[i + 2] - '0') : 0;
                if (hasSecond && two >= 1 && two <= captureCount) {
                    appendSpan(out, m.groups[static_cast<std::size_t>(two) - 1]);
                    i += 2;
                } else if (one >= 1 && one <= captureCount) {
                    appendSpan(out, m.groups[static_cast<std::size_t>(one) - 1]);
                    ++i;
                } else {
                    out.push_back('$');
                }
            } else {
                out.push_back('$');
            }
        }
    }
};

bool RegexObject::Compiled::run(std::string_view subject, bool global, bool subjectChecked, bool firstOnly,
                                std::vector<Match>& found) const
{
    const auto* subjectBytes = reinterpret_cast<PCRE2_SPTR>(subject.data());
    const std::size_t length = subject.size();
    std::size_t offset = 0;
    uint32_t matchFlags = subjectChecked ? PCRE2_NO_UTF_CHECK : 0;
    while (offset <= length) {
        int rc = pcre2_match(code.get(), subjectBytes, length, offset, matchFlags, data.get(), limits.get());
        if (rc == PCRE2_ERROR_JIT_STACKLIMIT) {
            // Deep backtracking over a large page outgrows the JIT stack; the interpreter keeps its frames on
            // the heap.
            rc = pcre2_match(code.get(), subjectBytes, length, offset, matchFlags | PCRE2_NO_JIT, data.get(),
                             limits.get());
        }
        if (rc == PCRE2_ERROR_NOMATCH) {
            break;
        }
        if (rc < 0) {
            return false;
        }
        const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.get());
        if (!firstOnly || found.empty()) {
            Match m;
            m.whole = {ovector[0], ovector[1]};
            m.groups.resize(captureCount);
            for (uint32_t j = 1; j <= captureCount; ++j) {
                if (static_cast<int>(j) < rc && ovector[2 * j] != PCRE2_UNSET) {
                    m.groups[j - 1] = {ovector[2 * j], ovector[2 * j + 1]};
                }
            }
            found.push_back(std::move(m));
        }
        if (!global) {
            break;
        }
        // After an empty match the search goes on one character further, so that every match is distinct.
        if (ovector[1] > ovector[0]) {
            offset = ovector[1];
        } else {
            if (ovector[0] >= length) {
                break;
            }
            offset = ovector[0] + utf8CharLength(subject, ovector[0]);
        }
        // The subject was checked on the first call; checking it again for every match would cost a full pass each.
        matchFlags = PCRE2_NO_UTF_CHECK;
    }
    return true;
}

RegexObject::RegexObject() : m_state(std::make_unique<State>()) {}

RegexObject::~RegexObject() = default;

const RegexObject::Compiled* RegexObject::compiled(const Text& pattern, const RegexOptions& options)
{
    const uint32_t flags = compileFlags(options);
    if (m_compiled && m_compiled->flags == flags && m_compiled->pattern == pattern) {
        return m_compiled.get();
    }
    m_compiled.reset();
    std::unique_ptr<pcre2_compile_context, CompileContextDeleter> context(pcre2_compile_context_create(nullptr));
    if (!context) {
        return nullptr;
    }
    // Only a line feed ends a line: "." runs over a carriage return, as the pages' CR LF line ends expect.
    pcre2_set_newline(context.get(), PCRE2_NEWLINE_LF);
    const std::string patternUtf8 = gbkToUtf8(pattern);
    int errorCode = 0;
    PCRE2_SIZE errorOffset = 0;
    auto next = std::make_unique<Compiled>();
    next->code.reset(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(patternUtf8.data()), patternUtf8.size(), flags,
                                   &errorCode, &errorOffset, context.get()));
    if (!next->code) {
        return nullptr;
    }
    // Without JIT support the interpreter does the same work, only slower.
    pcre2_jit_compile(next->code.get(), PCRE2_JIT_COMPLETE);
    pcre2_pattern_info(next->code.get(), PCRE2_INFO_CAPTURECOUNT, &next->captureCount);
    next->data.reset(pcre2_match_data_create_from_pattern(next->code.get(), nullptr));
    next->limits.reset(pcre2_match_context_create(nullptr));
    if (!next->data || !next->limits) {
        return nullptr;
    }
    pcre2_set_match_limit(next->limits.get(), kMatchLimit);
    pcre2_set_depth_limit(next->limits.get(), kDepthLimit);
    next->pattern = pattern;
    next->flags = flags;
    m_compiled = std::move(next);
    return m_compiled.get();
}

bool RegexObject::execute(const Text& pattern, const Text& subject, const RegexOptions& options)
{
    m_state = std::make_unique<State>();
    State& state = *m_state;
    state.hasEngine = true;
    state.pattern = enginePattern(pattern, options);
    state.subject = gbkToUtf8(subject);
    const Compiled* code = compiled(state.pattern, options);
    std::vector<Match> found;
    if (!code || !code->run(state.subject, options.global, false, false, found)) {
        return false;
    }
    state.captureCount = static_cast<int>(code->captureCount);
    state.matches = std::move(found);
    state.hasMatches = true;
    return true;
}

Text RegexObject::firstGroupOf(const Text& pattern, const PageText& page, const RegexOptions& options)
{
    m_state = std::make_unique<State>();
    m_state->hasEngine = true;
    m_state->pattern = enginePattern(pattern, options);
    const Compiled* code = compiled(m_state->pattern, options);
    if (!code || code->captureCount < 1) {
        return {};
    }
    // Where the page's characters are not each their own GBK character, the engine reads what the GBK text says.
    const bool exact = page.isGbkExact();
    const std::string converted = exact ? std::string() : gbkToUtf8(page.gbk());
    const std::string_view subject = exact ? page.utf8() : std::string_view(converted);
    std::vector<Match> found;
    if (!code->run(subject, options.global, exact, true, found) || found.empty()) {
        return {};
    }
    return groupSlice(subject, found.front().groups.front());
}

Text RegexObject::currentPattern() const
{
    return m_state->hasEngine ? m_state->pattern : Text();
}

Text RegexObject::replaceMatches(const Text& replacement) const
{
    const State& state = *m_state;
    if (!state.hasMatches) {
        return {};
    }
    const std::string with = gbkToUtf8(replacement);
    std::string out;
    out.reserve(state.subject.size());
    std::size_t copied = 0;
    for (const Match& m : state.matches) {
        if (m.whole.start >= copied) {
            out.append(state.subject, copied, m.whole.start - copied);
        }
        state.expand(out, with, m);
        copied = std::max(copied, m.whole.end);
    }
    out.append(state.subject, copied, std::string::npos);
    return utf8ToGbk(out);
}

int RegexObject::matchCount() const
{
    return m_state->hasMatches ? static_cast<int>(m_state->matches.size()) : 0;
}

Text RegexObject::matchText(int i) const
{
    const Match* m = m_state->match(i);
    return m ? m_state->slice(m->whole) : Text();
}

Text RegexObject::groupText(int i, int j) const
{
    const Match* m = m_state->match(i);
    if (!m || j < 1 || j > m_state->captureCount) {
        return {};
    }
    return m_state->slice(m->groups[static_cast<std::size_t>(j) - 1]);
}

int RegexObject::groupCount() const
{
    return m_state->match(1) ? m_state->captureCount : 0;
}

} // namespace qilan
