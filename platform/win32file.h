// Files: opening, reading, writing, positioning and closing through handles.
//
// The calls keep the NT shape (names, argument order, results, last error);
// behind them sits the process-wide file backend (the Linux one for real
// runs; tests install another to inject failures). On Linux:
//   - every descriptor is opened close-on-exec; a FIFO is opened without
//     waiting for its other end;
//   - a file the call creates is created with mode 0600 (exclusively where the
//     disposition says the name must be new), and the last component of a
//     name opened for writing or creation is never followed: a symbolic link
//     there fails with ERROR_CANT_RESOLVE_FILENAME;
//   - FILE_FLAG_DELETE_ON_CLOSE with a disposition that may create makes a
//     locked temporary file: always a new file (an existing name fails with
//     ERROR_FILE_EXISTS), 0600, and unlinked at once, so nothing is left
//     behind even when the process dies; the name is free again at once;
//   - share modes are accepted and not enforced (Linux has no mandatory
//     sharing);
//   - ReadFile and WriteFile move the whole count unless the end of the file
//     or an error comes first, at the handle's own position (pread/pwrite);
//   - a directory opens only with FILE_FLAG_BACKUP_SEMANTICS, as on NT;
//     access without read or write rights opens the object for queries only;
//   - LockFileEx and UnlockFileEx lock the whole file, whatever range is
//     given (flock: advisory, held by the open handle, gone when it closes
//     or the process dies).
#pragma once

#include "platform/scopedhandle.h"
#include "platform/win32base.h"

// Access rights.
enum : DWORD {
    FILE_READ_DATA = 0x0001,
    FILE_WRITE_DATA = 0x0002,
    FILE_APPEND_DATA = 0x0004,
    FILE_READ_EA = 0x0008,
    FILE_WRITE_EA = 0x0010,
    FILE_EXECUTE = 0x0020,
    FILE_READ_ATTRIBUTES = 0x0080,
    FILE_WRITE_ATTRIBUTES = 0x0100,
    DELETE = 0x00010000,
    READ_CONTROL = 0x00020000,
    WRITE_DAC = 0x00040000,
    WRITE_OWNER = 0x00080000,
    SYNCHRONIZE = 0x00100000,
    ACCESS_SYSTEM_SECURITY = 0x01000000,
    GENERIC_ALL = 0x10000000,
    GENERIC_EXECUTE = 0x20000000,
    GENERIC_WRITE = 0x40000000,
    GENERIC_READ = 0x80000000,
};

// Share modes.
enum : DWORD {
    FILE_SHARE_READ = 0x1,
    FILE_SHARE_WRITE = 0x2,
    FILE_SHARE_DELETE = 0x4,
};

// Creation dispositions.
enum : DWORD {
    CREATE_NEW = 1,
    CREATE_ALWAYS = 2,
    OPEN_EXISTING = 3,
    OPEN_ALWAYS = 4,
    TRUNCATE_EXISTING = 5,
};

// File attributes and flags.
enum : DWORD {
    FILE_ATTRIBUTE_READONLY = 0x00000001,
    FILE_ATTRIBUTE_HIDDEN = 0x00000002,
    FILE_ATTRIBUTE_SYSTEM = 0x00000004,
    FILE_ATTRIBUTE_DIRECTORY = 0x00000010,
    FILE_ATTRIBUTE_ARCHIVE = 0x00000020,
    FILE_ATTRIBUTE_DEVICE = 0x00000040,
    FILE_ATTRIBUTE_NORMAL = 0x00000080,
    FILE_ATTRIBUTE_TEMPORARY = 0x00000100,
    FILE_ATTRIBUTE_SPARSE_FILE = 0x00000200,
    FILE_ATTRIBUTE_REPARSE_POINT = 0x00000400,
    FILE_ATTRIBUTE_COMPRESSED = 0x00000800,
    FILE_ATTRIBUTE_OFFLINE = 0x00001000,
    FILE_ATTRIBUTE_NOT_CONTENT_INDEXED = 0x00002000,
    FILE_ATTRIBUTE_ENCRYPTED = 0x00004000,
    FILE_FLAG_OPEN_REPARSE_POINT = 0x00200000,
    FILE_FLAG_BACKUP_SEMANTICS = 0x02000000,
    FILE_FLAG_DELETE_ON_CLOSE = 0x04000000,
    FILE_FLAG_SEQUENTIAL_SCAN = 0x08000000,
    FILE_FLAG_RANDOM_ACCESS = 0x10000000,
    FILE_FLAG_NO_BUFFERING = 0x20000000,
    FILE_FLAG_OVERLAPPED = 0x40000000,
    FILE_FLAG_WRITE_THROUGH = 0x80000000,
};

