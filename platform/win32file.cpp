/*
 * Implements the Win32 file calls on Linux descriptors. CreateFileW translates access, disposition
 * and flags into open(2), takes the status from the opened descriptor and registers a cLinuxFile;
 * the other calls look that object up by handle. Each object carries its own 64-bit position,
 * guarded by its lock, and reads and writes on seekable files go through pread and pwrite at that
 * position, not the kernel's offset. Closing takes the handle out of the table before releasing
 * the object. The public calls go through a replaceable backend pointer, with the Linux backend
 * standing in when it is null.
 */
#include "platform/win32file.h"
#include "platform/drivemap.h"
#include "platform/linuxfile.h"
#include "platform/nodestructor.h"
#include "platform/uniquefd.h"
#include "platform/win32console.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <string_view>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

BOOL cLinuxFile::Release()
{
    // close(2) frees the descriptor even when it reports an error, so it is
    // never called twice.
    int rc = mFd.Close();
    // Saved at once because the unlink below may overwrite errno.
    int err = errno;
    if (!unlinkOnClose.empty())
        ::unlink(unlinkOnClose.c_str());
    // EINTR counts as success: the descriptor is gone by then and there is nothing to repeat.
    if (rc != 0 && err != EINTR) {
        errno = err;
        SetLastErrorFromErrno();
        return FALSE;
    }
    return TRUE;
}

bool cLinuxFile::ListAttributes()
{
    // The names are read once per open file and kept, so attributes added later do not show up
    // through this object.
    if (attributesListed)
        return true;
    std::string names(1024, '\0');
    for (;;) {
        // A link object holds its text in an anonymous file, whose attributes would not be the
        // link's, so its list is simply empty.
        ssize_t n = isLink ? 0 : ::flistxattr(mFd.Get(), names.data(), names.size());
        if (n >= 0) {
            names.resize(static_cast<size_t>(n));
            break;
        }
        if (errno == ENOTSUP || errno == EOPNOTSUPP) {
            names.clear(); // a file system without attributes
            break;
        }
        if (errno != ERANGE)
            return false;
        // The buffer was too small, so the needed size is asked for. The extra 1024 bytes leave
        // room for names added before the next try, and the loop repeats if even that is not
        // enough.
        ssize_t want = ::flistxattr(mFd.Get(), nullptr, 0);
        if (want < 0)
            return false;
        names.resize(static_cast<size_t>(want) + 1024);
    }
    attributeNames = std::move(names);
    attributesListed = true;
    return true;
}

bool cLinuxFile::HasAttribute(const char* name) const
{
    const std::string_view wanted(name);
    // The list holds names ended by zero bytes, as in "user.a\0user.b\0". Whole names are
    // compared, so "user.a" does not match "user.ab". Only names already stored by ListAttributes
    // are searched.
    for (size_t i = 0; i < attributeNames.size();) {
        size_t end = attributeNames.find('\0', i);
        if (end == std::string::npos)
            end = attributeNames.size();
        if (std::string_view(attributeNames).substr(i, end - i) == wanted)
            return true;
        i = end + 1;
    }
    return false;
}

int LinuxFileDescriptor(HANDLE file)
{
    std::shared_ptr<cLinuxFile> f = LookupHandle<cLinuxFile>(file);
    // The number stays owned by the file object: the caller must not close it, and it is good only
    // while the handle is open.
    return f ? f->Fd() : -1;
}

