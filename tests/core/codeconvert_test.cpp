/*
 * Checks that iCodeConverter carries byte strings to UTF-16 units and back without loss under
 * several locales, and pins its errors and its behaviour at a full output buffer. ToWide and
 * ToNarrow wrap the shared converter with buffers large enough for the whole result. KV_USE_LOCALE
 * sets the locale that the conversions in its scope follow, so both directions of a round trip
 * must run under the same one.
 */
#include "core/codeconvert.h"
#include "core/coreerrors.h"
#include "tests/support/testsupport.h"

#include <string>

namespace {

TSTRING ToWide(const std::string& bytes)
{
    // One unit per byte is enough, as a character never needs more units than bytes: four UTF-8
    // bytes become two units.
    TSTRING out(bytes.size() + 1, u'\0');
    int n = iCodeConverter::GetInstance()->ConvertToWide(out.data(), static_cast<int>(out.size()), bytes.c_str(),
                                                          static_cast<int>(bytes.size()));
    out.resize(static_cast<size_t>(n));
    return out;
}

std::string ToNarrow(const TSTRING& text)
{
    // The zero fill matters: the converter returns the units it consumed, not the bytes it wrote,
    // so the end of the output is found as the first zero byte. The extra byte keeps one zero even
    // if the rest is filled.
    std::string out(text.size() * 8 + 1, '\0');
    int n = iCodeConverter::GetInstance()->ConvertToNarrow(out.data(), static_cast<int>(out.size()), text.c_str(),
                                                            static_cast<int>(text.size()));
    EXPECT_EQ(n, static_cast<int>(text.size()));
    out.resize(out.find('\0'));
    return out;
}

// Every non-zero byte, then sequences that are valid, invalid or truncated in
// one code page or another.
std::string AwkwardBytes()
{
    std::string bytes;
    // Zero is left out because ToNarrow takes the first zero byte as the end of its result.
    for (int b = 1; b < 256; ++b)
        bytes.push_back(static_cast<char>(b));
    // E2 82 is a three-byte UTF-8 sequence cut short by the x, while C4 E3 is one character in GBK
    // and invalid in UTF-8.
    bytes += "\xC3\xA9" "\xEE\xA2\xA9" "\xF0\x9F\x98\x80" "\xE2\x82" "x" "\xC4\xE3" "\x81" "\xFE\x51";
    return bytes;
}

class CodeConverterRoundTrip : public testing::TestWithParam<const char*> {};

} // namespace

TEST_P(CodeConverterRoundTrip, EveryByteStringSurvives)
{
    KV_USE_LOCALE(loc, GetParam());
    const std::string bytes = AwkwardBytes();
    const TSTRING wide = ToWide(bytes);
    EXPECT_EQ(ToNarrow(wide), bytes);
}

