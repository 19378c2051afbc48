#include "platform/win32security.h"
#include "platform/linuxfile.h"
#include "platform/drivemap.h"
#include "platform/handles.h"
#include "platform/lebytes.h"
#include "platform/nativetext.h"
#include "platform/nodestructor.h"
#include "platform/ntfsmeta.h"
#include "platform/uniquefd.h"
#include "platform/win32system.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <linux/capability.h>
#include <map>
#include <mutex>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

using tBytes = std::vector<BYTE>;

using le::Get16;
using le::Get32;
using le::Put16;
using le::Put32;

BOOL Fail(DWORD code)
{
    SetLastError(code);
    return FALSE;
}

tBytes MakeSid(uint64_t authority, std::initializer_list<DWORD> subs)
{
    tBytes sid(8 + 4 * subs.size());
    sid[0] = SID_REVISION;
    sid[1] = static_cast<BYTE>(subs.size());
    for (int i = 0; i < 6; ++i)
        sid[2 + i] = static_cast<BYTE>(authority >> (8 * (5 - i)));
    size_t i = 0;
    for (DWORD s : subs)
        Put32(&sid[8 + 4 * i++], s);
    return sid;
}

const BYTE* Bytes(PSID sid) { return static_cast<const BYTE*>(sid); }

uint64_t Authority(PSID sid)
{
    uint64_t a = 0;
    for (int i = 0; i < 6; ++i)
        a = (a << 8) | Bytes(sid)[2 + i];
    return a;
}

DWORD Sub(PSID sid, int i) { return Get32(Bytes(sid) + 8 + 4 * i); }

bool SidIs(PSID sid, uint64_t authority, std::initializer_list<DWORD> subs)
{
    if (!IsValidSid(sid) || Authority(sid) != authority || Bytes(sid)[1] != subs.size())
        return false;
    int i = 0;
    for (DWORD s : subs)
        if (Sub(sid, i++) != s)
            return false;
    return true;
}

struct cWellKnown {
    uint64_t authority;
    std::initializer_list<DWORD> subs;
    const char16_t* domain;
    const char16_t* name;
    SID_NAME_USE use;
};

const cWellKnown kWellKnown[] = {
    {0, {0}, u"", u"NULL SID", SidTypeWellKnownGroup},
    {1, {0}, u"", u"Everyone", SidTypeWellKnownGroup},
    {2, {0}, u"", u"LOCAL", SidTypeWellKnownGroup},
    {3, {0}, u"", u"CREATOR OWNER", SidTypeWellKnownGroup},
    {3, {1}, u"", u"CREATOR GROUP", SidTypeWellKnownGroup},
    {5, {4}, u"NT AUTHORITY", u"INTERACTIVE", SidTypeWellKnownGroup},
    {5, {11}, u"NT AUTHORITY", u"Authenticated Users", SidTypeWellKnownGroup},
    {5, {18}, u"NT AUTHORITY", u"SYSTEM", SidTypeWellKnownGroup},
    {5, {19}, u"NT AUTHORITY", u"LOCAL SERVICE", SidTypeWellKnownGroup},
    {5, {20}, u"NT AUTHORITY", u"NETWORK SERVICE", SidTypeWellKnownGroup},
    {5, {32, 544}, u"BUILTIN", u"Administrators", SidTypeAlias},
    {5, {32, 545}, u"BUILTIN", u"Users", SidTypeAlias},
    {5, {32, 546}, u"BUILTIN", u"Guests", SidTypeAlias},
    {5, {32, 547}, u"BUILTIN", u"Power Users", SidTypeAlias},
    {5, {32, 551}, u"BUILTIN", u"Backup Operators", SidTypeAlias},
};

constexpr uint64_t kUnixAuthority = 22;
constexpr DWORD kUnixUsers = 1;
constexpr DWORD kUnixGroups = 2;

tBytes EveryoneSid() { return MakeSid(1, {0}); }
tBytes CreatorOwnerSid() { return MakeSid(3, {0}); }
tBytes CreatorGroupSid() { return MakeSid(3, {1}); }

TSTRING MachineName()
{
    TCHAR buf[256];
    DWORD size = 256;
    if (GetComputerNameW(buf, &size))
        return TSTRING(buf, size);
    return u"localhost";
}

// Calls a reentrant database lookup with a buffer that grows while it is too
// small; the buffer holds the entry's strings and belongs to the caller.
template <class F>
bool WithBuffer(std::vector<char>& buf, F&& call)
{
    buf.resize(1024);
    for (;;) {
        int rc = call(buf);
        if (rc != ERANGE)
            return rc == 0;
        buf.resize(buf.size() * 2);
    }
}

bool UserName(uid_t uid, std::string& name)
{
    struct passwd pw, *found = nullptr;
    std::vector<char> storage;
    bool ok = WithBuffer(storage, [&](std::vector<char>& b) { return ::getpwuid_r(uid, &pw, b.data(), b.size(), &found); });
    if (!ok || !found)
        return false;
    name = found->pw_name;
    return true;
}

bool GroupName(gid_t gid, std::string& name)
{
    struct group gr, *found = nullptr;
    std::vector<char> storage;
    bool ok = WithBuffer(storage, [&](std::vector<char>& b) { return ::getgrgid_r(gid, &gr, b.data(), b.size(), &found); });
    if (!ok || !found)
        return false;
    name = found->gr_name;
    return true;
}

bool UserId(const std::string& name, uid_t& uid)
{
    struct passwd pw, *found = nullptr;
    std::vector<char> storage;
    bool ok = WithBuffer(storage, [&](std::vector<char>& b) { return ::getpwnam_r(name.c_str(), &pw, b.data(), b.size(), &found); });
    if (!ok || !found)
        return false;
    uid = found->pw_uid;
    return true;
}

bool GroupId(const std::string& name, gid_t& gid)
{
    struct group gr, *found = nullptr;
    std::vector<char> storage;
    bool ok = WithBuffer(storage, [&](std::vector<char>& b) { return ::getgrnam_r(name.c_str(), &gr, b.data(), b.size(), &found); });
    if (!ok || !found)
        return false;
    gid = found->gr_gid;
    return true;
}

bool EqualsIgnoringCase(TSTRINGVIEW a, TSTRINGVIEW b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char16_t x = a[i] >= u'A' && a[i] <= u'Z' ? a[i] + 32 : a[i];
        char16_t y = b[i] >= u'A' && b[i] <= u'Z' ? b[i] + 32 : b[i];
        if (x != y)
            return false;
    }
    return true;
}

// Checks an ACL that lies in `room` bytes.
bool AclFits(const BYTE* acl, size_t room)
{
    if (room < 8)
        return false;
    WORD size = Get16(acl + 2);
    WORD count = Get16(acl + 4);
    if ((acl[0] != ACL_REVISION && acl[0] != 4) || size < 8 || size > room)
        return false;
    size_t pos = 8;
    for (WORD i = 0; i < count; ++i) {
        if (pos + 4 > size)
            return false;
        WORD aceSize = Get16(acl + pos + 2);
        if (aceSize < 4 || pos + aceSize > size)
            return false;
        pos += aceSize;
    }
    return true;
}

bool SidFits(const BYTE* sid, size_t room)
{
    return room >= 8 && sid[0] == SID_REVISION && sid[1] <= SID_MAX_SUB_AUTHORITIES && 8u + 4u * sid[1] <= room;
}

// POSIX ACL entries in the kernel's attribute form: a 32-bit version (2),
// then per entry a 16-bit tag, 16-bit permissions and a 32-bit id, all
// little-endian.
enum : WORD { kUserObj = 0x01, kUser = 0x02, kGroupObj = 0x04, kGroup = 0x08, kMask = 0x10, kOther = 0x20 };
constexpr DWORD kUndefinedId = 0xFFFFFFFF;

struct cPosixEntry {
    WORD tag;
    WORD perm;
    DWORD id;
};

// Where an object's attributes are read: by path (the last component not
// followed), or through the descriptor of a handle, whose list of attribute
// names tells at once whether it has a POSIX ACL where its file system lists
// those (ntfs-3g lists none of its own system.ntfs_* attributes, which are
// asked for as they are).
struct cAttributeSource {
    const char* path = nullptr;
    cLinuxFile* file = nullptr;
    bool aclsListed = false; // the handle's file system lists its POSIX ACLs

