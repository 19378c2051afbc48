// Checks made before a file is read or written, and the backup of a file
// before it is replaced.
//
// Nothing here follows a symbolic link in the last component of a path it
// writes: the writable test refuses a link, and a backup copies only a
// regular file, opened without following a link, into a new exclusive 0600
// file beside the backup name, which gets the original's owner, group and
// access control (its audit list too where the privilege allows), is synced
// and is then renamed over the backup name. An older backup stays until the
// new one is complete.
#pragma once

#include "core/error.h"
#include "core/stringtable.h"
#include "platform/tchar.h"

KV_DECLARE_ERROR(eFileUtil, eError)
KV_DECLARE_ERROR(eFileUtilBackup, eFileUtil)

// Ids of the file utilities' string table.
enum : int {
    STR_BACKUP_FAILED = 0,    // "File Backup Failed."
    STR_BACKUP_ERROR = 1,     // "Error backing up \""
    STR_BACKUP_TO = 2,        // "\" to \""
    STR_BACKUP_END = 3,       // "\"."
};

class cFileUtilPackage : public tPackage<cFileUtilPackage> {
    friend class tPackage<cFileUtilPackage>;

public:
    void LoadStrings();

private:
    // Creates the core package first, then registers the two error texts.
    cFileUtilPackage();
};

class cFileUtil {
public:
    // The access test succeeds and the path is not a directory.
    static bool FileExists(const TSTRING& path);
    // The access test for reading succeeds (also for a directory).
    static bool FileReadable(const TSTRING& path);
    // An existing object: not a link, not a directory, and may be written. A
    // missing one: a new file of that name can be created (exclusively; it is
    // removed again).
    static bool FileWritable(const TSTRING& path);
    // The status of the object itself says directory (regular file); a
    // status error answers false.
    static bool IsDir(const TSTRING& path);
    static bool IsRegularFile(const TSTRING& path);

    // Raise eOpen, eOpenRead or eOpenWrite, whose message is "Filename: ",
    // the path, a line feed and the system's text for the last error.
    static void TestFileExists(const TSTRING& path);
    static void TestFileReadable(const TSTRING& path);
    static void TestFileWritable(const TSTRING& path);

    // Copies a regular file (not a link) with its security descriptor to the
    // target, through a new file beside the target that is renamed over it
    // once complete. False when the data could not be copied; the
    // descriptor is copied as far as the system allows.
    static bool CopyFile(const TSTRING& source, const TSTRING& target);
    // Before a file is replaced: copies an existing regular file to its name
    // followed by the backup extension (".bak"). A file that may not be
    // written raises eFileWrite. A failed copy is printed as the warning
    // eFileUtilBackup when warn is set and the verbosity is at least 1.
    // Answers true.
    static bool BackupFile(const TSTRING& path, bool warn = true);
};