namespace {

// Execute rights count as reading, since there is no separate way to open for them here. Access
// with none of these bits and none of kWriteRights leads to a query-only open.
constexpr DWORD kReadRights = GENERIC_READ | GENERIC_ALL | GENERIC_EXECUTE | FILE_READ_DATA | FILE_EXECUTE;
constexpr DWORD kWriteRights = GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA | FILE_APPEND_DATA;

bool Fail(DWORD code)
{
    SetLastError(code);
    return false;
}

class cLinuxFileBackend : public iFileBackend {
public:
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
    BOOL BackupRead(HANDLE file, LPBYTE buffer, DWORD bytesToRead, LPDWORD bytesRead, BOOL abort,
                    BOOL processSecurity, LPVOID* context) override
    {
        return LinuxBackupRead(file, buffer, bytesToRead, bytesRead, abort, processSecurity, context);
    }
    BOOL BackupSeek(HANDLE file, DWORD lowBytesToSeek, DWORD highBytesToSeek, LPDWORD lowSeeked,
                    LPDWORD highSeeked, LPVOID* context) override
    {
        return LinuxBackupSeek(file, lowBytesToSeek, highBytesToSeek, lowSeeked, highSeeked, context);
    }
};

// A symbolic link as an object of its own: its text in an anonymous file
// that reads like any other. The link is pinned first (O_PATH), so the text
// and the status are those of one and the same link.
std::shared_ptr<cLinuxFile> OpenLinkText(const std::string& path)
{
    cUniqueFd pin(::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!pin)
        return nullptr;
    struct stat st;
    std::vector<char> text(256);
    ssize_t n = -1;
    if (::fstat(pin.Get(), &st) == 0 && S_ISLNK(st.st_mode)) {
        for (;;) {
            // The empty name makes readlinkat read the pinned link itself. A result that fills the
            // buffer may have been cut, so 256 bytes out of 256 leads to another try with 512.
            n = ::readlinkat(pin.Get(), "", text.data(), text.size());
            if (n < 0 || static_cast<size_t>(n) < text.size())
                break;
            text.resize(text.size() * 2);
        }
    } else {
        // What was pinned is not a link, for instance because the name was replaced since the
        // first open. n is still -1, so the caller sees this error.
        errno = ELOOP;
    }
    pin.Reset(); // errno stays as the read left it
    if (n < 0)
        return nullptr;
    cUniqueFd fd(::memfd_create("link", MFD_CLOEXEC));
    if (!fd)
        return nullptr;
    // A write may take only part of the text, so it continues from where it stopped. The offset
    // this leaves on the descriptor does not matter, as reads use pread.
    for (ssize_t done = 0; done < n;) {
        ssize_t w = ::write(fd.Get(), text.data() + done, static_cast<size_t>(n - done));
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return nullptr; // the descriptor goes with errno kept
        done += w;
    }
    auto file = std::make_shared<cLinuxFile>(std::move(fd), true, false, true);
    file->isLink = true;
    // The stored status is that of the link, so GetFileInformationByHandle describes the link and
    // not the anonymous file behind it.
    file->haveStatus = true;
    file->status = st;
    file->regular = true; // the copy of the text is
    return file;
}

int OpenRetrying(const char* path, int oflags, mode_t mode)
{
    int fd;
    // A signal can interrupt an open that waits, for example on a slow device; that is no failure,
    // so it is tried again.
    do
        fd = ::open(path, oflags, mode);
    while (fd < 0 && errno == EINTR);
    return fd;
}

// The open(2) flags for an access, a disposition and CreateFileW's flags.
int OpenFlags(DWORD access, DWORD disposition, DWORD flags)
{
    const bool canRead = (access & kReadRights) != 0;
    const bool canWrite = (access & kWriteRights) != 0;
    const bool mayCreate = disposition == CREATE_NEW || disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS;
    int oflags = O_CLOEXEC | O_NOCTTY;
    if (canRead && canWrite)
        oflags |= O_RDWR;
    else if (canWrite)
        oflags |= O_WRONLY;
    else if (canRead)
        oflags |= O_RDONLY;
    else
        oflags |= O_PATH; // queries only: attributes, security
    if (!(oflags & O_PATH))
        oflags |= O_NONBLOCK; // a FIFO opens without waiting; cleared below
    // Writing or creating does not pass through a symbolic link in the last part of the name; the
    // open fails with ELOOP instead. Plain reading follows links unless the caller asked for the
    // link. Together with O_PATH the flag opens the link itself.
    if (canWrite || mayCreate || (flags & FILE_FLAG_OPEN_REPARSE_POINT))
        oflags |= O_NOFOLLOW;
    if (flags & FILE_FLAG_WRITE_THROUGH)
        oflags |= O_DSYNC;
    return oflags;
}

// Opens (or creates) path as the disposition says; existed tells whether
// OPEN_ALWAYS or CREATE_ALWAYS met a name that was there. A locked
// temporary is always a new name.
cUniqueFd OpenForDisposition(const std::string& path, int oflags, DWORD disposition, bool lockedTemporary,
                             bool& existed)
{
    existed = false;
    // O_EXCL makes the open fail if the name is already there, so the later unlink removes only a
    // file made here. Mode 0600 gives access to the owner alone.
    if (lockedTemporary)
        return cUniqueFd(OpenRetrying(path.c_str(), (oflags & ~O_PATH) | O_CREAT | O_EXCL, 0600));
    if (disposition == CREATE_NEW)
        return cUniqueFd(OpenRetrying(path.c_str(), oflags | O_CREAT | O_EXCL, 0600));
    if (disposition == OPEN_EXISTING)
        return cUniqueFd(OpenRetrying(path.c_str(), oflags, 0));
    if (disposition == TRUNCATE_EXISTING)
        return cUniqueFd(OpenRetrying(path.c_str(), oflags | O_TRUNC, 0));
    // OPEN_ALWAYS and CREATE_ALWAYS: a new name is created exclusively;
    // an existing one is opened (and emptied for CREATE_ALWAYS).
    cUniqueFd fd(OpenRetrying(path.c_str(), (oflags & ~O_PATH) | O_CREAT | O_EXCL, 0600));
    // Trying the exclusive creation first is what tells a new file from an existing one: only
    // EEXIST leads to the second open and sets existed. Any other error is passed on in errno.
    if (!fd && errno == EEXIST) {
        existed = true;
        fd.Reset(OpenRetrying(path.c_str(), oflags | (disposition == CREATE_ALWAYS ? O_TRUNC : 0), 0));
    }
    return fd;
}

// A symbolic link met by an open that asked for the link itself, read-only.
HANDLE RegisterLinkText(const std::string& path)
{
    std::shared_ptr<cLinuxFile> link = OpenLinkText(path);
    if (!link) {
        SetLastErrorFromErrno();
        return INVALID_HANDLE_VALUE;
    }
    // Success is stored explicitly so that no stale error from earlier calls remains next to a
    // valid handle.
    HANDLE h = RegisterHandle(std::move(link));
    SetLastError(ERROR_SUCCESS);
    return h;
}

HANDLE cLinuxFileBackend::CreateFileW(LPCWSTR fileName, DWORD access, DWORD shareMode,
                                      LPSECURITY_ATTRIBUTES security, DWORD disposition, DWORD flags,
                                      HANDLE templateFile)
{
    (void)shareMode;
    (void)security;
    (void)templateFile;
    // The console name is caught before the path translation, as it names a device and not a file.
    if (IsConsoleInputName(fileName))
        return ConsoleBackend().OpenConsoleInput(access, shareMode, disposition);
    std::string path;
    if (!NameToPath(fileName, path))
        return INVALID_HANDLE_VALUE;

    bool canRead = (access & kReadRights) != 0;
    bool canWrite = (access & kWriteRights) != 0;
    bool mayCreate = disposition == CREATE_NEW || disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS;
    // The five dispositions are consecutive numbers, so two comparisons cover them all.
    if (disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING) {
        Fail(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    // Emptying a file or deleting it on close changes it, so both are refused without write
    // access, before anything is opened.
    if ((disposition == TRUNCATE_EXISTING || (flags & FILE_FLAG_DELETE_ON_CLOSE)) && !canWrite) {
        Fail(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }

    const int oflags = OpenFlags(access, disposition, flags);
    // A temporary that this call creates loses its name right after the open, whereas an existing
    // file opened for deletion keeps its name until the handle is released.
    const bool lockedTemporary = (flags & FILE_FLAG_DELETE_ON_CLOSE) && mayCreate;
    bool existed = false;
    cUniqueFd fd = OpenForDisposition(path, oflags, disposition, lockedTemporary, existed);
    // O_NOFOLLOW reports a link as ELOOP. Only a plain read-only open that asked for the link gets
    // its text; every other case fails below with the same errno.
    if (!fd && errno == ELOOP && (flags & FILE_FLAG_OPEN_REPARSE_POINT) && disposition == OPEN_EXISTING && !canWrite
        && !(flags & FILE_FLAG_DELETE_ON_CLOSE))
        return RegisterLinkText(path);
    if (!fd) {
        SetLastErrorFromErrno();
        return INVALID_HANDLE_VALUE;
    }

    struct stat st;
    // The status comes from the descriptor, not the path, so it describes the object actually
    // opened even if the name is changed meanwhile.
    if (::fstat(fd.Get(), &st) != 0) {
        SetLastErrorFromErrno();
        return INVALID_HANDLE_VALUE;
    }
    // As on Windows, a directory opens only when the caller asks for backup semantics.
    if (S_ISDIR(st.st_mode) && !(flags & FILE_FLAG_BACKUP_SEMANTICS)) {
        fd.Reset();
        Fail(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    // Reads and writes wait again from here on. Of the flags F_SETFL sets,
    // the open gave none but O_NONBLOCK, so one call clears it.
    if (!(oflags & O_PATH))
        ::fcntl(fd.Get(), F_SETFL, 0);

    // Regular files and block devices can be read at a position; pipes, terminals and the like are
    // read in sequence.
    const bool seekable = S_ISREG(st.st_mode) || S_ISBLK(st.st_mode);
    auto file = std::make_shared<cLinuxFile>(std::move(fd), canRead, canWrite, seekable);
    file->haveStatus = true;
    file->status = st;
    file->regular = S_ISREG(st.st_mode);
    if (lockedTemporary) {
        // The name goes at once; the open descriptor keeps the data.
        ::unlink(path.c_str());
    } else if (flags & FILE_FLAG_DELETE_ON_CLOSE) {
        // Release removes the name after it has closed the descriptor.
        file->unlinkOnClose = path;
    }
    HANDLE h = RegisterHandle(std::move(file));
    // OPEN_ALWAYS and CREATE_ALWAYS succeed on an existing file and still report
    // ERROR_ALREADY_EXISTS, so callers test the handle for failure and the last error for this.
    SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return h;
}

namespace {

// The one loop behind ReadFile and WriteFile: moves count bytes at the
// handle's own position until done, the end of the file (reading) or an
// error; the position moves by what was moved.
BOOL TransferAll(const std::shared_ptr<cLinuxFile>& file, char* p, DWORD count, bool writing, LPDWORD moved)
{
    // Held for the whole transfer, waiting included, so two threads on one handle never use the
    // same position twice and SetFilePointer cannot move it halfway.
    std::lock_guard<std::mutex> guard(file->lock);
    DWORD done = 0;
    BOOL ok = TRUE;
    // A count of 0 skips the loop and succeeds with nothing moved.
    while (done < count) {
        ssize_t n;
        // With a position of 100 and 30 bytes already done, the next call on a seekable file works
        // at 130; file->position itself is moved once, after the loop.
        if (writing)
            n = file->Seekable() ? ::pwrite(file->Fd(), p + done, count - done, file->position + done)
                                 : ::write(file->Fd(), p + done, count - done);
        else
            n = file->Seekable() ? ::pread(file->Fd(), p + done, count - done, file->position + done)
                                 : ::read(file->Fd(), p + done, count - done);
        // Bytes moved before an error still count: they are reported through moved and added to
        // the position although the call returns FALSE.
        if (n < 0) {
            if (errno == EINTR)
                continue;
            SetLastErrorFromErrno();
            ok = FALSE;
            break;
        }
        // For reading this is success, so callers recognise the end of the file by a count of 0.
        // For writing, no progress is treated as a full disk, which also keeps the loop from
        // running forever.
        if (n == 0) {
            if (writing) {
                SetLastError(ERROR_DISK_FULL);
                ok = FALSE;
            }
            break; // reading: end of file
        }
        done += static_cast<DWORD>(n);
        // Asking 100 bytes of a 10-byte regular file ends after the first read, without a second
        // one just to see the end. A pipe without readsOnce is read on until count is reached or
        // its writers are gone.
        if (!writing && (file->readsOnce || (file->regular && done < count)))
            break; // a console gives what it has; a regular file is at its end
    }
    file->position += done;
    if (moved)
        *moved = done;
    if (ok)
        SetLastError(ERROR_SUCCESS);
    return ok;
}

} // namespace

BOOL cLinuxFileBackend::ReadFile(HANDLE h, LPVOID buffer, DWORD count, LPDWORD read, LPOVERLAPPED overlapped)
{
    // Cleared before any check, so a call that fails early reports no bytes.
    if (read)
        *read = 0;
    // Asynchronous transfers are not offered; an overlapped structure is refused, not ignored.
    if (overlapped)
        return Fail(ERROR_INVALID_PARAMETER);
    std::shared_ptr<cLinuxFile> file = LookupHandle<cLinuxFile>(h);
    if (!file)
        return FALSE;
    if (!file->CanRead())
        return Fail(ERROR_ACCESS_DENIED);
    if (count > 0 && !buffer)
        return Fail(ERROR_INVALID_PARAMETER);
    return TransferAll(file, static_cast<char*>(buffer), count, false, read);
}

BOOL cLinuxFileBackend::WriteFile(HANDLE h, LPCVOID buffer, DWORD count, LPDWORD written, LPOVERLAPPED overlapped)
{
    // The checks follow the same order as in ReadFile, so the count is 0 on each early failure
    // here too.
    if (written)
        *written = 0;
    if (overlapped)
        return Fail(ERROR_INVALID_PARAMETER);
    std::shared_ptr<cLinuxFile> file = LookupHandle<cLinuxFile>(h);
    if (!file)
        return FALSE;
    if (!file->CanWrite())
        return Fail(ERROR_ACCESS_DENIED);
    if (count > 0 && !buffer)
        return Fail(ERROR_INVALID_PARAMETER);
    // Writing never changes the buffer; the loop only shares its pointer type.
    return TransferAll(file, const_cast<char*>(static_cast<const char*>(buffer)), count, true, written);
}

DWORD cLinuxFileBackend::SetFilePointer(HANDLE h, LONG distanceLow, PLONG distanceHigh, DWORD method)
{
    std::shared_ptr<cLinuxFile> file = LookupHandle<cLinuxFile>(h);
    if (!file)
        return INVALID_SET_FILE_POINTER;
    // With a high part the low part counts as unsigned bits: high -1 and low -10 join to -10,
    // while high 0 and low -1 mean 4294967295. Without a high part the low part keeps its sign.
    int64_t distance = distanceHigh
                           ? static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(*distanceHigh)) << 32)
                                                  | static_cast<uint32_t>(distanceLow))
                           : static_cast<int64_t>(distanceLow);
    // Taken before the position is read, so that a move relative to it cannot mix with a running
    // transfer.
    std::lock_guard<std::mutex> guard(file->lock);
    int64_t base;
    switch (method) {
    case FILE_BEGIN:
        base = 0;
        break;
    case FILE_CURRENT:
        base = file->position;
        break;
    case FILE_END: {
        // The size is asked for now and not taken from the stored status, because the file may
        // have grown since the open.
        struct stat st;
        if (::fstat(file->Fd(), &st) != 0) {
            SetLastErrorFromErrno();
            return INVALID_SET_FILE_POINTER;
        }
        base = st.st_size;
        break;
    }
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    // Overflow is tested before adding, since signed overflow is undefined. The base is not
    // negative, so a negative distance cannot overflow and only the sign of the sum matters.
    if ((distance > 0 && base > INT64_MAX - distance) || base + distance < 0) {
        SetLastError(ERROR_NEGATIVE_SEEK);
        return INVALID_SET_FILE_POINTER;
    }
    // No system call is made: the position is just a number for the next pread or pwrite, and it
    // may lie past the end of the file.
    file->position = base + distance;
    if (distanceHigh)
        *distanceHigh = static_cast<LONG>(static_cast<uint64_t>(file->position) >> 32);
    // A low half of 0xFFFFFFFF looks the same as INVALID_SET_FILE_POINTER; the cleared last error
    // is how the caller tells them apart.
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(file->position & 0xFFFFFFFF);
}

DWORD cLinuxFileBackend::GetFileSize(HANDLE h, LPDWORD sizeHigh)
{
    std::shared_ptr<cLinuxFile> file = LookupHandle<cLinuxFile>(h);
    if (!file)
        return INVALID_FILE_SIZE;
    struct stat st;
    if (::fstat(file->Fd(), &st) != 0) {
        SetLastErrorFromErrno();
        return INVALID_FILE_SIZE;
    }
    // Objects without a position report size 0. A size of 5 GiB is returned as low part 0x40000000
    // with 1 in sizeHigh; without sizeHigh the upper part is lost to the caller.
    uint64_t size = file->Seekable() ? static_cast<uint64_t>(st.st_size) : 0;
    if (sizeHigh)
        *sizeHigh = static_cast<DWORD>(size >> 32);
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(size & 0xFFFFFFFF);
}

BOOL cLinuxFileBackend::FlushFileBuffers(HANDLE h)
{
    std::shared_ptr<cLinuxFile> file = LookupHandle<cLinuxFile>(h);
    if (!file)
        return FALSE;
    if (!file->CanWrite())
        return Fail(ERROR_ACCESS_DENIED);
    if (::fsync(file->Fd()) != 0 && errno != EINVAL) { // EINVAL: a pipe or device has nothing to sync
        SetLastErrorFromErrno();
        return FALSE;
    }
    return TRUE;
}

BOOL cLinuxFileBackend::SetEndOfFile(HANDLE h)
{
    std::shared_ptr<cLinuxFile> file = LookupHandle<cLinuxFile>(h);
    if (!file)
        return FALSE;
    if (!file->CanWrite())
        return Fail(ERROR_ACCESS_DENIED);
    std::lock_guard<std::mutex> guard(file->lock);
    // Cuts or extends the file at the handle's own position, so SetFilePointer comes first. An
    // extended part reads as zeros. The lock keeps the position still during the call.
    if (::ftruncate(file->Fd(), file->position) != 0) {
        SetLastErrorFromErrno();
        return FALSE;
    }
    return TRUE;
}

namespace {

BOOL FlockHandle(HANDLE h, int operation)
{
    // flock covers the whole file, so the byte ranges given to LockFileEx and UnlockFileEx have no
    // effect. The lock belongs to the open, so handles from two CreateFileW calls compete even
    // within one process.
    std::shared_ptr<cLinuxFile> file = LookupHandle<cLinuxFile>(h);
    if (!file)
        return FALSE;
    int rc;
    do
        rc = ::flock(file->Fd(), operation);
    while (rc != 0 && errno == EINTR);
    if (rc == 0)
        return TRUE;
    // Arises only with LOCK_NB, when another open holds a conflicting lock; without that flag the
    // call waits.
    if (errno == EWOULDBLOCK)
        return Fail(ERROR_LOCK_VIOLATION);
    SetLastErrorFromErrno();
    return FALSE;
}

} // namespace

BOOL cLinuxFileBackend::LockFileEx(HANDLE h, DWORD flags, DWORD /*reserved*/, DWORD /*bytesLow*/,
                                   DWORD /*bytesHigh*/, LPOVERLAPPED /*overlapped*/)
{
    int operation = (flags & LOCKFILE_EXCLUSIVE_LOCK) ? LOCK_EX : LOCK_SH;
    if (flags & LOCKFILE_FAIL_IMMEDIATELY)
        operation |= LOCK_NB;
    return FlockHandle(h, operation);
}

BOOL cLinuxFileBackend::UnlockFileEx(HANDLE h, DWORD /*reserved*/, DWORD /*bytesLow*/, DWORD /*bytesHigh*/,
                                     LPOVERLAPPED /*overlapped*/)
{
    return FlockHandle(h, LOCK_UN);
}

BOOL cLinuxFileBackend::CloseHandle(HANDLE object)
{
    // Works for every kind of registered object, not just files. The handle is gone from the table
    // even if Release then reports an error, so it must not be closed again.
    std::shared_ptr<cHandleObject> o = UnregisterHandleObject(object);
    if (!o)
        return FALSE;
    return o->Release();
}

std::atomic<iFileBackend*> gBackend{nullptr};

} // namespace

DWORD VolumeSerialOfDevice(ULONGLONG device)
{
    // The minor number takes the low 20 bits and the major number the 12 above: device 8:1 gives
    // 0x00800001.
    return static_cast<DWORD>((major(device) << 20) | (minor(device) & 0xFFFFF));
}

BOOL GetFileInformationByHandle(HANDLE h, LPBY_HANDLE_FILE_INFORMATION information)
{
    if (!information)
        return Fail(ERROR_INVALID_PARAMETER);
    std::shared_ptr<cLinuxFile> file = LookupHandle<cLinuxFile>(h);
    if (!file)
        return FALSE;
    // A handle that only reads changes nothing of its object: the status of
    // the open serves. One that writes asks again.
    struct stat st;
    // For a link the stored status is the only right one, as fstat would describe the anonymous
    // file that holds its text.
    if (file->haveStatus && (file->isLink || !file->CanWrite())) {
        st = file->status;
    } else if (::fstat(file->Fd(), &st) != 0) {
        SetLastErrorFromErrno();
        return FALSE;
    }
    DWORD attributes = 0;
    if (S_ISDIR(st.st_mode))
        attributes = FILE_ATTRIBUTE_DIRECTORY;
    else if (S_ISLNK(st.st_mode))
        attributes = FILE_ATTRIBUTE_REPARSE_POINT;
    else if (!S_ISREG(st.st_mode))
        attributes = FILE_ATTRIBUTE_DEVICE;
    // Only the owner's write bit decides, not whether this process could write. Links are left out
    // because their own mode bits carry no meaning.
    if (!S_ISLNK(st.st_mode) && !(st.st_mode & S_IWUSR))
        attributes |= FILE_ATTRIBUTE_READONLY;
    // FILE_ATTRIBUTE_NORMAL is valid only alone, so it is used when no other attribute applies.
    information->dwFileAttributes = attributes ? attributes : DWORD(FILE_ATTRIBUTE_NORMAL);
    auto fileTime = [](const struct timespec& t) {
        // Counts 100-nanosecond steps from 1601, so the constant is the distance to 1970. One
        // second and 500 nanoseconds after 1970 gives 10000000 + 5 + the constant,
        // 116444736010000005.
        ULONGLONG v = static_cast<ULONGLONG>(t.tv_sec * 10000000LL + t.tv_nsec / 100 + 116444736000000000LL);
        return FILETIME{static_cast<DWORD>(v & 0xFFFFFFFF), static_cast<DWORD>(v >> 32)};
    };
    // struct stat has no creation time, so the time of the last write stands in for it.
    information->ftCreationTime = fileTime(st.st_mtim);
    information->ftLastAccessTime = fileTime(st.st_atim);
    information->ftLastWriteTime = fileTime(st.st_mtim);
    information->dwVolumeSerialNumber = VolumeSerialOfDevice(st.st_dev);
    // Directories and devices report 0, as their st_size is not a length of data. For a link it is
    // the length of its text.
    ULONGLONG size = S_ISREG(st.st_mode) || S_ISLNK(st.st_mode) ? static_cast<ULONGLONG>(st.st_size) : 0;
    information->nFileSizeHigh = static_cast<DWORD>(size >> 32);
    information->nFileSizeLow = static_cast<DWORD>(size & 0xFFFFFFFF);
    information->nNumberOfLinks = static_cast<DWORD>(st.st_nlink);
    // The inode number becomes the file index, which identifies a file only together with the
    // volume serial number.
    information->nFileIndexHigh = static_cast<DWORD>(static_cast<ULONGLONG>(st.st_ino) >> 32);
    information->nFileIndexLow = static_cast<DWORD>(static_cast<ULONGLONG>(st.st_ino) & 0xFFFFFFFF);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

iFileBackend& LinuxFileBackend()
{
    static tNoDestructor<cLinuxFileBackend> backend;
    return *backend;
}

iFileBackend& FileBackend()
{
    // Pairs with the exchange in SetFileBackend, so a thread that sees a new backend also sees it
    // fully constructed.
    iFileBackend* b = gBackend.load(std::memory_order_acquire);
    return b ? *b : LinuxFileBackend();
}

iFileBackend* SetFileBackend(iFileBackend* backend)
{
    iFileBackend* old = gBackend.exchange(backend, std::memory_order_acq_rel);
    // Never returns null, so the result can be passed straight back to restore what was in use.
    // The replaced backend may still be running calls that other threads began before the
    // exchange.
    return old ? old : &LinuxFileBackend();
}
