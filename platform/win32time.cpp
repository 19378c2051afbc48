#include "platform/win32time.h"
#include "platform/nativetext.h"
#include "platform/win32system.h"

#include <cstring>
#include <ctime>

namespace {

// A zone changes between standard and daylight time at most a few times a
// year; looking a year around the moment in monthly steps finds the other
// state when the zone has one.
constexpr long long kProbeStep = 30LL * 24 * 3600 + 12 * 3600;
constexpr int kProbes = 12;

void CopyName(WCHAR (&out)[32], const char* name)
{
    TSTRING text = name ? NativeToWide(name) : TSTRING();
    size_t n = text.size() < 31 ? text.size() : 31;
    std::memcpy(out, text.data(), n * sizeof(WCHAR));
    out[n] = 0;
}

bool LocalAt(long long t, std::tm& out)
{
    std::time_t tt = static_cast<std::time_t>(t);
    return localtime_r(&tt, &out) != nullptr;
}

} // namespace

DWORD GetTimeZoneInformationAt(LONGLONG unixTime, TIME_ZONE_INFORMATION* info)
{
    if (!info) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return TIME_ZONE_ID_INVALID;
    }
    std::memset(info, 0, sizeof *info);
    tzset();
    std::tm now{};
    if (!LocalAt(unixTime, now)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return TIME_ZONE_ID_INVALID;
    }
    // The nearest moment in the other state, searching outwards both ways.
    std::tm other{};
    bool haveOther = false;
    for (int i = 1; i <= kProbes && !haveOther; ++i) {
        for (int dir : {1, -1}) {
            std::tm probe{};
            if (LocalAt(unixTime + dir * i * kProbeStep, probe) && (probe.tm_isdst > 0) != (now.tm_isdst > 0)) {
                other = probe;
                haveOther = true;
                break;
            }
        }
    }
    const bool daylightNow = now.tm_isdst > 0;
    const std::tm* standard = daylightNow ? (haveOther ? &other : nullptr) : &now;
    const std::tm* daylight = daylightNow ? &now : (haveOther ? &other : nullptr);

    // Standard offset: from a moment in standard time, else the zone's
    // declared standard offset (a zone that keeps daylight time all year).
    long stdOffset = standard ? standard->tm_gmtoff : -timezone;
    info->Bias = static_cast<LONG>(-stdOffset / 60);
    info->StandardBias = 0;
    CopyName(info->StandardName, standard ? standard->tm_zone : tzname[0]);
    if (!daylight) {
        CopyName(info->DaylightName, tzname[1]);
        info->DaylightBias = 0;
        return TIME_ZONE_ID_UNKNOWN;
    }
    info->DaylightBias = static_cast<LONG>(-(daylight->tm_gmtoff - stdOffset) / 60);
    CopyName(info->DaylightName, daylight->tm_zone);
    return daylightNow ? TIME_ZONE_ID_DAYLIGHT : TIME_ZONE_ID_STANDARD;
}

DWORD GetTimeZoneInformation(TIME_ZONE_INFORMATION* info)
{
    return GetTimeZoneInformationAt(CurrentUnixTime(), info);
}
