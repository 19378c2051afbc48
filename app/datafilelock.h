// The lock that keeps two runs from changing one data file at once.
//
// A run that replaces a database, policy or configuration file holds an
// exclusive lock on it from its read to its rename; a run that only reads
// one holds a shared lock while it reads. The lock is taken on a lock file
// beside the data file, its name followed by ".lock" (created with mode
// 0600 and never removed): the data file itself is replaced by a rename, so
// a lock on it would stay on the old file while the next run opens the new
// one.
//
// A lock that another run holds is waited for a short while (WAIT_SECONDS);
// then eKVUtilFileBusy is raised, its message the data file's path. Within
// one process the locks nest: a lock on a file the process already holds
// as strongly passes at once, a shared one held is made exclusive, and the
// lock goes with its outermost holder.
//
// On taking an exclusive lock first, the staged files that earlier runs
// killed while writing left beside the file are removed: the names this
// system stages the file under and nothing else (the file's name followed by
// ".kvtmp" or ".kvnew" and six letters or digits, or ".kvnew" and six followed
// by ".kvtmp" and six).
//
// Only the exclusive lock makes the lock file; a reader never leaves a file
// behind. A shared lock without its lock file (no run has replaced the file
// yet, or a directory the reader may not write) reads without one: every
// writer replaces the file whole by a rename, so a reader sees the old or
// the new file, never a part. An exclusive lock whose lock file cannot be
// made raises eArchiveWrite naming the data file. Where the file system
// offers no lock at all, the run goes on without one.
#pragma once

#include "platform/tchar.h"

class cDataFileLock {
public:
    enum eMode { SHARED, EXCLUSIVE };
    static constexpr int WAIT_SECONDS = 3;

    cDataFileLock(const TSTRING& dataFile, eMode mode);
    ~cDataFileLock();
    cDataFileLock(const cDataFileLock&) = delete;
    cDataFileLock& operator=(const cDataFileLock&) = delete;

    // Whether the lock holds (false for a shared lock without its lock file
    // and where no lock is offered).
    bool Held() const { return mEntry != nullptr; }

    // Whether the name is one the file was staged under (see above).
    static bool IsStagedName(const TSTRING& dataFileName, const TSTRING& name);
    // Removes the staged files of the data file; answers how many went.
    static int RemoveStaged(const TSTRING& dataFile);

    struct tEntry;

private:
    tEntry* mEntry = nullptr;
};
