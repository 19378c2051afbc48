// A module backend for tests: forwards to the Linux backend, records the
// calls, and fails the loads, entry points or releases a test plans.
#pragma once

#include "tests/support/faultbackend.h"
#include "platform/win32module.h"

#include <set>
#include <string>
#include <vector>

// Plans: Fail("LoadLibraryW", code) fails loads; Fail("GetProcAddress",
// code) any entry point; FailExport(name) that entry point alone, with
// ERROR_PROC_NOT_FOUND as a module without it answers; Fail("FreeLibrary",
// code) answers failure, the module being released all the same.
class cFaultModuleBackend : public iModuleBackend, public cFaultPlan {
public:
    cFaultModuleBackend();
    ~cFaultModuleBackend() override;
    cFaultModuleBackend(const cFaultModuleBackend&) = delete;
    cFaultModuleBackend& operator=(const cFaultModuleBackend&) = delete;

    void FailExport(const std::string& name) { mFailedExports.insert(name); }
    // The names LoadLibraryW was asked for, in order.
    const std::vector<TSTRING>& Loads() const { return mLoads; }
    // Modules loaded and not yet released.
    int Held() const { return mHeld; }

    HMODULE LoadLibraryW(LPCWSTR fileName) override;
    FARPROC GetProcAddress(HMODULE module, LPCSTR procName) override;
    BOOL FreeLibrary(HMODULE module) override;

private:
    iModuleBackend* mPrevious;
    iModuleBackend& mReal;
    std::set<std::string> mFailedExports;
    std::vector<TSTRING> mLoads;
    int mHeld = 0;
};
