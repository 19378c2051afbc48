#include "platform/securityparts.h"
#include "platform/uniquefd.h"
#include "platform/win32security.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <map>
#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace securityparts;

namespace {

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
    std::sort(entries.begin(), entries.end(),
              [](const cPosixEntry& a, const cPosixEntry& b) { return a.tag != b.tag ? a.tag < b.tag : a.id < b.id; });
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
BOOL StorePosixAcl(const std::string& pinned, const char* attribute, bool keep, const std::vector<cPosixEntry>& entries)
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

namespace securityparts {

BOOL DescribePosix(const struct stat& st, const cAttributeSource& source, cDescriptorParts& parts)
{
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
    return TRUE;
}

BOOL ApplyPosix(const std::string& path, SECURITY_INFORMATION information, const cDescriptorParts& parts)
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
    const std::vector<cPosixEntry> defaultEntries = keepDefaults ? PosixEntriesOf(defaults, defaultNamed)
                                                                 : std::vector<cPosixEntry>{};
    return StorePosixAcl(pinned, "system.posix_acl_default", keepDefaults, defaultEntries);
}

} // namespace securityparts
