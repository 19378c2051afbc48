/*
 * Provides file-system, account and host services as a layer over Win32-style calls. Callers reach
 * them through iFSServices::GetInstance, which returns an installed object or else the built-in
 * cWin32FSServices; free functions handle separators, directory listings and SIDs. Failure is
 * reported either by throwing an eFSServicesGeneric or by returning false. GetSystemErrorText
 * reads the thread's last error, so it has to be called before anything else changes that, and
 * some functions set the last error on purpose for their callers.
 */
#include "core/fsservices.h"
#include "core/corepackage.h"
#include "platform/format.h"
#include "platform/nodestructor.h"
#include "platform/win32fs.h"
#include "platform/win32security.h"
#include "platform/win32system.h"

#include <atomic>

namespace {

// Null means the built-in services are used. The object is borrowed: it must stay alive while
// installed, and SetInstance(nullptr) goes back to the built-in one.
std::atomic<iFSServices*> gInstalled{nullptr};

bool IsSeparator(TCHAR c) { return c == u'\\' || c == u'/'; }

// eFSServicesGeneric for a path, with the system's text for the last error.
eFSServicesGeneric SystemError(const TSTRING& path)
{
    return eFSServicesGeneric(path, iFSServices::GetInstance().GetSystemErrorText());
}

int TypeFromMode(DWORD mode)
{
    // The top four bits of a POSIX mode hold the type: 0x81A4, a regular file with rights 0644,
    // masks to 0x8000.
    switch (mode & 0xF000) {
    case 0x8000: return cFileStatInfo::TY_FILE;
    case 0x4000: return cFileStatInfo::TY_DIR;
    case 0x6000: return cFileStatInfo::TY_BLOCKDEV;
    case 0x2000: return cFileStatInfo::TY_CHARDEV;
    case 0xA000: return cFileStatInfo::TY_SYMLINK;
    case 0x1000: return cFileStatInfo::TY_FIFO;
    case 0xC000: return cFileStatInfo::TY_SOCK;
    default: return cFileStatInfo::TY_INVALID;
    }
}

// A name answered through a fixed-size-or-larger buffer: grows it while the
// call says it is too small. `call` returns the two-call protocol's answer.
template <class F>
bool AskName(F&& call, TSTRING& out)
{
    // Starts with room for MAX_PATH characters. An answer below the buffer size is the length of
    // the name; a larger one is the size wanted, so 300 leads to a buffer of 301 and another call.
    // The name can grow between calls, hence the loop, which gives up after 8 of them.
    std::vector<TCHAR> buf(MAX_PATH);
    for (int attempt = 0; attempt < 8; ++attempt) {
        DWORD n = call(static_cast<DWORD>(buf.size()), buf.data());
        if (n == 0)
            return false;
        if (n < buf.size()) {
            out.assign(buf.data(), n);
            return true;
        }
        buf.resize(n + 1);
    }
    return false;
}

// "domain\account" of a SID; false with "Unknown" when it has no name.
bool AccountName(const std::vector<uint8_t>& sid, TSTRING& name)
{
    TCHAR account[MAX_PATH], domain[MAX_PATH];
    DWORD accountSize = MAX_PATH, domainSize = MAX_PATH;
    SID_NAME_USE use;
    // On success both sizes are lengths without the terminating NUL. A name too long for its
    // buffer fails the same way as a missing one and also ends as the unknown text.
    if (LookupAccountSidW(nullptr, const_cast<uint8_t*>(sid.data()), account, &accountSize, domain, &domainSize,
                          &use)) {
        name = TSTRING(domain, domainSize) + u"\\" + TSTRING(account, accountSize);
        return true;
    }
    name = CoreString(STR_UNKNOWN);
    return false;
}

} // namespace

iFSServices& iFSServices::GetInstance()
{
    iFSServices* s = gInstalled.load(std::memory_order_acquire);
    if (s)
        return *s;
    static tNoDestructor<cWin32FSServices> builtIn;
    return *builtIn;
}