    // The attribute's value into buf; -1 with errno as getxattr sets it.
    ssize_t Get(const char* name, void* buf, size_t size) const
    {
        if (!file)
            return ::lgetxattr(path, name, buf, size);
        const bool listed = aclsListed && std::string_view(name).rfind("system.posix_acl_", 0) == 0;
        if (listed && file->ListAttributes() && !file->HasAttribute(name)) {
            errno = ENODATA;
            return -1;
        }
        return ::fgetxattr(file->Fd(), name, buf, size);
    }
};

bool ReadPosixAcl(const cAttributeSource& source, const char* attribute, std::vector<cPosixEntry>& entries)
{
    entries.clear();
    BYTE buf[4 + 8 * 64];
    std::vector<BYTE> big;
    ssize_t n = source.Get(attribute, buf, sizeof buf);
    const BYTE* data = buf;
    if (n < 0 && errno == ERANGE) {
        ssize_t want = source.Get(attribute, nullptr, 0);
        if (want > 0) {
            big.resize(static_cast<size_t>(want));
            n = source.Get(attribute, big.data(), big.size());
            data = big.data();
        }
    }
    if (n < 0)
        return errno == ENODATA || errno == ENOTSUP || errno == EOPNOTSUPP;
    if (n < 4 || Get32(data) != 2 || (n - 4) % 8 != 0)
        return false;
    for (ssize_t at = 4; at < n; at += 8)
        entries.push_back({Get16(data + at), Get16(data + at + 2), Get32(data + at + 4)});
    return true;
}

tBytes PosixAclBytes(std::vector<cPosixEntry> entries)
{
    std::sort(entries.begin(), entries.end(), [](const cPosixEntry& a, const cPosixEntry& b) {
        return a.tag != b.tag ? a.tag < b.tag : a.id < b.id;
    });
    tBytes out(4 + 8 * entries.size());
    Put32(&out[0], 2);
    for (size_t i = 0; i < entries.size(); ++i) {
        Put16(&out[4 + 8 * i], entries[i].tag);
        Put16(&out[6 + 8 * i], entries[i].perm);
        Put32(&out[8 + 8 * i], entries[i].id);
    }
    return out;
}

ACCESS_MASK RightsOf(WORD perm, bool directory)
{
    ACCESS_MASK m = 0;
    if (perm & 4)
        m |= FILE_GENERIC_READ;
    if (perm & 2)
        m |= FILE_GENERIC_WRITE | (directory ? DWORD(FILE_DELETE_CHILD) : DWORD(0));
    if (perm & 1)
        m |= FILE_GENERIC_EXECUTE;
    return m;
}

WORD PermOf(ACCESS_MASK m)
{
    WORD perm = 0;
    if (m & (FILE_READ_DATA | GENERIC_READ | GENERIC_ALL))
        perm |= 4;
    if (m & (FILE_WRITE_DATA | GENERIC_WRITE | GENERIC_ALL))
        perm |= 2;
    if (m & (FILE_EXECUTE | GENERIC_EXECUTE | GENERIC_ALL))
        perm |= 1;
    return perm;
}

constexpr ACCESS_MASK kOwnerRights = READ_CONTROL | WRITE_DAC | WRITE_OWNER;

// The whole mode of an object in a descriptor, as the NT services for NFS
// write it: S-1-5-88-3-MODE, MODE the permission and special bits (07777),
// in an access-denied entry with an empty mask, which denies nothing.
constexpr DWORD kNfsAuthority = 5, kNfsSubAuthority = 88, kNfsMode = 3;

tBytes ModeSid(mode_t mode) { return MakeSid(kNfsAuthority, {kNfsSubAuthority, kNfsMode, DWORD(mode & 07777)}); }

// Adds the ACEs of one POSIX ACL (or of the mode when it has none). In a
// sticky directory only the owner may delete what others made: every entry
// but the owner's loses the delete-child right.
void AddPosixAces(cAclBuilder& acl, const std::vector<cPosixEntry>& entries, bool directory, bool sticky, BYTE flags,
                  const tBytes& owner, const tBytes& group)
{
    WORD mask = 7;
    for (const cPosixEntry& e : entries)
        if (e.tag == kMask)
            mask = e.perm;
    auto others = [&](WORD perm) {
        ACCESS_MASK m = RightsOf(perm, directory);
        return sticky ? m & ~ACCESS_MASK(FILE_DELETE_CHILD) : m;
    };
    for (const cPosixEntry& e : entries) {
        switch (e.tag) {
        case kUserObj:
            acl.Add(ACCESS_ALLOWED_ACE_TYPE, flags, RightsOf(e.perm, directory) | kOwnerRights, owner);
            break;
        case kUser:
            acl.Add(ACCESS_ALLOWED_ACE_TYPE, flags, others(e.perm & mask), UserSid(e.id));
            break;
        case kGroupObj:
            acl.Add(ACCESS_ALLOWED_ACE_TYPE, flags, others(e.perm & mask), group);
            break;
        case kGroup:
            acl.Add(ACCESS_ALLOWED_ACE_TYPE, flags, others(e.perm & mask), GroupSid(e.id));
            break;
        case kOther:
            acl.Add(ACCESS_ALLOWED_ACE_TYPE, flags, others(e.perm), EveryoneSid());
            break;
        default:
            break;
        }
    }
}

// The parts of a descriptor, each as bytes (empty: none).
struct cDescriptorParts {
    tBytes owner, group, sacl, dacl;
    bool saclPresent = false, daclPresent = false;
    WORD control = 0; // bits beyond the presence bits
};

bool SplitDescriptor(const BYTE* sd, DWORD length, cDescriptorParts& parts)
{
    if (!IsValidSelfRelativeDescriptor(sd, length))
        return false;
    WORD control = Get16(sd + 2);
    DWORD off[4] = {Get32(sd + 4), Get32(sd + 8), Get32(sd + 12), Get32(sd + 16)};
    auto sidAt = [&](DWORD o) { return o ? tBytes(sd + o, sd + o + 8 + 4 * sd[o + 1]) : tBytes(); };
    auto aclAt = [&](DWORD o) { return o ? tBytes(sd + o, sd + o + Get16(sd + o + 2)) : tBytes(); };
    parts.owner = sidAt(off[0]);
    parts.group = sidAt(off[1]);
    parts.saclPresent = (control & SE_SACL_PRESENT) != 0;
    parts.sacl = parts.saclPresent ? aclAt(off[2]) : tBytes();
    parts.daclPresent = (control & SE_DACL_PRESENT) != 0;
    parts.dacl = parts.daclPresent ? aclAt(off[3]) : tBytes();
    parts.control = control & ~(SE_SELF_RELATIVE | SE_SACL_PRESENT | SE_DACL_PRESENT);
    return true;
}

tBytes JoinDescriptor(const cDescriptorParts& p, SECURITY_INFORMATION which)
{
    bool owner = (which & OWNER_SECURITY_INFORMATION) && !p.owner.empty();
    bool group = (which & GROUP_SECURITY_INFORMATION) && !p.group.empty();
    bool sacl = (which & SACL_SECURITY_INFORMATION) && p.saclPresent;
    bool dacl = (which & DACL_SECURITY_INFORMATION) && p.daclPresent;
    WORD keep = p.control;
    if (!(which & DACL_SECURITY_INFORMATION))
        keep &= ~(SE_DACL_PROTECTED | SE_DACL_DEFAULTED | 0x0400 /* auto-inherited */);
    if (!(which & SACL_SECURITY_INFORMATION))
        keep &= ~(SE_SACL_PROTECTED | SE_SACL_DEFAULTED | 0x0800);
    if (!owner)
        keep &= ~SE_OWNER_DEFAULTED;
    if (!group)
        keep &= ~SE_GROUP_DEFAULTED;
    return MakeSelfRelativeSecurityDescriptor(owner ? (PSID)p.owner.data() : nullptr,
                                              group ? (PSID)p.group.data() : nullptr,
                                              sacl && !p.sacl.empty() ? (PACL)p.sacl.data() : nullptr, sacl,
                                              dacl && !p.dacl.empty() ? (PACL)p.dacl.data() : nullptr, dacl, keep);
}

