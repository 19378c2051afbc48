// The operating-system services: the one place where the system asks the
// operating system about files, directories, names and errors.
//
// One services object exists per process. Each program's start-up installs a
// cWin32FSServices (SetInstance); GetInstance answers it, or a process-wide
// cWin32FSServices when none was installed. Operations that answer bool
// report failure by false and raise nothing; the others raise
// eFSServicesGeneric (file name: the path concerned; message: the system's
// text for the last error) unless their comment says otherwise.
#pragma once

#include "core/coreerrors.h"
#include "platform/tchar.h"
#include "platform/win32fs.h"

#include <cstdint>
#include <functional>
#include <list>
#include <vector>

// The status of a file system object, filled by iFSServices::Stat.
class cFileStatInfo {
public:
    // Object types (the file-system genre's type values).
    enum : int {
        TY_INVALID = 0,
        TY_FILE = 1,
        TY_DIR = 2,
        TY_BLOCKDEV = 3,
        TY_CHARDEV = 4,
        TY_SYMLINK = 5,
        TY_FIFO = 6,
        TY_SOCK = 7,
    };

    int64_t dev = 0;
    int64_t ino = 0;
    int64_t mode = 0;
    int64_t nlink = 0;
    int64_t uid = 0;
    int64_t gid = 0;
    int64_t rdev = 0;
    int64_t size = 0;
    int64_t atime = 0; // seconds since 1970-01-01 UTC
    int64_t mtime = 0;
    int64_t ctime = 0;
    int64_t blksize = 0;
    int64_t blocks = 0; // 512-byte units
    TSTRING owner; // the owner's SID as text, or "Unknown"
    TSTRING group; // the group's SID as text, or "Unknown"
    int fileType = TY_INVALID;
    std::list<TSTRING> extra; // left alone by the services
};

class iFSServices {
public:
    virtual ~iFSServices() = default;

    // The process-wide object. SetInstance does not take ownership; null
    // goes back to the built-in object.
    static iFSServices& GetInstance();
    static void SetInstance(iFSServices* services);

    virtual bool IsCaseSensitive() const = 0;
    virtual TCHAR GetPathSeparator() const = 0;
    virtual const TCHAR* GetBackupExtension() const = 0;
    virtual void Sleep(int seconds) const = 0;
    // The object's own status (a link is not followed; nothing is opened).
    virtual void Stat(const TSTRING& path, cFileStatInfo& info) const = 0;
    // The temporary directory with a trailing separator, slashes only.
    virtual void GetTempDirectory(TSTRING& directory) const = 0;
    // Replaces a trailing "XXXXXX" with a suffix no existing object has.
    virtual void MakeTempName(TSTRING& nameTemplate) const = 0;
    virtual void GetHostId(TSTRING& id) const = 0;
    virtual void GetMachineName(TSTRING& name) const = 0;
    virtual void GetFullMachineName(TSTRING& name) const = 0;
    virtual bool GetCurrentUser(TSTRING& name) const = 0;
    // The host's IPv4 address in network byte order.
    virtual bool GetIpAddress(uint32_t& address) = 0;
    // Appends the directory's entries but "." and ".." (with the directory in
    // front when fullPaths). Raises nothing: false, with the last error set,
    // when the directory cannot be read, so that a caller can tell that from
    // an empty directory.
    virtual bool ReadDirectory(const TSTRING& directory, std::vector<TSTRING>& names, bool fullPaths) const = 0;
    virtual void GetWorkingDirectory(TSTRING& directory) const = 0;
    virtual void ChangeDirectory(const TSTRING& path) const = 0;
    // An existing directory is no error; an existing object of another kind is.
    virtual void MakeDirectory(const TSTRING& path) const = 0;
    virtual bool DeleteDirectory(const TSTRING& path) const = 0;
    virtual bool RemoveFile(const TSTRING& path) const = 0;
    // One rename. With overwrite an existing target is replaced atomically;
    // without it an existing target makes the rename fail.
    virtual bool RenameFile(const TSTRING& from, const TSTRING& to, bool overwrite) const = 0;
    // "domain\account" of the owner (group) of the object.
    virtual bool GetFileOwner(const TSTRING& path, TSTRING& name) const = 0;
    virtual bool GetFileGroup(const TSTRING& path, TSTRING& name) const = 0;
    // "domain\account" of a user (group) id of this host, as recorded in a
    // file status; false with "Unknown" when the id has no account.
    virtual bool GetUserNameById(int64_t uid, TSTRING& name) const = 0;
    virtual bool GetGroupNameById(int64_t gid, TSTRING& name) const = 0;
    // Four characters: type ('-', 'c' or 'd') and the owner's r, w and x.
    virtual void FormatModeString(uint64_t mode, TSTRING& text) const = 0;
    virtual bool MakeFullPath(TSTRING& out, const TSTRING& path, const TSTRING& base) const = 0;
    // The running program's path (from the system, never from argv[0]).
    virtual bool GetExecutablePath(TSTRING& path) const = 0;
    virtual bool IsRootPath(const TSTRING& path) const = 0;
    // The system's text for the thread's last error, without its line end;
    // empty when there is none. Ask right after the failing call.
    virtual TSTRING GetSystemErrorText() const = 0;
};

