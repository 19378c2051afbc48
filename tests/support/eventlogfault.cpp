/*
 * Puts itself in front of the event log calls while it lives and restores the backend it found
 * when destroyed. A call is noted, Take decides whether it fails, and otherwise it goes on to the
 * Linux backend.
 */
#include "tests/support/eventlogfault.h"

cFaultEventLogBackend::cFaultEventLogBackend() : cFaultPlan({"DeregisterEventSource", "RegisterEventSourceW", "ReportEventW"}), mPrevious(SetEventLogBackend(this)), mReal(LinuxEventLogBackend())
{
}

cFaultEventLogBackend::~cFaultEventLogBackend() { SetEventLogBackend(mPrevious); }

HANDLE cFaultEventLogBackend::RegisterEventSourceW(LPCWSTR serverName, LPCWSTR sourceName)
{
    mSources.push_back(sourceName ? TSTRING(sourceName) : TSTRING());
    if (Take("RegisterEventSourceW"))
        return nullptr;
    HANDLE h = mReal.RegisterEventSourceW(serverName, sourceName);
    // Counts a handle the real backend gave; a planned failure has already returned.
    mOpen += h != nullptr;
    return h;
}

BOOL cFaultEventLogBackend::ReportEventW(HANDLE eventLog, WORD type, WORD category, DWORD eventId, PSID userSid,
                                         WORD numStrings, DWORD dataSize, LPCWSTR* strings, LPVOID rawData)
{
    cReportedEvent event{type, category, eventId, {}};
    // A null list adds no strings, whatever numStrings says.
    for (WORD i = 0; strings && i < numStrings; ++i)
        event.strings.push_back(strings[i] ? TSTRING(strings[i]) : TSTRING());
    mEvents.push_back(event);
    if (Take("ReportEventW"))
        return FALSE;
    if (mKeep)
        return TRUE;
    return mReal.ReportEventW(eventLog, type, category, eventId, userSid, numStrings, dataSize, strings, rawData);
}

BOOL cFaultEventLogBackend::DeregisterEventSource(HANDLE eventLog)
{
    if (Take("DeregisterEventSource"))
        return FALSE;
    BOOL closed = mReal.DeregisterEventSource(eventLog);
    // Lowered only by a real close, so a planned failure leaves the handle counted as open.
    mOpen -= closed != FALSE;
    return closed;
}
