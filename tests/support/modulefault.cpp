/*
 * Puts a fault-planning module backend in place for as long as the object lives. Calls go on to
 * the Linux backend unless a plan fails them, and the constructor keeps the backend it displaced
 * for the destructor to restore. Nested objects must therefore go in reverse order.
 */
#include "tests/support/modulefault.h"

cFaultModuleBackend::cFaultModuleBackend() : cFaultPlan({"FreeLibrary", "GetProcAddress", "LoadLibraryW"}), mPrevious(SetModuleBackend(this)), mReal(LinuxModuleBackend()) {}

cFaultModuleBackend::~cFaultModuleBackend() { SetModuleBackend(mPrevious); }

HMODULE cFaultModuleBackend::LoadLibraryW(LPCWSTR fileName)
{
    mLoads.push_back(fileName ? TSTRING(fileName) : TSTRING());
    if (Take("LoadLibraryW"))
        return nullptr;
    HMODULE module = mReal.LoadLibraryW(fileName);
    mHeld += module != nullptr;
    return module;
}

FARPROC cFaultModuleBackend::GetProcAddress(HMODULE module, LPCSTR procName)
{
    if (Take("GetProcAddress"))
        return nullptr;
    // A value below 0x10000 is an ordinal, not a pointer, and must not be read as a string.
    if (reinterpret_cast<uintptr_t>(procName) >= 0x10000 && mFailedExports.count(procName)) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    return mReal.GetProcAddress(module, procName);
}

BOOL cFaultModuleBackend::FreeLibrary(HMODULE module)
{
    const bool fail = Take("FreeLibrary");
    // Read before the real release, which may change the last error.
    const DWORD planned = GetLastError();
    BOOL freed = mReal.FreeLibrary(module);
    mHeld -= freed != FALSE;
    if (fail) {
        SetLastError(planned);
        return FALSE;
    }
    return freed;
}