bool ReadNtfsDescriptor(const cAttributeSource& source, tBytes& sd)
{
    ssize_t want = source.Get("system.ntfs_acl", nullptr, 0);
    if (want <= 0)
        return false;
    sd.resize(static_cast<size_t>(want));
    ssize_t n = source.Get("system.ntfs_acl", sd.data(), sd.size());
    if (n <= 0)
        return false;
    sd.resize(static_cast<size_t>(n));
    return IsValidSelfRelativeDescriptor(sd.data(), static_cast<DWORD>(sd.size()));
}

// The privileges of the process token.
struct cPrivilegeRow {
    const char16_t* name;
    DWORD luid;
    int capability; // -1: held by every process
};

const cPrivilegeRow kPrivileges[] = {
    {u"SeSecurityPrivilege", 8, CAP_SYS_ADMIN},
    {u"SeTakeOwnershipPrivilege", 9, CAP_CHOWN},
    {u"SeBackupPrivilege", 17, CAP_DAC_READ_SEARCH},
    {u"SeRestorePrivilege", 18, CAP_DAC_OVERRIDE},
    {u"SeChangeNotifyPrivilege", 23, -1},
};
constexpr size_t kPrivilegeCount = sizeof kPrivileges / sizeof kPrivileges[0];

struct cToken {
    std::mutex lock;
    bool loaded = false;
    bool held[kPrivilegeCount] = {};
    bool enabled[kPrivilegeCount] = {};
};

cToken& Token()
{
    static tNoDestructor<cToken> token;
    std::lock_guard<std::mutex> guard(token->lock);
    if (!token->loaded) {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2] = {};
        bool haveCaps = ::syscall(SYS_capget, &header, data) == 0;
        bool root = ::geteuid() == 0;
        for (size_t i = 0; i < kPrivilegeCount; ++i) {
            int cap = kPrivileges[i].capability;
            bool capable = haveCaps && cap >= 0 && (data[cap / 32].effective & (1u << (cap % 32)));
            token->held[i] = cap < 0 || root || capable;
            token->enabled[i] = cap < 0;
        }
        token->loaded = true;
    }
    return *token;
}

int PrivilegeIndex(DWORD luidLow, LONG luidHigh)
{
    if (luidHigh != 0)
        return -1;
    for (size_t i = 0; i < kPrivilegeCount; ++i)
        if (kPrivileges[i].luid == luidLow)
            return static_cast<int>(i);
    return -1;
}

class cTokenHandle : public cHandleObject {
public:
    explicit cTokenHandle(DWORD access) : access(access) {}
    DWORD access;
};

// Copies a name into a caller's buffer under the two-call rule; false when it
// does not fit (the size is then set to what is needed).
bool FitName(const TSTRING& text, LPWSTR buffer, LPDWORD size)
{
    if (!buffer || *size < text.size() + 1) {
        *size = static_cast<DWORD>(text.size() + 1);
        return false;
    }
    std::char_traits<char16_t>::copy(buffer, text.data(), text.size());
    buffer[text.size()] = 0;
    return true;
}

class cLinuxSecurityBackend : public iSecurityBackend {
public:
    BOOL GetFileSecurityW(LPCWSTR name, SECURITY_INFORMATION requested, PSECURITY_DESCRIPTOR descriptor,
                          DWORD length, LPDWORD lengthNeeded) override;
    BOOL GetKernelObjectSecurity(HANDLE handle, SECURITY_INFORMATION requested, PSECURITY_DESCRIPTOR descriptor,
                                 DWORD length, LPDWORD lengthNeeded) override;
    BOOL SetFileSecurityW(LPCWSTR name, SECURITY_INFORMATION information, PSECURITY_DESCRIPTOR descriptor) override;
    BOOL LookupAccountSidW(LPCWSTR systemName, PSID sid, LPWSTR name, LPDWORD nameSize, LPWSTR domain,
                           LPDWORD domainSize, PSID_NAME_USE use) override;
    BOOL LookupAccountNameW(LPCWSTR systemName, LPCWSTR accountName, PSID sid, LPDWORD sidSize, LPWSTR domain,
                            LPDWORD domainSize, PSID_NAME_USE use) override;
    BOOL OpenProcessToken(HANDLE process, DWORD access, PHANDLE token) override;
    BOOL LookupPrivilegeValueW(LPCWSTR systemName, LPCWSTR privilegeName, PLUID luid) override;
    BOOL PrivilegeCheck(HANDLE token, PPRIVILEGE_SET privileges, LPBOOL result) override;
    BOOL AdjustTokenPrivileges(HANDLE token, BOOL disableAll, PTOKEN_PRIVILEGES newState, DWORD length,
                               PTOKEN_PRIVILEGES previousState, PDWORD returnLength) override;
    BOOL GetAclInformation(PACL acl, LPVOID information, DWORD length, ACL_INFORMATION_CLASS which) override;

private:
    BOOL ApplyPosix(const std::string& path, SECURITY_INFORMATION information, const cDescriptorParts& parts);
};

bool IsLocalSystem(LPCWSTR systemName) { return !systemName || !*systemName; }

// The descriptor of an object whose status is st, its attributes read from
// source (check: how far the mount table is asked anew), into the caller's
// buffer under the two-call rule.
BOOL AnswerDescriptor(const struct stat& st, const cAttributeSource& source, eMountCheck check,
                      SECURITY_INFORMATION requested, PSECURITY_DESCRIPTOR descriptor, DWORD length,
                      LPDWORD lengthNeeded)
{
    cDescriptorParts parts;
    tBytes ntfs;
    if (IsTrustedNtfsVolume(st.st_dev, check) && ReadNtfsDescriptor(source, ntfs)) {
        SplitDescriptor(ntfs.data(), static_cast<DWORD>(ntfs.size()), parts);
    } else {
        parts.owner = UserSid(st.st_uid);
        parts.group = GroupSid(st.st_gid);
        bool directory = S_ISDIR(st.st_mode);
        std::vector<cPosixEntry> access, defaults;
        if (!S_ISLNK(st.st_mode)) {
            if (!ReadPosixAcl(source, "system.posix_acl_access", access))
                return Fail(ERROR_INVALID_ACL);
            if (directory && !ReadPosixAcl(source, "system.posix_acl_default", defaults))
                return Fail(ERROR_INVALID_ACL);
        }
        if (access.empty()) {
            access = {{kUserObj, static_cast<WORD>((st.st_mode >> 6) & 7), kUndefinedId},
                      {kGroupObj, static_cast<WORD>((st.st_mode >> 3) & 7), kUndefinedId},
                      {kOther, static_cast<WORD>(st.st_mode & 7), kUndefinedId}};
        }
        cAclBuilder acl;
        acl.Add(ACCESS_DENIED_ACE_TYPE, 0, 0, ModeSid(st.st_mode));
        AddPosixAces(acl, access, directory, directory && (st.st_mode & S_ISVTX), 0, parts.owner, parts.group);
        // What new children get: the sticky bit is not handed down.
        AddPosixAces(acl, defaults, directory, false, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE | INHERIT_ONLY_ACE,
                     CreatorOwnerSid(), CreatorGroupSid());
        parts.dacl = acl.Finish();
        parts.daclPresent = true;
        parts.control = SE_DACL_PROTECTED;
        // Linux keeps no audit entries: the SACL, when asked for, is empty.
        parts.sacl = cAclBuilder().Finish();
        parts.saclPresent = true;
    }

    tBytes sd = JoinDescriptor(parts, requested);
    *lengthNeeded = static_cast<DWORD>(sd.size());
    if (!descriptor || length < sd.size())
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    std::memcpy(descriptor, sd.data(), sd.size());
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL cLinuxSecurityBackend::GetFileSecurityW(LPCWSTR name, SECURITY_INFORMATION requested,
                                             PSECURITY_DESCRIPTOR descriptor, DWORD length, LPDWORD lengthNeeded)
{
    if (!lengthNeeded)
        return Fail(ERROR_INVALID_PARAMETER);
    std::string path;
    if (!NameToPath(name, path))
        return FALSE;
    if ((requested & SACL_SECURITY_INFORMATION) && !IsPrivilegeEnabled(u"SeSecurityPrivilege"))
        return Fail(ERROR_PRIVILEGE_NOT_HELD);
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) {
        SetLastErrorFromErrno();
        return FALSE;
    }
    cAttributeSource source;
    source.path = path.c_str();
    return AnswerDescriptor(st, source, eMountCheck::TRUSTED, requested, descriptor, length, lengthNeeded);
}

