#pragma once
// The site's extractions as the program made them while every read went through the page's GBK text: the body up to
// its NUL decoded with utf8ToGbk, the markers found by the GBK search that steps over a byte of 0x80 or above and the
// byte after it as one character, and each pattern compiled afresh and run over the GBK text turned back into UTF-8,
// collecting every match. Kept here unchanged as the reference the direct reads of the UTF-8 must agree with; only
// the conversions (codepage.cpp) and the helpers that did not change (replace, mid) come from the program.
#include "text/codepage.h"
#include "text/text.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace qilan::reference {

inline std::string_view body(const Text& text)
{
    const auto nul = text.find('\0');
    return nul == Text::npos ? std::string_view(text) : std::string_view(text).substr(0, nul);
}

inline bool isLeadByte(char c)
{
    return static_cast<unsigned char>(c) >= 0x80;
}

inline std::size_t unitAt(std::string_view text, std::size_t i)
{
    return isLeadByte(text[i]) && i + 1 < text.size() ? 2 : 1;
}

inline char foldAscii(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

inline bool matchesAt(std::string_view text, std::size_t pos, std::string_view needle, bool ignoreCase)
{
    if (needle.size() > text.size() - pos) {
        return false;
    }
    bool secondHalf = false;
    for (std::size_t k = 0; k < needle.size(); ++k) {
        const char a = text[pos + k];
        const char b = needle[k];
        if (a != b && (!ignoreCase || secondHalf || foldAscii(a) != foldAscii(b))) {
            return false;
        }
        secondHalf = !secondHalf && isLeadByte(b);
    }
    return true;
}

inline int find(const Text& textIn, const Text& needleIn, int start = 1, bool ignoreCase = false)
{
    const std::string_view text = body(textIn);
    const std::string_view needle = body(needleIn);
    start = std::max(start, 1);
    if (static_cast<std::size_t>(start) > text.size()) {
        return -1;
    }
    if (needle.empty()) {
        return 1;
    }
    for (std::size_t i = static_cast<std::size_t>(start) - 1; i < text.size(); i += unitAt(text, i)) {
        if (matchesAt(text, i, needle, ignoreCase)) {
            return static_cast<int>(i) + 1;
        }
    }
    return -1;
}

inline Text textBetween(const Text& text, const Text& leftMarker, const Text& rightMarker)
{
    const Text leftText = replace(leftMarker, quoteToken(), "\"", 1, -1, true);
    const Text rightText = replace(rightMarker, quoteToken(), "\"", 1, -1, true);
    int p = find(text, leftText, 1);
    if (p != -1) {
        p += static_cast<int>(body(leftText).size());
    }
    const int q = find(text, rightText, p);
    if (p == -1 || q == -1) {
        return {};
    }
    return mid(text, p, q - p);
}

// execute(pattern, subject) with the default options (case ignored, multi-line, every match), then the texts asked
// for: the first group of the first match, or every whole match. Empty when the pattern or any attempt fails.
struct RegexRun {
    bool ok = false;
    std::vector<Text> wholeMatches;
    Text firstGroup;
};

inline RegexRun runRegex(const Text& pattern, const Text& subjectGbk)
{
    constexpr uint32_t kMatchLimit = 1'000'000;
    constexpr uint32_t kDepthLimit = 500'000;
    RegexRun run;
    const std::string subject = gbkToUtf8(subjectGbk);
    const std::string patternUtf8 = gbkToUtf8(textUpToNul(pattern));
    pcre2_compile_context* context = pcre2_compile_context_create(nullptr);
    pcre2_set_newline(context, PCRE2_NEWLINE_LF);
    int errorCode = 0;
    PCRE2_SIZE errorOffset = 0;
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(patternUtf8.data()), patternUtf8.size(),
                                     PCRE2_UTF | PCRE2_CASELESS | PCRE2_MULTILINE, &errorCode, &errorOffset, context);
    pcre2_compile_context_free(context);
    if (!code) {
        return run;
    }
    pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
    uint32_t captureCount = 0;
    pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &captureCount);
    pcre2_match_data* data = pcre2_match_data_create_from_pattern(code, nullptr);
    pcre2_match_context* limits = pcre2_match_context_create(nullptr);
    pcre2_set_match_limit(limits, kMatchLimit);
    pcre2_set_depth_limit(limits, kDepthLimit);

    const auto slice = [&](PCRE2_SIZE start, PCRE2_SIZE end) {
        return start == PCRE2_UNSET || end <= start ? Text() : utf8ToGbk(subject.substr(start, end - start));
    };
    const auto* bytes = reinterpret_cast<PCRE2_SPTR>(subject.data());
    const std::size_t length = subject.size();
    std::size_t offset = 0;
    uint32_t flags = 0;
    bool failed = false;
    std::vector<Text> whole;
    Text firstGroup;
    while (offset <= length) {
        int rc = pcre2_match(code, bytes, length, offset, flags, data, limits);
        if (rc == PCRE2_ERROR_JIT_STACKLIMIT) {
            rc = pcre2_match(code, bytes, length, offset, flags | PCRE2_NO_JIT, data, limits);
        }
        if (rc == PCRE2_ERROR_NOMATCH) {
            break;
        }
        if (rc < 0) {
            failed = true;
            break;
        }
        const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data);
        if (whole.empty() && captureCount >= 1 && rc > 1) {
            firstGroup = slice(ovector[2], ovector[3]);
        }
        whole.push_back(slice(ovector[0], ovector[1]));
        if (ovector[1] > ovector[0]) {
            offset = ovector[1];
        } else {
            if (ovector[0] >= length) {
                break;
            }
            std::size_t n = 1;
            while (ovector[0] + n < length && (static_cast<unsigned char>(subject[ovector[0] + n]) & 0xC0) == 0x80) {
                ++n;
            }
            offset = ovector[0] + n;
        }
        flags = PCRE2_NO_UTF_CHECK;
    }
    pcre2_match_context_free(limits);
    pcre2_match_data_free(data);
    pcre2_code_free(code);
    if (!failed) {
        run.ok = true;
        run.wholeMatches = std::move(whole);
        run.firstGroup = std::move(firstGroup);
    }
    return run;
}

