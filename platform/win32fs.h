// Names in the file system: deleting, renaming and copying files, attributes,
// directories and their listing, the temporary and working directories, full
// path names, the program's own path, the file status and access times.
//
// Names go through the drive map (platform/drivemap.h). Behind the calls sits
// the process-wide file-system backend (Linux for real runs, a test's backend
// to inject failures). Calls that answer a name use the two-call length
// protocol of the system: with a buffer too small they answer the size needed
// including the terminator and write nothing; otherwise the length written
// without it.
#pragma once

#include "platform/win32file.h"

constexpr DWORD MAX_PATH = 260;
constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;

// MoveFileExW flags.
enum : DWORD {
    MOVEFILE_REPLACE_EXISTING = 0x1,
    MOVEFILE_COPY_ALLOWED = 0x2,
    MOVEFILE_WRITE_THROUGH = 0x8,
};

struct WIN32_FIND_DATAW {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD dwReserved0;
    DWORD dwReserved1;
    WCHAR cFileName[MAX_PATH];
    WCHAR cAlternateFileName[14];
};
using LPWIN32_FIND_DATAW = WIN32_FIND_DATAW*;

using HMODULE = HANDLE;

// GetFileAttributesExW: the one information level there is.
enum GET_FILEEX_INFO_LEVELS : int { GetFileExInfoStandard = 0 };

struct WIN32_FILE_ATTRIBUTE_DATA {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
};
using LPWIN32_FILE_ATTRIBUTE_DATA = WIN32_FILE_ATTRIBUTE_DATA*;

// The status of a file system object itself (a link is not followed), as the
// system reports it: 64-bit numbers throughout; times in seconds since
// 1970-01-01 UTC with their nanoseconds.
struct FILE_STATUS64 {
    ULONGLONG device;
    ULONGLONG inode;
    DWORD mode;    // type and permission bits (0xF000 type: 0x1000 FIFO, 0x2000 character device,
                   // 0x4000 directory, 0x6000 block device, 0x8000 regular, 0xA000 link, 0xC000 socket)
    ULONGLONG linkCount;
    DWORD uid;
    DWORD gid;
    ULONGLONG rdev;
    LONGLONG size;
    LONGLONG blockSize;
    LONGLONG blockCount; // 512-byte units
    LONGLONG accessTime;
    LONG accessTimeNs;
    LONGLONG modificationTime;
    LONG modificationTimeNs;
    LONGLONG changeTime;
    LONG changeTimeNs;
};

// FILETIME and the seconds and nanoseconds since 1970-01-01 UTC.
FILETIME UnixTimeToFileTime(LONGLONG seconds, LONG nanoseconds);
void FileTimeToUnixTime(const FILETIME& time, LONGLONG& seconds, LONG& nanoseconds);

class iFsBackend {
public:
    virtual ~iFsBackend() = default;
    virtual BOOL DeleteFileW(LPCWSTR name) = 0;
    virtual BOOL MoveFileExW(LPCWSTR from, LPCWSTR to, DWORD flags) = 0;
    virtual BOOL CopyFileW(LPCWSTR from, LPCWSTR to, BOOL failIfExists) = 0;
    virtual DWORD GetFileAttributesW(LPCWSTR name) = 0;
    virtual BOOL SetFileAttributesW(LPCWSTR name, DWORD attributes) = 0;
    virtual BOOL CreateDirectoryW(LPCWSTR name, LPSECURITY_ATTRIBUTES security) = 0;
    virtual BOOL RemoveDirectoryW(LPCWSTR name) = 0;
    virtual HANDLE FindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW data) = 0;
    virtual BOOL FindNextFileW(HANDLE search, LPWIN32_FIND_DATAW data) = 0;
    virtual BOOL FindClose(HANDLE search) = 0;
    virtual BOOL GetFindFileStatus(HANDLE search, FILE_STATUS64* status) = 0;
    virtual DWORD GetTempPathW(DWORD size, LPWSTR buffer) = 0;
    virtual DWORD GetCurrentDirectoryW(DWORD size, LPWSTR buffer) = 0;
    virtual BOOL SetCurrentDirectoryW(LPCWSTR name) = 0;
    virtual DWORD GetFullPathNameW(LPCWSTR name, DWORD size, LPWSTR buffer, LPWSTR* filePart) = 0;
    virtual DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size) = 0;
    virtual BOOL GetFileStatusW(LPCWSTR name, FILE_STATUS64* status) = 0;
    virtual BOOL SetFileAccessTimeW(LPCWSTR name, const FILETIME* accessTime) = 0;
    virtual BOOL MakeUniqueNameW(TSTRING& nameTemplate) = 0;
    virtual BOOL GetFileAttributesExW(LPCWSTR name, GET_FILEEX_INFO_LEVELS level, LPVOID information) = 0;
    // The runtime library's access test (platform/crtaccess.h).
    virtual int _waccess(LPCWSTR name, int mode) = 0;
};

