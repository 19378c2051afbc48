/*
 * Implements the archives that live in a disk file, on top of cFile, and turns its eFile errors
 * into eArchive ones. mPosition and mLength mirror the file's state, so reads are clipped and
 * seeks checked without asking the system. In replace mode the bytes go to a randomly named file
 * beside the target; Close flushes it and renames it over the target, while Abandon, which the
 * destructor also runs, deletes it. The locked temporary archive shares this code but opens a file
 * that vanishes with its handle.
 */
#include "core/archive.h"
#include "core/coreerrors.h"
#include "core/fsservices.h"
#include "platform/win32fs.h"

#include <algorithm>

namespace {

// How often a random name is drawn again when another process took it first.
constexpr int kNameAttempts = 16;

TSTRING SystemText() { return iFSServices::GetInstance().GetSystemErrorText(); }

// Right after a failed exclusive create: whether it failed only because
// another process took the name first.
bool NameWasTaken() { return GetLastError() == ERROR_FILE_EXISTS; }

} // namespace

// --- cFileArchive ------------------------------------------------------------

cFileArchive::~cFileArchive()
{
    try {
        Abandon();
    } catch (...) {
        // A destructor reports nothing.
    }
}

void cFileArchive::Reset()
{
    mFileName.clear();
    mReplacementName.clear();
    mLength = 0;
    mPosition = 0;
    mOpenedForWrite = false;
    mWriteFailed = false;
}

void cFileArchive::OpenFile(const TSTRING& fileName, uint32_t fileFlags, bool forWriting)
{
    try {
        mFile.Open(fileName, fileFlags);
        mOpenedForWrite = forWriting;
        mLength = mFile.GetSize();
        mPosition = mFile.Seek(0, cFile::SEEK_BEGIN);
    } catch (const eFile& e) {
        TSTRING message = e.GetMsg();
        try {
            mFile.Close();
        } catch (const eFile&) {
            // Already failing; the open's error is the one to report.
        }
        // fileName may refer to mFileName, which Reset empties, so the name is copied first for
        // the error.
        TSTRING name = mFileName;
        Reset();
        throw eArchiveOpen(name, message);
    }
}

void cFileArchive::OpenRead(const TCHAR* fileName, uint32_t /*flags*/)
{
    Abandon();
    mFileName = fileName;
    OpenFile(mFileName, 0, false);
}

void cFileArchive::OpenReadWrite(const TCHAR* fileName, uint32_t flags)
{
    Abandon();
    mFileName = fileName;
    if (flags & FA_REPLACE) {
        OpenReplacement(mFileName);
        return;
    }
    uint32_t fileFlags = cFile::OPEN_WRITE;
    if (flags & FA_OPEN_TRUNCATE)
        fileFlags |= cFile::OPEN_TRUNCATE;
    OpenFile(mFileName, fileFlags, true);
}

void cFileArchive::OpenReplacement(const TSTRING& target)
{
    for (int attempt = 1;; ++attempt) {
        // The temporary name stays in the target's directory, so the later rename does not have to
        // cross file systems.
        TSTRING name = target + u".kvtmpXXXXXX";
        try {
            iFSServices::GetInstance().MakeTempName(name);
        } catch (const eFSServices& e) {
            throw eArchiveOpen(target, e.GetMsg());
        }
        try {
            mFile.Open(name, cFile::OPEN_WRITE | cFile::OPEN_EXCLUSIVE);
            // Recorded only once the exclusive create has succeeded: Abandon deletes whatever this
            // names, and until then the name could be another process's file.
            mReplacementName = name;
            mOpenedForWrite = true;
            mLength = 0;
            mPosition = 0;
            return;
        } catch (const eFile& e) {
            if (attempt < kNameAttempts && NameWasTaken())
                continue;
            throw eArchiveOpen(target, e.GetMsg());
        }
    }
}

