#include "platform/win32streams.h"
#include "platform/handles.h"
#include "platform/lebytes.h"
#include "platform/linuxfile.h"
#include "platform/nativetext.h"
#include "platform/ntfsmeta.h"
#include "platform/ntfsstream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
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

// The state of one backup read, kept in the handle table so that a stale
// or foreign context is refused instead of followed.
class cBackupContext : public cHandleObject {
public:
    std::shared_ptr<cLinuxFile> file;
    std::vector<std::string> streams; // attribute names, sorted
    size_t next = 0;                  // the record to start after this one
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

// The file's named streams, from the attribute names the handle lists once.
bool ListStreams(cLinuxFile& file, std::vector<std::string>& streams)
{
    if (!file.ListAttributes()) {
        if (errno != EBADF)
            return false;
        file.attributesListed = true; // a descriptor that keeps none
    }
    const std::string& names = file.attributeNames;
    for (size_t i = 0; i < names.size();) {
        size_t end = names.find('\0', i);
        if (end == std::string::npos)
            end = names.size();
        std::string name = names.substr(i, end - i);
        i = end + 1;
        if (name.size() > kStreamPrefixLength && name.compare(0, kStreamPrefixLength, kStreamPrefix) == 0)
            streams.push_back(name);
    }
    std::sort(streams.begin(), streams.end());
    return true;
}

// Reads a named stream whole; false with the last error set.
bool ReadStream(int fd, const std::string& attribute, std::vector<BYTE>& value)
{
    for (int tries = 0; tries < 8; ++tries) {
        ssize_t want = ::fgetxattr(fd, attribute.c_str(), nullptr, 0);
        if (want < 0)
            break;
        value.resize(static_cast<size_t>(want));
        ssize_t n = ::fgetxattr(fd, attribute.c_str(), value.data(), value.size());
        if (n >= 0) {
            value.resize(static_cast<size_t>(n));
            return true;
        }
        if (errno != ERANGE)
            break;
        // It grew since it was measured: measure again.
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
        struct stat st = c.file->status;
        if (!c.file->haveStatus && ::fstat(c.file->Fd(), &st) != 0) {
            SetLastErrorFromErrno();
            return false;
        }
        // A link's data is its text, which the handle holds.
        bool hasData = S_ISREG(st.st_mode) || c.file->isLink;
        MakeHead(c, BACKUP_DATA, TSTRING(), hasData ? static_cast<ULONGLONG>(st.st_size) : 0);
        c.fromFile = hasData;
        return true;
    }
    if (c.next >= c.streams.size()) {
        c.done = true;
        return true;
    }
    const std::string& attribute = c.streams[c.next];
    std::string streamName = attribute.substr(kStreamPrefixLength);
    ULONGLONG size = 0;
    if (ReadStream(c.file->Fd(), attribute, c.data)) {
        size = c.data.size();
    } else if (GetLastError() == ERROR_FILE_TOO_LARGE) {
        // Read from the volume itself, where the object lies on one.
        struct stat st;
        std::string volume;
        auto stream = std::make_unique<cNtfsStream>();
        if (::fstat(c.file->Fd(), &st) != 0 || !TrustedNtfsVolumeSource(st.st_dev, volume)
            || !stream->Open(volume, st.st_ino, streamName))
            return Fail(ERROR_FILE_TOO_LARGE);
        size = stream->Size();
        c.fromVolume = std::move(stream);
    } else {
        return false;
    }
    ++c.next;
    TSTRING name = u":" + FileNameToWide(streamName) + u":$DATA";
    MakeHead(c, BACKUP_ALTERNATE_DATA, name, size);
    return true;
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
        std::shared_ptr<cLinuxFile> file = LookupHandle<cLinuxFile>(handle);
        if (!file)
            return FALSE;
        if (!file->CanRead())
            return Fail(ERROR_ACCESS_DENIED);
        c = std::make_shared<cBackupContext>();
        c->file = file;
        if (!file->isLink && !ListStreams(*file, c->streams)) {
            SetLastErrorFromErrno();
            return FALSE;
        }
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
            ssize_t got;
            if (c->fromVolume) {
                got = static_cast<ssize_t>(c->fromVolume->Read(offset, buffer + done, n));
            } else {
                do
                    got = ::pread(c->file->Fd(), buffer + done, n, static_cast<off_t>(offset));
                while (got < 0 && errno == EINTR);
            }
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
