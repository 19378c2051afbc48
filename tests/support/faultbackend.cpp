/*
 * Fakes of the file, file system, system, security and registry backends that let a test make
 * chosen calls fail. Each installs itself in its constructor, keeps the backend that was there and
 * puts it back in its destructor. The calls named in a constructor's list ask cFaultPlan::Take,
 * which records them and decides by the rules set with Fail; a call that is not to fail goes on to
 * the Linux backend or gets an answer the test has set. Fakes of one kind that overlap must be
 * destroyed in reverse order, or the wrong backend is left installed.
 */
#include "tests/support/faultbackend.h"

#include <gtest/gtest.h>

#include <algorithm>

// These names are the ones Fail accepts. They must match, letter for letter, what the backend
// passes to Take.
cFaultPlan::cFaultPlan(std::initializer_list<const char*> calls) : mKnownCalls(calls.begin(), calls.end()) {}

// Runs after the derived class has put the old backend back, so the check covers every call the
// fake answered.
cFaultPlan::~cFaultPlan() { CheckAllTaken(); }

// times is how many calls fail and skip how many pass before that. A later plan for the same call
// replaces the earlier one.
void cFaultPlan::Fail(const std::string& call, DWORD code, int times, int skip)
{
    // A misspelt name would make a rule that no call ever matches, so it fails the test here and
    // no rule is kept.
    if (std::find(mKnownCalls.begin(), mKnownCalls.end(), call) == mKnownCalls.end()) {
        ADD_FAILURE() << "a failure planned for \"" << call << "\", which this backend does not answer";
        return;
    }
    mRules[call] = cRule{code, times, skip};
}

void cFaultPlan::CheckAllTaken() const
{
    // A rule that failed no call means the code under test did not get as far as the test assumed.
    for (const auto& [call, rule] : mRules)
        if (rule.taken == 0)
            ADD_FAILURE() << "the failure planned for " << call << " was never taken";
}

// Records the call and tells whether it is to fail. With times 2 and skip 1, the first call passes
// and lowers skip to 0, the second and third fail and lower times to 0, and the fourth passes. A
// negative times is never lowered, so the failures go on without end.
bool cFaultPlan::Take(const char* call)
{
    // Recorded before any rule is looked at, so Count includes the calls that went through.
    mCalls.emplace_back(call);
    auto it = mRules.find(call);
    if (it == mRules.end())
        return false;
    cRule& r = it->second;
    if (r.skip > 0) {
        --r.skip;
        return false;
    }
    if (r.times == 0)
        return false;
    if (r.times > 0)
        --r.times;
    ++r.taken;
    // Set last, so that the backend can return its failure value at once with this code for the
    // caller to read.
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
    // The check comes first: once the rules are gone, a plan never taken could no longer be
    // noticed.
    CheckAllTaken();
    mRules.clear();
    mCalls.clear();
}

// Calls are passed on to the Linux backend even when another fake was installed before this one;
// mPrevious is kept for the destructor alone.
cFaultFileBackend::cFaultFileBackend() :
    cFaultPlan({"CreateFileW", "ReadFile", "WriteFile", "SetFilePointer", "GetFileSize", "FlushFileBuffers",
                "SetEndOfFile", "CloseHandle", "LockFileEx", "UnlockFileEx", "BackupRead", "BackupSeek"}),
    mPrevious(SetFileBackend(this)), mReal(LinuxFileBackend())
{
}

cFaultFileBackend::~cFaultFileBackend() { SetFileBackend(mPrevious); }

HANDLE cFaultFileBackend::CreateFileW(LPCWSTR fileName, DWORD access, DWORD shareMode,
                                      LPSECURITY_ATTRIBUTES security, DWORD disposition, DWORD flags,
                                      HANDLE templateFile)
{
    // Kept before the plan is asked, so opens that fail are listed too; a null name is listed as
    // empty.
    mOpens.push_back({fileName ? TSTRING(fileName) : TSTRING(), access, shareMode, disposition, flags});
    if (Take("CreateFileW"))
        return INVALID_HANDLE_VALUE;
    return mReal.CreateFileW(fileName, access, shareMode, security, disposition, flags, templateFile);
}

