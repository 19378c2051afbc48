// Backends for tests: each forwards to the Linux backend of its area, records
// the calls made, and fails the calls a test has planned to fail, with the
// error code of the test's choice. Constructing one installs it for its area;
// destroying it puts the previous backend back. One per area at a time.
//
// A plan names the call as the area's backend does ("CreateFileW",
// "RegOpenKeyExW", ...): a name the backend does not answer fails the test at
// once, and a planned failure that was never taken fails it when the plan is
// cleared or the backend goes.
#pragma once

#include "platform/win32file.h"
#include "platform/win32fs.h"
#include "platform/win32registry.h"
#include "platform/win32security.h"
#include "platform/win32system.h"

#include <initializer_list>
#include <map>
#include <string>
#include <vector>

// Which calls fail, and the record of the calls made.
class cFaultPlan {
public:
    // The calls of the named function fail with the code: `times` of them
    // (-1: every one) after the first `skip` that pass. A name the backend
    // does not answer fails the test.
    void Fail(const std::string& call, DWORD code, int times = 1, int skip = 0);
    // Records a call; true (with the last error set to the planned code) when
    // it is to fail.
    bool Take(const char* call);
    // The names of the calls made, in order.
    const std::vector<std::string>& Calls() const { return mCalls; }
    int Count(const std::string& call) const;
    // Forgets the plan and the record; a planned failure never taken fails
    // the test.
    void Clear();

protected:
    // The names of the calls the backend answers.
    explicit cFaultPlan(std::initializer_list<const char*> calls);
    // A planned failure never taken fails the test.
    ~cFaultPlan();

private:
    struct cRule {
        DWORD code;
        int times;
        int skip;
        int taken = 0;
    };
    void CheckAllTaken() const;

    std::vector<std::string> mKnownCalls;
    std::map<std::string, cRule> mRules;
    std::vector<std::string> mCalls;
};

// The arguments of one CreateFileW call.
struct cCreateFileCall {
    TSTRING name;
    DWORD access;
    DWORD shareMode;
    DWORD disposition;
    DWORD flags;
};

class cFaultFileBackend : public iFileBackend, public cFaultPlan {
public:
    cFaultFileBackend();
    ~cFaultFileBackend() override;
    cFaultFileBackend(const cFaultFileBackend&) = delete;
    cFaultFileBackend& operator=(const cFaultFileBackend&) = delete;

    // Each ReadFile then reads at most this many bytes (a short read).
    void LimitReads(DWORD bytes) { mReadLimit = bytes; }
    const std::vector<cCreateFileCall>& Opens() const { return mOpens; }

    HANDLE CreateFileW(LPCWSTR fileName, DWORD access, DWORD shareMode, LPSECURITY_ATTRIBUTES security,
                       DWORD disposition, DWORD flags, HANDLE templateFile) override;
    BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD count, LPDWORD read, LPOVERLAPPED overlapped) override;
    BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD count, LPDWORD written, LPOVERLAPPED overlapped) override;
    DWORD SetFilePointer(HANDLE file, LONG distanceLow, PLONG distanceHigh, DWORD method) override;
    DWORD GetFileSize(HANDLE file, LPDWORD sizeHigh) override;
    BOOL FlushFileBuffers(HANDLE file) override;
    BOOL SetEndOfFile(HANDLE file) override;
    BOOL CloseHandle(HANDLE object) override;
    BOOL LockFileEx(HANDLE file, DWORD flags, DWORD reserved, DWORD bytesLow, DWORD bytesHigh,
                    LPOVERLAPPED overlapped) override;
    BOOL UnlockFileEx(HANDLE file, DWORD reserved, DWORD bytesLow, DWORD bytesHigh, LPOVERLAPPED overlapped) override;
    // A call with abort set always passes: it only releases the context.
    BOOL BackupRead(HANDLE file, LPBYTE buffer, DWORD bytesToRead, LPDWORD bytesRead, BOOL abort,
                    BOOL processSecurity, LPVOID* context) override;
    BOOL BackupSeek(HANDLE file, DWORD lowBytesToSeek, DWORD highBytesToSeek, LPDWORD lowSeeked,
                    LPDWORD highSeeked, LPVOID* context) override;

private:
    iFileBackend* mPrevious;
    iFileBackend& mReal;
    DWORD mReadLimit = 0xFFFFFFFF;
    std::vector<cCreateFileCall> mOpens;
};

class cFaultFsBackend : public iFsBackend, public cFaultPlan {
public:
    cFaultFsBackend();
    ~cFaultFsBackend() override;
    cFaultFsBackend(const cFaultFsBackend&) = delete;
    cFaultFsBackend& operator=(const cFaultFsBackend&) = delete;

