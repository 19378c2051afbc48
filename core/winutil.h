// Small helpers for the programs' start-up and the NT genres: the Windows NT
// test, the year-2038 guard, putting back a file's last-access time, turning
// a process privilege on or off, and choosing between a caller's buffer and
// a new one. None of them raises; each reports failure by its result.
#pragma once

#include "platform/win32base.h"

#include <cstdint>

class cErrorBucket;

class cWin32Util {
public:
    enum : int { PRIVILEGE_ENABLE = 16, PRIVILEGE_DISABLE = 17 };

    // True when the system says it is Windows NT (the platform layer is).
    static bool IsNTPlatform();

    // Puts back the last-access time of the object itself (a link is not
    // followed) with one system call that sets that time alone: nothing is
    // opened and no permission changes, so a read-only file needs no
    // retrying and stays read-only. The bucket and retryReadOnly are kept for
    // the callers' sake and not used.
    static bool SetLastAccessTime(const TSTRING& path, const FILETIME* accessTime, cErrorBucket* bucket);
    static bool SetLastAccessTimeEx(const TSTRING& path, const FILETIME* accessTime, cErrorBucket* bucket,
                                    bool retryReadOnly);

    // PRIVILEGE_ENABLE or PRIVILEGE_DISABLE the named privilege of the
    // process token; any other mode only checks that it can be looked up and
    // tested. True when the privilege ends up as asked: a privilege the token
    // does not hold cannot be enabled, and gives false.
    static bool AdjustPrivilege(const TCHAR* privilegeName, int mode);

    // size >= needed: out = buffer, outSize = size, false. Otherwise out = a
    // new[] block of needed bytes the caller deletes, outSize = needed, true.
    static bool UseOrAllocateBuffer(char* buffer, int size, char*& out, unsigned& outSize, int needed);
};

// The year-2038 guard: false up to and including 2038-01-01 00:00:00 local
// time; later, writes core string 16 and a line end to standard error and
// answers true. The second form takes the current time (seconds since
// 1970-01-01 UTC) from the caller.
bool IsYear2038Reached();
bool IsYear2038Reached(int64_t now);
