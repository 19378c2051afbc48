/*
 * Checks the conversions between narrow text in the locale's code page and 16-bit wide text, the
 * cache behind the UCS-2 conversions, and the two routines that step through text one character at
 * a time. The table-driven tests set a row's locale before they convert, so its bytes are taken in
 * that row's code page. The conversion cache is shared by the whole program, so the entry counts
 * are compared with a count taken at the start of the test.
 */
#include "core/corepackage.h"
#include "core/coreerrors.h"
#include "core/ntmbs.h"
#include "tests/support/testsupport.h"

#include <string>

namespace {

struct tTextRow {
    const char* locale;
    std::string narrow;
    TSTRING wide;
};

} // namespace

TEST(NarrowWide, ConvertBothWaysInEachCodePage)
{
    // U+1F600 takes four UTF-8 bytes but two wide units, D83D DE00. The row with a zero inside
    // passes its length, 3, because a string built from the bare literal would end after the a.
    const tTextRow rows[] = {
        {"en_US.UTF-8", "h\xC3\xA9", u"h\u00E9"},
        {"en_US.UTF-8", "\xF0\x9F\x98\x80", TSTRING{0xD83D, 0xDE00}},
        {"en_US.UTF-8", std::string("a\0b", 3), TSTRING(u"a\0b", 3)},
        {"en_US.UTF-8", "\xEE\xA2\xA9", TSTRING{0xE8A9}}, // a real private-use character
        {"en_US.ISO-8859-1", "\xE9\xFF", u"\u00E9\u00FF"},
        {"zh_CN.GBK", "\xC4\xE3\xBA\xC3", u"\u4F60\u597D"},
        {"C", "", u""},
    };
    for (const tTextRow& r : rows) {
        KV_USE_LOCALE(loc, r.locale);
        EXPECT_EQ(NarrowToWide(r.narrow), r.wide) << r.locale;
        EXPECT_EQ(WideToNarrow(r.wide), r.narrow) << r.locale;
    }
}

TEST(NarrowWide, TextThatDoesNotConvertRaisesCharacterEncoding)
{
    struct tRow {
        const char* locale;
        std::string narrow; // converted to wide when not empty
        TSTRING wide;       // else this is converted to narrow
    } rows[] = {
        {"en_US.UTF-8", "\xA9", u""},
        {"en_US.UTF-8", "ok\xC3", u""}, // truncated sequence
        {"zh_CN.GBK", "\x81", u""},
        {"en_US.ISO-8859-1", "", u"\u03B1"},
        {"en_US.ISO-8859-1", "", TSTRING{0xE8A9}}, // no byte mapping here
        {"en_US.UTF-8", "", TSTRING{u'a', 0xD83D}}, // lone surrogate
    };
    for (const tRow& r : rows) {
        KV_USE_LOCALE(loc, r.locale);
        try {
            if (!r.narrow.empty())
                NarrowToWide(r.narrow);
            else
                WideToNarrow(r.wide);
            // ADD_FAILURE lets the loop go on to the remaining rows, where FAIL would leave the
            // test at the first bad one.
            ADD_FAILURE() << "no error in " << r.locale;
        } catch (const eCharacterEncoding& e) {
            EXPECT_EQ(e.GetMsg(), u"Input contained an invalid character.");
        }
    }
}

TEST(ConversionCache, EqualTextsAreHeldOnce)
{
    cConversionCache& cache = GetConversionCache();
    const int before = cache.GetEntryCount();
    const TSTRING text = u"C:\\winnt\\system32\\cache-test";
    // The two calls pass separate cUcs2String objects with equal text, so the count may rise by
    // one only if the cache compares contents, not objects.
    TSTRING a = Ucs2ToWide(WideToUcs2(text));
    TSTRING b = Ucs2ToWide(cUcs2String(text.c_str()));
    EXPECT_EQ(a, text);
    EXPECT_EQ(b, text);
    EXPECT_EQ(cache.GetEntryCount(), before + 1);
    EXPECT_EQ(Ucs2ToWide(WideToUcs2(text + u"2")), text + u"2");
    EXPECT_EQ(cache.GetEntryCount(), before + 2);
    // The empty text never reaches the cache.
    EXPECT_EQ(Ucs2ToWide(cUcs2String()), u"");
    EXPECT_EQ(cache.GetEntryCount(), before + 2);
}

TEST(ConversionCache, HasTheBucketsOfTheStringHash)
{
    const cConversionCache& cache = GetConversionCache();
    EXPECT_EQ(cache.GetBucketCount(), 6007);
    // The string hash table's own test gives 2481 for the same key and bucket count, so both must
    // go on hashing alike.
    EXPECT_EQ(cache.BucketOf(cUcs2String(u"-check")), 2481);
}

TEST(NextMultibyteChar, StepsOverOneCharacter)
{
    struct tRow {
        const char* locale;
        const char* text;
        int step;
    } rows[] = {
        {"zh_CN.GBK", "\xC4\xE3x", 2},
        {"en_US.UTF-8", "\xC3\xA9x", 2},
        {"en_US.UTF-8", "\xA9x", 1}, // not a character: one byte
        {"en_US.UTF-8", "\xE2\x82", 1},
        {"en_US.ISO-8859-1", "\xE9", 1},
        {"C", "", 0},
    };
    for (const tRow& r : rows) {
        KV_USE_LOCALE(loc, r.locale);
        // The step is counted in bytes: C4 E3 is one GBK character and moves the pointer by 2,
        // while at the terminator it stays put.
        EXPECT_EQ(NextMultibyteChar(r.text) - r.text, r.step) << r.locale << " " << r.text;
    }
    try {
        NextMultibyteChar(nullptr);
        ADD_FAILURE() << "no error";
    } catch (const eCharacter& e) {
        // The handler would also take a class derived from eCharacter, so the ID pins the exact
        // type.
        EXPECT_EQ(e.GetErrorId(), eCharacter::ErrorId());
        EXPECT_EQ(e.GetMsg(), u"Argument cannot be null.");
    }
}

TEST(CharRange, UnitsPairsAndTheEndOfText)
{
    const TSTRING text{u'a', 0xD83D, 0xDE00, 0xD83D, u'b', 0, u'c'};
    const TCHAR* cursor = text.data();
    const TCHAR* const end = text.data() + text.size();
    const TCHAR* first = nullptr;
    const TCHAR* last = nullptr;
    std::vector<int> lengths;
    while (TakeCharRange(cursor, end, first, last))
        lengths.push_back(static_cast<int>(last - first));
    // a, the pair, the lone high surrogate, b; the zero unit ends the text.
    EXPECT_EQ(lengths, (std::vector<int>{1, 2, 1, 1}));
    // The cursor rests on the zero unit at index 5, after 1 + 2 + 1 + 1 units, and does not step
    // over it.
    EXPECT_EQ(cursor, text.data() + 5);
    EXPECT_EQ(first, cursor);
    EXPECT_EQ(last, cursor);

    // At end: first = last = end; beyond end: first and last are left alone.
    EXPECT_FALSE(PeekCharRange(end, end, first, last));
    EXPECT_EQ(first, end);
    // Both pointers get a known value first, so that an unwanted write would show.
    const TCHAR* sentinel = text.data();
    first = last = sentinel;
    EXPECT_FALSE(PeekCharRange(end, text.data() + 2, first, last));
    EXPECT_EQ(first, sentinel);
    // A high surrogate whose partner lies beyond end is one unit.
    ASSERT_TRUE(PeekCharRange(text.data() + 1, text.data() + 2, first, last));
    EXPECT_EQ(last - first, 1);
}
