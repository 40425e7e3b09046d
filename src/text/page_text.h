#pragma once
// A page body as it arrives from the site: UTF-8, read up to its first NUL byte. The
// program reads a page as its GBK text (utf8ToGbk of the body); the searches here give
// exactly the answers the GBK searches give, but run on the UTF-8 itself wherever the two
// are the same characters on the same grid, and make the GBK text only where they are not.
#include "text/text.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace qilan {

class PageText {
public:
    // Refers to the bytes, which must outlive the page: a read keeps its fetched body in a
    // local and looks at it through a PageText. A temporary would be gone before the search.
    explicit PageText(std::string_view body);
    explicit PageText(const char* body) : PageText(std::string_view(body)) {}
    explicit PageText(std::string&&) = delete;

    // The body up to its first NUL.
    std::string_view utf8() const { return m_utf8; }
    // The page as the program reads it, utf8ToGbk of the body; made on first use.
    const Text& gbk() const;

    // Whether the body, up to at least `end` bytes (or its end), is valid UTF-8 of characters that each have a GBK
    // form of their own (GbkUnitTable). Up to there a byte search of the UTF-8 finds what the GBK search finds,
    // character for character. The check goes only as far as asked and remembers how far it got.
    bool isGbkExactUpTo(std::size_t end) const;
    bool isGbkExact() const { return isGbkExactUpTo(m_utf8.size()); }

private:
    std::string_view m_utf8;
    mutable std::size_t m_checked = 0; // every character before this one has its own GBK form
    mutable bool m_stopped = false;    // the character at m_checked has not, or is not valid UTF-8
    mutable std::optional<Text> m_gbk;
};

// How far the UTF-8 text holds only characters with a GBK form of their own (GbkUnitTable), from `from`, which must be
// at the start of a character; stops at the first one that has none or is not valid UTF-8, or at `end` rounded up to
// the next character.
std::size_t gbkExactPrefix(std::string_view utf8, std::size_t from, std::size_t end);

// find(page.gbk(), gbk(needle)) != -1.
bool contains(const PageText& page, std::string_view needleUtf8);
// textBetween(page.gbk(), gbk(leftMarker), gbk(rightMarker)): what lies between the first left marker and the first
// right marker after it, as GBK; the markers are UTF-8 and may hold the quote token.
Text textBetween(const PageText& page, std::string_view leftMarkerUtf8, std::string_view rightMarkerUtf8);

} // namespace qilan
