/*
 * Puts itself in place as the session backend while it lives, and asks the fault plan before it
 * forwards a call. Nested instances must end in reverse order, as each puts back the backend it
 * replaced.
 */
#include "tests/support/sessionfault.h"

cFaultSessionBackend::cFaultSessionBackend() : cFaultPlan({"GetConsoleTitleW", "SetConsoleTitleW", "SetThreadPriority"}), mPrevious(SetSessionBackend(this)), mReal(LinuxSessionBackend()) {}

cFaultSessionBackend::~cFaultSessionBackend() { SetSessionBackend(mPrevious); }

BOOL cFaultSessionBackend::SetThreadPriority(HANDLE thread, int priority)
{
    // Recorded before the plan is asked, so a call that fails as planned is listed too.
    mPriorities.push_back(priority);
    if (Take("SetThreadPriority"))
        return FALSE;
    return mReal.SetThreadPriority(thread, priority);
}

DWORD cFaultSessionBackend::GetConsoleTitleW(LPWSTR title, DWORD size)
{
    if (Take("GetConsoleTitleW"))
        return 0;
    return mReal.GetConsoleTitleW(title, size);
}

BOOL cFaultSessionBackend::SetConsoleTitleW(LPCWSTR title)
{
    // A null title is recorded as an empty string.
    mTitles.push_back(title ? TSTRING(title) : TSTRING());
    if (Take("SetConsoleTitleW"))
        return FALSE;
    return mReal.SetConsoleTitleW(title);
}
