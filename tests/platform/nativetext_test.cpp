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
