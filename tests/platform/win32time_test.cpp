/*
 * Checks the bias, names and state that GetTimeZoneInformation reports for the zone in force, and
 * the state at fixed moments. Each row switches the zone for one pass of its loop, so the rows do
 * not depend on the machine's own zone.
 */
#include "platform/win32time.h"
#include "tests/support/testsupport.h"

#include <ctime>

TEST(TimeZoneInformation, BiasesAndNamesOfTheZone)
{
    struct tRow {
        const char* zone;
        // Minutes to add to local time to get UTC: 300 for New York, and 300 - 60 = 240 while
        // daylight time is on.
        LONG bias;
        LONG daylightBias;
        TSTRING standardName;
        TSTRING daylightName; // empty: the zone keeps no daylight time
    } rows[] = {
        {"America/New_York", 300, -60, u"EST", u"EDT"},
        {"Australia/Sydney", -600, -60, u"AEST", u"AEDT"},
        {"Asia/Kolkata", -330, 0, u"IST", u""},
        {"UTC", 0, 0, u"UTC", u""},
    };
    for (const tRow& r : rows) {
        KV_USE_TIMEZONE(tz, r.zone);
        TIME_ZONE_INFORMATION info;
        DWORD state = GetTimeZoneInformation(&info);
        EXPECT_EQ(info.Bias, r.bias) << r.zone;
        EXPECT_EQ(info.StandardBias, 0) << r.zone;
        EXPECT_EQ(TSTRING(info.StandardName), r.standardName) << r.zone;
        // The expected state depends on the day the test runs, so it is taken from localtime_r in
        // the same zone.
        std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        if (r.daylightName.empty()) {
            EXPECT_EQ(state, TIME_ZONE_ID_UNKNOWN) << r.zone;
        } else {
            EXPECT_EQ(state, local.tm_isdst > 0 ? TIME_ZONE_ID_DAYLIGHT : TIME_ZONE_ID_STANDARD) << r.zone;
            EXPECT_EQ(info.DaylightBias, r.daylightBias) << r.zone;
            EXPECT_EQ(TSTRING(info.DaylightName), r.daylightName) << r.zone;
        }
    }
}

TEST(TimeZoneInformation, StateAtAGivenMoment)
{
    const LONGLONG january = 1705320000; // 2024-01-15 12:00 UTC
    const LONGLONG july = 1721044800;    // 2024-07-15 12:00 UTC
    // Sydney has daylight time in January, which a check by northern seasons alone would miss.
    struct tRow {
        const char* zone;
        LONGLONG moment;
        DWORD state;
    } rows[] = {
        {"America/New_York", january, TIME_ZONE_ID_STANDARD},
        {"America/New_York", july, TIME_ZONE_ID_DAYLIGHT},
        {"Australia/Sydney", january, TIME_ZONE_ID_DAYLIGHT},
        {"Australia/Sydney", july, TIME_ZONE_ID_STANDARD},
        {"Asia/Kolkata", july, TIME_ZONE_ID_UNKNOWN},
    };
    for (const tRow& r : rows) {
        KV_USE_TIMEZONE(tz, r.zone);
        TIME_ZONE_INFORMATION info;
        EXPECT_EQ(GetTimeZoneInformationAt(r.moment, &info), r.state) << r.zone << " " << r.moment;
    }
    TIME_ZONE_INFORMATION info;
    // The year of this moment does not fit the int of struct tm.
    EXPECT_EQ(GetTimeZoneInformationAt(0x7FFFFFFFFFFFFFFFLL, &info), TIME_ZONE_ID_INVALID);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(GetTimeZoneInformation(nullptr), TIME_ZONE_ID_INVALID);
}
