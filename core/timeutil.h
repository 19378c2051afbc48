// Conversions between the system's time representations: seconds since
// 1970-01-01 00:00 UTC (int64, the stored form of every time), the C
// library's broken-down time, Windows FILETIME, and the RFC 822 date line of
// outgoing mail.
#pragma once

#include "platform/tchar.h"
#include "platform/win32base.h"

#include <cstdint>
#include <ctime>

class cTimeUtil {
public:
    // The broken-down UTC / local time of a time, in a static record that
    // stays valid until the next call of the same function; null when the C
    // library cannot convert it. ToLocalTm re-reads the zone setting first.
    static std::tm* ToUtcTm(int64_t time);
    static std::tm* ToLocalTm(int64_t time);
    // The time of a broken-down local time (normalising it, as mktime does);
    // -1 when it cannot be converted. Re-reads the zone setting first.
    static int64_t MakeTime(std::tm* local);
    // The current time, as the platform layer's clock gives it.
    static int64_t Now();
    // Whole seconds since 1970 of a FILETIME, rounded down: a file time
    // before 1970 gives a negative time.
    static int64_t FileTimeToTime(const FILETIME& fileTime);

    // The RFC 822 date of a broken-down local time, with the local zone's
    // offset and name in force at that moment:
    //     Tue, 14 Mar 1995 12:41:29 -0500 (EST)
    // Day and month names are always English, as the mail format requires.
    // A time that the C library cannot place in its zone gets the zone as it
    // stands now; with no zone information at all the offset is -0000.
    static TSTRING FormatRfc822Date(const std::tm* local);
    // The zone part of that date: a blank, the sign, two digits each of
    // hours and minutes, then a blank and the name in parentheses when the
    // name is not empty and all its characters are below 256. The bias
    // counts minutes added to local time to reach UTC, so a bias of 0 or
    // more gives '-'.
    static TSTRING FormatRfc822Zone(LONG bias, const TCHAR* name);

    // The year-2038 guard of the programs' entry (see core/winutil.h).
    static bool IsYear2038Reached();
};
