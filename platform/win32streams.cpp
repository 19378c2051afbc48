#include "platform/win32streams.h"
#include "platform/handles.h"
#include "platform/lebytes.h"
#include "platform/linuxfile.h"
#include "platform/nativetext.h"
#include "platform/ntfsmeta.h"
#include "platform/ntfsnameorder.h"
#include "platform/ntfsstream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <linux/fs.h>
#include <linux/limits.h>
#include <string>
#include <string_view>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace {

BOOL Fail(DWORD code)
{
    SetLastError(code);
    return FALSE;
}

constexpr char kStreamPrefix[] = "user.";
constexpr size_t kStreamPrefixLength = sizeof kStreamPrefix - 1;

// One record after the unnamed data stream: a named stream (a user.NAME
// attribute) or one of the object's Linux attributes.
struct cRecordSource {
    DWORD id = BACKUP_ALTERNATE_DATA;
    TSTRING key;            // what orders it: the stream's or attribute's name
    TSTRING name;           // the record's name
    std::string attribute;  // the extended attribute that holds its data; empty when data holds it
    std::vector<BYTE> data; // the inode flags
};

// The state of one backup read, kept in the handle table so that a stale
// or foreign context is refused instead of followed.
class cBackupContext : public cHandleObject {
public:
    std::shared_ptr<cLinuxFile> file;
    struct stat status {};
    std::vector<cRecordSource> records; // in the order they are handed out
    size_t next = 0;                    // the record to start after this one
    bool started = false;
    // The current record: its header and name, then its data.
    std::vector<BYTE> head;
    ULONGLONG dataSize = 0;
    std::vector<BYTE> data; // a named stream's value (the unnamed one is read from the file)
    bool fromFile = false;
    std::unique_ptr<cNtfsStream> fromVolume; // a stream too large for the attribute interface
    ULONGLONG at = 0; // position within head + data
    bool done = false;
};

using le::Put16;
using le::Put32;

void MakeHead(cBackupContext& c, DWORD id, const TSTRING& name, ULONGLONG size)
{
    c.head.assign(STREAM_ID_HEADER_SIZE + 2 * name.size(), 0);
    Put32(&c.head[0], id);
    Put32(&c.head[4], STREAM_NORMAL_ATTRIBUTE);
    Put32(&c.head[8], static_cast<DWORD>(size & 0xFFFFFFFF));
    Put32(&c.head[12], static_cast<DWORD>(size >> 32));
    Put32(&c.head[16], static_cast<DWORD>(2 * name.size()));
    for (size_t i = 0; i < name.size(); ++i)
        Put16(&c.head[20 + 2 * i], name[i]);
    c.dataSize = size;
    c.at = 0;
}

bool StartsWith(const std::string& name, std::string_view prefix) { return name.compare(0, prefix.size(), prefix) == 0; }

// The Linux attributes recorded with an object (off NTFS volumes): the
// security.* attributes (file capabilities, security labels) and the
// trusted.* ones, each a record of its own named by the attribute.
bool IsLinuxAttribute(const std::string& name)
{
    return StartsWith(name, "security.") || StartsWith(name, "trusted.");
}

// The inode flags that say what may be done to the object and how it is
// kept, as chattr sets them: secure deletion, undelete, compression, sync,
// immutable, append-only, no-dump, no-atime, no-compression, data
// journalling, no tail merging, directory sync, top of a hierarchy, no
// copy-on-write, direct access, project inheritance, case folding. The
// flags a file system keeps for itself (extents, inline data, an indexed
// directory, a huge file, encryption, verity) are left out, so that no
// object gets a record for what it always has.
constexpr unsigned kRecordedInodeFlags = FS_SECRM_FL | FS_UNRM_FL | FS_COMPR_FL | FS_SYNC_FL | FS_IMMUTABLE_FL
                                         | FS_APPEND_FL | FS_NODUMP_FL | FS_NOATIME_FL | FS_NOCOMP_FL
                                         | FS_JOURNAL_DATA_FL | FS_NOTAIL_FL | FS_DIRSYNC_FL | FS_TOPDIR_FL
                                         | FS_NOCOW_FL | FS_DAX_FL | FS_PROJINHERIT_FL | FS_CASEFOLD_FL;

constexpr char16_t kInodeFlagsName[] = u"inode.flags";

// The record of the object's inode flags, when any recorded one is set;
// false with errno set when the file system answers with an error other
// than not keeping flags (which it is then not asked again).
bool AddInodeFlags(const cBackupContext& c, std::vector<cRecordSource>& records)
{
    if (!(S_ISREG(c.status.st_mode) || S_ISDIR(c.status.st_mode)) || !KeepsInodeFlags(c.status.st_dev))
        return true;
    int flags = 0;
    if (::ioctl(c.file->Fd(), FS_IOC_GETFLAGS, &flags) != 0) {
        if (errno == ENOTTY || errno == EOPNOTSUPP || errno == ENOSYS || errno == EINVAL) {
            NoteNoInodeFlags(c.status.st_dev);
            return true;
        }
        return errno == EBADF; // a descriptor that only names the object
    }
    const unsigned recorded = static_cast<unsigned>(flags) & kRecordedInodeFlags;
    if (recorded == 0)
        return true;
    cRecordSource r;
    r.id = BACKUP_EA_DATA;
    r.key = r.name = kInodeFlagsName;
    r.data.resize(4);
    le::Put32(r.data.data(), recorded);
    records.push_back(std::move(r));
    return true;
}

