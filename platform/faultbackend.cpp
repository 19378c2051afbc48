/*
 * Puts a test-controlled layer in front of the Linux file backend. Each overridden operation first
 * hands its own name to Take, which logs it and consults the planned rules; on true the operation
 * returns its failure value with the last error already set, otherwise the real backend does the
 * work. Rules are used up as calls arrive, so the order of calls decides which ones fail.
 */
#include "platform/faultbackend.h"

void cFaultPlan::Fail(const std::string& call, DWORD code, int times, int skip)
{
    // A second plan for the same call replaces the first, including whatever was left of its
    // counts.
    mRules[call] = cRule{code, times, skip};
}

bool cFaultPlan::Take(const char* call)
{
    mCalls.emplace_back(call);
    auto it = mRules.find(call);
    if (it == mRules.end())
        return false;
    // A reference, so the countdowns persist between calls: with skip 1 and times 2, the first
    // call passes, the second and third fail, and the fourth passes.
    cRule& r = it->second;
    if (r.skip > 0) {
        --r.skip;
        return false;
    }
    if (r.times == 0)
        return false;
    // A negative count is never lowered, so such a rule keeps failing until it is replaced or
    // cleared.
    if (r.times > 0)
        --r.times;
    SetLastError(r.code);
    return true;
}

int cFaultPlan::Count(const std::string& call) const
{
    int n = 0;
    for (const std::string& c : mCalls)
        n += c == call;
    return n;
}

void cFaultPlan::Clear()
{
    // The recorded opens and the read limit belong to the backend and survive this.
    mRules.clear();
    mCalls.clear();
}

cFaultFileBackend::cFaultFileBackend() : mPrevious(SetFileBackend(this)), mReal(LinuxFileBackend()) {}

cFaultFileBackend::~cFaultFileBackend() { SetFileBackend(mPrevious); }

HANDLE cFaultFileBackend::CreateFileW(LPCWSTR fileName, DWORD access, DWORD shareMode,
                                      LPSECURITY_ATTRIBUTES security, DWORD disposition, DWORD flags,
                                      HANDLE templateFile)
{
    // Recorded before the plan is consulted, so opens that are made to fail appear too; a null
    // name is stored as an empty one.
    mOpens.push_back({fileName ? TSTRING(fileName) : TSTRING(), access, shareMode, disposition, flags});
    if (Take("CreateFileW"))
        return INVALID_HANDLE_VALUE;
    return mReal.CreateFileW(fileName, access, shareMode, security, disposition, flags, templateFile);
}

BOOL cFaultFileBackend::ReadFile(HANDLE file, LPVOID buffer, DWORD count, LPDWORD read, LPOVERLAPPED overlapped)
{
    if (Take("ReadFile")) {
        if (read)
            *read = 0;
        return FALSE;
    }
    return mReal.ReadFile(file, buffer, count < mReadLimit ? count : mReadLimit, read, overlapped);
}

BOOL cFaultFileBackend::WriteFile(HANDLE file, LPCVOID buffer, DWORD count, LPDWORD written,
                                  LPOVERLAPPED overlapped)
{
    if (Take("WriteFile")) {
        if (written)
            *written = 0;
        return FALSE;
    }
    return mReal.WriteFile(file, buffer, count, written, overlapped);
}

DWORD cFaultFileBackend::SetFilePointer(HANDLE file, LONG distanceLow, PLONG distanceHigh, DWORD method)
{
    // 0xFFFFFFFF can also be the low half of a valid position, so callers need the last error that
    // Take set to tell them apart.
    if (Take("SetFilePointer"))
        return INVALID_SET_FILE_POINTER;
    return mReal.SetFilePointer(file, distanceLow, distanceHigh, method);
}

DWORD cFaultFileBackend::GetFileSize(HANDLE file, LPDWORD sizeHigh)
{
    if (Take("GetFileSize"))
        return INVALID_FILE_SIZE;
    return mReal.GetFileSize(file, sizeHigh);
}

BOOL cFaultFileBackend::FlushFileBuffers(HANDLE file)
{
    if (Take("FlushFileBuffers"))
        return FALSE;
    return mReal.FlushFileBuffers(file);
}

BOOL cFaultFileBackend::SetEndOfFile(HANDLE file)
{
    if (Take("SetEndOfFile"))
        return FALSE;
    return mReal.SetEndOfFile(file);
}

BOOL cFaultFileBackend::CloseHandle(HANDLE object)
{
    // The planned code is saved first because the real close may change the last error.
    if (Take("CloseHandle")) {
        // As on Linux, a failed close still frees the handle.
        DWORD code = GetLastError();
        mReal.CloseHandle(object);
        SetLastError(code);
        return FALSE;
    }
    return mReal.CloseHandle(object);
}