    // GetModuleFileNameW answers this path (the running program's path as the
    // system would give it, in NT form or as a POSIX path), with the call's
    // two-size protocol.
    void AnswerModuleFileName(const TSTRING& path)
    {
        mModuleFileName = path;
        mAnswerModule = true;
    }

    BOOL DeleteFileW(LPCWSTR name) override;
    BOOL MoveFileExW(LPCWSTR from, LPCWSTR to, DWORD flags) override;
    BOOL CopyFileW(LPCWSTR from, LPCWSTR to, BOOL failIfExists) override;
    DWORD GetFileAttributesW(LPCWSTR name) override;
    BOOL SetFileAttributesW(LPCWSTR name, DWORD attributes) override;
    BOOL CreateDirectoryW(LPCWSTR name, LPSECURITY_ATTRIBUTES security) override;
    BOOL RemoveDirectoryW(LPCWSTR name) override;
    HANDLE FindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW data) override;
    BOOL FindNextFileW(HANDLE search, LPWIN32_FIND_DATAW data) override;
    BOOL FindClose(HANDLE search) override;
    BOOL GetFindFileStatus(HANDLE search, FILE_STATUS64* status) override;
    DWORD GetTempPathW(DWORD size, LPWSTR buffer) override;
    DWORD GetCurrentDirectoryW(DWORD size, LPWSTR buffer) override;
    BOOL SetCurrentDirectoryW(LPCWSTR name) override;
    DWORD GetFullPathNameW(LPCWSTR name, DWORD size, LPWSTR buffer, LPWSTR* filePart) override;
    DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size) override;
    BOOL GetFileStatusW(LPCWSTR name, FILE_STATUS64* status) override;
    BOOL SetFileAccessTimeW(LPCWSTR name, const FILETIME* accessTime) override;
    BOOL MakeUniqueNameW(TSTRING& nameTemplate) override;
    BOOL GetFileAttributesExW(LPCWSTR name, GET_FILEEX_INFO_LEVELS level, LPVOID information) override;
    int _waccess(LPCWSTR name, int mode) override;

private:
    iFsBackend* mPrevious;
    iFsBackend& mReal;
    bool mAnswerModule = false;
    TSTRING mModuleFileName;
};

// The system's answers of a test's choice: a failing call, GetVersionExW
// answering another platform, another computer name, or the clock at a time
// of the test's choice.
class cFakeSystemBackend : public iSystemBackend, public cFaultPlan {
public:
    cFakeSystemBackend();
    ~cFakeSystemBackend() override;
    cFakeSystemBackend(const cFakeSystemBackend&) = delete;
    cFakeSystemBackend& operator=(const cFakeSystemBackend&) = delete;

    // GetVersionExW answers this platform id (VER_PLATFORM_WIN32_WINDOWS, ...).
    void AnswerPlatform(DWORD platformId) { mPlatform = platformId; mAnswerPlatform = true; }
    // GetComputerNameW answers this name.
    void AnswerComputerName(const TSTRING& name) { mComputerName = name; mAnswerName = true; }
    // The clock stands at this time (seconds since 1970-01-01 UTC) until it is
    // set again; every reading of the current time in the code base sees it.
    void SetTime(LONGLONG unixSeconds, LONG nanoseconds = 0);

    BOOL GetComputerNameW(LPWSTR buffer, LPDWORD size) override;
    BOOL GetUserNameW(LPWSTR buffer, LPDWORD size) override;
    BOOL GetVersionExW(LPOSVERSIONINFOW info) override;
    void Sleep(DWORD milliseconds) override;
    BOOL GetHostAddress(LPDWORD address) override;
    void GetSystemTimeAsFileTime(LPFILETIME time) override;

    // The milliseconds of each Sleep (which returns at once).
    std::vector<DWORD> sleeps;

private:
    iSystemBackend* mPrevious;
    iSystemBackend& mReal;
    bool mAnswerPlatform = false;
    DWORD mPlatform = 0;
    bool mAnswerName = false;
    TSTRING mComputerName;
    bool mAnswerTime = false;
    FILETIME mTime{0, 0};
};

// Security calls with failures of a test's choice; and a token that holds no
// privilege at all (RefuseAllPrivileges): AdjustTokenPrivileges then assigns
// nothing and says so with ERROR_NOT_ALL_ASSIGNED, as a process without the
// rights sees it.
class cFaultSecurityBackend : public iSecurityBackend, public cFaultPlan {
public:
    cFaultSecurityBackend();
    ~cFaultSecurityBackend() override;
    cFaultSecurityBackend(const cFaultSecurityBackend&) = delete;
    cFaultSecurityBackend& operator=(const cFaultSecurityBackend&) = delete;