void iFSServices::SetInstance(iFSServices* services) { gInstalled.store(services, std::memory_order_release); }

void cWin32FSServices::Sleep(int seconds) const { ::Sleep(static_cast<DWORD>(seconds) * 1000); }

void cWin32FSServices::Stat(const TSTRING& path, cFileStatInfo& info) const
{
    FILE_STATUS64 st;
    if (!GetFileStatusW(path.c_str(), &st))
        throw SystemError(path);
    info.dev = static_cast<int64_t>(st.device);
    info.ino = static_cast<int64_t>(st.inode);
    info.mode = st.mode;
    info.nlink = static_cast<int64_t>(st.linkCount);
    info.uid = st.uid;
    info.gid = st.gid;
    info.rdev = static_cast<int64_t>(st.rdev);
    info.size = st.size;
    info.atime = st.accessTime;
    info.mtime = st.modificationTime;
    info.ctime = st.changeTime;
    info.blksize = st.blockSize;
    info.blocks = st.blockCount;
    info.fileType = TypeFromMode(st.mode);
    // The owner and group are this host's accounts, known from the status
    // itself: nothing more is asked of the object.
    std::vector<BYTE> owner = UserSid(st.uid), group = GroupSid(st.gid);
    if (!SidToString(owner.data(), info.owner))
        info.owner = CoreString(STR_UNKNOWN);
    if (!SidToString(group.data(), info.group))
        info.group = CoreString(STR_UNKNOWN);
}

void cWin32FSServices::GetTempDirectory(TSTRING& directory) const
{
    TSTRING result;
    if (!AskName([](DWORD size, TCHAR* buf) { return GetTempPathW(size, buf); }, result))
        throw eFSServicesGeneric(TSTRING(), directory);
    // Callers get forward slashes, and the trailing separator that GetTempPathW gives stays, so a
    // file name can be appended directly.
    ToForwardSlashes(result);
    directory = result;
}

void cWin32FSServices::MakeTempName(TSTRING& nameTemplate) const
{
    TSTRING name = nameTemplate;
    // Works on a copy, so a failure leaves the template alone. With MAX_PATH at 260 and the 12
    // characters of cFileArchive's replacement suffix, a target of 247 characters gives 259 and
    // passes the length test, while one of 248 does not.
    if (name.size() >= MAX_PATH || !MakeUniqueNameW(name))
        throw eFSServicesGeneric(TSTRING(), nameTemplate);
    nameTemplate = name;
}

void cWin32FSServices::GetHostId(TSTRING& id) const { id = u"0"; }

void cWin32FSServices::GetMachineName(TSTRING& name) const
{
    TCHAR buf[64];
    DWORD size = 64;
    // On success size is the length without the NUL; on ERROR_BUFFER_OVERFLOW it is the size
    // needed with it, which the second buffer gets.
    if (GetComputerNameW(buf, &size)) {
        name.assign(buf, size);
        return;
    }
    if (GetLastError() == ERROR_BUFFER_OVERFLOW) {
        std::vector<TCHAR> big(size);
        if (GetComputerNameW(big.data(), &size)) {
            name.assign(big.data(), size);
            return;
        }
    }
    throw eFSServicesGeneric(TSTRING(), TSTRING());
}

void cWin32FSServices::GetFullMachineName(TSTRING& name) const
{
    try {
        GetMachineName(name);
    } catch (const eFSServices&) {
        name = CoreString(STR_UNKNOWN);
    }
}

bool cWin32FSServices::GetCurrentUser(TSTRING& name) const
{
    TCHAR buf[258];
    DWORD size = 258;
    if (GetUserNameW(buf, &size)) {
        // Here, unlike with GetComputerNameW, the size counts the NUL: for "root" it is 5 and 4
        // characters are kept.
        name.assign(buf, size ? size - 1 : 0);
        return true;
    }
    if (GetLastError() == ERROR_INSUFFICIENT_BUFFER) {
        std::vector<TCHAR> big(size);
        if (GetUserNameW(big.data(), &size)) {
            name.assign(big.data(), size ? size - 1 : 0);
            return true;
        }
    }
    name.clear();
    return false;
}

