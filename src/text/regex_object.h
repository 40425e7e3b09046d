#pragma once
// One regular expression run over one GBK text, its matches kept for the
// caller's questions. Indices are 1-based; nothing throws.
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

    bool execute(const Text& pattern, const Text& subject, const RegexOptions& options = {});
    Text currentPattern() const;
    Text replaceMatches(const Text& replacement) const;
    int matchCount() const;
    Text matchText(int i) const;
    Text groupText(int i, int j) const;
    int groupCount() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace qilan