class cWin32FSServices : public iFSServices {
public:
    bool IsCaseSensitive() const override { return false; }
    TCHAR GetPathSeparator() const override { return u'\\'; }
    const TCHAR* GetBackupExtension() const override { return u".bak"; }
    void Sleep(int seconds) const override;
    void Stat(const TSTRING& path, cFileStatInfo& info) const override;
    void GetTempDirectory(TSTRING& directory) const override;
    void MakeTempName(TSTRING& nameTemplate) const override;
    void GetHostId(TSTRING& id) const override;
    void GetMachineName(TSTRING& name) const override;
    void GetFullMachineName(TSTRING& name) const override;
    bool GetCurrentUser(TSTRING& name) const override;
    bool GetIpAddress(uint32_t& address) override;
    bool ReadDirectory(const TSTRING& directory, std::vector<TSTRING>& names, bool fullPaths) const override;
    void GetWorkingDirectory(TSTRING& directory) const override;
    void ChangeDirectory(const TSTRING& path) const override;
    void MakeDirectory(const TSTRING& path) const override;
    bool DeleteDirectory(const TSTRING& path) const override;
    bool RemoveFile(const TSTRING& path) const override;
    bool RenameFile(const TSTRING& from, const TSTRING& to, bool overwrite) const override;
    bool GetFileOwner(const TSTRING& path, TSTRING& name) const override;
    bool GetFileGroup(const TSTRING& path, TSTRING& name) const override;
    bool GetUserNameById(int64_t uid, TSTRING& name) const override;
    bool GetGroupNameById(int64_t gid, TSTRING& name) const override;
    void FormatModeString(uint64_t mode, TSTRING& text) const override;
    bool MakeFullPath(TSTRING& out, const TSTRING& path, const TSTRING& base) const override;
    bool GetExecutablePath(TSTRING& path) const override;
    bool IsRootPath(const TSTRING& path) const override;
    TSTRING GetSystemErrorText() const override;
};

// Helpers of the services.

// A drive form ("C:\x", "C:/x") or a double separator at the start, each with
// more than three characters; or a POSIX path that begins with a single "/".
bool IsAbsolutePath(const TSTRING& path);
void ToForwardSlashes(TSTRING& text);
// Whether the text ended with a separator; with add a slash is appended when
// it did not, without add a trailing separator is removed.
bool TrailingSeparator(TSTRING& text, bool add);
// Lists a directory as iFSServices::ReadDirectory does (prefix: the
// directory with its trailing separator), handing every entry but "." and
// ".." to each with its find data and the search handle, which answers
// GetFindFileStatus for that entry. The same answer as ReadDirectory.
bool ListDirectory(const TSTRING& prefix, const std::function<void(const WIN32_FIND_DATAW&, HANDLE)>& each);
// The owner and group SIDs of the object (bytes of self-relative SIDs).
bool GetFileSids(const TSTRING& path, std::vector<uint8_t>& owner, std::vector<uint8_t>& group);
// "S-1-5-32-544"; false for an invalid SID.
bool SidToString(const void* sid, TSTRING& text);
bool GetOwnerAndGroupSidStrings(const TSTRING& path, TSTRING& owner, TSTRING& group);
