#include "text/page_text.h"

#include "text/ascii_run.h"
#include "text/codepage.h"

#include <algorithm>
#include <cstdint>

namespace qilan {

namespace {

// Every ASCII character is its own GBK byte in the converter's table; the scan skips ASCII without asking the table,
// so it asks the table once that this holds.
bool asciiIsItsOwnForm()
{
    static const bool own = [] {
        for (char32_t c = 1; c < 0x80; ++c) {
            if (!gbkUnitTable().has(c)) {
                return false;
            }
        }
        return true;
    }();
    return own;
}

bool isGbkExactText(std::string_view utf8)
{
    return gbkExactPrefix(utf8, 0, utf8.size()) >= utf8.size();
}

// The quote token of a marker, replaced by the double quote it stands for.
std::string withQuotes(std::string_view marker)
{
    std::string out;
    out.reserve(marker.size());
    for (std::size_t i = 0; i < marker.size();) {
        if (marker.substr(i, kQuoteTokenUtf8.size()) == kQuoteTokenUtf8) {
            out.push_back('"');
            i += kQuoteTokenUtf8.size();
        } else {
            out.push_back(marker[i]);
            ++i;
        }
    }
    return out;
}

} // namespace

std::size_t gbkExactPrefix(std::string_view utf8, std::size_t from, std::size_t end)
{
    if (!asciiIsItsOwnForm()) {
        return from;
    }
    const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
    const std::size_t n = utf8.size();
    end = std::min(end, n);
    const GbkUnitTable& table = gbkUnitTable();
    std::size_t i = from;
    while (i < end) {
        i = skipAscii(p, i, end);
        // Chinese text comes in runs of three-byte characters: stay here while the characters are multi-byte.
        while (i < end && p[i] >= 0x80) {
            const std::uint32_t bytes = i + 2 < n ? p[i] | p[i + 1] << 8 | p[i + 2] << 16
                                      : i + 1 < n ? p[i] | p[i + 1] << 8
                                                  : p[i];
            char32_t c = 0;
            std::size_t length = 0;
            if ((bytes & 0xC0C0F0) == 0x8080E0) {
                c = (bytes & 0x0F) << 12 | (bytes >> 2 & 0xFC0) | (bytes >> 16 & 0x3F);
                length = c < 0x800 ? 0 : 3; // an overlong form is not UTF-8
            } else if ((bytes & 0xC0E0) == 0x80C0) {
                c = (bytes & 0x1F) << 6 | (bytes >> 8 & 0x3F);
                length = c < 0x80 ? 0 : 2;
            }
            // A four-byte character lies beyond the table's plane, and the surrogate halves are not in the table.
            if (length == 0 || !table.has(c)) {
                return i;
            }
            i += length;
        }
    }
    return i;
}

PageText::PageText(std::string_view body) : m_utf8(viewUpToNul(body)) {}

const Text& PageText::gbk() const
{
    if (!m_gbk) {
        m_gbk = utf8ToGbk(m_utf8);
    }
    return *m_gbk;
}

bool PageText::isGbkExactUpTo(std::size_t end) const
{
    end = std::min(end, m_utf8.size());
    if (m_checked < end && !m_stopped) {
        m_checked = gbkExactPrefix(m_utf8, m_checked, end);
        m_stopped = m_checked < end;
    }
    return m_checked >= end;
}

bool contains(const PageText& page, std::string_view needleUtf8)
{
    const std::string_view needle = viewUpToNul(needleUtf8);
    if (!needle.empty() && isGbkExactText(needle)) {
        const std::size_t at = page.utf8().find(needle);
        if (page.isGbkExactUpTo(at == std::string_view::npos ? page.utf8().size() : at + needle.size())) {
            return at != std::string_view::npos;
        }
    }
    return find(page.gbk(), utf8ToGbk(needle)) != -1;
}

Text textBetween(const PageText& page, std::string_view leftMarkerUtf8, std::string_view rightMarkerUtf8)
{
    const std::string_view leftMarker = viewUpToNul(leftMarkerUtf8);
    const std::string_view rightMarker = viewUpToNul(rightMarkerUtf8);
    if (!leftMarker.empty() && !rightMarker.empty() && isGbkExactText(leftMarker) && isGbkExactText(rightMarker)) {
        const std::string left = withQuotes(leftMarker);
        const std::string right = withQuotes(rightMarker);
        const std::string_view text = page.utf8();
        const std::size_t p = text.find(left);
        if (p == std::string_view::npos) {
            if (page.isGbkExact()) {
                return {};
            }
        } else {
            const std::size_t from = p + left.size();
            const std::size_t q = text.find(right, from);
            if (page.isGbkExactUpTo(q == std::string_view::npos ? text.size() : q + right.size())) {
                return q == std::string_view::npos ? Text() : utf8ToGbk(text.substr(from, q - from));
            }
        }
    }
    return textBetween(page.gbk(), utf8ToGbk(leftMarker), utf8ToGbk(rightMarker));
}

} // namespace qilan