// SetFilePointer origins.
enum : DWORD {
    FILE_BEGIN = 0,
    FILE_CURRENT = 1,
    FILE_END = 2,
};

// LockFileEx flags.
enum : DWORD {
    LOCKFILE_FAIL_IMMEDIATELY = 0x1,
    LOCKFILE_EXCLUSIVE_LOCK = 0x2,
};

constexpr DWORD INVALID_SET_FILE_POINTER = 0xFFFFFFFF;
constexpr DWORD INVALID_FILE_SIZE = 0xFFFFFFFF;

using PLONG = LONG*;
using LPBYTE = BYTE*;

struct SECURITY_ATTRIBUTES {
    DWORD nLength;
    LPVOID lpSecurityDescriptor;
    BOOL bInheritHandle;
};
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;

// Overlapped input and output is not offered: callers pass null.
struct OVERLAPPED;
using LPOVERLAPPED = OVERLAPPED*;

// The file area's backend. Each operation has the contract of the call of the
// same name below.
class iFileBackend {
public:
    virtual ~iFileBackend() = default;
    virtual HANDLE CreateFileW(LPCWSTR fileName, DWORD access, DWORD shareMode, LPSECURITY_ATTRIBUTES security,
                               DWORD disposition, DWORD flagsAndAttributes, HANDLE templateFile) = 0;
    virtual BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD count, LPDWORD read, LPOVERLAPPED overlapped) = 0;
    virtual BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD count, LPDWORD written, LPOVERLAPPED overlapped) = 0;
    virtual DWORD SetFilePointer(HANDLE file, LONG distanceLow, PLONG distanceHigh, DWORD method) = 0;
    virtual DWORD GetFileSize(HANDLE file, LPDWORD sizeHigh) = 0;
    virtual BOOL FlushFileBuffers(HANDLE file) = 0;
    virtual BOOL SetEndOfFile(HANDLE file) = 0;
    virtual BOOL CloseHandle(HANDLE object) = 0;
    virtual BOOL LockFileEx(HANDLE file, DWORD flags, DWORD reserved, DWORD bytesLow, DWORD bytesHigh,
                            LPOVERLAPPED overlapped) = 0;
    virtual BOOL UnlockFileEx(HANDLE file, DWORD reserved, DWORD bytesLow, DWORD bytesHigh,
                              LPOVERLAPPED overlapped) = 0;
    // The backup reading of platform/win32streams.h.
    virtual BOOL BackupRead(HANDLE file, LPBYTE buffer, DWORD bytesToRead, LPDWORD bytesRead, BOOL abort,
                            BOOL processSecurity, LPVOID* context) = 0;
    virtual BOOL BackupSeek(HANDLE file, DWORD lowBytesToSeek, DWORD highBytesToSeek, LPDWORD lowSeeked,
                            LPDWORD highSeeked, LPVOID* context) = 0;
};

// The backend in use; the Linux backend unless a test installed another.
iFileBackend& FileBackend();
// The Linux backend (tests' backends forward to it).
iFileBackend& LinuxFileBackend();
// Installs a backend (null: the Linux backend) and returns the one it replaces.
// The caller keeps ownership.
iFileBackend* SetFileBackend(iFileBackend* backend);