BOOL cLinuxSecurityBackend::GetKernelObjectSecurity(HANDLE handle, SECURITY_INFORMATION requested,
                                                    PSECURITY_DESCRIPTOR descriptor, DWORD length,
                                                    LPDWORD lengthNeeded)
{
    if (!lengthNeeded)
        return Fail(ERROR_INVALID_PARAMETER);
    std::shared_ptr<cLinuxFile> file = LookupHandle<cLinuxFile>(handle);
    if (!file)
        return FALSE;
    if ((requested & SACL_SECURITY_INFORMATION) && !IsPrivilegeEnabled(u"SeSecurityPrivilege"))
        return Fail(ERROR_PRIVILEGE_NOT_HELD);
    struct stat st = file->status;
    if (!file->haveStatus && ::fstat(file->Fd(), &st) != 0) {
        SetLastErrorFromErrno();
        return FALSE;
    }
    cAttributeSource source;
    source.file = file.get();
    source.aclsListed = ListsPosixAcls(st.st_dev);
    return AnswerDescriptor(st, source, eMountCheck::TRUSTED, requested, descriptor, length, lengthNeeded);
}

BOOL cLinuxSecurityBackend::SetFileSecurityW(LPCWSTR name, SECURITY_INFORMATION information,
                                             PSECURITY_DESCRIPTOR descriptor)
{
    if (!descriptor || !IsValidSecurityDescriptor(descriptor))
        return Fail(ERROR_INVALID_SECURITY_DESCR);
    std::string path;
    if (!NameToPath(name, path))
        return FALSE;
    if ((information & SACL_SECURITY_INFORMATION) && !IsPrivilegeEnabled(u"SeSecurityPrivilege"))
        return Fail(ERROR_PRIVILEGE_NOT_HELD);
    cDescriptorParts given;
    SplitDescriptor(static_cast<const BYTE*>(descriptor), GetSecurityDescriptorLength(descriptor), given);
    if ((information & OWNER_SECURITY_INFORMATION) && given.owner.empty())
        return Fail(ERROR_INVALID_OWNER);
    if ((information & GROUP_SECURITY_INFORMATION) && given.group.empty())
        return Fail(ERROR_INVALID_PRIMARY_GROUP);

    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) {
        SetLastErrorFromErrno();
        return FALSE;
    }
    tBytes ntfs;
    cAttributeSource source;
    source.path = path.c_str();
    if (IsTrustedNtfsVolume(st.st_dev, eMountCheck::ALWAYS) && ReadNtfsDescriptor(source, ntfs)) {
        cDescriptorParts current;
        SplitDescriptor(ntfs.data(), static_cast<DWORD>(ntfs.size()), current);
        if (information & OWNER_SECURITY_INFORMATION)
            current.owner = given.owner;
        if (information & GROUP_SECURITY_INFORMATION)
            current.group = given.group;
        if (information & DACL_SECURITY_INFORMATION) {
            current.dacl = given.dacl;
            current.daclPresent = given.daclPresent;
            current.control = (current.control & ~(SE_DACL_PROTECTED | 0x0400))
                              | (given.control & (SE_DACL_PROTECTED | 0x0400));
        }
        if (information & SACL_SECURITY_INFORMATION) {
            current.sacl = given.sacl;
            current.saclPresent = given.saclPresent;
        }
        tBytes sd = JoinDescriptor(current, OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION
                                                | DACL_SECURITY_INFORMATION | SACL_SECURITY_INFORMATION);
        if (::lsetxattr(path.c_str(), "system.ntfs_acl", sd.data(), sd.size(), 0) != 0) {
            SetLastErrorFromErrno();
            return FALSE;
        }
        return TRUE;
    }
    return ApplyPosix(path, information, given);
}

namespace {

// A POSIX ACL entry's tag and id, the key under which a DACL's rights gather.
using tPosixKey = std::pair<WORD, DWORD>;
using tPosixRights = std::map<tPosixKey, WORD>;

// Where an allowed entry's SID lands: in the access ACL (entry) and in the
// default ACL (defaultEntry); a tag of 0 is nowhere. False for a SID with no
// account here.
bool PosixKeysOf(PSID sid, const struct stat& st, tPosixKey& entry, tPosixKey& defaultEntry)
{
    const tBytes owner = UserSid(st.st_uid);
    const tBytes group = GroupSid(st.st_gid);
    const tBytes everyone = EveryoneSid();
    entry = defaultEntry = {0, kUndefinedId};
    const bool unixPair = Authority(sid) == kUnixAuthority && Bytes(sid)[1] == 2;
    if (EqualSid(sid, (PSID)owner.data())) {
        entry = {kUserObj, kUndefinedId};
        defaultEntry = {kUser, st.st_uid};
    } else if (EqualSid(sid, (PSID)group.data())) {
        entry = {kGroupObj, kUndefinedId};
        defaultEntry = {kGroup, st.st_gid};
    } else if (EqualSid(sid, (PSID)everyone.data())) {
        entry = defaultEntry = {kOther, kUndefinedId};
    } else if (SidIs(sid, 3, {0})) {
        defaultEntry = {kUserObj, kUndefinedId};
    } else if (SidIs(sid, 3, {1})) {
        defaultEntry = {kGroupObj, kUndefinedId};
    } else if (unixPair && Sub(sid, 0) == kUnixUsers) {
        entry = defaultEntry = {kUser, Sub(sid, 1)};
    } else if (unixPair && Sub(sid, 0) == kUnixGroups) {
        entry = defaultEntry = {kGroup, Sub(sid, 1)};
    } else {
        return false;
    }
    return true;
}

// The rights a DACL's allowed entries give, gathered per POSIX ACL entry of
// the object (access) and of what a directory's new children get (defaults).
// The null DACL lets everyone do everything.
void GatherPosixRights(const tBytes& dacl, const struct stat& st, tPosixRights& access, tPosixRights& defaults)
{
    if (dacl.empty()) {
        access[{kUserObj, kUndefinedId}] = 7;
        access[{kGroupObj, kUndefinedId}] = 7;
        access[{kOther, kUndefinedId}] = 7;
        return;
    }
    const bool directory = S_ISDIR(st.st_mode);
    PACL acl = (PACL)dacl.data();
    for (DWORD i = 0; i < Get16(dacl.data() + 4); ++i) {
        LPVOID ace = nullptr;
        if (!GetAce(acl, i, &ace))
            break;
        const BYTE* a = static_cast<const BYTE*>(ace);
        if (a[0] != ACCESS_ALLOWED_ACE_TYPE || Get16(a + 2) < 16)
            continue;
        if (!SidFits(a + 8, Get16(a + 2) - 8u))
            continue;
        tPosixKey entry, defaultEntry;
        if (!PosixKeysOf((PSID)(a + 8), st, entry, defaultEntry))
            continue; // no account here
        const WORD perm = PermOf(Get32(a + 4));
        const BYTE flags = a[1];
        const bool inheritable = directory && (flags & (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE));
        const bool effective = !(flags & INHERIT_ONLY_ACE);
        if (effective && entry.first)
            access[entry] |= perm;
        if (inheritable && defaultEntry.first)
            defaults[defaultEntry] |= perm;
    }
}

// The entries of a POSIX ACL from the rights gathered, the three base
// entries always among them; named says whether any names an account, and
// then the mask (the whole group class) closes the list.
std::vector<cPosixEntry> PosixEntriesOf(tPosixRights& rights, bool& named)
{
    named = false;
    for (WORD base : {kUserObj, kGroupObj, kOther})
        rights.emplace(tPosixKey{base, kUndefinedId}, 0);
    std::vector<cPosixEntry> out;
    WORD groupClass = 0;
    for (auto& [key, perm] : rights) {
        out.push_back({key.first, perm, key.second});
        if (key.first == kUser || key.first == kGroup)
            named = true;
        if (key.first == kUser || key.first == kGroup || key.first == kGroupObj)
            groupClass |= perm;
    }
    if (named)
        out.push_back({kMask, groupClass, kUndefinedId});
    return out;
}

// The permission bits an access ACL gives, over the special bits kept.
mode_t ModeOf(const std::vector<cPosixEntry>& entries, bool named, mode_t special)
{
    mode_t mode = special & 07000;
    for (const cPosixEntry& e : entries) {
        if (e.tag == kUserObj)
            mode |= e.perm << 6;
        else if (e.tag == kOther)
            mode |= e.perm;
        else if (e.tag == (named ? kMask : kGroupObj))
            mode |= e.perm << 3;
    }
    return mode;
}

// Writes a POSIX ACL attribute, or removes it when there are no entries to
// keep; a file system without POSIX ACLs keeps only the mode.
BOOL StorePosixAcl(const std::string& pinned, const char* attribute, bool keep,
                   const std::vector<cPosixEntry>& entries)
{
    if (!keep) {
        ::removexattr(pinned.c_str(), attribute);
        return TRUE;
    }
    tBytes bytes = PosixAclBytes(entries);
    if (::setxattr(pinned.c_str(), attribute, bytes.data(), bytes.size(), 0) != 0 && errno != ENOTSUP
        && errno != EOPNOTSUPP) {
        SetLastErrorFromErrno();
        return FALSE;
    }
    return TRUE;
}

// Gives the pinned object the owner and group a descriptor names, when asked
// and when they differ; st is the object's status afterwards.
BOOL ApplyOwnership(int fd, SECURITY_INFORMATION information, const cDescriptorParts& parts, struct stat& st)
{
    uid_t uid = static_cast<uid_t>(-1);
    gid_t gid = static_cast<gid_t>(-1);
    if (information & OWNER_SECURITY_INFORMATION) {
        DWORD u;
        if (!SidToUid((PSID)parts.owner.data(), u))
            return Fail(ERROR_INVALID_OWNER);
        uid = u;
    }
    if (information & GROUP_SECURITY_INFORMATION) {
        DWORD g;
        if (!SidToGid((PSID)parts.group.data(), g))
            return Fail(ERROR_INVALID_PRIMARY_GROUP);
        gid = g;
    }
    if ((uid == static_cast<uid_t>(-1) || uid == st.st_uid) && (gid == static_cast<gid_t>(-1) || gid == st.st_gid))
        return TRUE;
    if (::fchownat(fd, "", uid, gid, AT_EMPTY_PATH) != 0 || ::fstat(fd, &st) != 0) {
        SetLastErrorFromErrno();
        return FALSE;
    }
    return TRUE;
}

} // namespace

