// The running program's own settings with the system: its thread's priority
// and its console's title.
//
// On Linux:
//   - a thread's priority is its niceness (Linux keeps one per thread), set
//     with setpriority(PRIO_PROCESS, gettid(), n): THREAD_PRIORITY_IDLE 19,
//     THREAD_PRIORITY_LOWEST 10, THREAD_PRIORITY_BELOW_NORMAL 5, normal and
//     above 0. The layer only ever lowers a thread's priority (raising it
//     takes privileges a Linux process does not have): a call asking for
//     more than the thread has leaves it as it is, and succeeds;
//   - the console's title is kept in the process, starting empty, and never
//     written to the terminal.
#pragma once

#include "platform/win32base.h"

// Thread priorities.
enum : int {
    THREAD_PRIORITY_IDLE = -15,
    THREAD_PRIORITY_LOWEST = -2,
    THREAD_PRIORITY_BELOW_NORMAL = -1,
    THREAD_PRIORITY_NORMAL = 0,
    THREAD_PRIORITY_ABOVE_NORMAL = 1,
    THREAD_PRIORITY_HIGHEST = 2,
    THREAD_PRIORITY_TIME_CRITICAL = 15,
};

// The pseudo-handle that stands for the calling thread; it needs no closing.
inline HANDLE GetCurrentThread() { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(-2)); }

// The session area's backend; each operation has the contract of the call of
// the same name below.
class iSessionBackend {
public:
    virtual ~iSessionBackend() = default;
    virtual BOOL SetThreadPriority(HANDLE thread, int priority) = 0;
    virtual DWORD GetConsoleTitleW(LPWSTR title, DWORD size) = 0;
    virtual BOOL SetConsoleTitleW(LPCWSTR title) = 0;
};

// The backend in use; the Linux backend unless a test installed another.
iSessionBackend& SessionBackend();
// The Linux backend (tests' backends forward to it).
iSessionBackend& LinuxSessionBackend();
// Installs a backend (null: the Linux backend) and returns the one it
// replaces. The caller keeps ownership.
iSessionBackend* SetSessionBackend(iSessionBackend* backend);

// Sets the calling thread's priority; the thread must be GetCurrentThread()
// (another handle fails with ERROR_INVALID_HANDLE), the priority one of the
// values above (else ERROR_INVALID_PARAMETER).
inline BOOL SetThreadPriority(HANDLE thread, int priority)
{
    return SessionBackend().SetThreadPriority(thread, priority);
}
// Copies the title, cut to size - 1 units, and a terminator into the buffer;
// returns the number of units copied. 0 for an empty title (last error
// ERROR_SUCCESS) and for a null buffer or a size of 0 (last error
// ERROR_INVALID_PARAMETER).
inline DWORD GetConsoleTitleW(LPWSTR title, DWORD size) { return SessionBackend().GetConsoleTitleW(title, size); }
// Sets the title (null: ERROR_INVALID_PARAMETER).
inline BOOL SetConsoleTitleW(LPCWSTR title) { return SessionBackend().SetConsoleTitleW(title); }