BOOL cFaultFileBackend::ReadFile(HANDLE file, LPVOID buffer, DWORD count, LPDWORD read, LPOVERLAPPED overlapped)
{
    if (Take("ReadFile")) {
        // A failed read reports zero bytes, so the caller cannot take a count left over from an
        // earlier call as data.
        if (read)
            *read = 0;
        return FALSE;
    }
    // mReadLimit makes reads come up short: with a limit of 4, a request for 10 bytes asks for 4.
    // Callers that need the full count have to loop.
    return mReal.ReadFile(file, buffer, count < mReadLimit ? count : mReadLimit, read, overlapped);
}

BOOL cFaultFileBackend::BackupRead(HANDLE file, LPBYTE buffer, DWORD bytesToRead, LPDWORD bytesRead, BOOL abort,
                                   BOOL processSecurity, LPVOID* context)
{
    // An abort call frees the context instead of reading. It is neither recorded nor failed, since
    // && stops before Take, so a planned failure does not keep the caller from cleaning up.
    if (!abort && Take("BackupRead")) {
        if (bytesRead)
            *bytesRead = 0;
        return FALSE;
    }
    return mReal.BackupRead(file, buffer, bytesToRead, bytesRead, abort, processSecurity, context);
}

BOOL cFaultFileBackend::BackupSeek(HANDLE file, DWORD lowBytesToSeek, DWORD highBytesToSeek, LPDWORD lowSeeked,
                                   LPDWORD highSeeked, LPVOID* context)
{
    if (Take("BackupSeek"))
        return FALSE;
    return mReal.BackupSeek(file, lowBytesToSeek, highBytesToSeek, lowSeeked, highSeeked, context);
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
    // INVALID_SET_FILE_POINTER can also be the low half of a real position, so callers tell the
    // two apart by the last error. A plan with NO_ERROR would look like success.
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

BOOL cFaultFileBackend::LockFileEx(HANDLE file, DWORD flags, DWORD reserved, DWORD bytesLow, DWORD bytesHigh,
                                   LPOVERLAPPED overlapped)
{
    if (Take("LockFileEx"))
        return FALSE;
    return mReal.LockFileEx(file, flags, reserved, bytesLow, bytesHigh, overlapped);
}

BOOL cFaultFileBackend::UnlockFileEx(HANDLE file, DWORD reserved, DWORD bytesLow, DWORD bytesHigh,
                                     LPOVERLAPPED overlapped)
{
    // The real unlock is not made, so the range stays locked after a planned failure.
    if (Take("UnlockFileEx"))
        return FALSE;
    return mReal.UnlockFileEx(file, reserved, bytesLow, bytesHigh, overlapped);
}

BOOL cFaultFileBackend::SetEndOfFile(HANDLE file)
{
    if (Take("SetEndOfFile"))
        return FALSE;
    return mReal.SetEndOfFile(file);
}

BOOL cFaultFileBackend::CloseHandle(HANDLE object)
{
    if (Take("CloseHandle")) {
        // As on Linux, a failed close still frees the handle.
        DWORD code = GetLastError();
        mReal.CloseHandle(object);
        // The real close may change the last error, so the planned code is saved before it and set
        // again after.
        SetLastError(code);
        return FALSE;
    }
    return mReal.CloseHandle(object);
}

cFaultFsBackend::cFaultFsBackend() :
    cFaultPlan({"DeleteFileW", "MoveFileExW", "CopyFileW", "GetFileAttributesW", "SetFileAttributesW",
                "CreateDirectoryW", "RemoveDirectoryW", "FindFirstFileW", "FindNextFileW", "FindClose",
                "GetTempPathW", "GetCurrentDirectoryW", "SetCurrentDirectoryW", "GetFullPathNameW",
                "GetModuleFileNameW", "GetFileStatusW", "SetFileAccessTimeW", "MakeUniqueNameW",
                "GetFileAttributesExW", "_waccess", "GetFindFileStatus"}),
    mPrevious(SetFsBackend(this)), mReal(LinuxFsBackend())
{
}
cFaultFsBackend::~cFaultFsBackend() { SetFsBackend(mPrevious); }

// Writes one method that asks the plan and forwards. #call turns the method's name into the string
// given to Take, so the constructor's list has to spell it the same way. params and args carry
// their own parentheses, which lets their commas pass through the macro as one argument.
// GetModuleFileNameW and FindClose do more and are written out below.
#define KV_FORWARD(result, failValue, call, params, args)                                         \
    result cFaultFsBackend::call params                                                          \
    {                                                                                            \
        if (Take(#call))                                                                         \
            return failValue;                                                                    \
        return mReal.call args;                                                                  \
    }

// The second argument is what a failed call returns, and it differs by call: FALSE, 0 for the
// calls that give a length, -1 for _waccess, and the two INVALID values.
KV_FORWARD(BOOL, FALSE, DeleteFileW, (LPCWSTR name), (name))
KV_FORWARD(BOOL, FALSE, MoveFileExW, (LPCWSTR from, LPCWSTR to, DWORD flags), (from, to, flags))
KV_FORWARD(BOOL, FALSE, CopyFileW, (LPCWSTR from, LPCWSTR to, BOOL failIfExists), (from, to, failIfExists))
KV_FORWARD(DWORD, INVALID_FILE_ATTRIBUTES, GetFileAttributesW, (LPCWSTR name), (name))
KV_FORWARD(BOOL, FALSE, SetFileAttributesW, (LPCWSTR name, DWORD attributes), (name, attributes))
KV_FORWARD(BOOL, FALSE, CreateDirectoryW, (LPCWSTR name, LPSECURITY_ATTRIBUTES security), (name, security))
KV_FORWARD(BOOL, FALSE, RemoveDirectoryW, (LPCWSTR name), (name))
KV_FORWARD(HANDLE, INVALID_HANDLE_VALUE, FindFirstFileW, (LPCWSTR pattern, LPWIN32_FIND_DATAW data), (pattern, data))
KV_FORWARD(BOOL, FALSE, FindNextFileW, (HANDLE search, LPWIN32_FIND_DATAW data), (search, data))
KV_FORWARD(DWORD, 0, GetTempPathW, (DWORD size, LPWSTR buffer), (size, buffer))
KV_FORWARD(DWORD, 0, GetCurrentDirectoryW, (DWORD size, LPWSTR buffer), (size, buffer))
KV_FORWARD(BOOL, FALSE, SetCurrentDirectoryW, (LPCWSTR name), (name))
KV_FORWARD(DWORD, 0, GetFullPathNameW, (LPCWSTR name, DWORD size, LPWSTR buffer, LPWSTR* filePart),
           (name, size, buffer, filePart))
KV_FORWARD(BOOL, FALSE, GetFileStatusW, (LPCWSTR name, FILE_STATUS64* status), (name, status))
KV_FORWARD(BOOL, FALSE, SetFileAccessTimeW, (LPCWSTR name, const FILETIME* accessTime), (name, accessTime))
KV_FORWARD(BOOL, FALSE, MakeUniqueNameW, (TSTRING& nameTemplate), (nameTemplate))
KV_FORWARD(BOOL, FALSE, GetFileAttributesExW, (LPCWSTR name, GET_FILEEX_INFO_LEVELS level, LPVOID information),
           (name, level, information))
KV_FORWARD(int, -1, _waccess, (LPCWSTR name, int mode), (name, mode))
KV_FORWARD(BOOL, FALSE, GetFindFileStatus, (HANDLE search, FILE_STATUS64* status), (search, status))
#undef KV_FORWARD

DWORD cFaultFsBackend::GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size)
{
    if (Take("GetModuleFileNameW"))
        return 0;
    if (!mAnswerModule)
        return mReal.GetModuleFileNameW(module, buffer, size);
    // Null stands for the program itself, the one module the set name can answer for.
    if (module != nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    // Checked before size - 1 below, which would wrap round to a huge number for 0.
    if (size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // As the system does: a buffer too small gets the name cut short and a
    // terminator, and the answer is its size.
    const size_t fits = std::min<size_t>(mModuleFileName.size(), size - 1);
    // With a name of 10 characters and a size of 6, fits is 5: five characters and a terminator
    // are written and 6 is returned. A size of 11 holds the name whole and returns 10, without the
    // terminator.
    std::char_traits<char16_t>::copy(buffer, mModuleFileName.data(), fits);
    buffer[fits] = 0;
    if (fits < mModuleFileName.size()) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(fits);
}

BOOL cFaultFsBackend::FindClose(HANDLE search)
{
    if (Take("FindClose")) {
        DWORD code = GetLastError();
        // As with CloseHandle, the search is closed all the same, so a planned failure leaks no
        // handle.
        mReal.FindClose(search);
        SetLastError(code);
        return FALSE;
    }
    return mReal.FindClose(search);
}

cFakeSystemBackend::cFakeSystemBackend() :
    cFaultPlan({"GetComputerNameW", "GetUserNameW", "GetVersionExW", "Sleep", "GetHostAddress"}),
    mPrevious(SetSystemBackend(this)), mReal(LinuxSystemBackend())
{
}

// From here on the clock stands still at this time until it is set again.
void cFakeSystemBackend::SetTime(LONGLONG unixSeconds, LONG nanoseconds)
{
    mTime = UnixTimeToFileTime(unixSeconds, nanoseconds);
    mAnswerTime = true;
}

void cFakeSystemBackend::GetSystemTimeAsFileTime(LPFILETIME time)
{
    if (mAnswerTime)
        *time = mTime;
    else
        mReal.GetSystemTimeAsFileTime(time);
}
cFakeSystemBackend::~cFakeSystemBackend() { SetSystemBackend(mPrevious); }

BOOL cFakeSystemBackend::GetComputerNameW(LPWSTR buffer, LPDWORD size)
{
    if (Take("GetComputerNameW"))
        return FALSE;
    if (!mAnswerName)
        return mReal.GetComputerNameW(buffer, size);
    // size counts characters. For a computer named HOST, a null buffer or a size under 5 gets 5
    // back, the terminator included; on success it becomes 4, without it.
    if (!buffer || *size < mComputerName.size() + 1) {
        *size = static_cast<DWORD>(mComputerName.size() + 1);
        SetLastError(ERROR_BUFFER_OVERFLOW);
        return FALSE;
    }
    std::char_traits<char16_t>::copy(buffer, mComputerName.data(), mComputerName.size());
    buffer[mComputerName.size()] = 0;
    *size = static_cast<DWORD>(mComputerName.size());
    return TRUE;
}

BOOL cFakeSystemBackend::GetUserNameW(LPWSTR buffer, LPDWORD size)
{
    if (Take("GetUserNameW"))
        return FALSE;
    return mReal.GetUserNameW(buffer, size);
}

BOOL cFakeSystemBackend::GetVersionExW(LPOSVERSIONINFOW info)
{
    if (Take("GetVersionExW"))
        return FALSE;
    // The real answer fills the structure first and just the platform id is then replaced, so the
    // other fields stay as the real backend gave them.
    BOOL ok = mReal.GetVersionExW(info);
    if (ok && mAnswerPlatform)
        info->dwPlatformId = mPlatform;
    return ok;
}

void cFakeSystemBackend::Sleep(DWORD milliseconds)
{
    // Sleep has no result to fail with, so the answer of Take is dropped; the call is still
    // counted.
    Take("Sleep");
    sleeps.push_back(milliseconds);
}

BOOL cFakeSystemBackend::GetHostAddress(LPDWORD address)
{
    if (Take("GetHostAddress"))
        return FALSE;
    return mReal.GetHostAddress(address);
}

cFaultSecurityBackend::cFaultSecurityBackend() :
    cFaultPlan({"GetFileSecurityW", "GetKernelObjectSecurity", "SetFileSecurityW", "LookupAccountSidW", "LookupAccountNameW", "OpenProcessToken",
                "LookupPrivilegeValueW", "PrivilegeCheck", "AdjustTokenPrivileges", "GetAclInformation"}),
    mPrevious(SetSecurityBackend(this)), mReal(LinuxSecurityBackend())
{
}
cFaultSecurityBackend::~cFaultSecurityBackend() { SetSecurityBackend(mPrevious); }

// Does the same as the macro above without a result type or failure value, since these calls
// return BOOL and fail with FALSE.
#define KV_FORWARD(call, params, args)                                                           \
    BOOL cFaultSecurityBackend::call params                                                      \
    {                                                                                            \
        if (Take(#call))                                                                         \
            return FALSE;                                                                        \
        return mReal.call args;                                                                  \
    }

KV_FORWARD(GetFileSecurityW,
           (LPCWSTR name, SECURITY_INFORMATION requested, PSECURITY_DESCRIPTOR descriptor, DWORD length,
            LPDWORD lengthNeeded),
           (name, requested, descriptor, length, lengthNeeded))
KV_FORWARD(GetKernelObjectSecurity,
           (HANDLE handle, SECURITY_INFORMATION requested, PSECURITY_DESCRIPTOR descriptor, DWORD length,
            LPDWORD lengthNeeded),
           (handle, requested, descriptor, length, lengthNeeded))
KV_FORWARD(SetFileSecurityW, (LPCWSTR name, SECURITY_INFORMATION information, PSECURITY_DESCRIPTOR descriptor),
           (name, information, descriptor))
KV_FORWARD(LookupAccountSidW,
           (LPCWSTR systemName, PSID sid, LPWSTR name, LPDWORD nameSize, LPWSTR domain, LPDWORD domainSize,
            PSID_NAME_USE use),
           (systemName, sid, name, nameSize, domain, domainSize, use))
KV_FORWARD(LookupAccountNameW,
           (LPCWSTR systemName, LPCWSTR accountName, PSID sid, LPDWORD sidSize, LPWSTR domain, LPDWORD domainSize,
            PSID_NAME_USE use),
           (systemName, accountName, sid, sidSize, domain, domainSize, use))
KV_FORWARD(OpenProcessToken, (HANDLE process, DWORD access, PHANDLE token), (process, access, token))
KV_FORWARD(LookupPrivilegeValueW, (LPCWSTR systemName, LPCWSTR privilegeName, PLUID luid),
           (systemName, privilegeName, luid))
KV_FORWARD(PrivilegeCheck, (HANDLE token, PPRIVILEGE_SET privileges, LPBOOL result), (token, privileges, result))
KV_FORWARD(GetAclInformation, (PACL acl, LPVOID information, DWORD length, ACL_INFORMATION_CLASS which),
           (acl, information, length, which))
#undef KV_FORWARD

BOOL cFaultSecurityBackend::AdjustTokenPrivileges(HANDLE token, BOOL disableAll, PTOKEN_PRIVILEGES newState,
                                                  DWORD length, PTOKEN_PRIVILEGES previousState, PDWORD returnLength)
{
    if (Take("AdjustTokenPrivileges"))
        return FALSE;
    // Windows reports a privilege the token lacks this way: the call returns TRUE and the last
    // error is ERROR_NOT_ALL_ASSIGNED, so a caller that checks the result alone misses it.
    // Disabling all privileges still goes to the real backend.
    if (mRefuse && !disableAll) {
        if (returnLength)
            *returnLength = 0;
        // A count of 0 says no privilege was changed, so there is none to restore. The length
        // check keeps the write inside the caller's buffer.
        if (previousState && length >= sizeof(DWORD))
            previousState->PrivilegeCount = 0;
        SetLastError(ERROR_NOT_ALL_ASSIGNED);
        return TRUE;
    }
    return mReal.AdjustTokenPrivileges(token, disableAll, newState, length, previousState, returnLength);
}

cFaultRegistryBackend::cFaultRegistryBackend() :
    cFaultPlan({"RegOpenKeyExW", "RegCreateKeyExW", "RegCloseKey", "RegQueryInfoKeyW", "RegEnumKeyExW",
                "RegEnumValueW", "RegQueryValueExW", "RegSetValueExW", "RegGetKeySecurity"}),
    mPrevious(SetRegistryBackend(this)), mReal(LinuxRegistryBackend())
{
}

cFaultRegistryBackend::~cFaultRegistryBackend() { SetRegistryBackend(mPrevious); }

// Keeps the rights or the security parts asked for next to the call's name, so a test can check
// what was requested whether or not the call then fails.
bool cFaultRegistryBackend::Planned(const char* call, REGSAM access, SECURITY_INFORMATION requested)
{
    mRecord.push_back({call, access, requested});
    return Take(call);
}

LSTATUS cFaultRegistryBackend::RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM access, PHKEY result)
{
    // Registry calls return their error code instead of a flag. Take has just put the planned code
    // in the last error, so it is fetched from there; a call made in between could change it.
    if (Planned("RegOpenKeyExW", access))
        return static_cast<LSTATUS>(GetLastError());
    return mReal.RegOpenKeyExW(key, subKey, options, access, result);
}

LSTATUS cFaultRegistryBackend::RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR keyClass,
                                               DWORD options, REGSAM access, LPSECURITY_ATTRIBUTES security,
                                               PHKEY result, LPDWORD disposition)
{
    if (Planned("RegCreateKeyExW", access))
        return static_cast<LSTATUS>(GetLastError());
    return mReal.RegCreateKeyExW(key, subKey, reserved, keyClass, options, access, security, result, disposition);
}

LSTATUS cFaultRegistryBackend::RegCloseKey(HKEY key)
{
    if (Planned("RegCloseKey"))
        return static_cast<LSTATUS>(GetLastError());
    return mReal.RegCloseKey(key);
}

LSTATUS cFaultRegistryBackend::RegQueryInfoKeyW(HKEY key, LPWSTR keyClass, LPDWORD classLength, LPDWORD reserved,
                                                LPDWORD subKeys, LPDWORD maxSubKeyLength, LPDWORD maxClassLength,
                                                LPDWORD values, LPDWORD maxValueNameLength, LPDWORD maxValueLength,
                                                LPDWORD securityDescriptorLength, PFILETIME lastWriteTime)
{
    if (Planned("RegQueryInfoKeyW"))
        return static_cast<LSTATUS>(GetLastError());
    return mReal.RegQueryInfoKeyW(key, keyClass, classLength, reserved, subKeys, maxSubKeyLength, maxClassLength,
                                  values, maxValueNameLength, maxValueLength, securityDescriptorLength,
                                  lastWriteTime);
}

LSTATUS cFaultRegistryBackend::RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameLength,
                                             LPDWORD reserved, LPWSTR keyClass, LPDWORD classLength,
                                             PFILETIME lastWriteTime)
{
    // ERROR_NO_MORE_ITEMS planned with a skip of 2 ends an enumeration on its third call, however
    // many subkeys there are.
    if (Planned("RegEnumKeyExW"))
        return static_cast<LSTATUS>(GetLastError());
    return mReal.RegEnumKeyExW(key, index, name, nameLength, reserved, keyClass, classLength, lastWriteTime);
}

LSTATUS cFaultRegistryBackend::RegEnumValueW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameLength,
                                             LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD dataLength)
{
    if (Planned("RegEnumValueW"))
        return static_cast<LSTATUS>(GetLastError());
    return mReal.RegEnumValueW(key, index, name, nameLength, reserved, type, data, dataLength);
}

LSTATUS cFaultRegistryBackend::RegQueryValueExW(HKEY key, LPCWSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data,
                                                LPDWORD dataLength)
{
    // A planned failure does not update dataLength, so a planned ERROR_MORE_DATA gives the caller
    // no new size.
    if (Planned("RegQueryValueExW"))
        return static_cast<LSTATUS>(GetLastError());
    return mReal.RegQueryValueExW(key, name, reserved, type, data, dataLength);
}

LSTATUS cFaultRegistryBackend::RegSetValueExW(HKEY key, LPCWSTR name, DWORD reserved, DWORD type, const BYTE* data,
                                              DWORD dataLength)
{
    if (Planned("RegSetValueExW"))
        return static_cast<LSTATUS>(GetLastError());
    return mReal.RegSetValueExW(key, name, reserved, type, data, dataLength);
}

LSTATUS cFaultRegistryBackend::RegGetKeySecurity(HKEY key, SECURITY_INFORMATION requested,
                                                 PSECURITY_DESCRIPTOR descriptor, LPDWORD descriptorLength)
{
    // This call takes no access rights, so 0 is recorded for them, and requested shows whether,
    // for example, the SACL was asked for.
    if (Planned("RegGetKeySecurity", 0, requested))
        return static_cast<LSTATUS>(GetLastError());
    return mReal.RegGetKeySecurity(key, requested, descriptor, descriptorLength);
}
