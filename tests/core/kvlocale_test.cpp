/*
 * Tests number, date and time formatting under several locales and time zones, and the conversions
 * between Windows file times, Unix times and calendar fields. Locale, zone and environment are
 * process-wide, so each test or row sets what it needs through scoped helpers before calling the
 * code. User-facing text must follow the locale, whereas mail dates must stay in English.
 */
#include "core/kvlocale.h"
#include "core/timeutil.h"
#include "tests/support/testsupport.h"

#include <climits>
#include <clocale>
#include <cstdlib>
#include <locale>

TEST(KVLocale, FormatsNumbersWithTheLocalesGrouping)
{
    // Only values above INT32_MAX take the floating-point form, with the locale's decimal sign:
    // 2147483648 gives 2.14748e+09, or 2,14748e+09 in German. Values below INT32_MIN keep all
    // their digits and grouping.
    struct tRow {
        const char* locale;
        int64_t value;
        TSTRING text;
    } rows[] = {
        {"en_US.ISO-8859-1", 1234567, u"1,234,567"},
        {"en_US.UTF-8", -1234567, u"-1,234,567"},
        {"en_US.UTF-8", 999, u"999"},
        {"en_US.UTF-8", INT32_MIN, u"-2,147,483,648"},
        {"en_US.UTF-8", INT32_MAX, u"2,147,483,647"},
        {"de_DE.UTF-8", 1234567, u"1.234.567"},
        {"C", 1234567, u"1234567"},
        // Beyond 32 bits: general floating-point form, six digits.
        {"en_US.UTF-8", 2147483648LL, u"2.14748e+09"},
        {"en_US.UTF-8", 3000000000LL, u"3e+09"},
        {"de_DE.UTF-8", 2147483648LL, u"2,14748e+09"},
        {"en_US.UTF-8", -3000000000LL, u"-3,000,000,000"},
        {"en_US.UTF-8", INT64_MIN, u"-9,223,372,036,854,775,808"},
    };
    for (const tRow& r : rows) {
        KV_USE_LOCALE(loc, r.locale);
        TSTRING out = u"old";
        EXPECT_EQ(cKVLocale::FormatInt64(r.value, out), r.text) << r.locale;
        // The 32-bit formatter must agree with the 64-bit one wherever the value fits; the check
        // also keeps the cast from cutting the number.
        if (r.value >= INT32_MIN && r.value <= INT32_MAX) {
            EXPECT_EQ(cKVLocale::FormatInt(static_cast<int32_t>(r.value), out), r.text) << r.locale;
        }
    }
    // A locale that groups digits, to show that hex output stays ungrouped, in lower case and
    // without a prefix.
    KV_USE_LOCALE(loc, "de_DE.UTF-8");
    TSTRING hex;
    EXPECT_EQ(cKVLocale::FormatHex(hex, 1234567), u"12d687");
    EXPECT_EQ(cKVLocale::FormatHex(hex, 0), u"0");
    EXPECT_EQ(cKVLocale::FormatHex(hex, 0xFFFFFFFFu), u"ffffffff");
}

TEST(KVLocale, FormatsDateAndTimeInTheLocale)
{
    // Fixed to UTC, since time 0 falls on 31 December 1969 in zones west of it.
    KV_USE_TIMEZONE(tz, "UTC");
    struct tRow {
        const char* locale;
        int64_t time;
        const char16_t* starts;
        const char16_t* holds;
    } rows[] = {
        {"en_US.UTF-8", 0, u"Thu", u"1970"},
        {"de_DE.UTF-8", 0, u"Do", u"1970"},
        {"en_US.UTF-8", 4102444800LL, u"Fri", u"2100"}, // past 2038
    };
    for (const tRow& r : rows) {
        KV_USE_LOCALE(loc, r.locale);
        TSTRING out;
        cKVLocale::FormatDateTime(r.time, out);
        // Only the weekday at the start and the year are checked; the order and wording between
        // them belong to the system's locale data.
        EXPECT_EQ(out.rfind(r.starts, 0), 0u) << r.locale;
        EXPECT_NE(out.find(r.holds), TSTRING::npos) << r.locale;
    }
    TSTRING out = u"old";
    // A time whose year does not fit the calendar fields yields a fixed text and no error.
    EXPECT_EQ(cKVLocale::FormatDateTime(INT64_MAX, out), u"Unknown time");
}

