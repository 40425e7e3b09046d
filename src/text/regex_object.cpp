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

std::size_t utf8CharLength(const std::string& s, std::size_t i)
{
    std::size_t n = 1;
    while (i + n < s.size() && (static_cast<unsigned char>(s[i + n]) & 0xC0) == 0x80) {
        ++n;
    }
    return n;
}

} // namespace

struct RegexObject::State {
    bool hasEngine = false;
    bool hasMatches = false;
    Text pattern;
    std::string subject; // UTF-8
    int captureCount = 0;
    std::vector<Match> matches;

    Text slice(const Span& span) const
    {
        if (!span.isSet() || span.end <= span.start) {
            return {};
        }
        return utf8ToGbk(subject.substr(span.start, span.end - span.start));
    }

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

RegexObject::RegexObject() : m_state(std::make_unique<State>()) {}

RegexObject::~RegexObject() = default;

bool RegexObject::execute(const Text& pattern, const Text& subject, const RegexOptions& options)
{
    m_state = std::make_unique<State>();
    State& state = *m_state;
    state.hasEngine = true;
    state.pattern = options.quoteToken ? replace(pattern, quoteToken(), "\"", 1, -1, true) : textUpToNul(pattern);
    state.subject = gbkToUtf8(subject);

    std::unique_ptr<pcre2_compile_context, CompileContextDeleter> context(pcre2_compile_context_create(nullptr));
    if (!context) {
        return false;
    }
    // Only a line feed ends a line: "." runs over a carriage return, as the pages' CR LF line ends expect.
    pcre2_set_newline(context.get(), PCRE2_NEWLINE_LF);
    uint32_t flags = PCRE2_UTF;
    if (!options.caseSensitive) {
        flags |= PCRE2_CASELESS;
    }
    if (options.multiline) {
        flags |= PCRE2_MULTILINE;
    }
    const std::string patternUtf8 = gbkToUtf8(state.pattern);
    int errorCode = 0;
    PCRE2_SIZE errorOffset = 0;
    std::unique_ptr<pcre2_code, CodeDeleter> code(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(patternUtf8.data()),
                                                                patternUtf8.size(), flags, &errorCode, &errorOffset,
                                                                context.get()));
    if (!code) {
        return false;
    }
    // Without JIT support the interpreter does the same work, only slower.
    pcre2_jit_compile(code.get(), PCRE2_JIT_COMPLETE);
    uint32_t captureCount = 0;
    pcre2_pattern_info(code.get(), PCRE2_INFO_CAPTURECOUNT, &captureCount);
    std::unique_ptr<pcre2_match_data, MatchDataDeleter> data(pcre2_match_data_create_from_pattern(code.get(), nullptr));
    std::unique_ptr<pcre2_match_context, MatchContextDeleter> limits(pcre2_match_context_create(nullptr));
    if (!data || !limits) {
        return false;
    }
    pcre2_set_match_limit(limits.get(), kMatchLimit);
    pcre2_set_depth_limit(limits.get(), kDepthLimit);

    const auto* subjectBytes = reinterpret_cast<PCRE2_SPTR>(state.subject.data());
    const std::size_t length = state.subject.size();
    std::vector<Match> found;
    std::size_t offset = 0;
    uint32_t matchFlags = 0;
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
        Match m;
        m.whole = {ovector[0], ovector[1]};
        m.groups.resize(captureCount);
        for (uint32_t j = 1; j <= captureCount; ++j) {
            if (static_cast<int>(j) < rc && ovector[2 * j] != PCRE2_UNSET) {
                m.groups[j - 1] = {ovector[2 * j], ovector[2 * j + 1]};
            }
        }
        found.push_back(std::move(m));
        if (!options.global) {
            break;
        }
        // After an empty match the search goes on one character further, so that every match is distinct.
        if (ovector[1] > ovector[0]) {
            offset = ovector[1];
        } else {
            if (ovector[0] >= length) {
                break;
            }
            offset = ovector[0] + utf8CharLength(state.subject, ovector[0]);
        }
        // The subject was checked on the first call; checking it again for every match would cost a full pass each.
        matchFlags = PCRE2_NO_UTF_CHECK;
    }

    state.captureCount = static_cast<int>(captureCount);
    state.matches = std::move(found);
    state.hasMatches = true;
    return true;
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