BOOL cLinuxSecurityBackend::ApplyPosix(const std::string& path, SECURITY_INFORMATION information,
                                       const cDescriptorParts& parts)
{
    // Pin the object named: a link in its place is changed itself, never its
    // target.
    cUniqueFd fd(::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat st;
    if (!fd || ::fstat(fd.Get(), &st) != 0) {
        SetLastErrorFromErrno();
        return FALSE;
    }
    const std::string pinned = "/proc/self/fd/" + std::to_string(fd.Get());
    if (!ApplyOwnership(fd.Get(), information, parts, st))
        return FALSE;
    if (!(information & DACL_SECURITY_INFORMATION))
        return TRUE;
    if (S_ISLNK(st.st_mode))
        return Fail(ERROR_ACCESS_DENIED);

    tPosixRights access, defaults;
    GatherPosixRights(parts.dacl, st, access, defaults);
    bool named = false;
    const std::vector<cPosixEntry> entries = PosixEntriesOf(access, named);
    if (::chmod(pinned.c_str(), ModeOf(entries, named, st.st_mode)) != 0) {
        SetLastErrorFromErrno();
        return FALSE;
    }
    if (!StorePosixAcl(pinned, "system.posix_acl_access", named, entries))
        return FALSE;
    if (!S_ISDIR(st.st_mode))
        return TRUE;
    bool defaultNamed = false;
    const bool keepDefaults = !defaults.empty();
    const std::vector<cPosixEntry> defaultEntries =
        keepDefaults ? PosixEntriesOf(defaults, defaultNamed) : std::vector<cPosixEntry>{};
    return StorePosixAcl(pinned, "system.posix_acl_default", keepDefaults, defaultEntries);
}

BOOL cLinuxSecurityBackend::LookupAccountSidW(LPCWSTR systemName, PSID sid, LPWSTR name, LPDWORD nameSize,
                                              LPWSTR domain, LPDWORD domainSize, PSID_NAME_USE use)
{
    if (!IsLocalSystem(systemName))
        return Fail(ERROR_BAD_NETPATH);
    if (!IsValidSid(sid) || !nameSize || !domainSize)
        return Fail(sid && !IsValidSid(sid) ? ERROR_INVALID_SID : ERROR_INVALID_PARAMETER);
    TSTRING account, domainName;
    SID_NAME_USE kind = SidTypeUnknown;
    bool found = false;
    for (const cWellKnown& w : kWellKnown) {
        tBytes known = MakeSid(w.authority, w.subs);
        if (EqualSid(sid, known.data())) {
            account = w.name;
            domainName = w.domain;
            kind = w.use;
            found = true;
            break;
        }
    }
    if (!found && Authority(sid) == kUnixAuthority && Bytes(sid)[1] == 2) {
        std::string text;
        if (Sub(sid, 0) == kUnixUsers && UserName(Sub(sid, 1), text)) {
            kind = SidTypeUser;
            found = true;
        } else if (Sub(sid, 0) == kUnixGroups && GroupName(Sub(sid, 1), text)) {
            kind = SidTypeGroup;
            found = true;
        }
        if (found) {
            account = NativeToWide(text);
            domainName = MachineName();
        }
    }
    if (!found)
        return Fail(ERROR_NONE_MAPPED);
    DWORD haveName = *nameSize, haveDomain = *domainSize;
    bool nameFits = FitName(account, name, nameSize);
    bool domainFits = FitName(domainName, domain, domainSize);
    if (!nameFits || !domainFits) {
        // Both sizes say what is needed; nothing is written.
        *nameSize = static_cast<DWORD>(account.size() + 1);
        *domainSize = static_cast<DWORD>(domainName.size() + 1);
        (void)haveName;
        (void)haveDomain;
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    }
    *nameSize = static_cast<DWORD>(account.size());
    *domainSize = static_cast<DWORD>(domainName.size());
    if (use)
        *use = kind;
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL cLinuxSecurityBackend::LookupAccountNameW(LPCWSTR systemName, LPCWSTR accountName, PSID sid, LPDWORD sidSize,
                                               LPWSTR domain, LPDWORD domainSize, PSID_NAME_USE use)
{
    if (!IsLocalSystem(systemName))
        return Fail(ERROR_BAD_NETPATH);
    if (!accountName || !sidSize || !domainSize)
        return Fail(ERROR_INVALID_PARAMETER);
    TSTRINGVIEW full(accountName);
    size_t slash = full.find(u'\\');
    TSTRINGVIEW wantDomain = slash == TSTRINGVIEW::npos ? TSTRINGVIEW() : full.substr(0, slash);
    TSTRINGVIEW wantName = slash == TSTRINGVIEW::npos ? full : full.substr(slash + 1);
    tBytes found;
    TSTRING domainName;
    SID_NAME_USE kind = SidTypeUnknown;
    for (const cWellKnown& w : kWellKnown) {
        if (EqualsIgnoringCase(wantName, w.name) && (slash == TSTRINGVIEW::npos || EqualsIgnoringCase(wantDomain, w.domain))) {
            found = MakeSid(w.authority, w.subs);
            domainName = w.domain;
            kind = w.use;
            break;
        }
    }
    TSTRING machine = MachineName();
    if (found.empty() && (slash == TSTRINGVIEW::npos || EqualsIgnoringCase(wantDomain, machine))) {
        std::string narrow;
        if (WideToNative(wantName, narrow)) {
            uid_t uid;
            gid_t gid;
            if (UserId(narrow, uid)) {
                found = UserSid(uid);
                kind = SidTypeUser;
            } else if (GroupId(narrow, gid)) {
                found = GroupSid(gid);
                kind = SidTypeGroup;
            }
            domainName = machine;
        }
    }
    if (found.empty())
        return Fail(ERROR_NONE_MAPPED);
    bool sidFits = sid && *sidSize >= found.size();
    bool domainFits = domain && *domainSize >= domainName.size() + 1;
    if (!sidFits || !domainFits) {
        *sidSize = static_cast<DWORD>(found.size());
        *domainSize = static_cast<DWORD>(domainName.size() + 1);
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    }
    std::memcpy(sid, found.data(), found.size());
    *sidSize = static_cast<DWORD>(found.size());
    FitName(domainName, domain, domainSize);
    *domainSize = static_cast<DWORD>(domainName.size());
    if (use)
        *use = kind;
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL cLinuxSecurityBackend::OpenProcessToken(HANDLE process, DWORD access, PHANDLE token)
{
    if (process != GetCurrentProcess() || !token)
        return Fail(ERROR_INVALID_PARAMETER);
    *token = RegisterHandle(std::make_shared<cTokenHandle>(access));
    return TRUE;
}

BOOL cLinuxSecurityBackend::LookupPrivilegeValueW(LPCWSTR systemName, LPCWSTR privilegeName, PLUID luid)
{
    if (!IsLocalSystem(systemName))
        return Fail(ERROR_BAD_NETPATH);
    if (!privilegeName || !luid)
        return Fail(ERROR_INVALID_PARAMETER);
    for (const cPrivilegeRow& row : kPrivileges) {
        if (EqualsIgnoringCase(privilegeName, row.name)) {
            luid->LowPart = row.luid;
            luid->HighPart = 0;
            return TRUE;
        }
    }
    return Fail(ERROR_NO_SUCH_PRIVILEGE);
}

BOOL cLinuxSecurityBackend::PrivilegeCheck(HANDLE token, PPRIVILEGE_SET privileges, LPBOOL result)
{
    std::shared_ptr<cTokenHandle> t = LookupHandle<cTokenHandle>(token);
    if (!t)
        return FALSE;
    if (!(t->access & TOKEN_QUERY))
        return Fail(ERROR_ACCESS_DENIED);
    if (!privileges || !result)
        return Fail(ERROR_INVALID_PARAMETER);
    cToken& tok = Token();
    std::lock_guard<std::mutex> guard(tok.lock);
    DWORD enabled = 0;
    for (DWORD i = 0; i < privileges->PrivilegeCount; ++i) {
        LUID_AND_ATTRIBUTES& p = privileges->Privilege[i];
        int index = PrivilegeIndex(p.Luid.LowPart, p.Luid.HighPart);
        if (index >= 0 && tok.enabled[index]) {
            p.Attributes |= SE_PRIVILEGE_USED_FOR_ACCESS;
            ++enabled;
        }
    }
    *result = (privileges->Control & PRIVILEGE_SET_ALL_NECESSARY) ? enabled == privileges->PrivilegeCount
                                                                   : enabled > 0;
    return TRUE;
}

BOOL cLinuxSecurityBackend::AdjustTokenPrivileges(HANDLE token, BOOL disableAll, PTOKEN_PRIVILEGES newState,
                                                  DWORD length, PTOKEN_PRIVILEGES previousState, PDWORD returnLength)
{
    std::shared_ptr<cTokenHandle> t = LookupHandle<cTokenHandle>(token);
    if (!t)
        return FALSE;
    if (!(t->access & TOKEN_ADJUST_PRIVILEGES))
        return Fail(ERROR_ACCESS_DENIED);
    if (!disableAll && !newState)
        return Fail(ERROR_INVALID_PARAMETER);
    cToken& tok = Token();
    std::lock_guard<std::mutex> guard(tok.lock);
    std::vector<LUID_AND_ATTRIBUTES> previous;
    bool notAll = false;
    auto change = [&](size_t index, bool enable) {
        if (tok.enabled[index] != enable) {
            previous.push_back({{kPrivileges[index].luid, 0}, tok.enabled[index] ? SE_PRIVILEGE_ENABLED : 0u});
            tok.enabled[index] = enable;
        }
    };
    if (disableAll) {
        for (size_t i = 0; i < kPrivilegeCount; ++i)
            if (kPrivileges[i].capability >= 0)
                change(i, false);
    } else {
        for (DWORD i = 0; i < newState->PrivilegeCount; ++i) {
            const LUID_AND_ATTRIBUTES& p = newState->Privileges[i];
            int index = PrivilegeIndex(p.Luid.LowPart, p.Luid.HighPart);
            if (index < 0 || !tok.held[index]) {
                notAll = true;
                continue;
            }
            change(static_cast<size_t>(index), (p.Attributes & SE_PRIVILEGE_ENABLED) != 0);
        }
    }
    DWORD needed = static_cast<DWORD>(sizeof(DWORD) + sizeof(LUID_AND_ATTRIBUTES) * (previous.empty() ? 1 : previous.size()));
    if (returnLength)
        *returnLength = needed;
    if (previousState) {
        if (length < needed)
            return Fail(ERROR_INSUFFICIENT_BUFFER); // (the changes stand, as on the system)
        previousState->PrivilegeCount = static_cast<DWORD>(previous.size());
        for (size_t i = 0; i < previous.size(); ++i)
            previousState->Privileges[i] = previous[i];
    }
    SetLastError(notAll ? ERROR_NOT_ALL_ASSIGNED : ERROR_SUCCESS);
    return TRUE;
}

std::atomic<iSecurityBackend*> gBackend{nullptr};

} // namespace

void cAclBuilder::Add(BYTE type, BYTE flags, ACCESS_MASK mask, const std::vector<BYTE>& sid)
{
    size_t at = mAces.size();
    WORD size = static_cast<WORD>(8 + sid.size());
    mAces.resize(at + size);
    mAces[at] = type;
    mAces[at + 1] = flags;
    Put16(&mAces[at + 2], size);
    Put32(&mAces[at + 4], mask);
    std::memcpy(&mAces[at + 8], sid.data(), sid.size());
    ++mCount;
}

std::vector<BYTE> cAclBuilder::Finish() const
{
    std::vector<BYTE> acl(8 + mAces.size());
    acl[0] = ACL_REVISION;
    Put16(&acl[2], static_cast<WORD>(acl.size()));
    Put16(&acl[4], mCount);
    std::copy(mAces.begin(), mAces.end(), acl.begin() + 8);
    return acl;
}

std::vector<BYTE> SidOfString(LPCWSTR text)
{
    PSID sid = nullptr;
    if (!ConvertStringSidToSidW(text, &sid))
        return {};
    std::vector<BYTE> bytes(static_cast<BYTE*>(sid), static_cast<BYTE*>(sid) + GetLengthSid(sid));
    LocalFree(sid);
    return bytes;
}

HLOCAL LocalAlloc(UINT flags, size_t bytes)
{
    void* p = (flags & LPTR) ? std::calloc(1, bytes ? bytes : 1) : std::malloc(bytes ? bytes : 1);
    if (!p)
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return p;
}

HLOCAL LocalFree(HLOCAL memory)
{
    std::free(memory);
    return nullptr;
}

BOOL IsValidSid(PSID sid)
{
    return sid && Bytes(sid)[0] == SID_REVISION && Bytes(sid)[1] <= SID_MAX_SUB_AUTHORITIES;
}

DWORD GetLengthSid(PSID sid) { return IsValidSid(sid) ? 8u + 4u * Bytes(sid)[1] : 0; }

DWORD GetSidLengthRequired(BYTE count) { return 8u + 4u * count; }

BOOL EqualSid(PSID a, PSID b)
{
    if (!IsValidSid(a) || !IsValidSid(b))
        return FALSE;
    DWORD n = GetLengthSid(a);
    return n == GetLengthSid(b) && std::memcmp(a, b, n) == 0;
}

BOOL CopySid(DWORD destinationLength, PSID destination, PSID source)
{
    if (!IsValidSid(source) || !destination)
        return Fail(ERROR_INVALID_SID);
    DWORD n = GetLengthSid(source);
    if (destinationLength < n)
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    std::memcpy(destination, source, n);
    return TRUE;
}

PUCHAR GetSidSubAuthorityCount(PSID sid) { return static_cast<PUCHAR>(sid) + 1; }

PDWORD GetSidSubAuthority(PSID sid, DWORD index)
{
    return reinterpret_cast<PDWORD>(static_cast<BYTE*>(sid) + 8 + 4 * index);
}

PSID_IDENTIFIER_AUTHORITY GetSidIdentifierAuthority(PSID sid)
{
    return reinterpret_cast<PSID_IDENTIFIER_AUTHORITY>(static_cast<BYTE*>(sid) + 2);
}

BOOL AllocateAndInitializeSid(PSID_IDENTIFIER_AUTHORITY authority, BYTE count, DWORD s0, DWORD s1, DWORD s2,
                              DWORD s3, DWORD s4, DWORD s5, DWORD s6, DWORD s7, PSID* sid)
{
    if (!authority || !sid || count > 8)
        return Fail(ERROR_INVALID_PARAMETER);
    BYTE* p = static_cast<BYTE*>(LocalAlloc(LPTR, GetSidLengthRequired(count)));
    if (!p)
        return FALSE;
    p[0] = SID_REVISION;
    p[1] = count;
    std::memcpy(p + 2, authority->Value, 6);
    const DWORD subs[8] = {s0, s1, s2, s3, s4, s5, s6, s7};
    for (BYTE i = 0; i < count; ++i)
        Put32(p + 8 + 4 * i, subs[i]);
    *sid = p;
    return TRUE;
}

PSID FreeSid(PSID sid) { return LocalFree(sid); }

BOOL ConvertSidToStringSidW(PSID sid, LPWSTR* text)
{
    if (!IsValidSid(sid) || !text)
        return Fail(ERROR_INVALID_SID);
    std::string s = "S-1-";
    uint64_t a = Authority(sid);
    if (a >> 32) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "0x%012llX", static_cast<unsigned long long>(a));
        s += buf;
    } else {
        s += std::to_string(a);
    }
    for (int i = 0; i < Bytes(sid)[1]; ++i)
        s += "-" + std::to_string(Sub(sid, i));
    auto* out = static_cast<LPWSTR>(LocalAlloc(LMEM_FIXED, (s.size() + 1) * sizeof(WCHAR)));
    if (!out)
        return FALSE;
    for (size_t i = 0; i < s.size(); ++i)
        out[i] = static_cast<unsigned char>(s[i]);
    out[s.size()] = 0;
    *text = out;
    return TRUE;
}

