/*
 * Guards a data file between processes through a lock on a companion file beside it. The
 * constructor opens that file, identifies it, and either joins an entry this process already has
 * or waits for the system's lock and adds an entry. The destructor counts holders down and drops
 * the entry with the last one. The list of entries and their counts are shared by the whole
 * process and touched only under its mutex. Gaining an exclusive hold is also when leftover staged
 * files of the data file are removed.
 */
#include "app/datafilelock.h"
#include "app/apperrors.h"

#include "core/coreerrors.h"
#include "core/fsservices.h"
#include "platform/nodestructor.h"
#include "platform/win32file.h"
#include "platform/win32system.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

namespace {

constexpr DWORD kRetryMilliseconds = 50;
constexpr size_t kRandomLength = 6;
const TSTRING kLockSuffix = u".lock";
const TSTRING kTempMark = u".kvtmp";
const TSTRING kStageMark = u".kvnew";

bool IsTempLetter(TCHAR c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9'); }

// Whether the text at pos is the mark followed by six letters or digits.
bool MarkedAt(const TSTRING& name, size_t pos, const TSTRING& mark)
{
    // Callers must pass a pos within the name. The length test protects the six-character scan
    // below; what follows those six is not looked at, so callers fix the total length themselves.
    if (name.compare(pos, mark.size(), mark) != 0 || name.size() < pos + mark.size() + kRandomLength)
        return false;
    const auto begin = name.begin() + static_cast<std::ptrdiff_t>(pos + mark.size());
    return std::all_of(begin, begin + kRandomLength, IsTempLetter);
}

// The directory and the last component of a path.
void SplitPath(const TSTRING& path, TSTRING& directory, TSTRING& name)
{
    const size_t slash = path.find_last_of(u"/\\");
    if (slash == TSTRING::npos) {
        directory = u".";
        name = path;
        return;
    }
    // A slash at position 0 is the root and is kept, since cutting before it would leave an empty
    // directory.
    directory = slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
    name = path.substr(slash + 1);
}

} // namespace

// One lock file this process holds, and how many holders share it.
struct cDataFileLock::tEntry {
    cScopedHandle file;
    // Volume and file index identify the lock file itself, so different spellings of one path find
    // the same entry.
    DWORD volume = 0;
    DWORD indexHigh = 0;
    DWORD indexLow = 0;
    bool exclusive = false;
    int holders = 0;
};

namespace {

// The lock files this process holds, made on first use and never destroyed
// (the system gives the locks back when the process ends).
struct cHeldLocks {
    std::mutex mutex;
    std::vector<std::unique_ptr<cDataFileLock::tEntry>> entries;
};

cHeldLocks& HeldLocks()
{
    static tNoDestructor<cHeldLocks> locks;
    return *locks;
}

// The constructor raises an error on BUSY when it needs the lock, but goes on without an entry
// when a first lock is UNAVAILABLE.
enum class eTaken { LOCKED, BUSY, UNAVAILABLE };

// Takes the lock on the handle, trying again until the wait is over.
// UNAVAILABLE: the file system offers no lock there.
eTaken LockWaiting(HANDLE file, bool exclusive)
{
    // Each try fails at once instead of blocking, which lets the loop below limit the wait.
    const DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (exclusive ? DWORD{LOCKFILE_EXCLUSIVE_LOCK} : DWORD{0});
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(cDataFileLock::WAIT_SECONDS);
    for (;;) {
        if (LockFileEx(file, flags, 0, 0xFFFFFFFF, 0xFFFFFFFF, nullptr))
            return eTaken::LOCKED;
        if (GetLastError() != ERROR_LOCK_VIOLATION)
            return eTaken::UNAVAILABLE;
        // The time is checked after a try, so at least one try is made; the steady clock keeps
        // changes of the system time from altering the wait.
        if (std::chrono::steady_clock::now() >= end)
            return eTaken::BUSY;
        Sleep(kRetryMilliseconds);
    }
}

} // namespace

cDataFileLock::cDataFileLock(const TSTRING& dataFile, eMode mode)
{
    const bool exclusive = mode == EXCLUSIVE;
    const TSTRING lockName = dataFile + kLockSuffix;
    // Only an exclusive holder creates the lock file; a shared one that cannot open it returns
    // below without an entry.
    cScopedHandle file(CreateFileW(lockName.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                   exclusive ? OPEN_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!file || !GetFileInformationByHandle(file.Get(), &info)) {
        if (!exclusive)
            return;
        throw eArchiveWrite(dataFile, iFSServices::GetInstance().GetSystemErrorText());
    }

    cHeldLocks& locks = HeldLocks();
    // Held through the search, the wait and the insertion, so that two threads cannot both miss an
    // entry and add it twice. Other threads creating a lock, or releasing one they hold, wait
    // meanwhile.
    std::lock_guard<std::mutex> guard(locks.mutex);
    for (const auto& held : locks.entries) {
        if (held->volume != info.dwVolumeSerialNumber || held->indexHigh != info.nFileIndexHigh
            || held->indexLow != info.nFileIndexLow)
            continue;
        // Holders within one process share an entry and do not exclude each other. An exclusive
        // request raises a shared entry, which then stays exclusive until its last holder goes. A
        // busy lock throws before the holder is counted, because the destructor of a half-built
        // object does not run.
        if (exclusive && !held->exclusive) {
            if (LockWaiting(held->file.Get(), true) == eTaken::BUSY)
                throw eKVUtilFileBusy(dataFile);
            held->exclusive = true;
            RemoveStaged(dataFile);
        }
        ++held->holders;
        mEntry = held.get();
        return;
    }

    const eTaken taken = LockWaiting(file.Get(), exclusive);
    if (taken == eTaken::BUSY)
        throw eKVUtilFileBusy(dataFile);
    // Staged files are left alone here: without the lock, another run may still be using them.
    if (taken == eTaken::UNAVAILABLE)
        return;
    auto entry = std::make_unique<tEntry>();
    entry->file = std::move(file);
    entry->volume = info.dwVolumeSerialNumber;
    entry->indexHigh = info.nFileIndexHigh;
    entry->indexLow = info.nFileIndexLow;
    entry->exclusive = exclusive;
    entry->holders = 1;
    // The pointer stays valid when the vector grows, because the vector holds pointers to the
    // entries and not the entries themselves.
    mEntry = entry.get();
    locks.entries.push_back(std::move(entry));
    if (exclusive)
        RemoveStaged(dataFile);
}

cDataFileLock::~cDataFileLock()
{
    if (!mEntry)
        return;
    cHeldLocks& locks = HeldLocks();
    std::lock_guard<std::mutex> guard(locks.mutex);
    if (--mEntry->holders > 0)
        return;
    // Closing the lock file gives the lock back.
    std::erase_if(locks.entries, [this](const auto& held) { return held.get() == mEntry; });
}

bool cDataFileLock::IsStagedName(const TSTRING& dataFileName, const TSTRING& name)
{
    const size_t base = dataFileName.size();
    const size_t marked = kTempMark.size() + kRandomLength; // both marks are as long
    if (dataFileName.empty() || name.compare(0, base, dataFileName) != 0)
        return false;
    // Exact lengths keep out names with anything extra. For "kv.db" (5) and marks of 12,
    // "kv.db.kvtmpAb12Cd" (17) matches, as does a stage mark followed by a temp mark (29); the
    // reverse order and "kv.db.lock" do not.
    if (name.size() == base + marked)
        return MarkedAt(name, base, kTempMark) || MarkedAt(name, base, kStageMark);
    return name.size() == base + 2 * marked && MarkedAt(name, base, kStageMark)
           && MarkedAt(name, base + marked, kTempMark);
}

int cDataFileLock::RemoveStaged(const TSTRING& dataFile)
{
    TSTRING directory;
    TSTRING name;
    SplitPath(dataFile, directory, name);
    iFSServices& services = iFSServices::GetInstance();
    std::vector<TSTRING> names;
    if (!services.ReadDirectory(directory, names, false))
        return 0;
    // Keeps the directory part as the caller wrote it, separator included: "data/kv.db" gives
    // "data/", and a bare "kv.db" gives an empty prefix.
    const TSTRING prefix = dataFile.substr(0, dataFile.size() - name.size());
    int removed = 0;
    for (const TSTRING& entry : names) {
        // A file that cannot be removed is left out of the count and does not stop the loop.
        if (IsStagedName(name, entry) && services.RemoveFile(prefix + entry))
            ++removed;
    }
    return removed;
}
