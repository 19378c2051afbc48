// A session backend for tests: forwards to the Linux backend, records the
// priorities and titles asked for, and fails the calls a test plans.
#pragma once

#include "tests/support/faultbackend.h"
#include "platform/win32session.h"

#include <vector>

class cFaultSessionBackend : public iSessionBackend, public cFaultPlan {
public:
    cFaultSessionBackend();
    ~cFaultSessionBackend() override;
    cFaultSessionBackend(const cFaultSessionBackend&) = delete;
    cFaultSessionBackend& operator=(const cFaultSessionBackend&) = delete;

    const std::vector<int>& Priorities() const { return mPriorities; }
    const std::vector<TSTRING>& Titles() const { return mTitles; }

    BOOL SetThreadPriority(HANDLE thread, int priority) override;
    DWORD GetConsoleTitleW(LPWSTR title, DWORD size) override;
    BOOL SetConsoleTitleW(LPCWSTR title) override;

private:
    iSessionBackend* mPrevious;
    iSessionBackend& mReal;
    std::vector<int> mPriorities;
    std::vector<TSTRING> mTitles;
};
