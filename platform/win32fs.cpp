/*
 * Carries out the NT-shaped calls on names (deleting, moving, copying, attributes, directories,
 * searches, full paths) with Linux system calls. A call typically turns its wide name into a path
 * with NameToPath, runs the system call on it, and turns a failure's errno into the last error
 * through Fail or FailFromErrno. A search keeps its state in a cFindHandle, which FindFirstFileW
 * registers, FindNextFileW advances and FindClose takes out and closes. FsBackend yields the
 * backend installed with SetFsBackend, or the Linux one when none is. Since errno carries the
 * reason from helper to caller, it has to be read or saved before another system call can
 * overwrite it.
 */
#include "platform/win32fs.h"
#include "platform/drivemap.h"
#include "platform/handles.h"
#include "platform/nativetext.h"
#include "platform/nodestructor.h"
#include "platform/ntfsmeta.h"
#include "platform/uniquefd.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// That is 134774 days of 86400 seconds, each second holding 10000000 units.
constexpr LONGLONG kEpochDifference = 116444736000000000LL; // 1601-01-01 to 1970-01-01 in 100 ns

FILETIME UnixTimeToFileTime(LONGLONG seconds, LONG nanoseconds)
{
    // A FILETIME unit is 100 ns, so anything finer is cut off: 1 s and 250 ns add 10000002 units
    // to the epoch difference. Unix time 0 gives the halves 0xD53E8000 (low) and 0x019DB1DE
    // (high).
    ULONGLONG t = static_cast<ULONGLONG>(seconds * 10000000LL + nanoseconds / 100 + kEpochDifference);
    return FILETIME{static_cast<DWORD>(t & 0xFFFFFFFF), static_cast<DWORD>(t >> 32)};
}

void FileTimeToUnixTime(const FILETIME& time, LONGLONG& seconds, LONG& nanoseconds)
{
    // The high half is widened before the shift, because a 32-bit value cannot be shifted by 32.
    LONGLONG t = static_cast<LONGLONG>((static_cast<ULONGLONG>(time.dwHighDateTime) << 32) | time.dwLowDateTime)
                 - kEpochDifference;
    seconds = t / 10000000LL;
    LONGLONG rest = t % 10000000LL;
    // Division rounds towards zero, so a time before 1970 leaves a negative rest, and one second
    // is borrowed to keep the nanoseconds from 0 to 999999900. One unit before 1970 (t = -1) gives
    // 0 and -1 first, then -1 second and 999999900 ns.
    if (rest < 0) {
        rest += 10000000LL;
        --seconds;
    }
    nanoseconds = static_cast<LONG>(rest * 100);
}

namespace {

// Returning FALSE lets a caller set the error and leave in one statement; in functions returning
// bool it converts to false.
BOOL Fail(DWORD code)
{
    SetLastError(code);
    return FALSE;
}

// Call it directly after the failed system call, while errno still holds that call's reason.
BOOL FailFromErrno()
{
    SetLastErrorFromErrno();
    return FALSE;
}

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

// The two-call protocol: the length written without the terminator, or the
// size needed with it when the buffer is too small.
DWORD AnswerName(const TSTRING& text, DWORD size, LPWSTR buffer)
{
    DWORD len = static_cast<DWORD>(text.size());
    // The terminator counts here: "/tmp/" has 5 characters and needs size 6, so size 5 returns 6
    // and writes nothing. A failing answer is therefore never equal to the text's length, which
    // GetFullPathNameW relies on.
    if (!buffer || size < len + 1) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return len + 1;
    }
    std::char_traits<char16_t>::copy(buffer, text.data(), len);
    buffer[len] = 0;
    SetLastError(ERROR_SUCCESS);
    return len;
}

// Returns an empty string with errno set on failure. ERANGE means only that the buffer was too
// small, so it is doubled (256, 512, 1024) and the call repeated.
std::string Cwd()
{
    std::vector<char> buf(256);
    for (;;) {
        if (::getcwd(buf.data(), buf.size()))
            return buf.data();
        if (errno != ERANGE)
            return std::string();
        buf.resize(buf.size() * 2);
    }
}

// The components of a name split at the given separators, "." dropped and
// ".." resolved without going above the first component.
std::vector<TSTRING> Components(TSTRINGVIEW text, bool backslashToo)
{
    std::vector<TSTRING> parts;
    size_t i = 0;
    // The bound is inclusive, so a trailing separator or an empty text yields one last empty part,
    // which is dropped below. With backslashes counted, "\a\.\b\..\c" gives "a" and "c".
    while (i <= text.size()) {
        size_t j = i;
        while (j < text.size() && !(text[j] == u'/' || (backslashToo && text[j] == u'\\')))
            ++j;
        TSTRINGVIEW part = text.substr(i, j - i);
        if (part == u"..") {
            // At the top there is nothing to remove, so a leading ".." simply disappears.
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != u".") {
            parts.emplace_back(part);
        }
        i = j + 1;
    }
    return parts;
}

