#pragma once
// One regular expression run over one GBK text, its matches kept for the
// caller's questions, or over a fetched page for its first group alone.
// Indices are 1-based; nothing throws.
#include "text/page_text.h"
#include "text/text.h"

#include <memory>

namespace qilan {

struct RegexOptions {
    bool caseSensitive = false;
    bool multiline = true;
    bool global = true;
    bool quoteToken = false;
};

class RegexObject {
public:
    RegexObject();
    ~RegexObject();
    RegexObject(const RegexObject&) = delete;
    RegexObject& operator=(const RegexObject&) = delete;

    // The compiled pattern is kept from one call to the next while the pattern and the options stay the same.
    bool execute(const Text& pattern, const Text& subject, const RegexOptions& options = {});
    // What groupText(1, 1) gives after execute(pattern, page.gbk(), options), without making the GBK text where the
    // page's UTF-8 is the same characters. Keeps no matches (matchCount() is 0 afterwards). Still runs on past the
    // first match when global: one later attempt that runs past the engine's limits fails the whole run, and then the
    // value is empty.
    Text firstGroupOf(const Text& pattern, const PageText& page, const RegexOptions& options = {});
    Text currentPattern() const;
    Text replaceMatches(const Text& replacement) const;
    int matchCount() const;
    Text matchText(int i) const;
    Text groupText(int i, int j) const;
    int groupCount() const;

private:
    struct State;
    struct Compiled;
    const Compiled* compiled(const Text& enginePattern, const RegexOptions& options);

    std::unique_ptr<State> m_state;
    std::unique_ptr<Compiled> m_compiled;
};

} // namespace qilan