void SortByName(std::vector<cRecordSource>::iterator begin, std::vector<cRecordSource>::iterator end,
                const tUpcaseTable& upcase)
{
    std::sort(begin, end, [&](const cRecordSource& a, const cRecordSource& b) {
        return CompareNtfsNames(a.key, b.key, upcase) < 0;
    });
}

// What follows the unnamed data stream, from the attribute names the handle
// lists once: the object's Linux attributes (off NTFS volumes), then its
// named streams, each group in the order NTFS keeps names.
bool ListRecords(cBackupContext& c)
{
    cLinuxFile& file = *c.file;
    if (!file.ListAttributes()) {
        if (errno != EBADF)
            return false;
        file.attributesListed = true; // a descriptor that keeps none
    }
    const bool linuxAttributes = !IsNtfsVolume(c.status.st_dev);
    std::vector<cRecordSource> streams;
    const std::string& names = file.attributeNames;
    for (size_t i = 0; i < names.size();) {
        size_t end = names.find('\0', i);
        if (end == std::string::npos)
            end = names.size();
        cRecordSource r;
        r.attribute = names.substr(i, end - i);
        i = end + 1;
        if (r.attribute.size() > kStreamPrefixLength && StartsWith(r.attribute, kStreamPrefix)) {
            r.key = FileNameToWide(std::string_view(r.attribute).substr(kStreamPrefixLength));
            r.name = u":" + r.key + u":$DATA";
            streams.push_back(std::move(r));
        } else if (linuxAttributes && IsLinuxAttribute(r.attribute)) {
            r.id = BACKUP_EA_DATA;
            r.key = r.name = FileNameToWide(r.attribute);
            c.records.push_back(std::move(r));
        }
    }
    if (linuxAttributes && !AddInodeFlags(c, c.records))
        return false;
    SortByName(c.records.begin(), c.records.end(), DefaultUpcaseTable());
    if (streams.size() > 1)
        SortByName(streams.begin(), streams.end(), *UpcaseTableOf(c.status.st_dev));
    std::move(streams.begin(), streams.end(), std::back_inserter(c.records));
    return true;
}

// Reads an attribute's value whole; false with the last error set. Most
// values fit the first read; one that grew past a measured size is measured
// again.
bool ReadStream(int fd, const std::string& attribute, std::vector<BYTE>& value)
{
    value.resize(XATTR_SIZE_MAX);
    ssize_t n = ::fgetxattr(fd, attribute.c_str(), value.data(), value.size());
    if (n >= 0) {
        value.resize(static_cast<size_t>(n));
        return true;
    }
    for (int tries = 0; tries < 8 && errno == ERANGE; ++tries) {
        ssize_t want = ::fgetxattr(fd, attribute.c_str(), nullptr, 0);
        if (want < 0)
            break;
        value.resize(static_cast<size_t>(want));
        n = ::fgetxattr(fd, attribute.c_str(), value.data(), value.size());
        if (n >= 0) {
            value.resize(static_cast<size_t>(n));
            return true;
        }
    }
    if (errno == E2BIG)
        return Fail(ERROR_FILE_TOO_LARGE);
    SetLastErrorFromErrno();
    return false;
}

// Sets up the next record; false with the last error when it cannot be
// read, and done when there is none.
bool StartRecord(cBackupContext& c)
{
    c.data.clear();
    c.fromFile = false;
    c.fromVolume.reset();
    if (!c.started) {
        c.started = true;
        // A link's data is its text, which the handle holds.
        bool hasData = S_ISREG(c.status.st_mode) || c.file->isLink;
        MakeHead(c, BACKUP_DATA, TSTRING(), hasData ? static_cast<ULONGLONG>(c.status.st_size) : 0);
        c.fromFile = hasData;
        return true;
    }
    if (c.next >= c.records.size()) {
        c.done = true;
        return true;
    }
    const cRecordSource& r = c.records[c.next];
    ULONGLONG size = 0;
    if (r.attribute.empty()) {
        c.data = r.data;
        size = c.data.size();
    } else if (ReadStream(c.file->Fd(), r.attribute, c.data)) {
        size = c.data.size();
    } else if (GetLastError() == ERROR_FILE_TOO_LARGE && r.id == BACKUP_ALTERNATE_DATA) {
        // Read from the volume itself, where the object lies on one.
        std::string volume;
        auto stream = std::make_unique<cNtfsStream>();
        if (!TrustedNtfsVolumeSource(c.status.st_dev, volume)
            || !stream->Open(volume, c.status.st_ino, r.attribute.substr(kStreamPrefixLength)))
            return Fail(ERROR_FILE_TOO_LARGE);
        size = stream->Size();
        c.fromVolume = std::move(stream);
    } else {
        return false;
    }
    ++c.next;
    MakeHead(c, r.id, r.name, size);
    return true;
}