// Works on the text alone for names with a drive or a leading slash; the object need not exist. A
// relative name is joined to the current directory and passed through this function once more,
// where the leading slash of the joined name takes the slash branch and ends the recursion.
TSTRING FullName(TSTRINGVIEW name)
{
    if (name.size() >= 2 && name[0] == u'\\' && IsSeparator(name[1]))
        return TSTRING(name); // UNC: left to whoever uses it
    if (HasDrivePrefix(name)) {
        TSTRING out;
        // The drive letter is put in upper case and a separator always follows it, so "c:x" and
        // "c:\x" both become "C:\x". For example "c:/a/../b\" becomes "C:\b\".
        out += static_cast<char16_t>(name[0] >= u'a' ? name[0] - u'a' + u'A' : name[0]);
        out += u":\\";
        std::vector<TSTRING> parts = Components(name.substr(2), true);
        for (size_t i = 0; i < parts.size(); ++i) {
            if (i)
                out += u'\\';
            out += parts[i];
        }
        // A trailing separator is kept only after a component, since "C:\" already ends in one.
        if (!parts.empty() && IsSeparator(name.back()))
            out += u'\\';
        return out;
    }
    if (!name.empty() && name[0] == u'/') {
        TSTRING out = u"/";
        // In a name of slash form a backslash is an ordinary character of a component, so only
        // slashes split it.
        std::vector<TSTRING> parts = Components(name, false);
        for (size_t i = 0; i < parts.size(); ++i) {
            if (i)
                out += u'/';
            out += parts[i];
        }
        if (!parts.empty() && name.back() == u'/')
            out += u'/';
        return out;
    }
    // A relative name is taken against the real current directory first, so
    // ".." may lead above the directory of the drive that holds it; only the
    // result takes the drive form, of whichever drive holds it (if any).
    // Where the current directory lies under a drive, a backslash separates
    // as in every name of drive form.
    const std::string cwd = Cwd();
    // Without a current directory nothing can be joined, and the name goes back unchanged.
    if (cwd.empty())
        return TSTRING(name);
    const bool nt = HasDrivePrefix(PathToName(cwd));
    // PathToName gives a drive form only where a drive holds the path, so this tells whether
    // backslashes in the relative name separate. If so, "..\x" under "/srv/d/sub" is joined as
    // "/srv/d/sub/../x" and resolves to "/srv/d/x".
    TSTRING joined = FileNameToWide(cwd) + u'/';
    for (char16_t c : name)
        joined += nt && c == u'\\' ? u'/' : c;
    const TSTRING posix = FullName(joined);
    std::string path;
    // A name that cannot be written as file name bytes cannot be looked up among the drives, so it
    // stays in slash form.
    if (!AppendWideAsFileName(posix, path))
        return posix;
    TSTRING drive = PathToName(path);
    return HasDrivePrefix(drive) ? drive : posix;
}

// Case-insensitive (ASCII) wildcard match of * and ?; "*.*" matches all.
bool Matches(TSTRINGVIEW pattern, TSTRINGVIEW name)
{
    if (pattern == u"*" || pattern == u"*.*")
        return true;
    auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; };
    // star is the place of the last * met and mark the place in the name where its run ends for
    // now. On a mismatch the * takes one character more and matching resumes behind it. With "a*c"
    // and "abcc", the * first takes nothing, then "b", then "bc", and the last "c" matches.
    size_t p = 0, n = 0, star = TSTRINGVIEW::npos, mark = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == u'?' || lower(pattern[p]) == lower(name[n]))) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == u'*') {
            star = p++;
            mark = n;
        } else if (star != TSTRINGVIEW::npos) {
            p = star + 1;
            n = ++mark;
        } else {
            return false;
        }
    }
    // The name is used up, so what is left of the pattern may only be stars, which match nothing
    // at all.
    while (p < pattern.size() && pattern[p] == u'*')
        ++p;
    return p == pattern.size();
}

// Tests the characters in order and stops at the terminator, so a short name is not read past its
// end; "..a" is not a dot entry.
bool IsDotEntry(const char* name) { return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)); }

bool HasWildcards(TSTRINGVIEW name) { return name.find_first_of(u"*?") != TSTRINGVIEW::npos; }

void FillFindData(const cObjectInfo& info, const TSTRING& name, const TSTRING& shortName, WIN32_FIND_DATAW& data)
{
    // The copies below write no terminator, so the zeros put here end both names. Callers must
    // hold the name below MAX_PATH, as FindEntry and Next do.
    std::memset(&data, 0, sizeof data);
    data.dwFileAttributes = info.attributes;
    data.ftCreationTime = info.creation;
    data.ftLastAccessTime = info.lastAccess;
    data.ftLastWriteTime = info.lastWrite;
    // A size of 5 GiB (0x140000000) is split into high 1 and low 0x40000000.
    data.nFileSizeHigh = static_cast<DWORD>(info.size >> 32);
    data.nFileSizeLow = static_cast<DWORD>(info.size & 0xFFFFFFFF);
    std::char_traits<char16_t>::copy(data.cFileName, name.data(), name.size());
    std::char_traits<char16_t>::copy(data.cAlternateFileName, shortName.data(), shortName.size());
}

