/*
 * Carries out the Win32 calls for thread priority and console title on Linux, behind a replaceable
 * backend. The free functions reach the backend in use through SessionBackend(), and the Linux one
 * is a single object built on first use. Priority lives in the kernel, per thread, while the title
 * is a string in that object, read and written under its mutex.
 */
#include "platform/win32session.h"
#include "platform/backendslot.h"
#include "platform/nodestructor.h"

#include <cerrno>
#include <mutex>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace {

struct tNicenessRow {
    int priority;
    int niceness;
};

constexpr tNicenessRow kNiceness[] = {
    {THREAD_PRIORITY_IDLE, 19},
    {THREAD_PRIORITY_LOWEST, 10},
    {THREAD_PRIORITY_BELOW_NORMAL, 5},
    {THREAD_PRIORITY_NORMAL, 0},
    {THREAD_PRIORITY_ABOVE_NORMAL, 0},
    {THREAD_PRIORITY_HIGHEST, 0},
    {THREAD_PRIORITY_TIME_CRITICAL, 0},
};

BOOL Fail(DWORD code)
{
    SetLastError(code);
    return FALSE;
}

class cLinuxSessionBackend : public iSessionBackend {
public:
    BOOL SetThreadPriority(HANDLE thread, int priority) override
    {
        if (thread != GetCurrentThread())
            return Fail(ERROR_INVALID_HANDLE);
        const tNicenessRow* row = nullptr;
        for (const tNicenessRow& r : kNiceness)
            if (r.priority == priority)
                row = &r;
        if (!row)
            return Fail(ERROR_INVALID_PARAMETER);
        const id_t self = static_cast<id_t>(::gettid());
        // -1 is also a valid niceness, so errno is cleared first and only a nonzero errno marks a
        // failure.
        errno = 0;
        int now = ::getpriority(PRIO_PROCESS, self);
        if (now == -1 && errno != 0) {
            SetLastErrorFromErrno();
            return FALSE;
        }
        // A higher niceness means a lower priority: a thread at 10 asked for
        // THREAD_PRIORITY_BELOW_NORMAL (5) stays at 10.
        if (now >= row->niceness)
            return TRUE; // already that low or lower: never raised
        if (::setpriority(PRIO_PROCESS, self, row->niceness) != 0) {
            SetLastErrorFromErrno();
            return FALSE;
        }
        return TRUE;
    }

    DWORD GetConsoleTitleW(LPWSTR title, DWORD size) override
    {
        if (!title || size == 0) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        std::lock_guard<std::mutex> guard(mLock);
        // One unit is kept for the terminator: with size 4, "Hello" is cut to "Hel" and 3 is
        // returned. size is nonzero here, so size - 1 cannot wrap.
        size_t n = mTitle.size() < size - 1 ? mTitle.size() : size - 1;
        mTitle.copy(title, n);
        title[n] = 0;
        // An empty title returns 0 just as a failure does; the cleared last error tells them
        // apart.
        SetLastError(ERROR_SUCCESS);
        return static_cast<DWORD>(n);
    }

    BOOL SetConsoleTitleW(LPCWSTR title) override
    {
        if (!title)
            return Fail(ERROR_INVALID_PARAMETER);
        std::lock_guard<std::mutex> guard(mLock);
        mTitle = title;
        return TRUE;
    }

private:
    std::mutex mLock;
    TSTRING mTitle;
};

cBackendSlot<iSessionBackend, LinuxSessionBackend> gBackend;

} // namespace

iSessionBackend& LinuxSessionBackend()
{
    static tNoDestructor<cLinuxSessionBackend> backend;
    return *backend;
}

iSessionBackend& SessionBackend() { return gBackend.Get(); }

iSessionBackend* SetSessionBackend(iSessionBackend* backend) { return gBackend.Set(backend); }
