// The system: computer and user names, the version, sleeping and the host's
// network address.
#pragma once

#include "platform/win32base.h"

struct OSVERSIONINFOW {
    DWORD dwOSVersionInfoSize; // 276: the size of this record
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    WCHAR szCSDVersion[128];
};
using LPOSVERSIONINFOW = OSVERSIONINFOW*;

enum : DWORD {
    VER_PLATFORM_WIN32s = 0,
    VER_PLATFORM_WIN32_WINDOWS = 1,
    VER_PLATFORM_WIN32_NT = 2,
};

class iSystemBackend {
public:
    virtual ~iSystemBackend() = default;
    virtual BOOL GetComputerNameW(LPWSTR buffer, LPDWORD size) = 0;
    virtual BOOL GetUserNameW(LPWSTR buffer, LPDWORD size) = 0;
    virtual BOOL GetVersionExW(LPOSVERSIONINFOW info) = 0;
    virtual void Sleep(DWORD milliseconds) = 0;
    virtual BOOL GetHostAddress(LPDWORD address) = 0;
    virtual void GetSystemTimeAsFileTime(LPFILETIME time) = 0;
};

iSystemBackend& SystemBackend();
iSystemBackend& LinuxSystemBackend();
iSystemBackend* SetSystemBackend(iSystemBackend* backend);

// The computer name: the whole first label of the host name (a Linux host
// name has no length limit of 15). *size is the buffer's size in units; on
// success it becomes the length without the terminator; a buffer too small
// fails with ERROR_BUFFER_OVERFLOW and *size the size needed with it.
inline BOOL GetComputerNameW(LPWSTR buffer, LPDWORD size) { return SystemBackend().GetComputerNameW(buffer, size); }
// The name of the effective user (from the user database). On success *size
// is the length with the terminator, as the system has it; a buffer too
// small fails with ERROR_INSUFFICIENT_BUFFER and *size the size needed. A
// user without an entry fails with ERROR_NONE_MAPPED.
inline BOOL GetUserNameW(LPWSTR buffer, LPDWORD size) { return SystemBackend().GetUserNameW(buffer, size); }
// Windows NT 4.0 (build 1381, platform VER_PLATFORM_WIN32_NT): this layer is
// the NT platform for the code above it. The size field must be 276 (else
// ERROR_INSUFFICIENT_BUFFER).
inline BOOL GetVersionExW(LPOSVERSIONINFOW info) { return SystemBackend().GetVersionExW(info); }
// Sleeps the whole time, also when signals interrupt.
inline void Sleep(DWORD milliseconds) { SystemBackend().Sleep(milliseconds); }
// The host's IPv4 address as the name resolver gives it for the host name
// (gethostname, then the first IPv4 address), in network byte order.
inline BOOL GetHostAddress(LPDWORD address) { return SystemBackend().GetHostAddress(address); }
// The current time (UTC) in 100-nanosecond intervals since 1601. Every
// reading of the current time in the code base goes through it, so a test's
// backend can set the date.
inline void GetSystemTimeAsFileTime(LPFILETIME time) { SystemBackend().GetSystemTimeAsFileTime(time); }
// The same as whole seconds since 1970-01-01 UTC (rounded down).
LONGLONG CurrentUnixTime();