// One entry of a directory by its name: false with the last error when it
// is not there.
bool FindEntry(const std::string& dir, const TSTRING& name, WIN32_FIND_DATAW& data, cObjectInfo& info)
{
    std::string bytes;
    // A slash in the bytes would make the joined path reach into another directory, so such a name
    // is refused.
    if (!AppendWideAsFileName(name, bytes) || bytes.find('/') != std::string::npos || name.size() >= MAX_PATH)
        return Fail(ERROR_INVALID_NAME);
    // The root already ends in its slash, which keeps "/" and "etc" from becoming "//etc".
    std::string path = dir == "/" ? "/" + bytes : dir + "/" + bytes;
    if (!ReadObjectInfo(path, info)) {
        // Only a name missing from a directory that is there is a file not
        // found, as on NT.
        int err = errno;
        // err was saved because the stat below may change errno. With "/a" there and "/a/x"
        // missing the answer is ERROR_FILE_NOT_FOUND; with "/a" missing, or not a directory, it is
        // ERROR_PATH_NOT_FOUND. FindFirstFileW goes on to list only after the first of these.
        if (err == ENOENT || err == ENOTDIR) {
            struct stat st;
            bool haveDir = ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
            SetLastError(haveDir ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND);
        }
        return false;
    }
    TSTRING shortName;
    ReadNtfsShortName(path, info, shortName);
    FillFindData(info, name, shortName, data);
    SetLastError(ERROR_SUCCESS);
    return true;
}

// One running search. It owns the directory stream, or has none when the search was for a single
// name. mLast may be used as a status only while mHaveLast is true, so the two have to change
// together.
class cFindHandle : public cHandleObject {
public:
    // dir: the directory's path; literal: an entry already answered, which
    // the listing leaves out (empty for none).
    cFindHandle(DIR* dir, std::string path, TSTRING pattern, TSTRING literal) :
        mDir(dir), mPath(std::move(path)), mPattern(std::move(pattern)), mLiteral(std::move(literal)) {}
    // Covers a search that is dropped without FindClose, such as one whose pattern matched
    // nothing.
    ~cFindHandle() override
    {
        if (mDir)
            ::closedir(mDir);
    }
    BOOL Release() override
    {
        DIR* d = mDir;
        // Cleared before closing, so the destructor cannot close the stream a second time, even
        // when closedir reports an error.
        mDir = nullptr;
        return !d || ::closedir(d) == 0 ? TRUE : FailFromErrno();
    }
    // The status of the entry answered last; false when it had none (it
    // could not be read, or no entry was answered yet).
    bool LastStatus(FILE_STATUS64& status) const
    {
        // Dot entries and entries known only from the listing have attributes but no status behind
        // them.
        if (!mHaveLast)
            return false;
        FillStatus(mLast.status, status);
        return true;
    }
    // The entry answered first, found by its literal name.
    void SetLast(const cObjectInfo& info)
    {
        mLast = info;
        mHaveLast = true;
    }
    // The next matching entry; false with the last error at the end
    // (ERROR_NO_MORE_FILES) or on a read error.
    bool Next(WIN32_FIND_DATAW& data)
    {
        // A search for a single name was answered in full by FindFirstFileW, so the next request
        // is already the end.
        if (!mDir)
            return Fail(ERROR_NO_MORE_FILES);
        for (;;) {
            // readdir returns null both at the end and on an error; only an errno that was zero
            // beforehand tells them apart.
            errno = 0;
            struct dirent* e = ::readdir(mDir);
            if (!e) {
                if (errno != 0)
                    return FailFromErrno();
                return Fail(ERROR_NO_MORE_FILES);
            }
            TSTRING name = FileNameToWide(e->d_name);
            // A name of MAX_PATH characters would leave no room for its terminator, so it is left
            // out. The literal entry is compared exactly, so another entry differing only in case
            // is still listed.
            if (!Matches(mPattern, name) || name.size() >= MAX_PATH || (!mLiteral.empty() && name == mLiteral))
                continue;
            std::string path = mPath == "/" ? "/" + std::string(e->d_name) : mPath + "/" + e->d_name;
            // info is mLast itself: reading an entry overwrites the status of the one before, so
            // mHaveLast must be set anew on each way out with an entry.
            cObjectInfo& info = mLast;
            if (IsDotEntry(e->d_name)) {
                // The directory itself and its parent: listed as NT lists
                // them, their status not read.
                mHaveLast = false;
                // Emptied so that the size and times of the entry before do not show up here.
                info = cObjectInfo();
                info.attributes = FILE_ATTRIBUTE_DIRECTORY;
                FillFindData(info, name, TSTRING(), data);
                SetLastError(ERROR_SUCCESS);
                return true;
            }
            // The mount table is asked once for the listing, not per entry.
            // The status by the directory's own descriptor: the entry is
            // not looked up again from the root, however deep it lies.
            mHaveLast = ReadObjectInfoAt(::dirfd(mDir), e->d_name, path, info,
                                         mMountsChecked ? eMountCheck::NEVER : eMountCheck::ALWAYS);
            // The check counts as done only after a successful read; while reads fail, the next
            // entry asks again.
            mMountsChecked = mMountsChecked || mHaveLast;
            if (!mHaveLast) {
                if (errno == ENOENT)
                    continue; // gone since it was listed
                // An entry that is there but cannot be read is still listed, with no size or times
                // and only the type the directory gives. LastStatus then answers false for it.
                info = cObjectInfo();
                info.attributes = e->d_type == DT_DIR ? DWORD(FILE_ATTRIBUTE_DIRECTORY) : DWORD(FILE_ATTRIBUTE_NORMAL);
            }
            TSTRING shortName;
            ReadNtfsShortName(path, info, shortName);
            FillFindData(info, name, shortName, data);
            SetLastError(ERROR_SUCCESS);
            return true;
        }
    }

private:
    DIR* mDir;
    std::string mPath;
    TSTRING mPattern;
    TSTRING mLiteral;
    cObjectInfo mLast;
    bool mHaveLast = false;
    bool mMountsChecked = false;
};