// The context of a run that starts on an open file: its status and the
// records it holds; null (the last error set) when they cannot be read.
std::shared_ptr<cBackupContext> NewBackupContext(HANDLE handle)
{
    std::shared_ptr<cLinuxFile> file = LookupHandle<cLinuxFile>(handle);
    if (!file)
        return nullptr;
    if (!file->CanRead()) {
        Fail(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    auto c = std::make_shared<cBackupContext>();
    c->file = file;
    c->status = file->status;
    if ((!file->haveStatus && ::fstat(file->Fd(), &c->status) != 0) || (!file->isLink && !ListRecords(*c))) {
        SetLastErrorFromErrno();
        return nullptr;
    }
    return c;
}

// Reads up to n bytes of the current record's data from offset, out of the
// file's data or the volume's stream; -1 with errno set on failure.
ssize_t ReadStreamData(cBackupContext& c, ULONGLONG offset, BYTE* into, DWORD n)
{
    if (c.fromVolume)
        return static_cast<ssize_t>(c.fromVolume->Read(offset, into, n));
    ssize_t got;
    do
        got = ::pread(c.file->Fd(), into, n, static_cast<off_t>(offset));
    while (got < 0 && errno == EINTR);
    return got;
}

} // namespace

BOOL LinuxBackupRead(HANDLE handle, BYTE* buffer, DWORD bytesToRead, DWORD* bytesRead, BOOL abort,
                     BOOL processSecurity, void** context)
{
    (void)processSecurity;
    if (!context)
        return Fail(ERROR_INVALID_PARAMETER);
    if (abort) {
        if (*context)
            UnregisterHandleObject(*context);
        *context = nullptr;
        if (bytesRead)
            *bytesRead = 0;
        return TRUE;
    }
    if (!bytesRead || (bytesToRead > 0 && !buffer))
        return Fail(ERROR_INVALID_PARAMETER);
    *bytesRead = 0;
    std::shared_ptr<cBackupContext> c;
    if (*context) {
        c = LookupHandle<cBackupContext>(*context);
        if (!c)
            return FALSE;
    } else {
        c = NewBackupContext(handle);
        if (!c)
            return FALSE;
        *context = RegisterHandle(c);
        if (!StartRecord(*c))
            return FALSE;
    }

    DWORD done = 0;
    while (done < bytesToRead && !c->done) {
        ULONGLONG headSize = c->head.size();
        ULONGLONG total = headSize + c->dataSize;
        if (c->at >= total) {
            if (!StartRecord(*c)) {
                *bytesRead = done;
                return FALSE;
            }
            continue;
        }
        if (c->at < headSize) {
            DWORD n = static_cast<DWORD>(std::min<ULONGLONG>(headSize - c->at, bytesToRead - done));
            std::memcpy(buffer + done, c->head.data() + c->at, n);
            done += n;
            c->at += n;
            continue;
        }
        ULONGLONG offset = c->at - headSize;
        DWORD n = static_cast<DWORD>(std::min<ULONGLONG>(c->dataSize - offset, bytesToRead - done));
        if (c->fromFile || c->fromVolume) {
            const ssize_t got = ReadStreamData(*c, offset, buffer + done, n);
            if (got < 0) {
                SetLastErrorFromErrno();
                *bytesRead = done;
                return FALSE;
            }
            if (got == 0) {
                // Shorter now than its header said.
                *bytesRead = done;
                return Fail(ERROR_READ_FAULT);
            }
            n = static_cast<DWORD>(got);
        } else {
            std::memcpy(buffer + done, c->data.data() + offset, n);
        }
        done += n;
        c->at += n;
    }
    *bytesRead = done;
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL LinuxBackupSeek(HANDLE handle, DWORD lowBytesToSeek, DWORD highBytesToSeek, DWORD* lowSeeked, DWORD* highSeeked,
                     void** context)
{
    (void)handle;
    if (lowSeeked)
        *lowSeeked = 0;
    if (highSeeked)
        *highSeeked = 0;
    if (!context || !*context)
        return Fail(ERROR_INVALID_PARAMETER);
    std::shared_ptr<cBackupContext> c = LookupHandle<cBackupContext>(*context);
    if (!c)
        return FALSE;
    ULONGLONG headSize = c->head.size();
    if (c->done || c->at < headSize)
        return Fail(ERROR_SEEK);
    ULONGLONG want = (static_cast<ULONGLONG>(highBytesToSeek) << 32) | lowBytesToSeek;
    ULONGLONG left = headSize + c->dataSize - c->at;
    ULONGLONG skip = std::min(want, left);
    c->at += skip;
    if (lowSeeked)
        *lowSeeked = static_cast<DWORD>(skip & 0xFFFFFFFF);
    if (highSeeked)
        *highSeeked = static_cast<DWORD>(skip >> 32);
    if (skip < want)
        return Fail(ERROR_SEEK);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}
