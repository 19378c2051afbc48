// An event log backend for tests: records every event asked for, fails the
// calls a test plans (Fail("ReportEventW", ERROR_LOG_FILE_FULL)), and
// forwards the rest to the Linux backend, or, with KeepFromLog, answers
// them without reaching any log socket.
#pragma once

#include "tests/support/faultbackend.h"
#include "platform/win32eventlog.h"

#include <vector>

struct cReportedEvent {
    WORD type;
    WORD category;
    DWORD eventId;
    std::vector<TSTRING> strings;
};

class cFaultEventLogBackend : public iEventLogBackend, public cFaultPlan {
public:
    cFaultEventLogBackend();
    ~cFaultEventLogBackend() override;
    cFaultEventLogBackend(const cFaultEventLogBackend&) = delete;
    cFaultEventLogBackend& operator=(const cFaultEventLogBackend&) = delete;

    void KeepFromLog() { mKeep = true; }
    // The sources registered and the events reported (failed ones too), in
    // order; the handles open.
    const std::vector<TSTRING>& Sources() const { return mSources; }
    const std::vector<cReportedEvent>& Events() const { return mEvents; }
    int Open() const { return mOpen; }

    HANDLE RegisterEventSourceW(LPCWSTR serverName, LPCWSTR sourceName) override;
    BOOL ReportEventW(HANDLE eventLog, WORD type, WORD category, DWORD eventId, PSID userSid, WORD numStrings,
                      DWORD dataSize, LPCWSTR* strings, LPVOID rawData) override;
    BOOL DeregisterEventSource(HANDLE eventLog) override;

private:
    iEventLogBackend* mPrevious;
    iEventLogBackend& mReal;
    bool mKeep = false;
    std::vector<TSTRING> mSources;
    std::vector<cReportedEvent> mEvents;
    int mOpen = 0;
};