// Copies a file's bytes between descriptors, whole.
bool CopyData(int from, int to)
{
    // Starts with the kernel's own copying and turns to read and write for good once that proves
    // unavailable. On false, errno holds the reason, which CopyFileW saves.
    bool plain = false;
    for (;;) {
        if (!plain) {
            // With null offsets the call moves both descriptors' own positions, so the plain loop
            // can go on exactly where this one stopped. One call moves at most 1 GiB; larger files
            // take more rounds.
            ssize_t n = ::copy_file_range(from, nullptr, to, nullptr, 1 << 30, 0);
            if (n > 0)
                continue;
            if (n == 0)
                return true;
            if (errno == EINTR)
                continue;
            // These codes mean that this pair of files cannot be copied this way; other errors are
            // real failures and end the copy.
            if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
                return false;
            plain = true;
        }
        char buf[65536];
        ssize_t n = ::read(from, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        for (ssize_t done = 0; done < n;) {
            // A write may take less than asked: if 40000 of 65536 bytes go out, the next round
            // writes the remaining 25536 from buf + 40000.
            ssize_t w = ::write(to, buf + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0) {
                // A write of zero bytes sets no errno, so one is supplied for the caller to
                // report.
                if (w == 0)
                    errno = ENOSPC;
                return false;
            }
            done += w;
        }
    }
}

// Returns 0, or -1 with errno set, like rename itself. A taken target gives EEXIST in both forms,
// so callers test one code.
int RenameNoReplace(const char* from, const char* to)
{
    int rc = ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
    if (rc != 0 && (errno == EINVAL || errno == ENOSYS)) {
        // A file system without the exclusive form.
        struct stat st;
        // lstat does not follow a link, so a link pointing nowhere also counts as an existing
        // target.
        if (::lstat(to, &st) == 0) {
            errno = EEXIST;
            return -1;
        }
        rc = ::rename(from, to);
    }
    return rc;
}

// On Linux a new name is sure to outlast a crash only once its directory is flushed as well.
// Failures are not reported; the rename has already happened.
void SyncDirectoryOf(const std::string& path)
{
    size_t slash = path.find_last_of('/');
    // "x" gives ".", "/x" gives "/" and "/a/x" gives "/a".
    std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    cUniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd)
        ::fsync(fd.Get());
}

// Has no fields: the state of a search lies in its cFindHandle, so one object can serve all
// callers.
class cLinuxFsBackend : public iFsBackend {
public:
    BOOL DeleteFileW(LPCWSTR name) override
    {
        std::string path;
        if (!NameToPath(name, path))
            return FALSE;
        // unlink removes a link itself and not its target. Linux answers EISDIR for a directory,
        // which is reported as access denied, as on NT.
        if (::unlink(path.c_str()) != 0)
            return errno == EISDIR ? Fail(ERROR_ACCESS_DENIED) : FailFromErrno();
        return TRUE;
    }

