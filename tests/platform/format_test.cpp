/*
 * Checks the printf-style Sprintf, which builds UTF-16 text from wide and narrow arguments.
 * Formats written as literals are passed directly, while those held in a variable go through
 * RuntimeFormat, and a mismatch there shows up as a mark in the output.
 */
#include "platform/format.h"

#include <gtest/gtest.h>

#include <cstdint>

TEST(Format, WideAndNarrowStrings)
{
    TSTRING name = u"disk";
    EXPECT_EQ(Sprintf(u"%s: %hs", name, "c:"), u"disk: c:");
    EXPECT_EQ(Sprintf(u"[%5s|%-5s|%.2s]", u"ab", u"ab", u"abcdef"), u"[   ab|ab   |ab]");
    EXPECT_EQ(Sprintf(u"%S", std::string("narrow")), u"narrow");
    const TCHAR* none = nullptr;
    EXPECT_EQ(Sprintf(u"%s", none), u"(null)");
}

TEST(Format, IntegersFollowThePlatformWidths)
{
    // Widths decide the results: %x takes -1 as 32 bits, and %hx keeps the low 16, so 0x1234F
    // gives 234f. The double nearest 1.005 lies just below it and rounds to 1.00.
    struct Row {
        TSTRING got, want;
    } rows[] = {
        {Sprintf(u"%d %i %u", -5, 7, 3u), u"-5 7 3"},
        {Sprintf(u"%x %X", -1, 255), u"ffffffff FF"},
        {Sprintf(u"%ld %lu", -2L, 4294967295UL), u"-2 4294967295"},
        {Sprintf(u"%I64d", INT64_C(-9000000000)), u"-9000000000"},
        {Sprintf(u"%I64u", UINT64_C(18446744073709551615)), u"18446744073709551615"},
        {Sprintf(u"%02hx", 0x1234F), u"234f"},
        {Sprintf(u"%02hx", 0x7), u"07"},
        {Sprintf(u"%08X", 0xBEEFu), u"0000BEEF"},
        {Sprintf(u"%+d|% d|%-4d|", 3, 3, 3), u"+3| 3|3   |"},
        {Sprintf(u"%*d", 5, 42), u"   42"},
        {Sprintf(u"%c%c", u'A', 0x263A), u"A\u263A"},
        {Sprintf(u"100%%"), u"100%"},
        {Sprintf(u"%.2f", 1.005), u"1.00"},
    };
    for (const auto& r : rows)
        EXPECT_EQ(r.got, r.want);
}

TEST(Format, RuntimeFormatsAreCheckedWhileFormatting)
{
    // A conversion that cannot use its argument still consumes it: 3 is spent on %s, and %d goes
    // on to 4.
    TSTRING fmt = u"%s has %d";
    EXPECT_EQ(Sprintf(RuntimeFormat(fmt), TSTRING(u"x"), 3), u"x has 3");
    // A wide conversion given a number, and a missing argument.
    EXPECT_EQ(Sprintf(RuntimeFormat(fmt), 3, 4), u"%!s has 4");
    EXPECT_EQ(Sprintf(RuntimeFormat(fmt), TSTRING(u"x")), u"x has %!(missing)");
    // A format that ends inside a conversion keeps its tail.
    EXPECT_EQ(Sprintf(RuntimeFormat(u"50%")), u"50%");
}
