// A fetched page read directly as UTF-8: where its characters are each their own GBK
// character the searches run on the UTF-8, elsewhere they go through the GBK text; either
// way the answer must be what the GBK search over utf8ToGbk of the page gives.
#include "text/codepage.h"
#include "text/page_text.h"
#include "text/text.h"

#include <gtest/gtest.h>

#include <QString>

#include <string>
#include <vector>

using namespace std::string_literals;

namespace qilan {
namespace {

struct UnitCase {
    char32_t c;
    bool own;
    const char* why;
};

TEST(GbkUnitTable, holdsTheCharactersThatAreTheirOwnGbkUnit)
{
    const std::vector<UnitCase> cases = {
        {U'A', true, "ASCII is its own byte"},
        {U'?', true, "the substitute is ASCII too"},
        {U'学', true, "a two-byte unit"},
        {U'ā', true, "pinyin with a GBK form"},
        {U'σ', true, "Greek with a GBK form"},
        {U'·', true, "the middle dot of Chinese names"},
        {U'\uE000', true, "the user-defined area maps to private use"},
        {U'€', false, "the single byte 0x80"},
        {U'\uF8F5', false, "the single byte 0xFF"},
        {U'ſ', false, "no GBK form, though it folds to s"},
        {U'\u212A', false, "the Kelvin sign: no GBK form, though it folds to k"},
        {U'ς', false, "final sigma: no GBK form, though it folds to σ"},
        {U'Ā', false, "no GBK form, though it folds to ā"},
        {U'\u00A0', false, "the no-break space has no GBK form"},
        {U'\uFEFF', false, "the byte-order mark, which the converter drops"},
        {U'\uFFFD', false, "the replacement character has no GBK form"},
        {char32_t{0xD800}, false, "a surrogate half is no character"},
        {U'\U0001F600', false, "beyond the plane"},
    };
    for (const UnitCase& c : cases) {
        EXPECT_EQ(gbkUnitTable().has(c.c), c.own) << c.why;
    }
}

// The table is made in blocks of the converter's output; asked one character at a time, the converter must agree.
TEST(GbkUnitTable, agreesWithTheConverterOneCharacterAtATime)
{
    int own = 0;
    for (char32_t c = 1; c < 0x10000; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) {
            continue;
        }
        const QString character(QChar(static_cast<char16_t>(c)));
        const Text form = fromQString(character);
        const auto lead = form.empty() ? 0 : static_cast<unsigned char>(form[0]);
        const bool unit = c < 0x80 ? form == Text(1, static_cast<char>(c))
                                   : form.size() == 2 && lead >= 0x81 && lead <= 0xFE;
        const bool expected = unit && toQString(form) == character;
        ASSERT_EQ(gbkUnitTable().has(c), expected) << "U+" << std::hex << static_cast<unsigned>(c);
        own += expected ? 1 : 0;
    }
    EXPECT_GT(own, 21000); // GBK's two-byte characters and ASCII
}

struct PrefixCase {
    const char* name;
    std::string utf8;
    std::size_t exactPrefix;
};

TEST(PageText, gbkExactPrefixEndsAtTheFirstCharacterWithoutAUnitOfItsOwn)
{
    const std::vector<PrefixCase> cases = {
        {"ASCII", "<a href=\"x\">", 12},
        {"Chinese", "学分修满", 12},
        {"euro sign", "ab€c", 2},
        {"U+F8F5", "学\uF8F5", 3},
        {"long s", "lb\u017Fcore", 2},
        {"Kelvin sign", "\u212A", 0},
        {"final sigma after sigma", "σς", 2},
        {"capital A with macron after small", "āĀ", 2},
        {"no-break space", "a\u00A0b", 1},
        {"beyond the plane", "x\U0001F600", 1},
        {"lone continuation byte", "ab\x80", 2},
        {"byte FF", "\xFF", 0},
        {"two-byte overlong", "a\xC0\x80", 1},
        {"three-byte overlong", "a\xE0\x80\xAF", 1},
        {"surrogate half", "a\xED\xA0\x80", 1},
        {"character cut at the end", "学\xE5\xAD", 3},
        {"lead without continuation", "学\xE5" "a", 3},
        {"long ASCII run then euro", std::string(100, 'x') + "€", 100},
        {"long Chinese run then euro", "学" + std::string(60, 'y') + "€", 63},
        {"empty", "", 0},
    };
    for (const PrefixCase& c : cases) {
        EXPECT_EQ(gbkExactPrefix(c.utf8, 0, c.utf8.size()), c.exactPrefix) << c.name;
        EXPECT_EQ(PageText(c.utf8).isGbkExact(), c.exactPrefix == c.utf8.size()) << c.name;
    }
}

TEST(PageText, checksOnlyAsFarAsAskedAndRemembers)
{
    const std::string body = "尊敬的" + std::string(40, 'a') + "\u00A0" + "b";
    const PageText page(body);
    EXPECT_TRUE(page.isGbkExactUpTo(9));
    EXPECT_TRUE(page.isGbkExactUpTo(49));
    EXPECT_FALSE(page.isGbkExactUpTo(50));
    EXPECT_FALSE(page.isGbkExact());
    EXPECT_TRUE(page.isGbkExactUpTo(20)); // what was seen before the stop still holds
    EXPECT_FALSE(page.isGbkExactUpTo(body.size() + 10));
}

TEST(PageText, bodyEndsAtItsFirstNulAndReadsAsItsGbkText)
{
    const std::string body = "学分\0尊敬的"s;
    const PageText page(body);
    EXPECT_EQ(page.utf8(), "学分");
    EXPECT_EQ(page.gbk(), gbk("学分"));
    EXPECT_TRUE(page.isGbkExact());
    EXPECT_EQ(PageText("a\xFF" "b").gbk(), "a?b");
}

struct SearchCase {
    const char* name;
    std::string page;
    const char* left;
    const char* right;
    bool containsLeft;
    const char* between; // UTF-8 of the GBK value
};

// Each row is checked against the GBK search itself as well as against the value written down.
TEST(PageText, searchesGiveWhatTheGbkSearchGives)
{
    const std::vector<SearchCase> cases = {
        {"markers found", "x<b>学分</b>y", "<b>", "</b>", true, "学分"},
        {"left marker missing", "x<i>学分</b>", "<b>", "</b>", false, ""},
        {"right marker missing", "x<b>学分</i>", "<b>", "</b>", true, ""},
        {"right marker before the left", "</b>x<b>y", "<b>", "</b>", true, ""},
        {"left marker at the end", "x<b>", "<b>", "</b>", true, ""},
        {"empty between", "<b></b>", "<b>", "</b>", true, ""},
        // The euro sign is one GBK byte of 0x80: the search takes it and the byte after it as one character.
        {"euro sign takes the marker's first byte", "€学分修满12学分", "学分修满", "学分", false, ""},
        {"euro sign then a letter keeps the grid", "€a学分修满12学分", "学分修满", "学分", true, "12"},
        {"euro sign swallows an ASCII marker's first byte", "€<b>1</b>", "<b>", "</b>", false, ""},
        {"U+F8F5 takes the marker's first byte", "\uF8F5学员", "学员", "x", false, ""},
        {"euro sign between the markers", "<b>€a</b>", "<b>", "</b>", true, "€a"},
        {"euro sign inside takes the right marker's first byte", "<b>€</b></b>", "<b>", "</b>", true, "€</b>"},
        // Characters without a GBK form are one question mark each, and match nothing but one.
        {"no-break space in the value", "<b>张\u00A0三</b>", "<b>", "</b>", true, "张?三"},
        {"character beyond the plane", "<b>\U0001F600</b>", "<b>", "</b>", true, "?"},
        {"marker found before a character without a GBK form", "<b>1</b>\u00A0", "<b>", "</b>", true, "1"},
        {"marker after a character without a GBK form", "\u00A0<b>1</b>", "<b>", "</b>", true, "1"},
        {"markers missing where a character has no GBK form", "\u00A0<i>", "<b>", "</b>", false, ""},
        {"byte-order mark is dropped", "\uFEFF<b>1</b>", "<b>", "</b>", true, "1"},
        {"bytes that are not UTF-8", "\xE5\xAD<b>\xFF</b>", "<b>", "</b>", true, "?"},
        {"question mark matches what has no GBK form", "a\u00A0b", "a?", "b", true, ""},
        // Markers that are not their own GBK text go the GBK way too.
        {"euro sign in the marker", "x€1€", "€", "€", true, "1"},
        {"quote token in a marker", "<a id=\"k\">v</a>", "id=#引号k#引号>", "</a>", false, "v"},
        {"empty page", "", "<b>", "</b>", false, ""},
    };
    for (const SearchCase& c : cases) {
        const PageText page(c.page);
        const Text gbkPage = utf8ToGbk(c.page);
        EXPECT_EQ(contains(page, c.left), c.containsLeft) << c.name;
        EXPECT_EQ(contains(page, c.left), find(gbkPage, gbk(c.left)) != -1) << c.name;
        EXPECT_EQ(gbkToUtf8(textBetween(page, c.left, c.right)), c.between) << c.name;
        EXPECT_EQ(textBetween(page, c.left, c.right), textBetween(gbkPage, gbk(c.left), gbk(c.right))) << c.name;
    }
}

TEST(PageText, emptyNeedleIsFoundInAnyPageButAnEmptyOne)
{
    EXPECT_TRUE(contains(PageText("a"), ""));
    EXPECT_FALSE(contains(PageText(""), ""));
}

} // namespace
} // namespace qilan