TEST(KVLocale, UnknownLocalesFallBackToClassic)
{
    kvtest::cScopedLocale restore("C");
    KV_REQUIRE_LOCALE("en_US.UTF-8");
    {
        kvtest::cScopedEnv all("LC_ALL", "xx_XX.bogus");
        EXPECT_NO_THROW(cKVLocale::UseSystemLocale());
        // Both the C locale and the C++ global locale must fall back, as they are separate
        // settings.
        EXPECT_STREQ(std::setlocale(LC_ALL, nullptr), "C");
        EXPECT_EQ(std::locale().name(), "C");
    }
    // One bad category leaves the others as the environment names them.
    kvtest::cScopedEnv all("LC_ALL", nullptr);
    // LC_ALL overrides the other variables, so it had to be unset first. LANG then covers the
    // categories that have no variable of their own.
    kvtest::cScopedEnv lang("LANG", "en_US.UTF-8");
    kvtest::cScopedEnv numeric("LC_NUMERIC", "de_DE.UTF-8");
    kvtest::cScopedEnv time("LC_TIME", "xx_XX.bogus");
    EXPECT_NO_THROW(cKVLocale::UseSystemLocale());
    EXPECT_STREQ(std::setlocale(LC_CTYPE, nullptr), "en_US.UTF-8");
    EXPECT_STREQ(std::setlocale(LC_TIME, nullptr), "C");
    TSTRING out;
    // Dots as separators show that the German numeric setting survived the bad time setting.
    EXPECT_EQ(cKVLocale::FormatInt(1234567, out), u"1.234.567");
}

TEST(TimeUtil, FileTimes)
{
    // File times count 100-nanosecond steps from 1601, and 116444736000000000 of them lead up to
    // 1970. Adding 19999999 is just short of two seconds and gives 1. The largest value stays a
    // date far in the future, so the count is taken as unsigned.
    struct tRow {
        uint64_t fileTime;
        int64_t time;
    } rows[] = {
        {116444736000000000ULL, 0},
        {116444736000000000ULL + 19999999, 1},
        {116444736000000000ULL - 1, -1}, // before 1970: rounded down, negative
        {0, -11644473600LL},
        {~0ULL, 1833029933770LL},
    };
    for (const tRow& r : rows) {
        // The low half comes first in FILETIME, then the high half.
        FILETIME ft{static_cast<DWORD>(r.fileTime), static_cast<DWORD>(r.fileTime >> 32)};
        EXPECT_EQ(cTimeUtil::FileTimeToTime(ft), r.time) << r.fileTime;
    }
}

TEST(TimeUtil, LocalAndUtcConversions)
{
    KV_USE_TIMEZONE(tz, "America/New_York");
    std::tm* utc = cTimeUtil::ToUtcTm(1700000000);
    ASSERT_NE(utc, nullptr);
    // Checked before the local conversion is asked for, because the C library's own functions may
    // return both results in one shared object.
    EXPECT_EQ(utc->tm_hour, 22);
    std::tm* local = cTimeUtil::ToLocalTm(1700000000);
    ASSERT_NE(local, nullptr);
    EXPECT_EQ(local->tm_hour, 17);
    EXPECT_EQ(cTimeUtil::MakeTime(local), 1700000000);
    // A time that cannot be represented gives null, so callers have to test the pointer.
    EXPECT_EQ(cTimeUtil::ToLocalTm(INT64_MAX), nullptr);
}