INSTANTIATE_TEST_SUITE_P(Locales, CodeConverterRoundTrip,
                         testing::Values("C", "en_US.ISO-8859-1", "en_US.UTF-8", "zh_CN.GBK"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             // GoogleTest allows only letters, digits and underscores here, so
                             // "zh_CN.GBK" becomes "zh_CN_GBK".
                             std::string name = info.param;
                             for (char& c : name)
                                 if (!isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });

// A byte that forms no character becomes 0xE800 plus its value, so 0xA9 gives 0xE8A9. EE A2 A9 is
// the UTF-8 form of that very unit, hence its split into three mapped bytes. In ISO-8859-1 every
// byte is a character, so 0x80 stays 0x0080.
TEST(CodeConverter, UnconvertibleBytesBecomePrivateUseUnits)
{
    struct tRow {
        const char* locale;
        std::string bytes;
        TSTRING wide;
    } rows[] = {
        {"en_US.UTF-8", "a\xA9", TSTRING{u'a', 0xE8A9}},
        // A real character in the mapped range is taken apart into its bytes,
        // so it cannot be confused with the mapped byte 0xA9.
        {"en_US.UTF-8", "\xEE\xA2\xA9", TSTRING{0xE8EE, 0xE8A2, 0xE8A9}},
        {"en_US.UTF-8", "\xF0\x9F\x98\x80", TSTRING{0xD83D, 0xDE00}},
        {"en_US.ISO-8859-1", "\xE9\x80", TSTRING{0x00E9, 0x0080}},
        {"zh_CN.GBK", "\xC4\xE3\x81", TSTRING{0x4F60, 0xE881}},
        {"C", "\xE9", TSTRING{0xE8E9}},
    };
    for (const tRow& r : rows) {
        KV_USE_LOCALE(loc, r.locale);
        EXPECT_EQ(ToWide(r.bytes), r.wide) << r.locale;
    }
}

TEST(CodeConverter, NarrowFormsAndRefusals)
{
    {
        KV_USE_LOCALE(loc, "en_US.UTF-8");
        EXPECT_EQ(ToNarrow(TSTRING{0xE8A9}), "\xA9");
        EXPECT_EQ(ToNarrow(TSTRING{0xD83D, 0xDE00}), "\xF0\x9F\x98\x80");
    }
    KV_USE_LOCALE(loc, "en_US.ISO-8859-1");
    // A mapped unit gives back its raw byte even where the code page has a character for that
    // byte.
    EXPECT_EQ(ToNarrow(TSTRING{0xE8A9, 0x00E9}), "\xA9\xE9");
    for (TSTRING refused : {TSTRING{0x03B1}, TSTRING{0xD83D, 0xDE00}, TSTRING{0xDE00}}) {
        char out[16];
        try {
            // The length of 1 passes the first unit only, so of the pair D83D DE00 the converter
            // sees a lone high surrogate.
            iCodeConverter::GetInstance()->ConvertToNarrow(out, sizeof out, refused.c_str(), 1);
            ADD_FAILURE() << "no error for " << static_cast<int>(refused[0]);
        } catch (const eConverterFatal& e) {
            EXPECT_EQ(e.GetMsg(), u"Cannot truncate dbchar_t to mbchar_t");
        }
    }
}

TEST(CodeConverter, NullBuffers)
{
    iCodeConverter* cv = iCodeConverter::GetInstance();
    EXPECT_EQ(cv, iCodeConverter::GetInstance());
    TCHAR wide[4];
    char narrow[4];
    // Null with a size of 0 is accepted for the wide output and for the narrow input, but a null
    // input to ConvertToWide is an error even at length 0.
    EXPECT_EQ(cv->ConvertToWide(nullptr, 0, "abc", 3), 0);
    EXPECT_EQ(cv->ConvertToNarrow(narrow, 4, nullptr, 0), 0);
    auto expectNull = [](auto call) {
        try {
            call();
            ADD_FAILURE() << "no error";
        } catch (const eConverterFatal& e) {
            EXPECT_EQ(e.GetMsg(), u"Argument cannot be null.");
        }
    };
    expectNull([&] { cv->ConvertToWide(wide, 4, nullptr, 0); });
    expectNull([&] { cv->ConvertToWide(nullptr, 4, "abc", 3); });
    expectNull([&] { cv->ConvertToNarrow(nullptr, 4, u"abc", 3); });
    expectNull([&] { cv->ConvertToNarrow(narrow, 4, nullptr, 3); });
}

TEST(CodeConverter, StopsWhereTheOutputIsFull)
{
    KV_USE_LOCALE(loc, "en_US.UTF-8");
    iCodeConverter* cv = iCodeConverter::GetInstance();
    // Narrow: e-acute (2 bytes) fits into 3 bytes, the euro sign (3) does not.
    char narrow[8] = {'#', '#', '#', '#', '#', '#', '#', '#'};
    // The result counts units consumed, so it is 1 for the e-acute although two bytes were
    // written.
    EXPECT_EQ(cv->ConvertToNarrow(narrow, 3, u"\u00E9\u20AC", 2), 1);
    // The third byte was free but must stay untouched: no part of the euro sign may be written.
    EXPECT_EQ(std::string(narrow, 4), "\xC3\xA9##");
    // Wide: a character beyond U+FFFF needs two units.
    TCHAR wide[4] = {u'#', u'#', u'#', u'#'};
    // Here the result counts units written. With room for 2, the a takes one and the pair no
    // longer fits, so no half pair is stored; with room for 3 the result is 3.
    EXPECT_EQ(cv->ConvertToWide(wide, 2, "a\xF0\x9F\x98\x80", 5), 1);
    EXPECT_EQ(wide[1], u'#');
    EXPECT_EQ(cv->ConvertToWide(wide, 3, "a\xF0\x9F\x98\x80", 5), 3);
    EXPECT_EQ(wide[3], u'#');
}