void cFileArchive::Close()
{
    if (!IsReplacing()) {
        try {
            mFile.Close();
        } catch (const eFile& e) {
            TSTRING name = mFileName;
            Reset();
            throw eArchive(name, e.GetMsg());
        }
        Reset();
        return;
    }

    // Commit: the data through to the disk, then one rename over the target.
    TSTRING target = mFileName;
    TSTRING replacement = mReplacementName;
    // An earlier write error stays remembered, so a caller who swallowed it still cannot put a
    // partial file over the target.
    if (mWriteFailed) {
        Abandon();
        throw eArchiveWrite(target, u"The file was not replaced: a write to it had failed.");
    }
    try {
        // Flushing before the rename keeps a crash from leaving the target's name on data that had
        // not reached the disk.
        mFile.Flush();
        mFile.Close();
    } catch (const eFile& e) {
        Abandon();
        throw eArchiveWrite(target, e.GetMsg());
    }
    if (!MoveFileExW(replacement.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        // Read before DeleteFileW, which may overwrite the last error.
        TSTRING text = SystemText();
        DeleteFileW(replacement.c_str());
        Reset();
        throw eArchive(target, text);
    }
    Reset();
}

// Drops the archive without committing. The file is closed before the deletion, and Reset then
// clears the replacement name, so a second call finds nothing to delete. Bytes written straight to
// a file opened without FA_REPLACE stay there.
void cFileArchive::Abandon()
{
    try {
        mFile.Close();
    } catch (const eFile&) {
        // The file is closed all the same; nothing of it is kept.
    }
    if (IsReplacing())
        DeleteFileW(mReplacementName.c_str());
    Reset();
}

bool cFileArchive::AtEnd() { return mPosition >= mLength; }

int cFileArchive::Read(void* dest, int count)
{
    if (count <= 0 || mPosition >= mLength)
        return 0;
    // With length 50, position 20 and count 100 this gives 30. The minimum is taken in 64 bits and
    // cannot exceed count, so it fits an int.
    int n = static_cast<int>(std::min<int64_t>(count, mLength - mPosition));
    try {
        if (dest == nullptr) {
            // Skipped bytes need not be read.
            mPosition = mFile.Seek(mPosition + n, cFile::SEEK_BEGIN);
            return n;
        }
        int64_t got = std::max<int64_t>(mFile.Read(dest, n), 0);
        mPosition += got;
        return static_cast<int>(got);
    } catch (const eFile& e) {
        throw eArchiveRead(mFileName, e.GetMsg());
    }
}

int cFileArchive::Write(const void* src, int count)
{
    if (count <= 0)
        return 0;
    int64_t written;
    try {
        written = mFile.Write(src, count);
    } catch (const eFile& e) {
        mWriteFailed = true;
        throw eArchiveWrite(mFileName, e.GetMsg());
    }
    mPosition += written;
    // Overwriting inside the file leaves the length alone: 5 bytes at 10 of 50 keep 50, while 5
    // bytes at 48 make it 53.
    mLength = std::max(mLength, mPosition);
    if (written < count) {
        mWriteFailed = true;
        throw eArchiveWrite(mFileName, SystemText());
    }
    return count;
}

void cFileArchive::Seek(int64_t offset, int origin)
{
    int64_t target;
    switch (origin) {
    case END:
        target = mLength + offset;
        break;
    case BEGINNING:
        target = offset;
        break;
    case CURRENT:
        target = mPosition + offset;
        break;
    default:
        // A bad origin becomes -1 and so fails the range check below. The end itself is a valid
        // target: with length 100, END and -4 gives 96, END and 0 gives 100, END and 1 is refused.
        target = -1;
        break;
    }
    if (target < 0 || target > mLength) {
        SetLastError(ERROR_INVALID_PARAMETER);
        throw eArchiveSeek(mFileName, SystemText());
    }
    try {
        mPosition = mFile.Seek(target, cFile::SEEK_BEGIN);
    } catch (const eFile& e) {
        throw eArchiveSeek(mFileName, e.GetMsg());
    }
}

int64_t cFileArchive::GetLength() const
{
    try {
        // Asks the system, not mLength, so growth through another handle shows here but not in
        // AtEnd or Read.
        return mFile.GetSize();
    } catch (const eFile& e) {
        throw eArchiveSeek(mFileName, e.GetMsg());
    }
}

// --- cLockedTemporaryFileArchive ---------------------------------------------

void cLockedTemporaryFileArchive::OpenRead(const TCHAR*, uint32_t)
{
    throw eInternal(u"archive", 287);
}

void cLockedTemporaryFileArchive::OpenReadWrite(const TCHAR* fileName, uint32_t flags)
{
    // Unlike the base class, an archive that is already open is refused instead of abandoned.
    if (IsOpen())
        throw eArchive(mFileName, u"Internal Error");

    uint32_t fileFlags = cFile::OPEN_WRITE | cFile::OPEN_LOCKED_TEMP | cFile::OPEN_CREATE;
    if (flags & FA_OPEN_TRUNCATE)
        fileFlags |= cFile::OPEN_TRUNCATE;
    for (int attempt = 1;; ++attempt) {
        TSTRING name;
        if (fileName != nullptr) {
            name = fileName;
        } else {
            try {
                iFSServices::GetInstance().GetTempDirectory(name);
                name += u"kvtempXXXXXX";
                iFSServices::GetInstance().MakeTempName(name);
            } catch (const eFSServices& e) {
                throw eArchiveOpen(name, e.GetMsg());
            }
        }
        // Set on each attempt, since OpenFile takes the name for its error from here and clears it
        // when it fails.
        mFileName = name;
        try {
            OpenFile(name, fileFlags, true);
            return;
        } catch (const eArchiveOpen&) {
            if (fileName == nullptr && attempt < kNameAttempts && NameWasTaken())
                continue;
            throw;
        }
    }
}

void cLockedTemporaryFileArchive::Close()
{
    // The system removes the file as its handle closes.
    cFileArchive::Close();
}