TEST(TimeUtil, Rfc822Zone)
{
    // The bias is in minutes and is what must be added to local time to get UTC, so its sign is
    // the opposite of the printed one: 300 gives -0500 and -330 gives +0530. A name that is empty
    // or has a non-ASCII letter is left out together with its brackets.
    struct tRow {
        LONG bias;
        const char16_t* name;
        TSTRING text;
    } rows[] = {
        {300, u"Eastern Standard Time", u" -0500 (Eastern Standard Time)"},
        {-60, u"CET", u" +0100 (CET)"},
        {-330, u"IST", u" +0530 (IST)"},
        {0, u"UTC", u" -0000 (UTC)"},
        {-345, u"\u0100", u" +0545"},
        {60, u"", u" -0100"},
    };
    for (const tRow& r : rows)
        EXPECT_EQ(cTimeUtil::FormatRfc822Zone(r.bias, r.name), r.text);
}

TEST(TimeUtil, Rfc822DateCarriesTheOffsetOfItsOwnMoment)
{
    // The two times are noon UTC in January and in July 2024. New York moves from -0500 to -0400,
    // Sydney from +1100 to +1000, so an offset taken from today's date would fail one of each
    // pair.
    struct tRow {
        const char* zone;
        int64_t time;
        TSTRING text;
    } rows[] = {
        {"America/New_York", 1705320000, u"Mon, 15 Jan 2024 07:00:00 -0500 (EST)"},
        {"America/New_York", 1721044800, u"Mon, 15 Jul 2024 08:00:00 -0400 (EDT)"},
        {"Australia/Sydney", 1705320000, u"Mon, 15 Jan 2024 23:00:00 +1100 (AEDT)"},
        {"Australia/Sydney", 1721044800, u"Mon, 15 Jul 2024 22:00:00 +1000 (AEST)"},
        {"Asia/Kolkata", 1705320000, u"Mon, 15 Jan 2024 17:30:00 +0530 (IST)"},
        {"UTC", 1705320000, u"Mon, 15 Jan 2024 12:00:00 -0000 (UTC)"},
    };
    // Names stay English whatever the locale; the mail format demands it.
    KV_USE_LOCALE(loc, "de_DE.UTF-8");
    for (const tRow& r : rows) {
        // Stays in force through both the conversion and the formatting, as the offset and zone
        // name depend on it.
        KV_USE_TIMEZONE(tz, r.zone);
        EXPECT_EQ(cTimeUtil::FormatRfc822Date(cTimeUtil::ToLocalTm(r.time)), r.text) << r.zone;
    }
    // A local time built by hand, its daylight flag left to the C library.
    KV_USE_TIMEZONE(tz, "America/New_York");
    std::tm summer{};
    // Years count from 1900 and months from 0, so this is 15 July 2024. The weekday field stays 0,
    // Sunday, yet "Mon" is expected: the day is worked out from the date.
    summer.tm_year = 124;
    summer.tm_mon = 6;
    summer.tm_mday = 15;
    summer.tm_hour = 8;
    summer.tm_isdst = -1;
    EXPECT_EQ(cTimeUtil::FormatRfc822Date(&summer), u"Mon, 15 Jul 2024 08:00:00 -0400 (EDT)");
    // The far edge of the calendar still gives a date line.
    KV_USE_TIMEZONE(utc, "UTC");
    std::tm far{};
    // The year shown is INT_MAX + 1900 = 2147485547, which no longer fits in an int, so the sum
    // needs a wider type.
    far.tm_year = INT_MAX;
    far.tm_mday = 1;
    const TSTRING line = cTimeUtil::FormatRfc822Date(&far);
    const TSTRING tail = u" 01 Jan 2147485547 00:00:00 -0000 (UTC)";
    // Guards the subtraction below, which would wrap around if the line were shorter than the
    // tail. Only the tail is compared, so the weekday is left open.
    ASSERT_GE(line.size(), tail.size());
    EXPECT_EQ(line.substr(line.size() - tail.size()), tail);
}