bool cWin32FSServices::GetIpAddress(uint32_t& address)
{
    DWORD a = 0;
    if (!GetHostAddress(&a) || a == 0)
        return false;
    address = a;
    return true;
}

bool ListDirectory(const TSTRING& prefix, const std::function<void(const WIN32_FIND_DATAW&, HANDLE)>& each)
{
    WIN32_FIND_DATAW data;
    const cScopedFindHandle search(FindFirstFileW((prefix + u"*.*").c_str(), &data));
    if (!search)
        return GetLastError() == ERROR_FILE_NOT_FOUND; // an empty listing
    bool ok = true;
    do {
        const TCHAR* name = data.cFileName;
        // Skips "." and ".." but keeps names such as ".a" or "...". The continue goes to the loop
        // condition, so the search still advances.
        if (name[0] == u'.' && (name[1] == 0 || (name[1] == u'.' && name[2] == 0)))
            continue;
        each(data, search.Get());
    } while (FindNextFileW(search.Get(), &data));
    // The loop ends on the end of the list and on a failure alike; the last error tells which.
    // Entries before a failure have already been handed to the callback.
    DWORD stop = GetLastError();
    if (stop != ERROR_NO_MORE_FILES)
        ok = false;
    SetLastError(ok ? ERROR_SUCCESS : stop);
    return ok;
}

// Appends to names without clearing it, so after a false return it can hold part of the listing.
// With fullPaths an entry "a" of "/tmp" is stored as "/tmp/a".
bool cWin32FSServices::ReadDirectory(const TSTRING& directory, std::vector<TSTRING>& names, bool fullPaths) const
{
    TSTRING prefix = directory;
    TrailingSeparator(prefix, true);
    return ListDirectory(prefix, [&](const WIN32_FIND_DATAW& data, HANDLE) {
        names.push_back(fullPaths ? prefix + data.cFileName : TSTRING(data.cFileName));
    });
}

void cWin32FSServices::GetWorkingDirectory(TSTRING& directory) const
{
    TSTRING result;
    if (!AskName([](DWORD size, TCHAR* buf) { return GetCurrentDirectoryW(size, buf); }, result))
        throw eFSServicesGeneric(TSTRING(), GetSystemErrorText());
    ToForwardSlashes(result);
    directory = result;
}

void cWin32FSServices::ChangeDirectory(const TSTRING& path) const
{
    if (!SetCurrentDirectoryW(path.c_str()))
        throw SystemError(path);
}

void cWin32FSServices::MakeDirectory(const TSTRING& path) const
{
    if (CreateDirectoryW(path.c_str(), nullptr))
        return;
    // An existing directory counts as success, but a file of that name is a failure. The attribute
    // query can change the last error, so it is put back for SystemError.
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        DWORD attributes = GetFileAttributesW(path.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
            return;
        SetLastError(ERROR_ALREADY_EXISTS);
    }
    throw SystemError(path);
}

bool cWin32FSServices::DeleteDirectory(const TSTRING& path) const { return RemoveDirectoryW(path.c_str()) != FALSE; }

bool cWin32FSServices::RemoveFile(const TSTRING& path) const { return DeleteFileW(path.c_str()) != FALSE; }

bool cWin32FSServices::RenameFile(const TSTRING& from, const TSTRING& to, bool overwrite) const
{
    return MoveFileExW(from.c_str(), to.c_str(), overwrite ? DWORD(MOVEFILE_REPLACE_EXISTING) : DWORD(0)) != FALSE;
}

// False comes in two forms: when the SIDs cannot be read, name is untouched, while a SID without
// an account sets it to the unknown text.
bool cWin32FSServices::GetFileOwner(const TSTRING& path, TSTRING& name) const
{
    std::vector<uint8_t> owner, group;
    if (!GetFileSids(path, owner, group))
        return false;
    return AccountName(owner, name);
}

