// Backends for tests: each forwards to the Linux backend of its area, records
// the calls made, and fails the calls a test has planned to fail, with the
// error code of the test's choice. Constructing one installs it for its area;
// destroying it puts the previous backend back. One per area at a time.
#pragma once

#include "platform/win32file.h"

#include <map>
#include <string>
#include <vector>

// Which calls fail, and the record of the calls made.
class cFaultPlan {
public:
    // The calls of the named function fail with the code: `times` of them
    // (-1: every one) after the first `skip` that pass.
    void Fail(const std::string& call, DWORD code, int times = 1, int skip = 0);
    // Records a call; true (with the last error set to the planned code) when
    // it is to fail.
    bool Take(const char* call);
    // The names of the calls made, in order.
    const std::vector<std::string>& Calls() const { return mCalls; }
    int Count(const std::string& call) const;
    void Clear();

private:
    struct cRule {
        DWORD code;
        int times;
        int skip;
    };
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

private:
    iFileBackend* mPrevious;
    iFileBackend& mReal;
    DWORD mReadLimit = 0xFFFFFFFF;
    std::vector<cCreateFileCall> mOpens;
};