    void RefuseAllPrivileges() { mRefuse = true; }

    BOOL GetFileSecurityW(LPCWSTR name, SECURITY_INFORMATION requested, PSECURITY_DESCRIPTOR descriptor,
                          DWORD length, LPDWORD lengthNeeded) override;
    BOOL SetFileSecurityW(LPCWSTR name, SECURITY_INFORMATION information, PSECURITY_DESCRIPTOR descriptor) override;
    BOOL GetKernelObjectSecurity(HANDLE handle, SECURITY_INFORMATION requested, PSECURITY_DESCRIPTOR descriptor,
                                 DWORD length, LPDWORD lengthNeeded) override;
    BOOL LookupAccountSidW(LPCWSTR systemName, PSID sid, LPWSTR name, LPDWORD nameSize, LPWSTR domain,
                           LPDWORD domainSize, PSID_NAME_USE use) override;
    BOOL LookupAccountNameW(LPCWSTR systemName, LPCWSTR accountName, PSID sid, LPDWORD sidSize, LPWSTR domain,
                            LPDWORD domainSize, PSID_NAME_USE use) override;
    BOOL OpenProcessToken(HANDLE process, DWORD access, PHANDLE token) override;
    BOOL LookupPrivilegeValueW(LPCWSTR systemName, LPCWSTR privilegeName, PLUID luid) override;
    BOOL PrivilegeCheck(HANDLE token, PPRIVILEGE_SET privileges, LPBOOL result) override;
    BOOL AdjustTokenPrivileges(HANDLE token, BOOL disableAll, PTOKEN_PRIVILEGES newState, DWORD length,
                               PTOKEN_PRIVILEGES previousState, PDWORD returnLength) override;
    BOOL GetAclInformation(PACL acl, LPVOID information, DWORD length, ACL_INFORMATION_CLASS which) override;

private:
    iSecurityBackend* mPrevious;
    iSecurityBackend& mReal;
    bool mRefuse = false;
};

// One registry call as a test sees it: the call's name, the access asked for
// (opens) and the security information asked for (RegGetKeySecurity).
struct cRegistryCall {
    std::string call;
    REGSAM access = 0;
    SECURITY_INFORMATION requested = 0;
};

// Registry calls with failures of a test's choice: a planned call answers the
// planned code instead of going to the hives.
class cFaultRegistryBackend : public iRegistryBackend, public cFaultPlan {
public:
    cFaultRegistryBackend();
    ~cFaultRegistryBackend() override;
    cFaultRegistryBackend(const cFaultRegistryBackend&) = delete;
    cFaultRegistryBackend& operator=(const cFaultRegistryBackend&) = delete;

    const std::vector<cRegistryCall>& Record() const { return mRecord; }

    LSTATUS RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM access, PHKEY result) override;
    LSTATUS RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR keyClass, DWORD options, REGSAM access,
                            LPSECURITY_ATTRIBUTES security, PHKEY result, LPDWORD disposition) override;
    LSTATUS RegCloseKey(HKEY key) override;
    LSTATUS RegQueryInfoKeyW(HKEY key, LPWSTR keyClass, LPDWORD classLength, LPDWORD reserved, LPDWORD subKeys,
                             LPDWORD maxSubKeyLength, LPDWORD maxClassLength, LPDWORD values,
                             LPDWORD maxValueNameLength, LPDWORD maxValueLength, LPDWORD securityDescriptorLength,
                             PFILETIME lastWriteTime) override;
    LSTATUS RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameLength, LPDWORD reserved,
                          LPWSTR keyClass, LPDWORD classLength, PFILETIME lastWriteTime) override;
    LSTATUS RegEnumValueW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameLength, LPDWORD reserved, LPDWORD type,
                          LPBYTE data, LPDWORD dataLength) override;
    LSTATUS RegQueryValueExW(HKEY key, LPCWSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data,
                             LPDWORD dataLength) override;
    LSTATUS RegSetValueExW(HKEY key, LPCWSTR name, DWORD reserved, DWORD type, const BYTE* data,
                           DWORD dataLength) override;
    LSTATUS RegGetKeySecurity(HKEY key, SECURITY_INFORMATION requested, PSECURITY_DESCRIPTOR descriptor,
                              LPDWORD descriptorLength) override;

private:
    bool Planned(const char* call, REGSAM access = 0, SECURITY_INFORMATION requested = 0);

    iRegistryBackend* mPrevious;
    iRegistryBackend& mReal;
    std::vector<cRegistryCall> mRecord;
};