iFsBackend& FsBackend();
iFsBackend& LinuxFsBackend();
// Installs a backend (null: the Linux backend); returns the one it replaces.
iFsBackend* SetFsBackend(iFsBackend* backend);

// Removes a file (not a directory: ERROR_ACCESS_DENIED).
inline BOOL DeleteFileW(LPCWSTR name) { return FsBackend().DeleteFileW(name); }
// Renames a file or directory in one step. With MOVEFILE_REPLACE_EXISTING an
// existing target is replaced atomically (rename(2): at every moment the
// target name holds the old file or the new one); without it an existing
// target fails with ERROR_ALREADY_EXISTS. Links are renamed themselves, never
// followed. MOVEFILE_COPY_ALLOWED lets a file move to another file system by
// copying; MOVEFILE_WRITE_THROUGH syncs the target's directory afterwards.
inline BOOL MoveFileExW(LPCWSTR from, LPCWSTR to, DWORD flags) { return FsBackend().MoveFileExW(from, to, flags); }
inline BOOL MoveFileW(LPCWSTR from, LPCWSTR to) { return FsBackend().MoveFileExW(from, to, 0); }
// Copies a regular file's data. The target is written as a new 0600 file
// beside it, synced, and renamed into place, so an existing target (allowed
// unless failIfExists) is replaced whole or not at all, and a link in its
// place is replaced, not followed.
inline BOOL CopyFileW(LPCWSTR from, LPCWSTR to, BOOL failIfExists)
{
    return FsBackend().CopyFileW(from, to, failIfExists);
}
// Attributes from the status of the object itself: DIRECTORY, REPARSE_POINT
// for a link, READONLY when the owner has no write permission, NORMAL when
// none of these; INVALID_FILE_ATTRIBUTES with the last error on failure. On
// an NTFS volume that root mounted with ntfs-3g they are the volume's own
// (system.ntfs_attrib), DIRECTORY and REPARSE_POINT still from the object.
inline DWORD GetFileAttributesW(LPCWSTR name) { return FsBackend().GetFileAttributesW(name); }
// Only READONLY has an effect: set, it removes every write permission;
// cleared, it gives the owner write permission. Links are refused
// (ERROR_ACCESS_DENIED): their target is not the object named.
inline BOOL SetFileAttributesW(LPCWSTR name, DWORD attributes)
{
    return FsBackend().SetFileAttributesW(name, attributes);
}
// Creates a directory (permissions 0777 less the umask); an existing name
// fails with ERROR_ALREADY_EXISTS.
inline BOOL CreateDirectoryW(LPCWSTR name, LPSECURITY_ATTRIBUTES security)
{
    return FsBackend().CreateDirectoryW(name, security);
}
inline BOOL RemoveDirectoryW(LPCWSTR name) { return FsBackend().RemoveDirectoryW(name); }
// Lists a directory: the pattern is the directory and, after its last
// separator, a name with the wildcards * and ? ("*" and "*.*" match every
// name). Entries come in the system's order, "." and ".." included, each with
// the information GetFileAttributesExW gives and, on an NTFS volume, the
// short name the volume keeps (cAlternateFileName; empty elsewhere). A name
// without wildcards answers that object alone, without reading the
// directory; a pattern that is also the literal name of an entry (Linux
// names may hold * and ?) answers that entry first. A directory that cannot be read fails with
// its error (ERROR_PATH_NOT_FOUND, ERROR_ACCESS_DENIED, ...); no matching name
// with ERROR_FILE_NOT_FOUND. FindNextFileW ends with ERROR_NO_MORE_FILES, or
// with the error that stopped the reading.
inline HANDLE FindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW data)
{
    return FsBackend().FindFirstFileW(pattern, data);
}
inline BOOL FindNextFileW(HANDLE search, LPWIN32_FIND_DATAW data) { return FsBackend().FindNextFileW(search, data); }
inline BOOL FindClose(HANDLE search) { return FsBackend().FindClose(search); }
// The layer's own addition: the status of the entry a search answered last
// (FindFirstFileW or FindNextFileW), as the listing read it, so that a walk
// needs no second status call per entry. Fails with ERROR_NOT_SUPPORTED when
// the entry had none (it could not be read).
inline BOOL GetFindFileStatus(HANDLE search, FILE_STATUS64* status)
{
    return FsBackend().GetFindFileStatus(search, status);
}
// A directory search closed with FindClose when its holder goes.
using cScopedFindHandle = tScopedHandle<&FindClose, TRUE>;
// The temporary directory ($TMPDIR when it names a directory, else /tmp) with
// a trailing separator, in NT form under a mapped drive ("C:\tmp\"), else as
// a POSIX path.
inline DWORD GetTempPathW(DWORD size, LPWSTR buffer) { return FsBackend().GetTempPathW(size, buffer); }
// The working directory, in NT form under a mapped drive, else POSIX.
inline DWORD GetCurrentDirectoryW(DWORD size, LPWSTR buffer) { return FsBackend().GetCurrentDirectoryW(size, buffer); }
inline BOOL SetCurrentDirectoryW(LPCWSTR name) { return FsBackend().SetCurrentDirectoryW(name); }
// The full name, worked out from the text alone ("." and ".." resolved, links
// not looked at): an NT-form name stays NT form with backslashes and an upper
// case drive letter; a POSIX absolute path stays POSIX; a relative name is
// taken from the working directory's name. *filePart (when asked for) points
// at the last component in the buffer, or is null when the name ends in a
// separator.
inline DWORD GetFullPathNameW(LPCWSTR name, DWORD size, LPWSTR buffer, LPWSTR* filePart)
{
    return FsBackend().GetFullPathNameW(name, size, buffer, filePart);
}
// The running program's path (null module only), from /proc/self/exe, in NT
// form under a mapped drive. A buffer too small gets the truncated name and
// its terminator, the result is size and the last error
// ERROR_INSUFFICIENT_BUFFER.
inline DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size)
{
    return FsBackend().GetModuleFileNameW(module, buffer, size);
}
// The status of the named object itself: one lstat(2), which never opens the
// object and never follows a link.
inline BOOL GetFileStatusW(LPCWSTR name, FILE_STATUS64* status) { return FsBackend().GetFileStatusW(name, status); }
// Sets the last-access time alone, on the object itself (a link is not
// followed), with one utimensat(2): nothing is opened, no permission changes.
inline BOOL SetFileAccessTimeW(LPCWSTR name, const FILETIME* accessTime)
{
    return FsBackend().SetFileAccessTimeW(name, accessTime);
}
// The attributes, times and size of the object itself (a link is not
// followed): the attributes as GetFileAttributesW gives them; the times and,
// on an NTFS volume that root mounted with ntfs-3g, the volume's own
// (system.ntfs_times); elsewhere the creation time is the birth time where
// the file system keeps one, else the last write time (never the change
// time, never 0). The size of a directory is 0, of a link the length of its
// text. A level other than GetFileExInfoStandard fails with
// ERROR_INVALID_PARAMETER.
inline BOOL GetFileAttributesExW(LPCWSTR name, GET_FILEEX_INFO_LEVELS level, LPVOID information)
{
    return FsBackend().GetFileAttributesExW(name, level, information);
}
// Replaces the trailing "XXXXXX" of the template with six random letters and
// digits so that no existing object has the name. Fails with
// ERROR_INVALID_PARAMETER when the template does not end in "XXXXXX", and with
// ERROR_FILE_EXISTS when no free name was found. The name is not reserved:
// create the file with CREATE_NEW (or as a locked temporary file).
inline BOOL MakeUniqueNameW(TSTRING& nameTemplate) { return FsBackend().MakeUniqueNameW(nameTemplate); }
