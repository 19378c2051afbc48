/*
 * Runs the display encoder in both directions, from text to escaped form and back, and pins the
 * exact strings and errors. What Encode leaves readable depends on the flags given to the
 * constructor and on the locale in force, so the encoding table carries both in each row. Encode
 * and Decode rewrite the string they are given, which is why the tests keep the input apart from
 * the string being worked on.
 */
#include "core/coreerrors.h"
#include "core/displayencoder.h"
#include "tests/support/testsupport.h"

namespace {

constexpr uint32_t kRoundTrip = cEncoder::ROUND_TRIP;
constexpr uint32_t kDisplay = cEncoder::DISPLAY;
constexpr uint32_t kErrorText = cEncoder::DISPLAY | cEncoder::WHITESPACE_PRINTABLE;

// Encode changes its argument in place, so the text is taken by value and the caller's row stays
// intact.
TSTRING Encoded(uint32_t flags, TSTRING text)
{
    cDisplayEncoder(flags).Encode(text);
    return text;
}

} // namespace

TEST(DisplayEncoder, EncodesWhatCannotBeShown)
{
    struct tRow {
        const char* locale;
        uint32_t flags;
        TSTRING in;
        TSTRING out;
    } rows[] = {
        {"en_US.ISO-8859-1", kRoundTrip, u"a\\b\"c\u0007\u0100", u"a\\\\b\\\"c\\x0007\\x0100"},
        {"en_US.ISO-8859-1", kDisplay, u"ab\"cd\\ef", u"ab\"cd\\ef"},
        {"en_US.ISO-8859-1", kDisplay, u"a\nb", u"a\\x000ab"},
        {"en_US.ISO-8859-1", kErrorText, u"a\n\t\v\r b", u"a\n\t\v\r b"},
        {"en_US.ISO-8859-1", kErrorText, u"a\fb", u"a\\x000cb"},
        // e-acute is narrow and printable; U+0100 would only narrow to a
        // look-alike; U+0080 narrows but is a control character.
        {"en_US.ISO-8859-1", kDisplay, u"caf\u00E9 \u0100 \u0080", u"caf\u00E9 \\x0100 \\x0080"},
        {"en_US.ISO-8859-1", kDisplay, TSTRING{0xD83D, 0xDE00}, u"\\xd83d\\xde00"},
        {"en_US.UTF-8", kDisplay, TSTRING{u'\u0100', 0xD83D, 0xDE00}, TSTRING{u'\u0100', 0xD83D, 0xDE00}},
        {"en_US.UTF-8", kDisplay, TSTRING{u'a', 0xD83D, u'b'}, u"a\\xd83db"},
        // A mapped byte goes out as that byte, so it counts as narrowable.
        {"en_US.UTF-8", kRoundTrip, TSTRING{u'a', 0xE8A9}, TSTRING{u'a', 0xE8A9}},
        {"zh_CN.GBK", kDisplay, u"\u4F60\u00C0", u"\u4F60\\x00c0"},
        {"C", kRoundTrip, TSTRING(u"ab\0\\cd", 6), u"ab"},
    };
    for (const tRow& r : rows) {
        // The locale must be in force before Encoded runs, because it decides the result: U+0100
        // becomes \x0100 under ISO-8859-1 but stays as it is under UTF-8.
        KV_USE_LOCALE(loc, r.locale);
        EXPECT_EQ(Encoded(r.flags, r.in), r.out) << r.locale << " flags " << r.flags;
    }
}

TEST(DisplayEncoder, RoundTripModeDecodesToTheSameString)
{
    // The last text already looks like an escape. If encoding did not double its backslash,
    // decoding would turn it into the letter A.
    const TSTRING texts[] = {
        u"plain",
        u"back\\slash \"quoted\" bell\u0007 tab\t",
        u"\u03B1\u03B2\u03B3 \u4F60\u597D \u00E9",
        TSTRING{0xD83D, 0xDE00, u' ', 0xDE00, u' ', 0xE8A9, u'\\', u'x'},
        u"\\x0041",
    };
    for (const char* locale : {"en_US.ISO-8859-1", "en_US.UTF-8"}) {
        KV_USE_LOCALE(loc, locale);
        for (const TSTRING& text : texts) {
            TSTRING s = Encoded(kRoundTrip, text);
            TSTRING decoded = s;
            EXPECT_TRUE(cDisplayEncoder(kRoundTrip).Decode(decoded));
            EXPECT_EQ(decoded, text) << locale;
        }
    }
}

// An escape uses up four characters after \x, but its value ends at the first one that is no hex
// digit: \x12zz gives U+0012 and both z are gone, while in \x00E9z the z is the fifth and stays.
TEST(DisplayEncoder, Decodes)
{
    struct tRow {
        TSTRING in;
        TSTRING out;
    } rows[] = {
        {u"\\x00e9", u"\u00E9"},
        {u"\\x00E9z", u"\u00E9z"},
        {u"\\x12zz", u"\u0012"},
        {u"\\x 7zz", u"\u0007"},
        {u"a\\\\b\\\"", u"a\\b\""},
        {u"\\xd83d\\xde00", TSTRING{0xD83D, 0xDE00}},
    };
    for (const tRow& r : rows) {
        TSTRING s = r.in;
        cDisplayEncoder(kRoundTrip).Decode(s);
        EXPECT_EQ(s, r.out);
    }
}

TEST(DisplayEncoder, BadInputIsRefusedAndLeftUnchanged)
{
    struct tRow {
        TSTRING in;
        uint32_t id;
        TSTRING message;
    } rows[] = {
        {u"abc\\", eBadDecoderInput::ErrorId(), u""},
        {u"\\q", eUnknownEscapeEncoding::ErrorId(), u"q"},
        {u"\\x12", eBadDecoderInput::ErrorId(), u""},
        {u"\\xzz12", eBadHexConversion::ErrorId(), u"zz12"},
        {u"\\x    ", eBadHexConversion::ErrorId(), u"    "},
        {TSTRING{u'\\', 0xD83D, 0xDE00}, eUnknownEscapeEncoding::ErrorId(), TSTRING{0xD83D, 0xDE00}},
    };
    for (const tRow& r : rows) {
        TSTRING s = r.in;
        try {
            cDisplayEncoder(kRoundTrip).Decode(s);
            ADD_FAILURE() << "no error";
        } catch (const eEncoder& e) {
            EXPECT_EQ(e.GetErrorId(), r.id);
            EXPECT_EQ(e.GetMsg(), r.message);
            EXPECT_EQ(e.GetFlags(), 0u);
        }
        // Compared after the throw, so a Decode that had written part of its result before failing
        // would show here.
        EXPECT_EQ(s, r.in);
    }
}