BOOL ConvertStringSidToSidW(LPCWSTR text, PSID* sid)
{
    if (!text || !sid)
        return Fail(ERROR_INVALID_PARAMETER);
    std::string s;
    for (const WCHAR* p = text; *p; ++p) {
        if (*p > 0x7F)
            return Fail(ERROR_INVALID_SID);
        s += static_cast<char>(*p);
    }
    if (s.size() < 4 || (s[0] != 'S' && s[0] != 's') || s.compare(1, 3, "-1-") != 0)
        return Fail(ERROR_INVALID_SID);
    std::vector<uint64_t> numbers;
    size_t pos = 4;
    while (pos <= s.size()) {
        size_t end = s.find('-', pos);
        std::string part = s.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        if (part.empty())
            return Fail(ERROR_INVALID_SID);
        bool hex = numbers.empty() && part.size() > 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X');
        size_t digits = hex ? 2 : 0;
        if (part.find_first_not_of(hex ? "0123456789abcdefABCDEF" : "0123456789", digits) != std::string::npos)
            return Fail(ERROR_INVALID_SID);
        errno = 0;
        unsigned long long v = std::strtoull(part.c_str(), nullptr, hex ? 16 : 10);
        uint64_t limit = numbers.empty() ? 0xFFFFFFFFFFFFULL : 0xFFFFFFFFULL;
        if (errno == ERANGE || v > limit)
            return Fail(ERROR_INVALID_SID);
        numbers.push_back(v);
        if (end == std::string::npos)
            break;
        pos = end + 1;
    }
    if (numbers.size() < 2 || numbers.size() - 1 > SID_MAX_SUB_AUTHORITIES)
        return Fail(ERROR_INVALID_SID);
    size_t count = numbers.size() - 1;
    BYTE* p = static_cast<BYTE*>(LocalAlloc(LPTR, GetSidLengthRequired(static_cast<BYTE>(count))));
    if (!p)
        return FALSE;
    p[0] = SID_REVISION;
    p[1] = static_cast<BYTE>(count);
    for (int i = 0; i < 6; ++i)
        p[2 + i] = static_cast<BYTE>(numbers[0] >> (8 * (5 - i)));
    for (size_t i = 0; i < count; ++i)
        Put32(p + 8 + 4 * i, static_cast<DWORD>(numbers[i + 1]));
    *sid = p;
    return TRUE;
}

