#include "platform/nativetext.h"
#include "platform/wchar.h"
#include "tests/support/testsupport.h"

TEST(NativeText, InvalidBytesRoundTripInUtf8)
{
    KV_USE_LOCALE(loc, "C.UTF-8");
    // A lone continuation byte, a valid e-acute, and the UTF-8 form of U+E8A9
    // (which must not be confused with the mapped byte 0xA9).
    std::string bytes = "a\xA9" "\xC3\xA9" "\xEE\xA2\xA9";
    TSTRING wide = NativeToWide(bytes);
    EXPECT_EQ(wide, (TSTRING{u'a', 0xE8A9, 0x00E9, 0xE8EE, 0xE8A2, 0xE8A9}));
    std::string back;
    ASSERT_TRUE(WideToNative(wide, back));
    EXPECT_EQ(back, bytes);
}

TEST(NativeText, SupplementaryCharactersBecomeSurrogatePairs)
{
    KV_USE_LOCALE(loc, "C.UTF-8");
    std::string bytes = "\xF0\x9F\x98\x80"; // U+1F600
    TSTRING wide = NativeToWide(bytes);
    EXPECT_EQ(wide, (TSTRING{0xD83D, 0xDE00}));
    std::string back;
    ASSERT_TRUE(WideToNative(wide, back));
    EXPECT_EQ(back, bytes);
    EXPECT_EQ(ToWcharString(wide), std::wstring(1, static_cast<wchar_t>(0x1F600)));
    EXPECT_EQ(FromWcharString(ToWcharString(wide)), wide);
    // A lone surrogate has no narrow form.
    EXPECT_FALSE(WideToNative(TSTRING{0xD83D}, back));
    EXPECT_EQ(WideToNativeLossy(TSTRING{u'x', 0xD83D}), "x?");
}

TEST(NativeText, EightBitCodePage)
{
    KV_USE_LOCALE(loc, "en_US.ISO-8859-1");
    std::string bytes = "\xE9\xFF";
    TSTRING wide = NativeToWide(bytes);
    EXPECT_EQ(wide, (TSTRING{0x00E9, 0x00FF}));
    std::string back;
    ASSERT_TRUE(WideToNative(wide, back));
    EXPECT_EQ(back, bytes);
    EXPECT_FALSE(WideToNative(TSTRING{0x0100}, back));
}

// File-system names are UTF-8 in every locale: one text per byte string,
// whatever the locale, and back to the same bytes.
TEST(NativeText, FileNamesAreTheSameInEveryLocale)
{
    const struct {
        const char* what;
        std::string bytes;
        TSTRING wide;
    } cases[] = {
        {"ASCII", "plain.txt", u"plain.txt"},
        {"e-acute", "caf\xC3\xA9", u"caf\u00E9"},
        {"a backslash", "a\\b", TSTRING{u'a', 0xE85C, u'b'}},
        {"not UTF-8", "\xFF\xE9", TSTRING{0xE8FF, 0xE8E9}},
        {"a GBK name", "\xD6\xD0\xCE\xC4", TSTRING{0xE8D6, 0xE8D0, 0xE8CE, 0xE8C4}},
        {"U+1F600", "\xF0\x9F\x98\x80", TSTRING{0xD83D, 0xDE00}},
        {"U+E85C itself", "\xEE\xA1\x9C", TSTRING{0xE8EE, 0xE8A1, 0xE89C}},
        {"an overlong slash", "\xC0\xAF", TSTRING{0xE8C0, 0xE8AF}},
        {"an encoded surrogate", "\xED\xA0\x80", TSTRING{0xE8ED, 0xE8A0, 0xE880}},
        {"a cut character", "x\xE2\x82", TSTRING{u'x', 0xE8E2, 0xE882}},
    };
    const char* const locales[] = {"C", "C.UTF-8", "en_US.UTF-8", "en_US.ISO-8859-1", "zh_CN.GBK"};
    for (const char* locale : locales)
        if (!kvtest::HaveLocale(locale))
            GTEST_SKIP() << "locale " << locale << " is not installed (scripts/install-deps generates it)";
    for (const char* locale : locales) {
        kvtest::cScopedLocale scope(locale);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(locale) + ": " + c.what);
            EXPECT_EQ(FileNameToWide(c.bytes), c.wide);
            std::string back;
            ASSERT_TRUE(AppendWideAsFileName(c.wide, back));
            EXPECT_EQ(back, c.bytes);
        }
    }
    // The separator of a name in NT form and a backslash typed in a POSIX
    // path are the backslash byte too; a NUL or a lone surrogate has none.
    std::string out = "x";
    EXPECT_TRUE(AppendWideAsFileName(u"\\", out));
    EXPECT_EQ(out, "x\\");
    EXPECT_FALSE(AppendWideAsFileName(TSTRING{u'a', 0}, out));
    EXPECT_FALSE(AppendWideAsFileName(TSTRING{0xDC00, u'a'}, out));
    EXPECT_FALSE(AppendWideAsFileName(TSTRING{u'a', 0xD83D}, out));
}
