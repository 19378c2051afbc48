/*
 * Opens one file or link and hands out its bytes in sequence. OpenRead checks the open handle, not
 * the name, so what is checked is also what is read. The handle stays local until each check has
 * passed; a refusal therefore leaves the archive closed, and Read then gives 0 and AtEnd true.
 */
#include "fco/objectarchive.h"
#include "core/coreerrors.h"

#include <vector>

namespace {

TSTRING SystemText(DWORD code)
{
    TSTRING text;
    FormatWin32ErrorText(text, static_cast<int>(code));
    return text;
}

} // namespace

cObjectArchive::~cObjectArchive() { Close(); }

void cObjectArchive::Close()
{
    mFile.Reset();
    mLink = false;
    mAtEnd = false;
    mSize = 0;
}

void cObjectArchive::OpenRead(const TSTRING& apiName, const cIdentity* listed)
{
    Close();
    mName = apiName;
    // Reset here and not in Close, so that a caller can still ask Replaced after OpenRead has
    // raised.
    mReplaced = false;
    cScopedHandle file(CreateFileW(apiName.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file)
        throw eArchiveOpen(apiName, SystemText(GetLastError()));
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(file.Get(), &info))
        throw eArchiveOpen(apiName, SystemText(GetLastError()));
    if (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE))
        throw eArchiveNotRegularFile(apiName, TSTRING());
    if (listed) {
        // Joins the two halves of the file index: high 1 and low 2 give 0x100000002.
        uint64_t inode = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
        mReplaced = info.dwVolumeSerialNumber != VolumeSerialOfDevice(listed->device) || inode != listed->inode;
        if (mReplaced)
            throw eArchiveOpen(apiName, SystemText(ERROR_FILE_NOT_FOUND));
    }
    mFile = std::move(file);
    mLink = (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    mSize = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
}

bool cObjectArchive::AtEnd() { return !mFile || mAtEnd; }

int cObjectArchive::Read(void* dest, int count)
{
    if (!mFile || count <= 0)
        return 0;
    std::vector<uint8_t> skip;
    // A null destination skips data: the bytes go to a scratch buffer, which still moves the file
    // position on.
    if (!dest) {
        skip.resize(static_cast<size_t>(count));
        dest = skip.data();
    }
    DWORD got = 0;
    if (!ReadFile(mFile.Get(), dest, static_cast<DWORD>(count), &got, nullptr))
        throw eArchiveRead(mName, SystemText(GetLastError()));
    // Only a short read marks the end. Reading 8192 bytes in blocks of 4096 takes a third call,
    // which returns 0.
    if (got < static_cast<DWORD>(count))
        mAtEnd = true;
    return static_cast<int>(got);
}

int cObjectArchive::Write(const void*, int) { throw eArchiveInvalidOp(mName, TSTRING()); }
