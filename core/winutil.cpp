/*
 * Wraps a few system calls for start-up code and turns their outcomes into plain results. The
 * functions keep no state between calls; the privilege change acts on the token of the whole
 * process, and the year guard also prints a message when it trips.
 */
#include "core/winutil.h"
#include "core/timeutil.h"
#include "core/corepackage.h"
#include "platform/textout.h"
#include "platform/win32fs.h"
#include "platform/win32security.h"
#include "platform/win32system.h"

#include <cstring>
#include <ctime>

bool cWin32Util::IsNTPlatform()
{
    OSVERSIONINFOW info;
    std::memset(&info, 0, sizeof info);
    // GetVersionExW needs the structure size filled in beforehand and fails without it.
    info.dwOSVersionInfoSize = sizeof info;
    return GetVersionExW(&info) && info.dwPlatformId == VER_PLATFORM_WIN32_NT;
}

bool cWin32Util::SetLastAccessTime(const TSTRING& path, const FILETIME* accessTime, cErrorBucket* bucket)
{
    return SetLastAccessTimeEx(path, accessTime, bucket, true);
}

bool cWin32Util::SetLastAccessTimeEx(const TSTRING& path, const FILETIME* accessTime, cErrorBucket* bucket,
                                     bool retryReadOnly)
{
    (void)bucket;
    (void)retryReadOnly;
    return SetFileAccessTimeW(path.c_str(), accessTime) != FALSE;
}

bool cWin32Util::AdjustPrivilege(const TCHAR* privilegeName, int mode)
{
    cScopedHandle token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, token.Receive()))
        return false;

    LUID luid;
    // The numeric id of a privilege is local to the machine, so it is looked up by name on each
    // call.
    if (!LookupPrivilegeValueW(nullptr, privilegeName, &luid))
        return false;
    PRIVILEGE_SET set;
    set.PrivilegeCount = 1;
    set.Control = PRIVILEGE_SET_ALL_NECESSARY;
    set.Privilege[0].Luid = luid;
    set.Privilege[0].Attributes = mode == PRIVILEGE_ENABLE ? SE_PRIVILEGE_ENABLED : SE_PRIVILEGE_ENABLED_BY_DEFAULT;
    BOOL enabled = FALSE;
    if (!PrivilegeCheck(token.Get(), &set, &enabled))
        return false;
    // Nothing is changed when the privilege is already in the wanted state. Disabling one that the
    // token does not hold also ends here with true, since the check reports it as not enabled.
    if ((mode == PRIVILEGE_ENABLE && enabled) || (mode == PRIVILEGE_DISABLE && !enabled)
        || (mode != PRIVILEGE_ENABLE && mode != PRIVILEGE_DISABLE))
        return true;

    TOKEN_PRIVILEGES change;
    change.PrivilegeCount = 1;
    change.Privileges[0].Luid = luid;
    change.Privileges[0].Attributes = mode == PRIVILEGE_ENABLE ? SE_PRIVILEGE_ENABLED : SE_PRIVILEGE_ENABLED_BY_DEFAULT;
    // The call succeeds even when nothing was assigned; that is reported by
    // the last error alone.
    if (!AdjustTokenPrivileges(token.Get(), FALSE, &change, sizeof change, nullptr, nullptr))
        return false;
    return GetLastError() != ERROR_NOT_ALL_ASSIGNED;
}

// With size 100 and needed 80 the caller's buffer is used and outSize is 100; with needed 120 a
// new block of 120 is made. The result tells the caller whether there is a block to delete.
bool cWin32Util::UseOrAllocateBuffer(char* buffer, int size, char*& out, unsigned& outSize, int needed)
{
    if (size >= needed) {
        out = buffer;
        outSize = static_cast<unsigned>(size);
        return false;
    }
    out = new char[static_cast<size_t>(needed)];
    outSize = static_cast<unsigned>(needed);
    return true;
}

bool IsYear2038Reached(int64_t now)
{
    struct tm limit;
    std::memset(&limit, 0, sizeof limit);
    // tm_year counts from 1900, so 138 is 2038, and month 0 is January.
    limit.tm_year = 138;
    limit.tm_mon = 0;
    limit.tm_mday = 1;
    // The local clock's own reading of that moment, daylight saving time
    // included where it is in force then.
    limit.tm_isdst = -1;
    tzset();
    time_t moment = mktime(&limit);
    // If the C library cannot express the moment, the guard stays quiet instead of blocking the
    // program.
    if (moment == static_cast<time_t>(-1) || now <= static_cast<int64_t>(moment))
        return false;
    WriteText(eStream::Err, CoreString(STR_PAST_2038) + u"\n", true);
    return true;
}

bool IsYear2038Reached() { return IsYear2038Reached(cTimeUtil::Now()); }
