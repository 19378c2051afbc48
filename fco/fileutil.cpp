/*
 * Tests whether paths exist and can be read or written, and backs up a file before it is replaced.
 * The Test methods turn a false answer into an exception carrying the system's last error, so code
 * in the tests should keep that error meaningful. BackupFile checks the path and calls CopyFile,
 * which fills a temporary file beside the target, gives it the source's security descriptor,
 * flushes and closes it, and renames it over the target.
 */
#include "fco/fileutil.h"
#include "core/corepackage.h"
#include "core/coreerrors.h"
#include "core/errorreporter.h"
#include "core/errortable.h"
#include "core/fsservices.h"
#include "core/usernotify.h"
#include "core/winutil.h"
#include "platform/crtaccess.h"
#include "platform/win32file.h"
#include "platform/win32fs.h"
#include "platform/win32security.h"

#include <memory>
#include <vector>

namespace {

// The last three are pieces of one message that BackupFile joins around the two paths: Error
// backing up "a.txt" to "a.txt.bak".
const cStringTable::cRow kFileUtilStrings[] = {
    {STR_BACKUP_FAILED, u"File Backup Failed."},
    {STR_BACKUP_ERROR, u"Error backing up \""},
    {STR_BACKUP_TO, u"\" to \""},
    {STR_BACKUP_END, u"\"."},
};

const cErrorRow kFileUtilErrors[] = {
    KV_ERROR_ROW(eFileUtil, u"File Util Error."),
    KV_ERROR_ROW(eFileUtilBackup, u"File Backup Failed."),
};

constexpr TCHAR kSecurityPrivilege[] = u"SeSecurityPrivilege";
constexpr int kCopyBlock = 64 * 1024;
// Bounds the retries when a generated name turns out to be taken.
constexpr int kTempAttempts = 16;

// "Filename: ", the path, a line feed and the system's text for the last error.
TSTRING OpenErrorText(const TSTRING& path)
{
    return CoreString(STR_ERR_FILENAME) + path + u"\n" + iFSServices::GetInstance().GetSystemErrorText();
}

bool StatType(const TSTRING& path, int type)
{
    // Only eFSServices becomes a false answer; other exceptions pass through to the caller.
    try {
        cFileStatInfo info;
        iFSServices::GetInstance().Stat(path, info);
        return info.fileType == type;
    } catch (const eFSServices&) {
        return false;
    }
}

// The source's descriptor applied to the target, as far as the system
// allows: owner, group and access list, and the audit list when the
// privilege can be enabled. Failures leave the target's descriptor as it is.
void CopySecurity(const TSTRING& source, const TSTRING& target)
{
    const bool privileged = cWin32Util::AdjustPrivilege(kSecurityPrivilege, cWin32Util::PRIVILEGE_ENABLE);
    SECURITY_INFORMATION information = OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION
                                       | DACL_SECURITY_INFORMATION;
    if (privileged)
        information |= SACL_SECURITY_INFORMATION;

    DWORD needed = 0;
    // With no buffer this call is expected to fail with ERROR_INSUFFICIENT_BUFFER and to put the
    // required size in needed.
    BOOL ok = GetFileSecurityW(source.c_str(), information, nullptr, 0, &needed);
    if (!ok && (GetLastError() == ERROR_PRIVILEGE_NOT_HELD || GetLastError() == ERROR_ACCESS_DENIED)) {
        // The audit list is the part that needs the privilege, so the size is asked for again
        // without it. The reduced mask then also governs the read and the write below.
        information &= ~static_cast<SECURITY_INFORMATION>(SACL_SECURITY_INFORMATION);
        ok = GetFileSecurityW(source.c_str(), information, nullptr, 0, &needed);
    }
    if (!ok && GetLastError() == ERROR_INSUFFICIENT_BUFFER && needed > 0) {
        char stackBuffer[1024];
        char* buffer = nullptr;
        unsigned size = 0;
        // The result tells whether the buffer came from the heap and has to be deleted below.
        const bool allocated = cWin32Util::UseOrAllocateBuffer(stackBuffer, sizeof stackBuffer, buffer, size,
                                                               static_cast<int>(needed));
        if (GetFileSecurityW(source.c_str(), information, buffer, size, &needed))
            SetFileSecurityW(target.c_str(), information, buffer);
        if (allocated)
            delete[] buffer;
    }
    // Disabled again only if enabling it worked above, so the privilege is held no longer than the
    // copy needs.
    if (privileged)
        cWin32Util::AdjustPrivilege(kSecurityPrivilege, cWin32Util::PRIVILEGE_DISABLE);
}

// Creates a new file beside the target (exclusive, 0600, a link never
// followed). False when no name could be taken.
bool CreateBeside(const TSTRING& target, TSTRING& temp, cScopedHandle& file)
{
    for (int attempt = 0; attempt < kTempAttempts; ++attempt) {
        // Rebuilt on each attempt, because MakeUniqueNameW replaces the pattern in the string
        // itself.
        temp = target + u".XXXXXX";
        if (!MakeUniqueNameW(temp))
            return false;
        // CREATE_NEW fails if the name has been taken since it was chosen, so an existing file is
        // never opened here.
        file.Reset(CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (file)
            return true;
        // Only a name clash is worth another attempt; other errors end the search with the last
        // error still set for the caller.
        if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS)
            return false;
    }
    return false;
}

bool CopyData(HANDLE from, HANDLE to)
{
    std::vector<char> buffer(kCopyBlock);
    // A file of 150000 bytes takes full blocks of 65536 and 65536, then 18928; the next read
    // succeeds with 0 bytes, which marks the end.
    for (;;) {
        DWORD read = 0;
        if (!ReadFile(from, buffer.data(), kCopyBlock, &read, nullptr))
            return false;
        if (read == 0)
            return true;
        DWORD written = 0;
        // A short write counts as a failure too, since the rest of the block would be missing from
        // the copy.
        if (!WriteFile(to, buffer.data(), read, &written, nullptr) || written != read)
            return false;
    }
}

} // namespace