// Opens or creates a file. Returns INVALID_HANDLE_VALUE on failure.
// FILE_FLAG_OPEN_REPARSE_POINT opens the object named itself, never what a
// link in the last component points to: a symbolic link opened so for
// reading (OPEN_EXISTING, no write access) reads as its text, and its
// information is the link's own (FILE_ATTRIBUTE_REPARSE_POINT). With
// OPEN_ALWAYS and CREATE_ALWAYS on an existing file it succeeds with the last
// error ERROR_ALREADY_EXISTS, else with 0.
inline HANDLE CreateFileW(LPCWSTR fileName, DWORD access, DWORD shareMode, LPSECURITY_ATTRIBUTES security,
                          DWORD disposition, DWORD flagsAndAttributes, HANDLE templateFile)
{
    return FileBackend().CreateFileW(fileName, access, shareMode, security, disposition, flagsAndAttributes,
                                     templateFile);
}
// Reads count bytes from the handle's position, fewer only at the end of the
// file; *read gets the number read (also on failure).
inline BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD count, LPDWORD read, LPOVERLAPPED overlapped)
{
    return FileBackend().ReadFile(file, buffer, count, read, overlapped);
}
// Writes all count bytes at the handle's position; *written gets the number
// written (also on failure).
inline BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD count, LPDWORD written, LPOVERLAPPED overlapped)
{
    return FileBackend().WriteFile(file, buffer, count, written, overlapped);
}
// Moves the position: the distance is the 64-bit value of *distanceHigh and
// distanceLow, or the signed distanceLow alone when distanceHigh is null.
// Returns the low half of the new position (the high half into
// *distanceHigh) with the last error 0; INVALID_SET_FILE_POINTER with the last
// error set (ERROR_NEGATIVE_SEEK before the start) on failure.
inline DWORD SetFilePointer(HANDLE file, LONG distanceLow, PLONG distanceHigh, DWORD method)
{
    return FileBackend().SetFilePointer(file, distanceLow, distanceHigh, method);
}
// The file's size: low half returned, high half into *sizeHigh, last error 0;
// INVALID_FILE_SIZE with the last error set on failure.
inline DWORD GetFileSize(HANDLE file, LPDWORD sizeHigh) { return FileBackend().GetFileSize(file, sizeHigh); }
// Writes the file's data and metadata to the device (fsync).
inline BOOL FlushFileBuffers(HANDLE file) { return FileBackend().FlushFileBuffers(file); }
// Cuts or extends the file at the handle's position.
inline BOOL SetEndOfFile(HANDLE file) { return FileBackend().SetEndOfFile(file); }
// Locks the open file: exclusively with LOCKFILE_EXCLUSIVE_LOCK, shared
// otherwise. It waits for a conflicting lock to go, or with
// LOCKFILE_FAIL_IMMEDIATELY fails at once with ERROR_LOCK_VIOLATION. The
// range stands for the whole file; overlapped is null. A handle holds one
// lock: locking it again converts the lock it holds.
inline BOOL LockFileEx(HANDLE file, DWORD flags, DWORD reserved, DWORD bytesLow, DWORD bytesHigh,
                       LPOVERLAPPED overlapped)
{
    return FileBackend().LockFileEx(file, flags, reserved, bytesLow, bytesHigh, overlapped);
}
// Gives back the handle's lock (closing the handle does too).
inline BOOL UnlockFileEx(HANDLE file, DWORD reserved, DWORD bytesLow, DWORD bytesHigh, LPOVERLAPPED overlapped)
{
    return FileBackend().UnlockFileEx(file, reserved, bytesLow, bytesHigh, overlapped);
}
struct BY_HANDLE_FILE_INFORMATION {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD dwVolumeSerialNumber;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD nNumberOfLinks;
    DWORD nFileIndexHigh;
    DWORD nFileIndexLow;
};
using LPBY_HANDLE_FILE_INFORMATION = BY_HANDLE_FILE_INFORMATION*;

// What the open object is: DIRECTORY, REPARSE_POINT for a link opened as
// itself, DEVICE for anything that is neither a regular file nor these (a
// FIFO, a socket, a device), READONLY when the owner may not write, else
// NORMAL; its size; the volume serial number (the device number) and the
// file index (the inode number), which together name the object on this
// system; the open object's last access and write times (the write time also
// stands for the creation time, which the status of an open object lacks).
BOOL GetFileInformationByHandle(HANDLE file, LPBY_HANDLE_FILE_INFORMATION information);
// The volume serial number that stands for a device number of the system's
// file status (FILE_STATUS64::device, cFileStatInfo::dev).
DWORD VolumeSerialOfDevice(ULONGLONG device);

// Closes any handle of the layer. The handle is gone afterwards even when the
// call fails (the failure says that data may not have reached the file).
inline BOOL CloseHandle(HANDLE object) { return FileBackend().CloseHandle(object); }

// A handle closed with CloseHandle when its holder goes: open files, the
// process token, any handle of the layer without a close call of its own.
using cScopedHandle = tScopedHandle<&CloseHandle, TRUE>;