// A read: the body fetched, then decoded.
inline Text pageOf(std::string_view bodyBytes)
{
    return utf8ToGbk(textUpToNul(bodyBytes));
}

inline bool pageShowsLoggedIn(const Text& page)
{
    return find(page, gbk("尊敬的")) != -1;
}

inline Text creditOf(const Text& page)
{
    return textBetween(page, gbk("学分修满<span class=\"font-red\"><strong>"), gbk("</strong></span>学分"));
}

inline Text learnerNameOf(const Text& page)
{
    return textBetween(page, gbk("CurrentUser\">"), gbk("</span></span>学员"));
}

inline Text firstGroup(const Text& pattern, const Text& page)
{
    return runRegex(pattern, page).firstGroup;
}

inline Text firstCourseQueryOf(const Text& page, const Text& baseUrl)
{
    return firstGroup(
        "<li class=\"list4\"><span style=\"float: left;\"><a href=\"" + baseUrl + "/course/Course.aspx(.*?)\">", page);
}

inline Text courseNameOf(const Text& page)
{
    return firstGroup("lbCourseName\">(.*?)</span>", page);
}

inline Text courseScoreOf(const Text& page)
{
    return firstGroup("lbScore\">(.*?)</span>", page);
}

inline Text progressOf(const Text& page)
{
    return firstGroup("gif' width='(.*?)'", page);
}

inline Text courseTypeOf(const Text& page)
{
    return firstGroup("ctl00_rptCourseList_ctl00_lab_courseTypeName\">(.*?)</span>", page);
}

inline Text courseIdOf(const Text& firstCourseQuery)
{
    Text id;
    for (const Text& digit : runRegex("[0-9]", firstCourseQuery).wholeMatches) {
        id += digit;
    }
    return id;
}

} // namespace qilan::reference
