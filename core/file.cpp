/*
 * Wraps one system file handle in cFile: Open picks access, sharing and disposition from the
 * flags, and the transfer, seek, size and flush calls then work on that handle. The handle and the
 * file's name live together in cImpl, so a failing call can throw its eFile error with the name
 * and the system's text. That text comes from the thread's last error, so it must be read before
 * another system call changes it.
 */
#include "core/file.h"
#include "core/fsservices.h"
#include "platform/win32file.h"

struct cFile::cImpl {
    cScopedHandle handle;
    TSTRING fileName;
};

namespace {

constexpr int64_t kMaxTransfer = 0xFFFFFFFFLL;

// The system's text for the last error, read before anything else runs.
TSTRING SystemText() { return iFSServices::GetInstance().GetSystemErrorText(); }

} // namespace

cFile::cFile() : mImpl(new cImpl) {}

// Defined here because the unique_ptr needs the complete cImpl to destroy it.
cFile::~cFile() = default;

void cFile::Open(const TSTRING& fileName, uint32_t flags)
{
    // A failing close throws under the old name, before the new name or mode is recorded.
    Close();
    mWritable = (flags & OPEN_WRITE) != 0;
    mImpl->fileName = fileName;

    DWORD access = mWritable ? (GENERIC_READ | GENERIC_WRITE) : GENERIC_READ;
    DWORD share, attributes;
    if (flags & OPEN_LOCKED_TEMP) {
        share = 0;
        attributes = FILE_FLAG_DELETE_ON_CLOSE | FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN;
    } else {
        share = FILE_SHARE_READ | FILE_SHARE_WRITE;
        attributes = FILE_ATTRIBUTE_NORMAL;
    }
    // The first match wins: with OPEN_WRITE, OPEN_EXCLUSIVE beats OPEN_TRUNCATE, which beats
    // OPEN_CREATE; without OPEN_WRITE the first two are ignored. CREATE_NEW fails when the name
    // exists, which cFileArchive relies on when it draws random names.
    DWORD disposition = OPEN_EXISTING;
    if ((flags & OPEN_EXCLUSIVE) && mWritable)
        disposition = CREATE_NEW;
    else if ((flags & OPEN_TRUNCATE) && mWritable)
        disposition = CREATE_ALWAYS;
    else if (flags & OPEN_CREATE)
        disposition = OPEN_ALWAYS;

    HANDLE h = CreateFileW(fileName.c_str(), access, share, nullptr, disposition, attributes, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        throw eFileOpen(fileName, SystemText());
    mImpl->handle.Reset(h);
}

void cFile::Close()
{
    if (!mImpl->handle.IsOpen())
        return;
    // The layer frees the handle even when closing fails, as close(2) does;
    // keeping it would leave the cFile unable ever to open again.
    if (!mImpl->handle.Close())
        throw eFileOpen(mImpl->fileName, SystemText());
}

bool cFile::IsOpen() const { return mImpl->handle.IsOpen(); }

const TSTRING& cFile::GetFileName() const { return mImpl->fileName; }

int64_t cFile::Read(void* buffer, int64_t count)
{
    // The system takes a 32-bit count, and the cast below would turn 0x100000001 into 1. The last
    // error is set by hand because no system call has failed yet.
    if (count > kMaxTransfer || count < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        throw eFileRead(mImpl->fileName, SystemText());
    }
    if (count == 0)
        return 0;
    DWORD read = 0;
    if (!ReadFile(mImpl->handle.Get(), buffer, static_cast<DWORD>(count), &read, nullptr))
        throw eFileRead(mImpl->fileName, SystemText());
    return read;
}

int64_t cFile::Write(const void* buffer, int64_t count)
{
    if (count > kMaxTransfer || count < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        throw eFileWrite(mImpl->fileName, SystemText());
    }
    DWORD written = 0;
    if (!WriteFile(mImpl->handle.Get(), buffer, static_cast<DWORD>(count), &written, nullptr))
        throw eFileWrite(mImpl->fileName, SystemText());
    return written;
}

int64_t cFile::Seek(int64_t offset, int origin)
{
    DWORD method;
    switch (origin) {
    case SEEK_BEGIN:
        method = FILE_BEGIN;
        break;
    case SEEK_CURRENT:
        method = FILE_CURRENT;
        break;
    case SEEK_EOF:
        method = FILE_END;
        break;
    default:
        throw eFileSeek(TSTRING(), u"In cFile::Seek - Invalid origin parameter");
    }
    // The offset travels as two 32-bit halves: 0x100000005 becomes high 1 and low 5. On return
    // high holds the upper half of the new position.
    LONG high = static_cast<LONG>(static_cast<uint64_t>(offset) >> 32);
    DWORD low = SetFilePointer(mImpl->handle.Get(), static_cast<LONG>(offset & 0xFFFFFFFF), &high, method);
    // A low half of 0xFFFFFFFF also belongs to valid positions such as 4294967295, so the last
    // error has to tell them from a failure.
    if (low == INVALID_SET_FILE_POINTER && GetLastError() != ERROR_SUCCESS)
        throw eFileSeek(mImpl->fileName, SystemText());
    return static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32) | low);
}

int64_t cFile::GetSize() const
{
    DWORD high = 0;
    DWORD low = GetFileSize(mImpl->handle.Get(), &high);
    if (low == INVALID_FILE_SIZE && GetLastError() != ERROR_SUCCESS)
        throw eFileSeek(mImpl->fileName, SystemText());
    return static_cast<int64_t>((static_cast<uint64_t>(high) << 32) | low);
}

void cFile::Flush()
{
    if (!FlushFileBuffers(mImpl->handle.Get()))
        throw eFileFlush(mImpl->fileName, SystemText());
}
