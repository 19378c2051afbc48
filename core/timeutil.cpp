/*
 * Converts between seconds since 1970, broken-down time and FILETIME, and writes the mail date
 * line. The two conversions to broken-down time each fill their own static record, so a second
 * call overwrites the first result. FormatRfc822Date normalises a copy of its input with mktime,
 * asks for the zone at that moment and appends what FormatRfc822Zone makes of it.
 */
#include "core/timeutil.h"
#include "core/winutil.h"
#include "core/ntmbs.h"
#include "platform/format.h"
#include "platform/win32system.h"
#include "platform/win32time.h"

#include <cstdlib>

namespace {

const TCHAR* const kDays[] = {u"Sun", u"Mon", u"Tue", u"Wed", u"Thu", u"Fri", u"Sat"};
const TCHAR* const kMonths[] = {u"Jan", u"Feb", u"Mar", u"Apr", u"May", u"Jun",
                                u"Jul", u"Aug", u"Sep", u"Oct", u"Nov", u"Dec"};

// The longest date line handed out.
constexpr size_t kMaxDateLength = 253;

// The remainder of a negative value is negative in C++, so n is added before the second remainder:
// -1 with n = 7 gives 6, a valid table index.
int Wrap(int value, int n) { return ((value % n) + n) % n; }

constexpr uint64_t kFileTimeOf1970 = 116444736000000000ULL;
constexpr uint64_t kFileTimePerSecond = 10000000ULL;

} // namespace

std::tm* cTimeUtil::ToUtcTm(int64_t time)
{
    static std::tm record;
    const std::time_t t = static_cast<std::time_t>(time);
    return gmtime_r(&t, &record);
}

std::tm* cTimeUtil::ToLocalTm(int64_t time)
{
    static std::tm record;
    // localtime_r, unlike localtime, need not read the zone setting itself.
    tzset();
    const std::time_t t = static_cast<std::time_t>(time);
    return localtime_r(&t, &record);
}

int64_t cTimeUtil::MakeTime(std::tm* local)
{
    if (!local)
        return -1;
    tzset();
    return static_cast<int64_t>(std::mktime(local));
}

int64_t cTimeUtil::Now() { return CurrentUnixTime(); }

int64_t cTimeUtil::FileTimeToTime(const FILETIME& fileTime)
{
    const uint64_t value = (static_cast<uint64_t>(fileTime.dwHighDateTime) << 32) | fileTime.dwLowDateTime;
    if (value >= kFileTimeOf1970)
        return static_cast<int64_t>((value - kFileTimeOf1970) / kFileTimePerSecond);
    // The subtraction stays unsigned and the magnitude is rounded up before negating, so one tick
    // before 1970 gives -1, not 0.
    return -static_cast<int64_t>((kFileTimeOf1970 - value + kFileTimePerSecond - 1) / kFileTimePerSecond);
}

TSTRING cTimeUtil::FormatRfc822Zone(LONG bias, const TCHAR* name)
{
    const long magnitude = std::labs(static_cast<long>(bias));
    // A bias of 300 minutes gives -0500, and -330 gives +0530.
    TSTRING zone = Sprintf(u" %c%02ld%02ld", bias >= 0 ? u'-' : u'+', magnitude / 60, magnitude % 60);
    if (!name || !*name)
        return zone;
    for (const TCHAR* p = name; *p; ++p)
        if (*p >= 256)
            return zone;
    return zone + u" (" + Ucs2ToWide(cUcs2String(name)) + u")";
}

TSTRING cTimeUtil::FormatRfc822Date(const std::tm* local)
{
    if (!local)
        return TSTRING();
    // Place the time in its zone: mktime gives the moment (and normalises the
    // fields, resolving the daylight flag as the C library does); the zone
    // information of that moment gives the offset and the name.
    tzset();
    std::tm shown = *local;
    // mktime returns -1 both on failure and for the last second of 1969. It sets the weekday to 0
    // to 6 only on success, so a weekday still at -1 marks failure.
    shown.tm_wday = -1;
    const std::time_t moment = std::mktime(&shown);
    TIME_ZONE_INFORMATION zone{};
    DWORD state;
    if (shown.tm_wday >= 0) {
        state = GetTimeZoneInformationAt(static_cast<LONGLONG>(moment), &zone);
    } else {
        // Goes back to the caller's fields, undoing the weekday marker; Wrap keeps the name
        // lookups in range whatever they hold.
        shown = *local;
        state = GetTimeZoneInformation(&zone);
    }

    TSTRING date = Sprintf(u"%s, %02d %s %04I64d %02d:%02d:%02d", kDays[Wrap(shown.tm_wday, 7)], shown.tm_mday,
                           kMonths[Wrap(shown.tm_mon, 12)], static_cast<int64_t>(shown.tm_year) + 1900,
                           shown.tm_hour, shown.tm_min, shown.tm_sec);
    switch (state) {
    case TIME_ZONE_ID_UNKNOWN: // a zone without daylight saving time
    case TIME_ZONE_ID_STANDARD:
        date += FormatRfc822Zone(zone.Bias + zone.StandardBias, zone.StandardName);
        break;
    case TIME_ZONE_ID_DAYLIGHT:
        date += FormatRfc822Zone(zone.Bias + zone.DaylightBias, zone.DaylightName);
        break;
    default: // nothing known of the zone
        date += FormatRfc822Zone(0, nullptr);
        break;
    }
    if (date.size() > kMaxDateLength)
        date.resize(kMaxDateLength);
    return date;
}

bool cTimeUtil::IsYear2038Reached() { return ::IsYear2038Reached(); }