std::vector<BYTE> UserSid(DWORD uid) { return MakeSid(kUnixAuthority, {kUnixUsers, uid}); }
std::vector<BYTE> GroupSid(DWORD gid) { return MakeSid(kUnixAuthority, {kUnixGroups, gid}); }

bool SidToUid(PSID sid, DWORD& uid)
{
    if (!IsValidSid(sid))
        return false;
    if (Authority(sid) == kUnixAuthority && Bytes(sid)[1] == 2 && Sub(sid, 0) == kUnixUsers) {
        uid = Sub(sid, 1);
        return true;
    }
    if (SidIs(sid, 5, {18}) || SidIs(sid, 5, {32, 544})) {
        uid = 0;
        return true;
    }
    return false;
}

bool SidToGid(PSID sid, DWORD& gid)
{
    if (!IsValidSid(sid))
        return false;
    if (Authority(sid) == kUnixAuthority && Bytes(sid)[1] == 2 && Sub(sid, 0) == kUnixGroups) {
        gid = Sub(sid, 1);
        return true;
    }
    if (SidIs(sid, 5, {18}) || SidIs(sid, 5, {32, 544})) {
        gid = 0;
        return true;
    }
    return false;
}

BOOL IsValidSelfRelativeDescriptor(const void* descriptor, DWORD length)
{
    const BYTE* sd = static_cast<const BYTE*>(descriptor);
    if (!sd || length < sizeof(SECURITY_DESCRIPTOR_RELATIVE) || sd[0] != SECURITY_DESCRIPTOR_REVISION
        || !(Get16(sd + 2) & SE_SELF_RELATIVE))
        return FALSE;
    WORD control = Get16(sd + 2);
    DWORD off[4] = {Get32(sd + 4), Get32(sd + 8), Get32(sd + 12), Get32(sd + 16)};
    for (int i = 0; i < 4; ++i) {
        if (!off[i])
            continue;
        if (off[i] < sizeof(SECURITY_DESCRIPTOR_RELATIVE) || off[i] >= length)
            return FALSE;
        bool ok = i < 2 ? SidFits(sd + off[i], length - off[i])
                        : (!(control & (i == 2 ? SE_SACL_PRESENT : SE_DACL_PRESENT)) || AclFits(sd + off[i], length - off[i]));
        if (!ok)
            return FALSE;
    }
    return TRUE;
}

BOOL IsValidSecurityDescriptor(PSECURITY_DESCRIPTOR descriptor)
{
    // The length is not known here: each part is checked within the longest
    // room a valid descriptor could give it.
    return descriptor && IsValidSelfRelativeDescriptor(descriptor, 0xFFFF * 4);
}