bool cWin32FSServices::GetFileGroup(const TSTRING& path, TSTRING& name) const
{
    std::vector<uint8_t> owner, group;
    if (!GetFileSids(path, owner, group))
        return false;
    return AccountName(group, name);
}

bool cWin32FSServices::GetUserNameById(int64_t uid, TSTRING& name) const
{
    // The ID must fit a 32-bit DWORD; without the check 0x100000000 would be looked up as ID 0.
    if (uid < 0 || uid > 0xFFFFFFFF) {
        name = CoreString(STR_UNKNOWN);
        return false;
    }
    return AccountName(UserSid(static_cast<DWORD>(uid)), name);
}

bool cWin32FSServices::GetGroupNameById(int64_t gid, TSTRING& name) const
{
    if (gid < 0 || gid > 0xFFFFFFFF) {
        name = CoreString(STR_UNKNOWN);
        return false;
    }
    return AccountName(GroupSid(static_cast<DWORD>(gid)), name);
}

// Shows the type and the owner's three rights, leaving out group and others: 0x81ED (regular file,
// 0755) gives "-rwx", 0x41ED "drwx" and 0x81A4 "-rw-". Types other than character device and
// directory show as a dash.
void cWin32FSServices::FormatModeString(uint64_t mode, TSTRING& text) const
{
    text = u"----";
    if ((mode & 0xF000) == 0x2000)
        text[0] = u'c';
    else if ((mode & 0xF000) == 0x4000)
        text[0] = u'd';
    if (mode & 0x100)
        text[1] = u'r';
    if (mode & 0x80)
        text[2] = u'w';
    if (mode & 0x40)
        text[3] = u'x';
}

bool cWin32FSServices::MakeFullPath(TSTRING& out, const TSTRING& path, const TSTRING& base) const
{
    if (IsAbsolutePath(path)) {
        out = path;
        return true;
    }
    if (base.empty()) {
        out = path;
    } else {
        // A POSIX base is joined with a slash: a backslash is an ordinary
        // character in a POSIX name.
        bool nt = base.size() >= 2 && base[1] == u':';
        out = base + (nt ? u"\\" : u"/") + path;
    }
    // The result goes to a separate string because the callback reads out on each try. If the call
    // fails, out keeps the joined path, and the method still returns true.
    TSTRING full;
    if (AskName([&out](DWORD size, TCHAR* buf) { return GetFullPathNameW(out.c_str(), size, buf, nullptr); }, full))
        out = full;
    return true;
}

bool cWin32FSServices::GetExecutablePath(TSTRING& path) const
{
    std::vector<TCHAR> buf(MAX_PATH);
    for (;;) {
        DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
        if (n == 0)
            return false;
        if (n < buf.size()) {
            path.assign(buf.data(), n);
            ToForwardSlashes(path);
            return true;
        }
        // A full buffer means the name was cut, and the call does not say how much it needs, so
        // the size doubles: 260, 520, 1040.
        buf.resize(buf.size() * 2);
    }
}

bool cWin32FSServices::IsRootPath(const TSTRING& path) const
{
    if (path == u"/")
        return true;
    if (path.size() >= 2 && path[1] == u':'
        && ((path[0] >= u'A' && path[0] <= u'Z') || (path[0] >= u'a' && path[0] <= u'z')))
        return path.size() == 2 || path.size() == 3;
    if (path.size() < 5)
        return false;
    if (!IsSeparator(path[0]) || !IsSeparator(path[1]))
        return false;
    size_t server = TSTRING::npos;
    // Starts at 3 because index 2 must belong to the server name. In "//srv/share" the search
    // stops at index 5; "//server" has no further separator and is no root.
    for (size_t i = 3; i < path.size(); ++i)
        if (IsSeparator(path[i])) {
            server = i;
            break;
        }
    if (server == TSTRING::npos)
        return false;
    // A further separator is accepted only as the last character: "//srv/share/" is a root,
    // "//srv/share/dir" is not.
    for (size_t i = server + 1; i < path.size(); ++i)
        if (IsSeparator(path[i]))
            return i == path.size() - 1;
    return true;
}