    BOOL MoveFileExW(LPCWSTR from, LPCWSTR to, DWORD flags) override
    {
        std::string src, dst;
        if (!NameToPath(from, src) || !NameToPath(to, dst))
            return FALSE;
        bool replace = (flags & MOVEFILE_REPLACE_EXISTING) != 0;
        int rc = replace ? ::rename(src.c_str(), dst.c_str()) : RenameNoReplace(src.c_str(), dst.c_str());
        // rename cannot cross file systems. Where the caller allows it, the data is copied and the
        // source removed only after CopyFileW has flushed and named the copy. If that removal
        // fails, the call fails and both names exist.
        if (rc != 0 && errno == EXDEV && (flags & MOVEFILE_COPY_ALLOWED)) {
            // CopyFileW has set the last error itself, so it is not set again from errno.
            if (!CopyFileW(from, to, !replace))
                return FALSE;
            if (::unlink(src.c_str()) != 0)
                return FailFromErrno();
            rc = 0;
        }
        if (rc != 0)
            return errno == EEXIST ? Fail(ERROR_ALREADY_EXISTS) : FailFromErrno();
        if (flags & MOVEFILE_WRITE_THROUGH)
            SyncDirectoryOf(dst);
        return TRUE;
    }

    BOOL CopyFileW(LPCWSTR from, LPCWSTR to, BOOL failIfExists) override
    {
        std::string src, dst;
        if (!NameToPath(from, src) || !NameToPath(to, dst))
            return FALSE;
        // O_NONBLOCK keeps the open from waiting for a FIFO's other end, and O_NOCTTY keeps a
        // terminal from becoming the process's own. Both are turned away by the check for a
        // regular file below.
        cUniqueFd in(::open(src.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
        if (!in)
            return FailFromErrno();
        struct stat st;
        if (::fstat(in.Get(), &st) != 0 || !S_ISREG(st.st_mode))
            return Fail(ERROR_ACCESS_DENIED);
        struct stat existing;
        // Spares copying the data when the target is already there; RenameNoReplace asks again at
        // the end, since the target may appear meanwhile.
        if (failIfExists && ::lstat(dst.c_str(), &existing) == 0)
            return Fail(ERROR_FILE_EXISTS);
        // The copy is built beside the target, so the final rename stays in one directory and the
        // target's name shows either the old file or the whole new one. mkostemp puts the chosen
        // letters in place of the X's in temp.
        std::string temp = dst + ".kvcopyXXXXXX";
        cUniqueFd out(::mkostemp(temp.data(), O_CLOEXEC)); // exclusive, 0600
        if (!out)
            return FailFromErrno();
        // Flushed before the rename, so that the final name does not come to stand for data that
        // never reached the device.
        bool ok = CopyData(in.Get(), out.Get()) && ::fsync(out.Get()) == 0;
        // Saved at once, as closing may change errno; it has a meaning only when ok is false.
        int err = errno;
        in.Reset();
        // A failed close can be the first news of lost data, so it fails the copy, but it does not
        // replace an earlier error.
        if (out.Close() != 0 && ok) {
            ok = false;
            err = errno;
        }
        if (ok) {
            int rc = failIfExists ? RenameNoReplace(temp.c_str(), dst.c_str()) : ::rename(temp.c_str(), dst.c_str());
            if (rc != 0) {
                ok = false;
                err = errno;
            }
        }
        if (!ok) {
            ::unlink(temp.c_str());
            return err == EEXIST ? Fail(ERROR_FILE_EXISTS) : Fail(Win32ErrorFromErrno(err));
        }
        return TRUE;
    }

    DWORD GetFileAttributesW(LPCWSTR name) override
    {
        std::string path;
        cObjectInfo info;
        if (!NameToPath(name, path) || !ReadObjectInfo(path, info))
            return INVALID_FILE_ATTRIBUTES;
        return info.attributes;
    }

    BOOL GetFileAttributesExW(LPCWSTR name, GET_FILEEX_INFO_LEVELS level, LPVOID information) override
    {
        if (level != GetFileExInfoStandard || !information)
            return Fail(ERROR_INVALID_PARAMETER);
        std::string path;
        cObjectInfo info;
        if (!NameToPath(name, path) || !ReadObjectInfo(path, info))
            return FALSE;
        auto* data = static_cast<WIN32_FILE_ATTRIBUTE_DATA*>(information);
        data->dwFileAttributes = info.attributes;
        data->ftCreationTime = info.creation;
        data->ftLastAccessTime = info.lastAccess;
        data->ftLastWriteTime = info.lastWrite;
        data->nFileSizeHigh = static_cast<DWORD>(info.size >> 32);
        data->nFileSizeLow = static_cast<DWORD>(info.size & 0xFFFFFFFF);
        SetLastError(ERROR_SUCCESS);
        return TRUE;
    }

    BOOL SetFileAttributesW(LPCWSTR name, DWORD attributes) override
    {
        std::string path;
        struct stat st;
        if (!NameToPath(name, path))
            return FALSE;
        if (::lstat(path.c_str(), &st) != 0)
            return FailFromErrno();
        // chmod follows links and would change the target instead of the object named.
        if (S_ISLNK(st.st_mode))
            return Fail(ERROR_ACCESS_DENIED);
        mode_t mode = st.st_mode & 07777;
        // Only the read-only attribute has an effect. Setting it takes write permission from
        // everyone (0664 becomes 0444); clearing it gives write back to the owner alone (0444
        // becomes 0644).
        mode = (attributes & FILE_ATTRIBUTE_READONLY) ? mode & ~mode_t(0222) : mode | S_IWUSR;
        // Without a change chmod is not called, so a caller who may not change the mode still
        // succeeds.
        if (mode != (st.st_mode & 07777) && ::chmod(path.c_str(), mode) != 0)
            return FailFromErrno();
        return TRUE;
    }

    BOOL CreateDirectoryW(LPCWSTR name, LPSECURITY_ATTRIBUTES) override
    {
        std::string path;
        if (!NameToPath(name, path))
            return FALSE;
        // The process's umask narrows this mode; the security attributes are not used.
        if (::mkdir(path.c_str(), 0777) != 0)
            return errno == EEXIST ? Fail(ERROR_ALREADY_EXISTS) : FailFromErrno();
        return TRUE;
    }

    BOOL RemoveDirectoryW(LPCWSTR name) override
    {
        std::string path;
        if (!NameToPath(name, path))
            return FALSE;
        if (::rmdir(path.c_str()) != 0) {
            if (errno == ENOTDIR)
                return Fail(ERROR_DIRECTORY);
            // POSIX lets rmdir report a directory with entries by either code.
            if (errno == ENOTEMPTY || errno == EEXIST)
                return Fail(ERROR_DIR_NOT_EMPTY);
            return FailFromErrno();
        }
        return TRUE;
    }

    HANDLE FindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW data) override
    {
        if (!pattern || !data) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return INVALID_HANDLE_VALUE;
        }
        TSTRINGVIEW text(pattern);
        bool nt = HasDrivePrefix(text);
        // In drive form both separators count; otherwise a backslash belongs to the name.
        size_t sep = nt ? text.find_last_of(u"\\/") : text.find_last_of(u'/');
        TSTRING dirName, name;
        if (sep != TSTRINGVIEW::npos) {
            // The separator stays with the directory, so "/x" leaves "/" and not an empty name.
            // "C:\dir\*.txt" is split into "C:\dir\" and "*.txt".
            dirName = TSTRING(text.substr(0, sep + 1));
            name = TSTRING(text.substr(sep + 1));
        } else if (nt) {
            // "C:*.txt" has no separator, so the split falls after the colon.
            dirName = TSTRING(text.substr(0, 2));
            name = TSTRING(text.substr(2));
        } else {
            dirName = u".";
            name = TSTRING(text);
        }
        std::string dir;
        if (!NameToPath(dirName, dir))
            return INVALID_HANDLE_VALUE;
        // A pattern that ends in its separator names no entry.
        if (name.empty()) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return INVALID_HANDLE_VALUE;
        }
        // A name without wildcards is that one object; a pattern that is
        // also an entry's literal name answers that entry first (one that
        // matches every name needs no such look).
        cObjectInfo literal;
        bool found = false;
        if (name != u"*" && name != u"*.*") {
            found = FindEntry(dir, name, *data, literal);
            // Only a missing entry lets the search go on to the listing; a missing directory or an
            // invalid name ends it with the error FindEntry left.
            if (!found && GetLastError() != ERROR_FILE_NOT_FOUND)
                return INVALID_HANDLE_VALUE;
        }
        if (!HasWildcards(name)) {
            // The last error is still ERROR_FILE_NOT_FOUND from FindEntry.
            if (!found)
                return INVALID_HANDLE_VALUE;
            auto one = std::make_shared<cFindHandle>(nullptr, dir, name, name);
            one->SetLast(literal);
            return RegisterHandle(std::move(one));
        }
        cUniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        // fdopendir takes over the descriptor only when it succeeds, so fd keeps it until then and
        // closes it on failure.
        DIR* d = fd ? ::fdopendir(fd.Get()) : nullptr;
        if (!d) {
            // A directory that is not there is a path not found, as on NT:
            // only a pattern that matches nothing is a file not found.
            if (errno == ENOENT)
                SetLastError(ERROR_PATH_NOT_FOUND);
            else
                SetLastErrorFromErrno();
            return INVALID_HANDLE_VALUE;
        }
        (void)fd.Release(); // the stream owns it now
        // An entry already answered is passed along as the literal, so the listing does not answer
        // it a second time.
        auto search = std::make_shared<cFindHandle>(d, dir, name, found ? name : TSTRING());
        if (found)
            search->SetLast(literal);
        // When the literal entry was found, data is already filled and the stream is left at its
        // start for FindNextFileW. Running out of entries on this first request means that nothing
        // matched, hence the changed error.
        if (!found && !search->Next(*data)) {
            if (GetLastError() == ERROR_NO_MORE_FILES)
                SetLastError(ERROR_FILE_NOT_FOUND);
            return INVALID_HANDLE_VALUE;
        }
        return RegisterHandle(std::move(search));
    }

    BOOL FindNextFileW(HANDLE search, LPWIN32_FIND_DATAW data) override
    {
        std::shared_ptr<cFindHandle> s = LookupHandle<cFindHandle>(search);
        if (!s)
            return FALSE;
        if (!data)
            return Fail(ERROR_INVALID_PARAMETER);
        return s->Next(*data) ? TRUE : FALSE;
    }

    BOOL GetFindFileStatus(HANDLE search, FILE_STATUS64* status) override
    {
        std::shared_ptr<cFindHandle> s = LookupHandle<cFindHandle>(search);
        if (!s)
            return FALSE;
        if (!status)
            return Fail(ERROR_INVALID_PARAMETER);
        // A search can have a current entry without a status, as for "." and ".."; the caller then
        // gets ERROR_NOT_SUPPORTED.
        return s->LastStatus(*status) ? TRUE : Fail(ERROR_NOT_SUPPORTED);
    }

    BOOL FindClose(HANDLE search) override
    {
        std::shared_ptr<cFindHandle> s = UnregisterHandle<cFindHandle>(search);
        // The handle is taken out first and the stream closed explicitly, so an error from
        // closedir reaches the caller, which the destructor could not report.
        return s ? s->Release() : FALSE;
    }

    DWORD GetTempPathW(DWORD size, LPWSTR buffer) override
    {
        std::string dir = "/tmp";
        const char* env = std::getenv("TMPDIR");
        struct stat st;
        // TMPDIR counts only when it is an absolute path to an existing directory; otherwise
        // "/tmp" stands.
        if (env && env[0] == '/' && ::stat(env, &st) == 0 && S_ISDIR(st.st_mode))
            dir = env;
        // "/var/tmp//" becomes "/var/tmp", while the root keeps its only slash. One separator in
        // the style of the name is then added.
        while (dir.size() > 1 && dir.back() == '/')
            dir.pop_back();
        TSTRING name = PathToName(dir);
        if (name.empty() || !IsSeparator(name.back()))
            name += HasDrivePrefix(name) ? u'\\' : u'/';
        return AnswerName(name, size, buffer);
    }

    DWORD GetCurrentDirectoryW(DWORD size, LPWSTR buffer) override
    {
        std::string cwd = Cwd();
        // An empty result comes with the errno of getcwd, which is still untouched here.
        if (cwd.empty()) {
            SetLastErrorFromErrno();
            return 0;
        }
        return AnswerName(PathToName(cwd), size, buffer);
    }

    BOOL SetCurrentDirectoryW(LPCWSTR name) override
    {
        std::string path;
        if (!NameToPath(name, path))
            return FALSE;
        // The current directory belongs to the whole process, so this changes how relative names
        // resolve in all threads, FullName included.
        return ::chdir(path.c_str()) == 0 ? TRUE : FailFromErrno();
    }

    DWORD GetFullPathNameW(LPCWSTR name, DWORD size, LPWSTR buffer, LPWSTR* filePart) override
    {
        if (filePart)
            *filePart = nullptr;
        if (!name || !*name) {
            SetLastError(name ? ERROR_PATH_NOT_FOUND : ERROR_INVALID_PARAMETER);
            return 0;
        }
        TSTRING full = FullName(name);
        DWORD n = AnswerName(full, size, buffer);
        // Equality means that the name was written, since a failing answer is one more than its
        // length. A name ending in a separator has no file part, and *filePart stays null.
        if (n == full.size() && filePart && !full.empty() && !IsSeparator(full.back())) {
            size_t sep = HasDrivePrefix(full) ? full.find_last_of(u"\\/") : full.find_last_of(u'/');
            // In "C:\a\b.txt" the last separator is at 4, so the file part starts at buffer + 5.
            if (sep != TSTRING::npos)
                *filePart = buffer + sep + 1;
        }
        return n;
    }

    DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size) override
    {
        if (module) {
            SetLastError(ERROR_INVALID_HANDLE);
            return 0;
        }
        std::vector<char> buf(256);
        ssize_t n;
        for (;;) {
            n = ::readlink("/proc/self/exe", buf.data(), buf.size());
            if (n < 0) {
                SetLastErrorFromErrno();
                return 0;
            }
            // readlink cuts a long result without an error and adds no terminator. Only a result
            // shorter than the buffer is surely whole; a full buffer is doubled and read again.
            if (static_cast<size_t>(n) < buf.size())
                break;
            buf.resize(buf.size() * 2);
        }
        TSTRING name = PathToName(std::string(buf.data(), static_cast<size_t>(n)));
        if (size == 0 || !buffer) {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return 0;
        }
        // A name that does not fit is cut and terminated, and size is returned: "/bin/app" with
        // size 5 gives "/bin" and 5. AnswerName, in contrast, writes nothing and returns the size
        // needed.
        if (name.size() + 1 > size) {
            std::char_traits<char16_t>::copy(buffer, name.data(), size - 1);
            buffer[size - 1] = 0;
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return size;
        }
        std::char_traits<char16_t>::copy(buffer, name.data(), name.size());
        buffer[name.size()] = 0;
        SetLastError(ERROR_SUCCESS);
        return static_cast<DWORD>(name.size());
    }

    BOOL GetFileStatusW(LPCWSTR name, FILE_STATUS64* status) override
    {
        std::string path;
        if (!status)
            return Fail(ERROR_INVALID_PARAMETER);
        if (!NameToPath(name, path))
            return FALSE;
        struct statx sx;
        if (!ReadStatus(path, sx))
            return FailFromErrno();
        FillStatus(sx, *status);
        return TRUE;
    }

    BOOL SetFileAccessTimeW(LPCWSTR name, const FILETIME* accessTime) override
    {
        std::string path;
        if (!accessTime)
            return Fail(ERROR_INVALID_PARAMETER);
        if (!NameToPath(name, path))
            return FALSE;
        LONGLONG sec;
        LONG nsec;
        FileTimeToUnixTime(*accessTime, sec, nsec);
        struct timespec times[2];
        times[0].tv_sec = static_cast<time_t>(sec);
        times[0].tv_nsec = nsec;
        times[1].tv_sec = 0;
        // UTIME_OMIT leaves the write time as it is, and the seconds beside it are ignored.
        times[1].tv_nsec = UTIME_OMIT;
        // The flag sets the time of a link itself and not of its target.
        return ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0 ? TRUE : FailFromErrno();
    }

    int _waccess(LPCWSTR name, int mode) override
    {
        std::string path;
        if (!name || !NameToPath(name, path))
            return -1;
        // F_OK asks only whether the name exists, which is all that mode 0 wants; 2 adds writing,
        // 4 reading and 6 both.
        int wanted = F_OK;
        if (mode & 2)
            wanted |= W_OK;
        if (mode & 4)
            wanted |= R_OK;
        if (::access(path.c_str(), wanted) != 0) {
            SetLastErrorFromErrno();
            return -1;
        }
        return 0;
    }

    BOOL MakeUniqueNameW(TSTRING& nameTemplate) override
    {
        static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
        constexpr size_t kSuffix = 6;
        // The size is tested first, because the subtraction would wrap around for a shorter
        // template.
        if (nameTemplate.size() < kSuffix
            || nameTemplate.compare(nameTemplate.size() - kSuffix, kSuffix, u"XXXXXX") != 0)
            return Fail(ERROR_INVALID_PARAMETER);
        for (int attempt = 0; attempt < 100; ++attempt) {
            unsigned char random[kSuffix];
            if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random))
                return FailFromErrno();
            TSTRING candidate = nameTemplate.substr(0, nameTemplate.size() - kSuffix);
            // The subtraction leaves out the string's terminator, so 62 characters can be chosen:
            // a random byte of 200 gives 200 % 62 = 14, the letter "o".
            for (unsigned char r : random)
                candidate += static_cast<char16_t>(kChars[r % (sizeof kChars - 1)]);
            std::string path;
            if (!NameToPath(candidate, path))
                return FALSE;
            struct stat st;
            // Only ENOENT shows that a name is free; any other outcome uses up one of the 100
            // attempts. Nothing is created here, so the name is free just at this moment and the
            // caller still has to create it exclusively. The template changes only on success.
            if (::lstat(path.c_str(), &st) != 0 && errno == ENOENT) {
                nameTemplate = candidate;
                return TRUE;
            }
        }
        return Fail(ERROR_FILE_EXISTS);
    }
};

// Null stands for the Linux backend.
std::atomic<iFsBackend*> gBackend{nullptr};

} // namespace

iFsBackend& LinuxFsBackend()
{
    static tNoDestructor<cLinuxFsBackend> backend;
    return *backend;
}

iFsBackend& FsBackend()
{
    // Pairs with the exchange in SetFsBackend: a thread that sees the new pointer also sees the
    // object as it was built before being installed.
    iFsBackend* b = gBackend.load(std::memory_order_acquire);
    return b ? *b : LinuxFsBackend();
}

iFsBackend* SetFsBackend(iFsBackend* backend)
{
    // Only the pointer is kept, so an installed backend must live until it is replaced and no call
    // is still using it.
    iFsBackend* old = gBackend.exchange(backend, std::memory_order_acq_rel);
    // The Linux backend is returned in place of null, so the result can be passed back to this
    // function to restore what was there.
    return old ? old : &LinuxFsBackend();
}
