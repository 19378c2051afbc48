// Time-zone information in the NT shape, answered from the C library's zone
// (the TZ variable, else the system's local time).
#pragma once

#include "platform/win32base.h"

// A calendar date and time broken into parts.
struct SYSTEMTIME {
    WORD wYear;
    WORD wMonth;
    WORD wDayOfWeek;
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
};

// The biases count minutes that are added to local time to reach UTC: a zone
// five hours west of Greenwich has Bias 300. In standard time UTC is local +
// Bias + StandardBias, in daylight time local + Bias + DaylightBias.
struct TIME_ZONE_INFORMATION {
    LONG Bias;
    WCHAR StandardName[32];
    SYSTEMTIME StandardDate; // not filled in: all zero
    LONG StandardBias;
    WCHAR DaylightName[32];
    SYSTEMTIME DaylightDate; // not filled in: all zero
    LONG DaylightBias;
};

enum : DWORD {
    TIME_ZONE_ID_UNKNOWN = 0,  // the zone keeps no daylight saving time
    TIME_ZONE_ID_STANDARD = 1, // the zone is in standard time
    TIME_ZONE_ID_DAYLIGHT = 2, // the zone is in daylight saving time
    TIME_ZONE_ID_INVALID = 0xFFFFFFFF,
};

// The local zone as it stands now. Re-reads the zone setting (tzset) first.
// Returns one of the TIME_ZONE_ID_* states; TIME_ZONE_ID_INVALID (last error
// set) when the C library cannot convert the current time.
DWORD GetTimeZoneInformation(TIME_ZONE_INFORMATION* info);

// The same for another moment (seconds since 1970-01-01 UTC): the state, the
// biases and the names that were in force at that moment, which may differ
// from today's. This is how a stored or formatted time gets its own offset.
DWORD GetTimeZoneInformationAt(LONGLONG unixTime, TIME_ZONE_INFORMATION* info);