TSTRING cWin32FSServices::GetSystemErrorText() const { return SystemMessageText(GetLastError()); }

bool IsAbsolutePath(const TSTRING& path)
{
    // One leading slash makes a POSIX absolute path; two are left to the last test, which takes
    // them as a share path such as "//srv/share".
    if (!path.empty() && path[0] == u'/' && (path.size() == 1 || path[1] != u'/'))
        return true;
    if (path.size() <= 3)
        return false;
    if (path[1] == u':' && IsSeparator(path[2]))
        return true;
    return IsSeparator(path[0]) && IsSeparator(path[1]);
}

void ToForwardSlashes(TSTRING& text)
{
    for (TCHAR& c : text)
        if (c == u'\\')
            c = u'/';
}

// Returns whether a separator was there before the change, and adds or removes one character at
// most: removing from "a//" leaves "a/".
bool TrailingSeparator(TSTRING& text, bool add)
{
    bool had = !text.empty() && IsSeparator(text.back());
    if (add && !had)
        text += u'/';
    else if (!add && had)
        text.pop_back();
    return had;
}

bool GetFileSids(const TSTRING& path, std::vector<uint8_t>& owner, std::vector<uint8_t>& group)
{
    // The descriptor is read by name: the object is never opened for it.
    const SECURITY_INFORMATION which = OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION;
    BYTE small[256];
    DWORD needed = 0;
    std::vector<BYTE> big;
    BYTE* sd = small;
    if (!GetFileSecurityW(path.c_str(), which, small, sizeof small, &needed)) {
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER)
            return false;
        big.resize(needed);
        sd = big.data();
        if (!GetFileSecurityW(path.c_str(), which, sd, needed, &needed))
            return false;
    }
    PSID o = nullptr, g = nullptr;
    BOOL defaulted;
    if (!GetSecurityDescriptorOwner(sd, &o, &defaulted) || !GetSecurityDescriptorGroup(sd, &g, &defaulted)
        || !IsValidSid(o) || !IsValidSid(g))
        return false;
    // o and g point into the descriptor's buffer, which is gone when this function returns, so the
    // SIDs are copied out.
    owner.assign(static_cast<BYTE*>(o), static_cast<BYTE*>(o) + GetLengthSid(o));
    group.assign(static_cast<BYTE*>(g), static_cast<BYTE*>(g) + GetLengthSid(g));
    return true;
}

bool SidToString(const void* sid, TSTRING& text)
{
    PSID s = const_cast<void*>(sid);
    if (!IsValidSid(s))
        return false;
    const BYTE* a = GetSidIdentifierAuthority(s)->Value;
    text = Sprintf(u"S-%lu-", static_cast<unsigned long>(SID_REVISION));
    // The authority is a 48-bit big-endian number, written in decimal when its top two bytes are 0
    // and as 12 hex digits otherwise. Authority 5 with sub-authorities 32 and 544 gives
    // S-1-5-32-544.
    if (a[0] != 0 || a[1] != 0)
        text += Sprintf(u"0x%02hx%02hx%02hx%02hx%02hx%02hx", a[0], a[1], a[2], a[3], a[4], a[5]);
    else
        text += Sprintf(u"%lu", static_cast<unsigned long>((DWORD(a[2]) << 24) | (DWORD(a[3]) << 16)
                                                           | (DWORD(a[4]) << 8) | a[5]));
    BYTE count = *GetSidSubAuthorityCount(s);
    for (BYTE i = 0; i < count; ++i)
        text += Sprintf(u"-%lu", static_cast<unsigned long>(*GetSidSubAuthority(s, i)));
    return true;
}

bool GetOwnerAndGroupSidStrings(const TSTRING& path, TSTRING& owner, TSTRING& group)
{
    std::vector<uint8_t> o, g;
    // The steps stop at the first failure, so owner may already be set when the group's conversion
    // returns false.
    return GetFileSids(path, o, g) && SidToString(o.data(), owner) && SidToString(g.data(), group);
}