cFileUtilPackage::cFileUtilPackage()
{
    cFoundationPackage::GetInstance();
    RegisterErrorRows(kFileUtilErrors);
}

void cFileUtilPackage::LoadStrings() { InsertRows(kFileUtilStrings); }

bool cFileUtil::FileExists(const TSTRING& path) { return _waccess(path.c_str(), 0) == 0 && !IsDir(path); }

bool cFileUtil::FileReadable(const TSTRING& path) { return _waccess(path.c_str(), 4) == 0; }

bool cFileUtil::FileWritable(const TSTRING& path)
{
    FILE_STATUS64 status;
    if (GetFileStatusW(path.c_str(), &status)) {
        // The object itself: a link is never written through.
        constexpr DWORD kTypeMask = 0xF000, kLink = 0xA000, kDirectory = 0x4000;
        // The mask keeps only the type bits: a mode of 0xA1FF gives 0xA000, a link, which is
        // refused. The last error is set by hand because the status call succeeded, and
        // TestFileWritable reports that error.
        if ((status.mode & kTypeMask) == kLink || (status.mode & kTypeMask) == kDirectory) {
            SetLastError(ERROR_ACCESS_DENIED);
            return false;
        }
        return _waccess(path.c_str(), 2) == 0;
    }
    // Only a missing object leads on to the trial; other status errors mean not writable.
    if (GetLastError() != ERROR_FILE_NOT_FOUND && GetLastError() != ERROR_PATH_NOT_FOUND)
        return false;
    // A trial file, created only where the name is free.
    cScopedHandle trial(
        CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!trial)
        return false;
    // Closed first, because the file was opened without sharing and could not be deleted while the
    // handle is open.
    trial.Close();
    DeleteFileW(path.c_str());
    return true;
}

bool cFileUtil::IsDir(const TSTRING& path) { return StatType(path, cFileStatInfo::TY_DIR); }

bool cFileUtil::IsRegularFile(const TSTRING& path) { return StatType(path, cFileStatInfo::TY_FILE); }

void cFileUtil::TestFileExists(const TSTRING& path)
{
    if (!FileExists(path))
        throw eOpen(OpenErrorText(path));
}

void cFileUtil::TestFileReadable(const TSTRING& path)
{
    if (!FileReadable(path))
        throw eOpenRead(OpenErrorText(path));
}

void cFileUtil::TestFileWritable(const TSTRING& path)
{
    if (!FileWritable(path))
        throw eOpenWrite(OpenErrorText(path));
}

bool cFileUtil::CopyFile(const TSTRING& source, const TSTRING& target)
{
    const cScopedHandle in(CreateFileW(source.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                       FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!in)
        return false;

    TSTRING temp;
    cScopedHandle out;
    if (!CreateBeside(target, temp, out))
        return false;
    bool ok = CopyData(in.Get(), out.Get());
    if (ok) {
        // Applied while the file still has its temporary name, so the target never appears with
        // complete data but a descriptor not yet copied.
        CopySecurity(source, temp);
        ok = FlushFileBuffers(out.Get()) != FALSE;
    }
    // Saved before Close(), which may change the last error; it is the fallback when no error is
    // set at the end.
    const DWORD error = GetLastError();
    // Close() stands on the left of && so that it runs even after a failure. The handle, opened
    // without sharing, must also be closed before the rename.
    ok = out.Close() != FALSE && ok;
    if (ok)
        ok = MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE;
    if (!ok) {
        const DWORD failure = GetLastError() ? GetLastError() : error;
        DeleteFileW(temp.c_str());
        SetLastError(failure);
    }
    return ok;
}

bool cFileUtil::BackupFile(const TSTRING& path, bool warn)
{
    // With nothing suitable to back up, such as a missing path or a directory, the caller may
    // simply go on.
    if (!FileExists(path) || !IsRegularFile(path))
        return true;
    if (!FileWritable(path))
        throw eFileWrite(path, iFSServices::GetInstance().GetSystemErrorText());

    const TSTRING backup = path + iFSServices::GetInstance().GetBackupExtension();
    // The copy is tried first, whatever warn and the verbosity say; they only decide whether a
    // failure is printed.
    if (!CopyFile(path, backup) && warn && iUserNotify::GetInstance()->GetVerbosity() >= 1) {
        const cFileUtilPackage& strings = cFileUtilPackage::GetInstance();
        const eFileUtilBackup warning(strings.GetString(STR_BACKUP_ERROR) + path + strings.GetString(STR_BACKUP_TO)
                                          + backup + strings.GetString(STR_BACKUP_END),
                                      eError::NON_FATAL | eError::NO_CLOSING_LINE);
        cErrorReporter::Print(warning, TSTRING());
    }
    return true;
}