DWORD GetSecurityDescriptorLength(PSECURITY_DESCRIPTOR descriptor)
{
    const BYTE* sd = static_cast<const BYTE*>(descriptor);
    if (!sd)
        return 0;
    WORD control = Get16(sd + 2);
    DWORD end = sizeof(SECURITY_DESCRIPTOR_RELATIVE);
    DWORD off[4] = {Get32(sd + 4), Get32(sd + 8), Get32(sd + 12), Get32(sd + 16)};
    for (int i = 0; i < 2; ++i)
        if (off[i])
            end = std::max<DWORD>(end, off[i] + 8 + 4 * sd[off[i] + 1]);
    if (off[2] && (control & SE_SACL_PRESENT))
        end = std::max<DWORD>(end, off[2] + Get16(sd + off[2] + 2));
    if (off[3] && (control & SE_DACL_PRESENT))
        end = std::max<DWORD>(end, off[3] + Get16(sd + off[3] + 2));
    return end;
}

BOOL GetSecurityDescriptorControl(PSECURITY_DESCRIPTOR descriptor, WORD* control, LPDWORD revision)
{
    if (!descriptor || !control || !revision)
        return Fail(ERROR_INVALID_PARAMETER);
    const BYTE* sd = static_cast<const BYTE*>(descriptor);
    *control = Get16(sd + 2);
    *revision = sd[0];
    return TRUE;
}

namespace {

BOOL PartOf(PSECURITY_DESCRIPTOR descriptor, int field, void** part)
{
    if (!descriptor || !part)
        return Fail(ERROR_INVALID_PARAMETER);
    BYTE* sd = static_cast<BYTE*>(descriptor);
    DWORD off = Get32(sd + 4 + 4 * field);
    *part = off ? sd + off : nullptr;
    return TRUE;
}

} // namespace

BOOL GetSecurityDescriptorOwner(PSECURITY_DESCRIPTOR descriptor, PSID* owner, LPBOOL defaulted)
{
    if (!PartOf(descriptor, 0, owner))
        return FALSE;
    if (defaulted)
        *defaulted = (Get16(static_cast<BYTE*>(descriptor) + 2) & SE_OWNER_DEFAULTED) != 0;
    return TRUE;
}

BOOL GetSecurityDescriptorGroup(PSECURITY_DESCRIPTOR descriptor, PSID* group, LPBOOL defaulted)
{
    if (!PartOf(descriptor, 1, group))
        return FALSE;
    if (defaulted)
        *defaulted = (Get16(static_cast<BYTE*>(descriptor) + 2) & SE_GROUP_DEFAULTED) != 0;
    return TRUE;
}

BOOL GetSecurityDescriptorSacl(PSECURITY_DESCRIPTOR descriptor, LPBOOL present, PACL* sacl, LPBOOL defaulted)
{
    void* part = nullptr;
    if (!present || !PartOf(descriptor, 2, &part))
        return Fail(ERROR_INVALID_PARAMETER);
    WORD control = Get16(static_cast<BYTE*>(descriptor) + 2);
    *present = (control & SE_SACL_PRESENT) != 0;
    if (*present) {
        if (sacl)
            *sacl = static_cast<PACL>(part);
        if (defaulted)
            *defaulted = (control & SE_SACL_DEFAULTED) != 0;
    }
    return TRUE;
}

BOOL GetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR descriptor, LPBOOL present, PACL* dacl, LPBOOL defaulted)
{
    void* part = nullptr;
    if (!present || !PartOf(descriptor, 3, &part))
        return Fail(ERROR_INVALID_PARAMETER);
    WORD control = Get16(static_cast<BYTE*>(descriptor) + 2);
    *present = (control & SE_DACL_PRESENT) != 0;
    if (*present) {
        if (dacl)
            *dacl = static_cast<PACL>(part);
        if (defaulted)
            *defaulted = (control & SE_DACL_DEFAULTED) != 0;
    }
    return TRUE;
}

BOOL IsValidAcl(PACL acl)
{
    return acl && AclFits(reinterpret_cast<const BYTE*>(acl), Get16(reinterpret_cast<const BYTE*>(acl) + 2));
}

BOOL cLinuxSecurityBackend::GetAclInformation(PACL acl, LPVOID information, DWORD length,
                                              ACL_INFORMATION_CLASS which)
{
    if (!IsValidAcl(acl))
        return Fail(ERROR_INVALID_ACL);
    if (!information)
        return Fail(ERROR_INVALID_PARAMETER);
    const BYTE* p = reinterpret_cast<const BYTE*>(acl);
    if (which == AclRevisionInformation) {
        if (length < sizeof(ACL_REVISION_INFORMATION))
            return Fail(ERROR_INSUFFICIENT_BUFFER);
        static_cast<ACL_REVISION_INFORMATION*>(information)->AclRevision = p[0];
        return TRUE;
    }
    if (which != AclSizeInformation)
        return Fail(ERROR_INVALID_PARAMETER);
    if (length < sizeof(ACL_SIZE_INFORMATION))
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    WORD count = Get16(p + 4);
    DWORD used = 8;
    for (WORD i = 0; i < count; ++i)
        used += Get16(p + used + 2);
    auto* size = static_cast<ACL_SIZE_INFORMATION*>(information);
    size->AceCount = count;
    size->AclBytesInUse = used;
    size->AclBytesFree = Get16(p + 2) - used;
    return TRUE;
}

BOOL GetAce(PACL acl, DWORD index, LPVOID* ace)
{
    if (!IsValidAcl(acl) || !ace)
        return Fail(ERROR_INVALID_PARAMETER);
    BYTE* p = reinterpret_cast<BYTE*>(acl);
    if (index >= Get16(p + 4))
        return Fail(ERROR_INVALID_PARAMETER);
    size_t pos = 8;
    for (DWORD i = 0; i < index; ++i)
        pos += Get16(p + pos + 2);
    *ace = p + pos;
    return TRUE;
}

std::vector<BYTE> MakeSelfRelativeSecurityDescriptor(PSID owner, PSID group, PACL sacl, bool saclPresent, PACL dacl,
                                                     bool daclPresent, WORD extraControl)
{
    std::vector<BYTE> sd(sizeof(SECURITY_DESCRIPTOR_RELATIVE));
    sd[0] = SECURITY_DESCRIPTOR_REVISION;
    WORD control = static_cast<WORD>(SE_SELF_RELATIVE | extraControl);
    auto append = [&sd](const void* part, size_t size, size_t field) {
        Put32(&sd[4 + 4 * field], static_cast<DWORD>(sd.size()));
        const BYTE* p = static_cast<const BYTE*>(part);
        sd.insert(sd.end(), p, p + size);
    };
    if (owner && IsValidSid(owner))
        append(owner, GetLengthSid(owner), 0);
    if (group && IsValidSid(group))
        append(group, GetLengthSid(group), 1);
    if (saclPresent) {
        control |= SE_SACL_PRESENT;
        if (sacl)
            append(sacl, Get16(reinterpret_cast<const BYTE*>(sacl) + 2), 2);
    }
    if (daclPresent) {
        control |= SE_DACL_PRESENT;
        if (dacl)
            append(dacl, Get16(reinterpret_cast<const BYTE*>(dacl) + 2), 3);
    }
    Put16(&sd[2], control);
    return sd;
}

HANDLE GetCurrentProcess() { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)); }

bool IsPrivilegeEnabled(LPCWSTR privilegeName)
{
    cToken& tok = Token();
    std::lock_guard<std::mutex> guard(tok.lock);
    for (size_t i = 0; i < kPrivilegeCount; ++i)
        if (EqualsIgnoringCase(privilegeName, kPrivileges[i].name))
            return tok.enabled[i];
    return false;
}

iSecurityBackend& LinuxSecurityBackend()
{
    static tNoDestructor<cLinuxSecurityBackend> backend;
    return *backend;
}

iSecurityBackend& SecurityBackend()
{
    iSecurityBackend* b = gBackend.load(std::memory_order_acquire);
    return b ? *b : LinuxSecurityBackend();
}

iSecurityBackend* SetSecurityBackend(iSecurityBackend* backend)
{
    iSecurityBackend* old = gBackend.exchange(backend, std::memory_order_acq_rel);
    return old ? old : &LinuxSecurityBackend();
}
