/*
 * Serves registry calls from hive files in one directory: reads use parsed cHive objects, changes
 * go through hivex and end in one commit. A key is held as a cKeyPlace, which Start takes from a
 * handle or a predefined key and Descend moves down name by name. Parsed hives are cached by path
 * and loaded again when the file's stamp differs, while an open handle keeps the content it was
 * opened on until a value is written through it. A change takes mWriteLock, then the directory
 * lock, and only then finds its key in the newest content, so that it builds on what others wrote.
 */
#include "platform/win32registry.h"
#include "platform/handles.h"
#include "platform/hive.h"
#include "platform/lebytes.h"
#include "platform/nativetext.h"
#include "platform/nodestructor.h"
#include "platform/textout.h"
#include "platform/uniquefd.h"

#include <hivex.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <set>
#include <span>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char kDefaultRegistryDirectory[] = "/var/lib/korvane/registry";
// Both limits count UTF-16 units, not the bytes of the UTF-8 form; cHiveChange refuses a longer
// name before hivex sees it.
constexpr size_t kMaxKeyNameLength = 255;
constexpr size_t kMaxValueNameLength = 16383;
constexpr DWORD MAXIMUM_ALLOWED = 0x02000000;
// The rights that change a key or its hive.
constexpr DWORD kWriteRights = KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_CREATE_LINK | DELETE | WRITE_DAC | WRITE_OWNER;

// The hives below HKEY_LOCAL_MACHINE and HKEY_USERS: the key's name, the
// hive file's name.
struct cHiveRow {
    const char16_t* key;
    const char* file;
};
// The order of the rows is the order in which subkeys are enumerated, with the hives that have no
// file left out.
constexpr cHiveRow kMachineHives[] = {
    {u"SAM", "SAM"}, {u"SECURITY", "SECURITY"}, {u"SOFTWARE", "SOFTWARE"}, {u"SYSTEM", "SYSTEM"}};
constexpr cHiveRow kUserHives[] = {{u".DEFAULT", "DEFAULT"}};
// Reached through the predefined key 0x80000001 alone; kUserHives has no row for it, so it does
// not show among the subkeys of the users' key.
constexpr char kCurrentUserFile[] = "NTUSER.DAT";

LSTATUS Status(DWORD code) { return static_cast<LSTATUS>(code); }

// A copy of the text into a caller's buffer of `*length` units with the
// terminator; ERROR_MORE_DATA and the length needed (no terminator) when it
// does not fit.
DWORD CopyText(const TSTRING& text, LPWSTR buffer, LPDWORD length)
{
    if (!length)
        return ERROR_INVALID_PARAMETER;
    // A null buffer asks for the length only and is no error, whatever *length held before.
    if (!buffer) {
        *length = static_cast<DWORD>(text.size());
        return ERROR_SUCCESS;
    }
    // The comparison includes equality because the terminator needs a unit too: "ABC" fits when
    // *length is 4 or more, and both the failing and the succeeding call leave 3 in it.
    if (*length <= text.size()) {
        *length = static_cast<DWORD>(text.size());
        return ERROR_MORE_DATA;
    }
    std::copy(text.begin(), text.end(), buffer);
    buffer[text.size()] = u'\0';
    *length = static_cast<DWORD>(text.size());
    return ERROR_SUCCESS;
}

// Data into a caller's buffer: null data with a length asks for the length.
DWORD CopyData(const std::vector<BYTE>& bytes, LPBYTE data, LPDWORD length)
{
    // With neither a buffer nor a length the caller wants nothing of the data, perhaps just the
    // type, so this succeeds.
    if (!length)
        return data ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
    if (!data) {
        *length = static_cast<DWORD>(bytes.size());
        return ERROR_SUCCESS;
    }
    // Unlike CopyText there is no terminator to make room for, so a buffer of exactly the data's
    // size is enough. On failure nothing is copied and *length tells the size to come back with.
    if (*length < bytes.size()) {
        *length = static_cast<DWORD>(bytes.size());
        return ERROR_MORE_DATA;
    }
    std::copy(bytes.begin(), bytes.end(), data);
    *length = static_cast<DWORD>(bytes.size());
    return ERROR_SUCCESS;
}

// A name for hivex: UTF-8, no terminator inside and no lone surrogate.
bool ToUtf8(TSTRINGVIEW text, std::string& out)
{
    out.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        // hivex takes key names as C strings, so a zero inside would silently cut the name short
        // and the change would land on another key.
        if (c == 0)
            return false;
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF)
                return false;
            // Joins the two halves and steps over the second one: D83D DE00 gives 0x10000 + (0x3D
            // << 10) + 0x200 = 0x1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        } else if (c >= 0xDC00 && c <= 0xDFFF)
            return false;
        if (c < 0x80)
            out += static_cast<char>(c);
        else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            // Three bytes carry 4, 6 and 6 bits: U+20AC becomes E2 82 AC.
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return true;
}

// The components of a subkey path; ERROR_BAD_PATHNAME for a path that
// begins with a backslash or holds an empty component (one trailing
// backslash is allowed).
DWORD SplitPath(LPCWSTR subKey, std::vector<TSTRING>& parts)
{
    parts.clear();
    // No path means no components, so the callers stay at the key they started from.
    if (!subKey || !*subKey)
        return ERROR_SUCCESS;
    TSTRINGVIEW path(subKey);
    if (path.front() == u'\\')
        return ERROR_BAD_PATHNAME;
    if (path.back() == u'\\')
        path.remove_suffix(1);
    size_t start = 0;
    // The bound is inclusive so that an empty last component is seen. A path ending in two
    // backslashes loses one above; the other leaves start equal to the size, where end == start
    // refuses it. An ordinary path ends the loop with start at size + 1.
    while (start <= path.size()) {
        size_t end = path.find(u'\\', start);
        if (end == TSTRINGVIEW::npos)
            end = path.size();
        if (end == start)
            return ERROR_BAD_PATHNAME;
        parts.emplace_back(path.substr(start, end - start));
        start = end + 1;
    }
    return ERROR_SUCCESS;
}

// The descriptor of keys the layer makes up (HKEY_LOCAL_MACHINE, HKEY_USERS)
// and of the root of a hive it creates: owned by Administrators, group
// SYSTEM; SYSTEM and Administrators have full control, Everyone reads; each
// passed on to subkeys.
std::vector<BYTE> DefaultDescriptor()
{
    std::vector<BYTE> admins = SidOfString(u"S-1-5-32-544"), system = SidOfString(u"S-1-5-18");
    cAclBuilder acl;
    acl.Add(ACCESS_ALLOWED_ACE_TYPE, CONTAINER_INHERIT_ACE, KEY_ALL_ACCESS, system);
    acl.Add(ACCESS_ALLOWED_ACE_TYPE, CONTAINER_INHERIT_ACE, KEY_ALL_ACCESS, admins);
    acl.Add(ACCESS_ALLOWED_ACE_TYPE, CONTAINER_INHERIT_ACE, KEY_READ, SidOfString(u"S-1-1-0"));
    std::vector<BYTE> list = acl.Finish();
    return MakeSelfRelativeSecurityDescriptor(admins.data(), system.data(), nullptr, false,
                                              reinterpret_cast<PACL>(list.data()), true);
}

// The control bits that go with each part of a descriptor.
constexpr WORD kOwnerBits = SE_OWNER_DEFAULTED;
constexpr WORD kGroupBits = SE_GROUP_DEFAULTED;
constexpr WORD kDaclBits = SE_DACL_PRESENT | SE_DACL_DEFAULTED | SE_DACL_PROTECTED | 0x0400 | 0x0100;
constexpr WORD kSaclBits = SE_SACL_PRESENT | SE_SACL_DEFAULTED | SE_SACL_PROTECTED | 0x0800 | 0x0200;

// The pointers lead into the descriptor that PartsOf was given, so that buffer must stay alive and
// unchanged until Compose has built the new one.
struct cDescriptorParts {
    PSID owner = nullptr;
    PSID group = nullptr;
    // Kept apart from the pointer because a DACL can be present and null, which grants everyone
    // full access; that is another state than having no DACL.
    bool daclPresent = false;
    PACL dacl = nullptr;
    bool saclPresent = false;
    PACL sacl = nullptr;
    WORD control = 0;
};

cDescriptorParts PartsOf(const BYTE* sd)
{
    cDescriptorParts p;
    // The Win32 calls take a pointer to non-const data; the descriptor is only read here.
    PSECURITY_DESCRIPTOR d = const_cast<BYTE*>(sd);
    BOOL defaulted = FALSE, present = FALSE;
    DWORD revision = 0;
    GetSecurityDescriptorControl(d, &p.control, &revision);
    GetSecurityDescriptorOwner(d, &p.owner, &defaulted);
    GetSecurityDescriptorGroup(d, &p.group, &defaulted);
    if (GetSecurityDescriptorDacl(d, &present, &p.dacl, &defaulted) && present)
        p.daclPresent = true;
    // Still holds the answer for the DACL; cleared so that it cannot pass for the SACL's.
    present = FALSE;
    if (GetSecurityDescriptorSacl(d, &present, &p.sacl, &defaulted) && present)
        p.saclPresent = true;
    return p;
}

std::vector<BYTE> Compose(const cDescriptorParts& p)
{
    // Where the parts lie and which lists are present is told to the builder by its other
    // arguments, so those bits are taken out. What is left is then cut down to the bits whose part
    // exists, since a flag such as SE_DACL_PROTECTED means nothing without its DACL.
    WORD extra = static_cast<WORD>(p.control & ~(SE_SELF_RELATIVE | SE_DACL_PRESENT | SE_SACL_PRESENT));
    if (!p.owner)
        extra &= ~kOwnerBits;
    if (!p.group)
        extra &= ~kGroupBits;
    if (!p.daclPresent)
        extra &= ~kDaclBits;
    if (!p.saclPresent)
        extra &= ~kSaclBits;
    return MakeSelfRelativeSecurityDescriptor(p.owner, p.group, p.sacl, p.saclPresent, p.dacl, p.daclPresent, extra);
}

// The parts of the stored descriptor that were asked for.
std::vector<BYTE> RequestedParts(const BYTE* sd, SECURITY_INFORMATION requested)
{
    // Taking a part away here is enough, because Compose also drops the control bits that belonged
    // to it. A request for the DACL alone thus yields a descriptor with no owner, group or SACL
    // and no flags of theirs.
    cDescriptorParts p = PartsOf(sd);
    if (!(requested & OWNER_SECURITY_INFORMATION))
        p.owner = nullptr;
    if (!(requested & GROUP_SECURITY_INFORMATION))
        p.group = nullptr;
    if (!(requested & DACL_SECURITY_INFORMATION))
        p.daclPresent = false, p.dacl = nullptr;
    if (!(requested & SACL_SECURITY_INFORMATION))
        p.saclPresent = false, p.sacl = nullptr;
    return Compose(p);
}

// A created key's descriptor: the parts given, the rest from its parent's.
std::vector<BYTE> MergedDescriptor(const BYTE* given, const BYTE* parent)
{
    // A part that comes from the parent brings the parent's control bits for that part, replacing
    // the given ones. With only a DACL given, the DACL and its flags stay as the caller set them,
    // while owner, group and SACL arrive with the parent's flags. Both source buffers must live
    // until Compose returns.
    cDescriptorParts g = PartsOf(given), p = PartsOf(parent);
    WORD control = g.control;
    if (!g.owner)
        g.owner = p.owner, control = static_cast<WORD>((control & ~kOwnerBits) | (p.control & kOwnerBits));
    if (!g.group)
        g.group = p.group, control = static_cast<WORD>((control & ~kGroupBits) | (p.control & kGroupBits));
    if (!g.daclPresent)
        g.daclPresent = p.daclPresent, g.dacl = p.dacl,
        control = static_cast<WORD>((control & ~kDaclBits) | (p.control & kDaclBits));
    if (!g.saclPresent)
        g.saclPresent = p.saclPresent, g.sacl = p.sacl,
        control = static_cast<WORD>((control & ~kSaclBits) | (p.control & kSaclBits));
    g.control = control;
    return Compose(g);
}

REGSAM MapGenericRights(REGSAM access)
{
    // The generic rights are first turned into the key rights they stand for and are all removed
    // at the end, so the later tests against KEY_ constants and kWriteRights need not know of
    // them.
    if (access & GENERIC_READ)
        access |= KEY_READ;
    if (access & GENERIC_WRITE)
        access |= KEY_WRITE;
    if (access & GENERIC_EXECUTE)
        access |= KEY_EXECUTE;
    // Either bit asks for everything, write rights included, so an open with it is refused on a
    // hive that MayWrite turns down.
    if (access & (GENERIC_ALL | MAXIMUM_ALLOWED))
        access |= KEY_ALL_ACCESS;
    return access & ~(GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL | MAXIMUM_ALLOWED);
}

TSTRING ControlSetName(DWORD number)
{
    char digits[16];
    // At least three digits: 1 gives ControlSet001, 12 gives ControlSet012, and a number above 999
    // keeps all its digits.
    std::snprintf(digits, sizeof digits, "%03u", static_cast<unsigned>(number));
    return u"ControlSet" + TSTRING(digits, digits + std::strlen(digits));
}

bool DwordValue(const cHive& hive, tHiveCell key, TSTRINGVIEW name, DWORD& number)
{
    tHiveCell value = 0;
    DWORD type = 0;
    std::vector<BYTE> data;
    // The number is left untouched on each failure. The size is tested as well as the type,
    // because the type stored in a hive does not guarantee that four bytes are there to read.
    if (hive.FindValue(key, name, value) || hive.ValueData(value, type, data) || type != REG_DWORD
        || data.size() != 4)
        return false;
    number = le::Get32(data.data());
    return true;
}

// Where a key is: one the layer makes up, or one in a hive.
enum class eKeyKind { Machine, Users, InHive };

// The fields after kind have a meaning only for a key in a hive. A cell goes with the hive object
// beside it and must not be used with another load of the same file; path is what finds the key
// again there, which is how Reopen works.
struct cKeyPlace {
    eKeyKind kind = eKeyKind::Machine;
    std::string hiveFile;       // the hive file's name in the registry directory
    // Shared with the cache, so the parsed content outlives its replacement in mHives for as long
    // as a handle or a running call still uses it.
    std::shared_ptr<cHive> hive;
    std::vector<TSTRING> path;  // the keys' own names from the hive's root
    tHiveCell cell = 0;
};

class cRegKey : public cHandleObject {
public:
    std::mutex lock; // guards place (a write through the handle moves it on)
    cKeyPlace place;
    // The rights granted at open, already mapped from the generic ones; calls test these and do
    // not look at the key's descriptor again.
    REGSAM access = 0;
};

// A predefined key: the key it starts from and the path below it.
struct cPredefinedRow {
    uintptr_t key;
    eKeyKind kind;
    const char* hiveFile; // for a hive root
    std::vector<TSTRING> path;
};

const std::vector<cPredefinedRow>& PredefinedKeys()
{
    // Built on first use. A row without a hive file starts at a key the layer makes up and is
    // walked down from there, so 0x80000000 leads through the machine key to Classes in the
    // SOFTWARE hive.
    static const std::vector<cPredefinedRow> rows = {
        {0x80000000, eKeyKind::Machine, nullptr, {u"SOFTWARE", u"Classes"}},
        {0x80000001, eKeyKind::InHive, kCurrentUserFile, {}},
        {0x80000002, eKeyKind::Machine, nullptr, {}},
        {0x80000003, eKeyKind::Users, nullptr, {}},
        {0x80000005, eKeyKind::Machine, nullptr, {u"SYSTEM", u"CurrentControlSet", u"Hardware Profiles", u"Current"}},
    };
    return rows;
}

bool IsPredefined(HKEY key)
{
    uintptr_t k = reinterpret_cast<uintptr_t>(key);
    // The range is wider than the table: 0x80000004 and 0x80000006 are recognised but have no row,
    // so using them gives ERROR_FILE_NOT_FOUND instead of ERROR_INVALID_HANDLE.
    return k >= 0x80000000 && k <= 0x80000006;
}

void DefaultNotice(TSTRINGVIEW text)
{
    WriteText(eStream::Err, TSTRING(text) + u"\n", true);
}

std::atomic<tRegistryNoticeHandler> gNoticeHandler{nullptr};

class cLinuxRegistryBackend : public iRegistryBackend {
public:
    LSTATUS RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM access, PHKEY result) override;
    LSTATUS RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR keyClass, DWORD options, REGSAM access,
                            LPSECURITY_ATTRIBUTES security, PHKEY result, LPDWORD disposition) override;
    LSTATUS RegCloseKey(HKEY key) override;
    LSTATUS RegQueryInfoKeyW(HKEY key, LPWSTR keyClass, LPDWORD classLength, LPDWORD reserved, LPDWORD subKeys,
                             LPDWORD maxSubKeyLength, LPDWORD maxClassLength, LPDWORD values,
                             LPDWORD maxValueNameLength, LPDWORD maxValueLength, LPDWORD securityDescriptorLength,
                             PFILETIME lastWriteTime) override;
    LSTATUS RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameLength, LPDWORD reserved,
                          LPWSTR keyClass, LPDWORD classLength, PFILETIME lastWriteTime) override;
    LSTATUS RegEnumValueW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameLength, LPDWORD reserved, LPDWORD type,
                          LPBYTE data, LPDWORD dataLength) override;
    LSTATUS RegQueryValueExW(HKEY key, LPCWSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data,
                             LPDWORD dataLength) override;
    LSTATUS RegSetValueExW(HKEY key, LPCWSTR name, DWORD reserved, DWORD type, const BYTE* data,
                           DWORD dataLength) override;
    LSTATUS RegGetKeySecurity(HKEY key, SECURITY_INFORMATION requested, PSECURITY_DESCRIPTOR descriptor,
                              LPDWORD descriptorLength) override;

private:
    std::string HivePath(const std::string& file) const;
    DWORD CurrentHive(const std::string& file, std::shared_ptr<cHive>& hive);
    void Remember(const std::shared_ptr<cHive>& hive);
    DWORD HiveRoot(const std::string& file, cKeyPlace& place);
    // HiveRoot, creating the hive (and the registry directory) empty when
    // its file is missing.
    DWORD HiveRootMade(const std::string& file, TSTRINGVIEW rootName, cKeyPlace& place);
    DWORD Descend(cKeyPlace& place, const TSTRING& name);
    DWORD Start(HKEY key, cKeyPlace& place, REGSAM& access);
    // Start, for a call that needs the right: ERROR_ACCESS_DENIED without it.
    DWORD StartWith(HKEY key, REGSAM right, cKeyPlace& place);
    DWORD Walk(cKeyPlace& place, const std::vector<TSTRING>& names);
    DWORD Reopen(cKeyPlace& place);
    static bool MayWrite(const cHive& hive);
    HKEY NewHandle(const cKeyPlace& place, REGSAM access);
    DWORD Children(const cKeyPlace& place, std::vector<TSTRING>& names);
    // Goes down the path from the place as far as keys exist (opening or
    // making the hives on the way); opened is the number of names gone
    // through.
    DWORD OpenExistingPath(cKeyPlace& place, const std::vector<TSTRING>& names, size_t& opened);
    // Opens the path from the place, creating what is missing; the place
    // ends at the last key, in the hive's new content.
    DWORD CreatePath(cKeyPlace& place, const std::vector<TSTRING>& names, LPCWSTR keyClass,
                     const BYTE* descriptor, DWORD& disposition);
    DWORD MachineTime(const cKeyPlace& place, FILETIME& time);

    std::mutex mLock; // guards the hive cache
    // Keyed by the path of the file as found on disk, which may be spelled differently from the
    // name in the hive tables.
    std::map<std::string, std::shared_ptr<cHive>> mHives;
    // The path and modification time of each unclean hive already reported. Loading the same
    // content again stays quiet, while a file that has changed and is still unclean is reported
    // once more.
    std::set<std::pair<std::string, int64_t>> mNoticed;
    std::mutex mWriteLock; // one change at a time in this process
};

std::string cLinuxRegistryBackend::HivePath(const std::string& file) const
{
    std::string dir = RegistryDirectory();
    std::string path = dir + "/" + file;
    struct stat st {};
    // Only a missing file starts the search for another spelling. After any other error the plain
    // path goes back, and the caller's own access to it reports what is wrong.
    if (::stat(path.c_str(), &st) == 0 || errno != ENOENT)
        return path;
    // A Windows installation's directory may spell the names otherwise.
    if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* e = ::readdir(d))
            if (::strcasecmp(e->d_name, file.c_str()) == 0) {
                path = dir + "/" + e->d_name;
                break;
            }
        ::closedir(d);
    }
    // When no entry matches, this is the plain name, which is the one a new hive gets.
    return path;
}

void cLinuxRegistryBackend::Remember(const std::shared_ptr<cHive>& hive)
{
    std::lock_guard<std::mutex> guard(mLock);
    // Putting the committed hive in the cache saves the next reader from parsing the file again,
    // as long as its stamp agrees with the file on disk.
    mHives[hive->Path()] = hive;
}

DWORD cLinuxRegistryBackend::CurrentHive(const std::string& file, std::shared_ptr<cHive>& hive)
{
    std::string path = HivePath(file);
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        std::lock_guard<std::mutex> guard(mLock);
        mHives.erase(path);
        return errno == ENOENT || errno == ENOTDIR ? ERROR_FILE_NOT_FOUND : Win32ErrorFromErrno(errno);
    }
    {
        std::lock_guard<std::mutex> guard(mLock);
        auto it = mHives.find(path);
        // A file replaced by a rename shows another inode, and one rewritten in place another size
        // or modification time. The time is compared in whole nanoseconds: 2 s and 5 ns make
        // 2000000005.
        if (it != mHives.end() && it->second->Stamp().inode == st.st_ino && it->second->Stamp().device == st.st_dev
            && it->second->Stamp().size == st.st_size
            && it->second->Stamp().mtimeNs
                   == static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec) {
            hive = it->second;
            return ERROR_SUCCESS;
        }
    }
    DWORD error = ERROR_SUCCESS;
    // Loading happens without mLock, so a large hive does not hold up readers of the others. Two
    // threads may load the same file at once; the later one stays in the cache, and the other's
    // object lives on with its users.
    std::shared_ptr<cHive> loaded = cHive::Load(path, error);
    if (!loaded)
        return error;
    bool notice = false;
    {
        std::lock_guard<std::mutex> guard(mLock);
        mHives[path] = loaded;
        if (loaded->Dirty())
            notice = mNoticed.emplace(path, loaded->Stamp().mtimeNs).second;
    }
    // The handler runs after mLock has been released, because a handler that reads the registry
    // would come back to that same lock.
    if (notice) {
        tRegistryNoticeHandler handler = gNoticeHandler.load();
        TSTRING text = u"The registry hive " + NativeToWide(path)
                       + u" was not closed cleanly: it is read as it stands, without the changes its log "
                         u"files may hold, and it is not written.";
        (handler ? handler : DefaultNotice)(text);
    }
    hive = loaded;
    return ERROR_SUCCESS;
}

DWORD cLinuxRegistryBackend::HiveRoot(const std::string& file, cKeyPlace& place)
{
    std::shared_ptr<cHive> hive;
    // The place is changed only once the hive is there. Descend passes this on to its callers:
    // after a failure their place still stands at the last key found.
    if (DWORD e = CurrentHive(file, hive))
        return e;
    place.kind = eKeyKind::InHive;
    place.hiveFile = file;
    place.hive = hive;
    // The path counts from the hive's root, not from the predefined key: SOFTWARE\Classes below
    // the machine key is held as the hive file SOFTWARE and the path {Classes}.
    place.path.clear();
    place.cell = hive->Root();
    return ERROR_SUCCESS;
}

// One step down, by a name that compares without regard to case.
DWORD cLinuxRegistryBackend::Descend(cKeyPlace& place, const TSTRING& name)
{
    // A key the layer makes up has no cells, so this step leads from a table row to the root of
    // that row's hive; the steps after it search inside the hive. A failing step leaves the place
    // as it was, which OpenExistingPath relies on to create keys below the last one found.
    if (place.kind != eKeyKind::InHive) {
        const cHiveRow* rows = place.kind == eKeyKind::Machine ? kMachineHives : kUserHives;
        size_t count = place.kind == eKeyKind::Machine ? std::size(kMachineHives) : std::size(kUserHives);
        for (size_t i = 0; i < count; ++i)
            if (RegistryNamesEqual(name, rows[i].key))
                return HiveRoot(rows[i].file, place);
        return ERROR_FILE_NOT_FOUND;
    }
    const cHive& hive = *place.hive;
    tHiveCell child = 0;
    DWORD e = hive.FindSubkey(place.cell, name, child);
    // A real subkey of the name wins; the links are tried only when the SYSTEM hive holds none.
    if (e == ERROR_FILE_NOT_FOUND && place.hiveFile == "SYSTEM") {
        // The links that the running system makes: CurrentControlSet below
        // the root, and the current hardware profile.
        DWORD number = 0;
        if (place.path.empty() && RegistryNamesEqual(name, u"CurrentControlSet")) {
            tHiveCell select = 0;
            // With Current at 1 this looks for ControlSet001. If Select or its value is missing, e
            // keeps ERROR_FILE_NOT_FOUND and the name counts as absent.
            if (hive.FindSubkey(place.cell, u"Select", select) == ERROR_SUCCESS
                && DwordValue(hive, select, u"Current", number))
                e = hive.FindSubkey(place.cell, ControlSetName(number), child);
        } else if (place.path.size() == 2 && RegistryNamesEqual(place.path[1], u"Hardware Profiles")
                   && RegistryNamesEqual(name, u"Current")) {
            // Offline there is no link: the control set's IDConfigDB names
            // the profile.
            tHiveCell controlSet = 0, control = 0, idConfig = 0;
            // The first name of the path is the control set the place lies in, so the profile
            // number comes from the same control set and not from the one that Select names.
            if (hive.FindSubkey(hive.Root(), place.path[0], controlSet) == ERROR_SUCCESS
                && hive.FindSubkey(controlSet, u"Control", control) == ERROR_SUCCESS
                && hive.FindSubkey(control, u"IDConfigDB", idConfig) == ERROR_SUCCESS
                && DwordValue(hive, idConfig, u"CurrentConfig", number)) {
                char digits[16];
                // Profiles are named by at least four digits: 1 gives 0001.
                std::snprintf(digits, sizeof digits, "%04u", static_cast<unsigned>(number));
                e = hive.FindSubkey(place.cell, TSTRING(digits, digits + std::strlen(digits)), child);
            }
        }
    }
    if (e)
        return e;
    TSTRING stored;
    if (DWORD n = hive.KeyName(child, stored))
        return n;
    // The name as stored is kept, not the one asked for. After CurrentControlSet the path holds,
    // say, ControlSet001, so Reopen returns to that same control set even when Select names
    // another one by then.
    place.path.push_back(stored);
    place.cell = child;
    return ERROR_SUCCESS;
}

DWORD cLinuxRegistryBackend::Walk(cKeyPlace& place, const std::vector<TSTRING>& names)
{
    // When a step fails, the place stays at the last key reached and does not go back to where it
    // began.
    for (const TSTRING& name : names)
        if (DWORD e = Descend(place, name))
            return e;
    return ERROR_SUCCESS;
}

DWORD cLinuxRegistryBackend::Start(HKEY key, cKeyPlace& place, REGSAM& access)
{
    if (IsPredefined(key)) {
        for (const cPredefinedRow& row : PredefinedKeys()) {
            if (row.key != reinterpret_cast<uintptr_t>(key))
                continue;
            // A predefined key passes every test for a key right; whether its hive can be changed
            // is decided by MayWrite. It is also walked anew on each call, so it shows the newest
            // content, unlike an opened handle.
            access = KEY_ALL_ACCESS;
            place = cKeyPlace{};
            if (row.hiveFile) {
                if (DWORD e = HiveRoot(row.hiveFile, place))
                    return e;
            } else
                place.kind = row.kind;
            return Walk(place, row.path);
        }
        return ERROR_FILE_NOT_FOUND; // HKEY_DYN_DATA, HKEY_PERFORMANCE_DATA
    }
    std::shared_ptr<cRegKey> open = LookupHandle<cRegKey>(key);
    if (!open)
        return ERROR_INVALID_HANDLE;
    // The place is copied under the key's own lock, since RegSetValueExW may replace it from
    // another thread. The copy holds its own reference to the hive, so the call can go on without
    // the lock.
    std::lock_guard<std::mutex> guard(open->lock);
    place = open->place;
    access = open->access;
    return ERROR_SUCCESS;
}

DWORD cLinuxRegistryBackend::StartWith(HKEY key, REGSAM right, cKeyPlace& place)
{
    REGSAM access = 0;
    if (DWORD e = Start(key, place, access))
        return e;
    // Every bit of the right must be held; a part of it does not do.
    return (access & right) == right ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

// The same key in the hive's newest content.
DWORD cLinuxRegistryBackend::Reopen(cKeyPlace& place)
{
    if (place.kind != eKeyKind::InHive)
        return ERROR_SUCCESS;
    // Copied first, because HiveRoot empties the place's path.
    std::vector<TSTRING> path = place.path;
    // The key was there when the handle was opened, so not finding it or its hive file now means
    // that it was deleted. Other errors go on unchanged.
    if (DWORD e = HiveRoot(place.hiveFile, place))
        return e == ERROR_FILE_NOT_FOUND ? ERROR_KEY_DELETED : e;
    DWORD e = Walk(place, path);
    return e == ERROR_FILE_NOT_FOUND ? ERROR_KEY_DELETED : e;
}

bool cLinuxRegistryBackend::MayWrite(const cHive& hive)
{
    // For a path directly below the root, such as "/SAM", dir comes out empty and "/" is tested in
    // its place.
    std::string dir = hive.Path().substr(0, hive.Path().rfind('/'));
    // AT_EACCESS asks with the effective user and group, which are the ones that opening a file
    // goes by; plain access would ask with the real ones.
    return hive.Ours() && !hive.Dirty() && ::faccessat(AT_FDCWD, hive.Path().c_str(), W_OK, AT_EACCESS) == 0
           && ::faccessat(AT_FDCWD, dir.empty() ? "/" : dir.c_str(), W_OK, AT_EACCESS) == 0;
}

HKEY cLinuxRegistryBackend::NewHandle(const cKeyPlace& place, REGSAM access)
{
    auto key = std::make_shared<cRegKey>();
    key->place = place;
    key->access = access;
    return RegisterHandle(key);
}

LSTATUS cLinuxRegistryBackend::RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM access, PHKEY result)
{
    if (!result || options != 0)
        return Status(ERROR_INVALID_PARAMETER);
    *result = nullptr;
    // Mapped before any test, since the write check below and the rights kept in the handle speak
    // of key rights only.
    access = MapGenericRights(access);
    if ((access & ACCESS_SYSTEM_SECURITY) && !IsPrivilegeEnabled(u"SeSecurityPrivilege"))
        return Status(ERROR_PRIVILEGE_NOT_HELD);
    std::vector<TSTRING> names;
    if (DWORD e = SplitPath(subKey, names))
        return Status(e);
    cKeyPlace place;
    // Filled in by Start but not consulted: the new handle gets the rights this call asks for,
    // whatever the parent handle was opened with.
    REGSAM held = 0;
    if (DWORD e = Start(key, place, held))
        return Status(e);
    if (DWORD e = Walk(place, names))
        return Status(e);
    // Refused here, so that a caller learns at the open and not at its first write that the hive
    // cannot be changed. The keys the layer makes up have no hive to test, so they open with write
    // rights, and RegSetValueExW turns the write down.
    if ((access & kWriteRights) && place.kind == eKeyKind::InHive && !MayWrite(*place.hive))
        return Status(ERROR_ACCESS_DENIED);
    *result = NewHandle(place, access);
    return Status(ERROR_SUCCESS);
}

LSTATUS cLinuxRegistryBackend::RegCloseKey(HKEY key)
{
    if (IsPredefined(key))
        return Status(ERROR_SUCCESS);
    // Takes the handle out of the table. A call in another thread that already looked the key up
    // holds a reference of its own and can finish.
    std::shared_ptr<cRegKey> open = UnregisterHandle<cRegKey>(key);
    return Status(open ? ERROR_SUCCESS : ERROR_INVALID_HANDLE);
}

// The names below a key the layer makes up: the hives whose files exist.
DWORD cLinuxRegistryBackend::Children(const cKeyPlace& place, std::vector<TSTRING>& names)
{
    names.clear();
    const cHiveRow* rows = place.kind == eKeyKind::Machine ? kMachineHives : kUserHives;
    size_t count = place.kind == eKeyKind::Machine ? std::size(kMachineHives) : std::size(kUserHives);
    for (size_t i = 0; i < count; ++i) {
        struct stat st {};
        // HivePath is asked, so a file with another spelling counts too. A hive without a file is
        // left out, although RegCreateKeyExW can still make it when a path leads through it.
        if (::stat(HivePath(rows[i].file).c_str(), &st) == 0 && S_ISREG(st.st_mode))
            names.emplace_back(rows[i].key);
    }
    return ERROR_SUCCESS;
}

// The last write of a key the layer makes up: the latest of its hives' roots.
DWORD cLinuxRegistryBackend::MachineTime(const cKeyPlace& place, FILETIME& time)
{
    std::vector<TSTRING> names;
    Children(place, names);
    uint64_t latest = 0;
    for (const TSTRING& name : names) {
        cKeyPlace root = place;
        cHiveKeyCell cell;
        // A hive that cannot be loaded is passed over; with none left the time is 0. The two
        // halves are joined into one 64-bit number, because comparing them separately would let a
        // large low half outweigh a later high half.
        if (Descend(root, name) == ERROR_SUCCESS && root.hive->Key(root.cell, cell) == ERROR_SUCCESS)
            latest = std::max(latest, (static_cast<uint64_t>(cell.lastWrite.dwHighDateTime) << 32)
                                          | cell.lastWrite.dwLowDateTime);
    }
    time.dwLowDateTime = static_cast<DWORD>(latest);
    time.dwHighDateTime = static_cast<DWORD>(latest >> 32);
    return ERROR_SUCCESS;
}

LSTATUS cLinuxRegistryBackend::RegQueryInfoKeyW(HKEY key, LPWSTR keyClass, LPDWORD classLength, LPDWORD,
                                                LPDWORD subKeys, LPDWORD maxSubKeyLength, LPDWORD maxClassLength,
                                                LPDWORD values, LPDWORD maxValueNameLength, LPDWORD maxValueLength,
                                                LPDWORD securityDescriptorLength, PFILETIME lastWriteTime)
{
    if (keyClass && !classLength)
        return Status(ERROR_INVALID_PARAMETER);
    cKeyPlace place;
    if (DWORD e = StartWith(key, KEY_QUERY_VALUE, place))
        return Status(e);
    auto put = [](LPDWORD to, DWORD v) {
        if (to)
            *to = v;
    };
    // Stays empty for a key the layer makes up, which thus answers with a class of length 0.
    TSTRING text;
    if (place.kind != eKeyKind::InHive) {
        std::vector<TSTRING> names;
        // The count and the longest name are taken from the hives present at this moment: with SAM
        // and SOFTWARE alone they are 2 and 8.
        Children(place, names);
        size_t longest = 0;
        for (const TSTRING& n : names)
            longest = std::max(longest, n.size());
        put(subKeys, static_cast<DWORD>(names.size()));
        put(maxSubKeyLength, static_cast<DWORD>(longest));
        put(maxClassLength, 0);
        put(values, 0);
        put(maxValueNameLength, 0);
        put(maxValueLength, 0);
        put(securityDescriptorLength, static_cast<DWORD>(DefaultDescriptor().size()));
        if (lastWriteTime)
            MachineTime(place, *lastWriteTime);
    } else {
        const cHive& hive = *place.hive;
        cHiveKeyCell cell;
        const std::vector<tHiveCell>* subkeyList = nullptr;
        const std::vector<tHiveCell>* valueList = nullptr;
        if (DWORD e = hive.Key(place.cell, cell))
            return Status(e);
        if (DWORD e = hive.Subkeys(place.cell, subkeyList))
            return Status(e);
        if (DWORD e = hive.Values(place.cell, valueList))
            return Status(e);
        if (DWORD e = hive.KeyClass(place.cell, text))
            return Status(e);
        const BYTE* sd = nullptr;
        DWORD sdLength = 0;
        // A descriptor that cannot be read is reported with length 0 and does not spoil the other
        // answers.
        if (hive.KeySecurity(place.cell, sd, sdLength) != ERROR_SUCCESS)
            sdLength = 0;
        // The hive counts names in bytes of UTF-16; the caller in characters.
        put(subKeys, static_cast<DWORD>(subkeyList->size()));
        // The longest lengths come from the key's own record in the hive and are not measured from
        // the lists. Eight characters are recorded as 16 bytes and answered as 8, without a
        // terminator, so a caller adds one unit for its buffer.
        put(maxSubKeyLength, cell.maxSubkeyNameBytes / 2);
        put(maxClassLength, cell.maxClassBytes / 2);
        put(values, static_cast<DWORD>(valueList->size()));
        put(maxValueNameLength, cell.maxValueNameBytes / 2);
        put(maxValueLength, cell.maxValueData);
        put(securityDescriptorLength, sdLength);
        if (lastWriteTime)
            *lastWriteTime = cell.lastWrite;
    }
    // Comes last, so a class buffer that is too small gives ERROR_MORE_DATA when the other answers
    // have already been stored.
    if (classLength)
        return Status(CopyText(text, keyClass, classLength));
    return Status(ERROR_SUCCESS);
}

LSTATUS cLinuxRegistryBackend::RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameLength, LPDWORD,
                                             LPWSTR keyClass, LPDWORD classLength, PFILETIME lastWriteTime)
{
    if (!name || !nameLength || (keyClass && !classLength))
        return Status(ERROR_INVALID_PARAMETER);
    cKeyPlace place;
    if (DWORD e = StartWith(key, KEY_ENUMERATE_SUB_KEYS, place))
        return Status(e);
    TSTRING text, childClass;
    FILETIME time{0, 0};
    if (place.kind != eKeyKind::InHive) {
        std::vector<TSTRING> names;
        Children(place, names);
        // The index counts the hives that exist now, so a hive file appearing or going between two
        // calls shifts the ones behind it.
        if (index >= names.size())
            return Status(ERROR_NO_MORE_ITEMS);
        text = names[index];
        cKeyPlace child = place;
        cHiveKeyCell cell;
        // A hive that cannot be loaded is still listed by name, with the time 0.
        if (Descend(child, text) == ERROR_SUCCESS && child.hive->Key(child.cell, cell) == ERROR_SUCCESS)
            time = cell.lastWrite;
    } else {
        const cHive& hive = *place.hive;
        const std::vector<tHiveCell>* subkeys = nullptr;
        if (DWORD e = hive.Subkeys(place.cell, subkeys))
            return Status(e);
        // The callers count up from 0 until this answer, so it marks the normal end of an
        // enumeration. A handle keeps its loaded content, so the list stays the same between the
        // calls of one loop unless a value is written through that handle.
        if (index >= subkeys->size())
            return Status(ERROR_NO_MORE_ITEMS);
        tHiveCell child = (*subkeys)[index];
        cHiveKeyCell cell;
        if (DWORD e = hive.Key(child, cell))
            return Status(e);
        if (DWORD e = hive.KeyName(child, text))
            return Status(e);
        if (keyClass)
            if (DWORD e = hive.KeyClass(child, childClass))
                return Status(e);
        time = cell.lastWrite;
    }
    // *nameLength goes in as the buffer's size and comes out as the name's length, so it has to be
    // set again before the next index. If the class buffer then proves too small, the name has
    // already been delivered.
    if (DWORD e = CopyText(text, name, nameLength))
        return Status(e);
    if (keyClass)
        if (DWORD e = CopyText(childClass, keyClass, classLength))
            return Status(e);
    if (lastWriteTime)
        *lastWriteTime = time;
    return Status(ERROR_SUCCESS);
}

LSTATUS cLinuxRegistryBackend::RegEnumValueW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameLength, LPDWORD,
                                             LPDWORD type, LPBYTE data, LPDWORD dataLength)
{
    if (!name || !nameLength || (data && !dataLength))
        return Status(ERROR_INVALID_PARAMETER);
    cKeyPlace place;
    if (DWORD e = StartWith(key, KEY_QUERY_VALUE, place))
        return Status(e);
    // The right is checked before this, so a handle without KEY_QUERY_VALUE gets
    // ERROR_ACCESS_DENIED even on a key that holds no values.
    if (place.kind != eKeyKind::InHive)
        return Status(ERROR_NO_MORE_ITEMS);
    const cHive& hive = *place.hive;
    const std::vector<tHiveCell>* values = nullptr;
    if (DWORD e = hive.Values(place.cell, values))
        return Status(e);
    if (index >= values->size())
        return Status(ERROR_NO_MORE_ITEMS);
    tHiveCell value = (*values)[index];
    TSTRING text;
    if (DWORD e = hive.ValueName(value, text))
        return Status(e);
    // The name is delivered before the data is looked at, so ERROR_MORE_DATA may mean either
    // buffer. When the name fails to fit, type and dataLength are left alone.
    if (DWORD e = CopyText(text, name, nameLength))
        return Status(e);
    DWORD valueType = 0, length = 0;
    std::vector<BYTE> bytes;
    // The bytes are fetched only when there is a buffer for them; a question for type and size is
    // answered from the value's record.
    if (data) {
        if (DWORD e = hive.ValueData(value, valueType, bytes))
            return Status(e);
    } else if (DWORD e = hive.ValueType(value, valueType, length)) {
        return Status(e);
    }
    if (type)
        *type = valueType;
    if (!data) {
        if (dataLength)
            *dataLength = length;
        return Status(ERROR_SUCCESS);
    }
    return Status(CopyData(bytes, data, dataLength));
}

LSTATUS cLinuxRegistryBackend::RegQueryValueExW(HKEY key, LPCWSTR name, LPDWORD, LPDWORD type, LPBYTE data,
                                                LPDWORD dataLength)
{
    if (data && !dataLength)
        return Status(ERROR_INVALID_PARAMETER);
    cKeyPlace place;
    if (DWORD e = StartWith(key, KEY_QUERY_VALUE, place))
        return Status(e);
    if (place.kind != eKeyKind::InHive)
        return Status(ERROR_FILE_NOT_FOUND);
    const cHive& hive = *place.hive;
    tHiveCell value = 0;
    // A null name means the same as an empty one, the key's default value.
    if (DWORD e = hive.FindValue(place.cell, name ? TSTRINGVIEW(name) : TSTRINGVIEW(), value))
        return Status(e);
    DWORD valueType = 0;
    if (!data) {
        DWORD length = 0;
        if (DWORD e = hive.ValueType(value, valueType, length))
            return Status(e);
        if (type)
            *type = valueType;
        if (dataLength)
            *dataLength = length;
        return Status(ERROR_SUCCESS);
    }
    std::vector<BYTE> bytes;
    if (DWORD e = hive.ValueData(value, valueType, bytes))
        return Status(e);
    // Stored before the copy, so the type is known even when the buffer is too small and the
    // answer is ERROR_MORE_DATA.
    if (type)
        *type = valueType;
    return Status(CopyData(bytes, data, dataLength));
}

LSTATUS cLinuxRegistryBackend::RegGetKeySecurity(HKEY key, SECURITY_INFORMATION requested,
                                                 PSECURITY_DESCRIPTOR descriptor, LPDWORD descriptorLength)
{
    if (!descriptorLength)
        return Status(ERROR_INVALID_PARAMETER);
    cKeyPlace place;
    REGSAM access = 0;
    // The right needed depends on the parts requested, so the plain Start is used and the tests
    // follow here.
    if (DWORD e = Start(key, place, access))
        return Status(e);
    // KEY_ALL_ACCESS does not contain ACCESS_SYSTEM_SECURITY, so the SACL is refused through a
    // predefined key; it takes a handle opened with that right, which in turn needs
    // SeSecurityPrivilege.
    if ((requested & SACL_SECURITY_INFORMATION) && !(access & ACCESS_SYSTEM_SECURITY))
        return Status(ERROR_ACCESS_DENIED);
    if ((requested & (OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION))
        && !(access & READ_CONTROL))
        return Status(ERROR_ACCESS_DENIED);
    std::vector<BYTE> sd;
    if (place.kind != eKeyKind::InHive) {
        std::vector<BYTE> full = DefaultDescriptor();
        sd = RequestedParts(full.data(), requested);
    } else {
        const BYTE* stored = nullptr;
        DWORD length = 0;
        if (DWORD e = place.hive->KeySecurity(place.cell, stored, length))
            return Status(e);
        sd = RequestedParts(stored, requested);
    }
    // The size is that of the parts requested, not of the whole stored descriptor. A null buffer
    // is answered with ERROR_INSUFFICIENT_BUFFER too, where the value calls answer success.
    if (!descriptor || *descriptorLength < sd.size()) {
        *descriptorLength = static_cast<DWORD>(sd.size());
        return Status(ERROR_INSUFFICIENT_BUFFER);
    }
    std::copy(sd.begin(), sd.end(), static_cast<BYTE*>(descriptor));
    *descriptorLength = static_cast<DWORD>(sd.size());
    return Status(ERROR_SUCCESS);
}

// A lock on the registry directory for one change, so that two processes
// never change a hive at once.
class cDirectoryLock {
public:
    explicit cDirectoryLock(const std::string& dir)
    {
        mFd.Reset(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        // The wait for another process can be broken off by a signal, so it is taken up again. The
        // lock belongs to this open of the directory, so it also holds off a second open in the
        // same process.
        if (mFd)
            while (::flock(mFd.Get(), LOCK_EX) != 0 && errno == EINTR) {
            }
    }

private:
    cUniqueFd mFd; // the lock goes with it
};

DWORD MakeDirectories(const std::string& dir)
{
    std::string path;
    size_t at = 0;
    while (at != std::string::npos) {
        // The search starts behind the previous slash, which also skips a leading one:
        // "/var/lib/x" makes "/var", "/var/lib" and at last the whole path, when find gives npos.
        at = dir.find('/', at + 1);
        path = dir.substr(0, at);
        if (path.empty())
            continue;
        // A directory that is already there is fine, whether from before or made by another
        // process just now, and keeps its mode; new ones are open to their owner alone.
        if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
            return Win32ErrorFromErrno(errno);
    }
    return ERROR_SUCCESS;
}

// The change of one hive through hivex: the keys and values added, then
// one commit.
class cHiveChange {
public:
    // The order is Begin, then the additions and patches, then Commit. The hive is held by
    // reference and must live until Commit has returned; the destructor does not use it, so a
    // caller may move its place to the new hive while this object still exists.
    explicit cHiveChange(const cHive& hive) : mHive(hive) {}
    ~cHiveChange()
    {
        // Also reached when a caller gives up before Commit; hivex keeps additions in memory until
        // they are committed, so the file then stays as it was.
        if (mHivex)
            hivex_close(static_cast<hive_h*>(mHivex));
    }
    DWORD Begin()
    {
        DWORD e = ERROR_SUCCESS;
        mHivex = mHive.OpenForChange(e);
        return mHivex ? ERROR_SUCCESS : e;
    }
    DWORD AddKey(tHiveCell parent, const TSTRING& name, tHiveCell& child)
    {
        std::string utf8;
        if (!ToUtf8(name, utf8) || name.size() > kMaxKeyNameLength)
            return ERROR_INVALID_PARAMETER;
        // Cleared so that an ENOMEM left over from an earlier call is not taken for the reason of
        // this failure.
        errno = 0;
        child = hivex_node_add_child(static_cast<hive_h*>(mHivex), parent, utf8.c_str());
        if (!child)
            return errno == ENOMEM ? ERROR_NOT_ENOUGH_MEMORY : ERROR_REGISTRY_CORRUPT;
        Touch(parent);
        Touch(child);
        return ERROR_SUCCESS;
    }
    DWORD SetValue(tHiveCell key, const TSTRING& name, DWORD type, const BYTE* data, DWORD length)
    {
        std::string utf8;
        if (!ToUtf8(name, utf8) || name.size() > kMaxValueNameLength)
            return ERROR_INVALID_PARAMETER;
        // Data may be null only when its length is 0, and hivex then still gets a valid pointer,
        // from which it copies nothing.
        static const char kNoData[1] = {0};
        hive_set_value v{utf8.data(), hive_t_REG_NONE, length,
                         const_cast<char*>(data ? reinterpret_cast<const char*>(data) : kNoData)};
        std::memcpy(&v.t, &type, sizeof type); // any type number, not only the enum's
        errno = 0;
        if (hivex_node_set_value(static_cast<hive_h*>(mHivex), key, &v, 0) != 0)
            return errno == ENOMEM ? ERROR_NOT_ENOUGH_MEMORY : ERROR_REGISTRY_CORRUPT;
        Touch(key);
        return ERROR_SUCCESS;
    }
    cHiveKeyPatch& Patch(tHiveCell key)
    {
        // There is one patch for each key, so a class, a descriptor and the touch mark set at
        // different times come together. The reference returned is good only until a call adds
        // another patch, since the vector may move its elements; AddKey adds patches through
        // Touch.
        for (cHiveKeyPatch& p : mPatches)
            if (p.key == key)
                return p;
        mPatches.push_back(cHiveKeyPatch{});
        mPatches.back().key = key;
        return mPatches.back();
    }
    void Touch(tHiveCell key) { Patch(key).touch = true; }
    DWORD Commit(std::shared_ptr<cHive>& result)
    {
        return CommitHive(mHivex, mHive.Path(), mPatches, result);
    }

private:
    const cHive& mHive;
    void* mHivex = nullptr;
    std::vector<cHiveKeyPatch> mPatches;
};

DWORD cLinuxRegistryBackend::HiveRootMade(const std::string& file, TSTRINGVIEW rootName, cKeyPlace& place)
{
    DWORD e = HiveRoot(file, place);
    // Only a missing file leads on to making one. A hive that is there but fails to load for
    // another reason is reported and not replaced by an empty one.
    if (e != ERROR_FILE_NOT_FOUND)
        return e;
    const std::string dir = RegistryDirectory();
    if (DWORD m = MakeDirectories(dir))
        return m;
    e = CreateEmptyHive(dir + "/" + file, rootName, DefaultDescriptor());
    if (e == ERROR_SUCCESS || e == ERROR_FILE_EXISTS) // another process may have made it meanwhile
        e = HiveRoot(file, place);
    return e;
}

namespace {

// In a new SYSTEM hive the first control set becomes the current one: makes
// Select (Current, Default and LastKnownGood 1, Failed 0) unless it is
// there, and turns the first name to create, CurrentControlSet, into the
// control set Current names; when that control set exists already, the
// place moves into it and the name goes.
DWORD PrepareControlSet(cHiveChange& change, const cHive& hive, cKeyPlace& place, std::vector<TSTRING>& rest)
{
    // Reached when Descend found no CurrentControlSet, so Select, its Current value or the control
    // set that it names is missing. The number 1 holds for the first case, in which Select is made
    // here.
    DWORD number = 1;
    tHiveCell select = 0;
    if (hive.FindSubkey(place.cell, u"Select", select) != ERROR_SUCCESS) {
        if (DWORD e = change.AddKey(place.cell, u"Select", select))
            return e;
        // REG_DWORD data is stored with the low byte first, so these are the numbers 1 and 0.
        static const BYTE kOne[4] = {1, 0, 0, 0}, kZero[4] = {0, 0, 0, 0};
        for (auto [valueName, data] : {std::pair{u"Current", kOne}, std::pair{u"Default", kOne},
                                       std::pair{u"Failed", kZero}, std::pair{u"LastKnownGood", kOne}})
            if (DWORD e = change.SetValue(select, valueName, REG_DWORD, data, 4))
                return e;
    } else if (!DwordValue(hive, select, u"Current", number)) {
        return ERROR_REGISTRY_CORRUPT;
    }
    // {CurrentControlSet, Services} becomes {ControlSet001, Services}: the hive holds the numbered
    // key, and CurrentControlSet itself is not stored as a key.
    rest[0] = ControlSetName(number);
    tHiveCell existing = 0;
    if (hive.FindSubkey(place.cell, rest[0], existing) == ERROR_SUCCESS) {
        // the control set exists; only Select was missing
        TSTRING stored;
        hive.KeyName(existing, stored);
        place.path.push_back(stored);
        place.cell = existing;
        rest.erase(rest.begin());
    }
    return ERROR_SUCCESS;
}

// Adds the keys below the place, one below the other, each with the class
// (when one is given) and the descriptor merged with the place's own; the
// place's path takes their names.
DWORD AddKeys(cHiveChange& change, const cHive& hive, cKeyPlace& place, const std::vector<TSTRING>& rest,
              LPCWSTR keyClass, const BYTE* descriptor)
{
    std::vector<BYTE> merged;
    if (descriptor) {
        const BYTE* parentSd = nullptr;
        DWORD parentLength = 0;
        if (DWORD e = hive.KeySecurity(place.cell, parentSd, parentLength))
            return e;
        // Merged once with the descriptor of the key that already exists, so each key added on the
        // way gets the same result. The new keys could not be asked, as they are not in the loaded
        // hive yet.
        merged = MergedDescriptor(descriptor, parentSd);
    }
    tHiveCell parent = place.cell;
    for (const TSTRING& name : rest) {
        tHiveCell child = 0;
        if (DWORD e = change.AddKey(parent, name, child))
            return e;
        // Taken after AddKey, which may add patches and move the older ones, and let go before the
        // next turn.
        cHiveKeyPatch& patch = change.Patch(child);
        // Each new key gets the class, not just the last one; a null or empty class sets none.
        if (keyClass && *keyClass) {
            patch.setClass = true;
            patch.keyClass = keyClass;
            patch.parent = parent;
        }
        patch.descriptor = merged;
        // Only the path moves on. The place's cell still names the old parent, because the new
        // cells are not in the hive object the place holds; Reopen finds the right one after the
        // commit.
        place.path.push_back(name);
        parent = child;
    }
    return ERROR_SUCCESS;
}

} // namespace

DWORD cLinuxRegistryBackend::OpenExistingPath(cKeyPlace& place, const std::vector<TSTRING>& names, size_t& opened)
{
    // On leaving, opened is the index of the first missing name and the place is the key above it.
    // For {SOFTWARE, A, B} with no B in A it is 2, and B is left to create.
    for (opened = 0; opened < names.size(); ++opened) {
        if (place.kind != eKeyKind::InHive) {
            const bool machine = place.kind == eKeyKind::Machine;
            const std::span<const cHiveRow> rows = machine ? std::span<const cHiveRow>(kMachineHives)
                                                           : std::span<const cHiveRow>(kUserHives);
            const cHiveRow* row = nullptr;
            for (const cHiveRow& r : rows)
                if (RegistryNamesEqual(names[opened], r.key))
                    row = &r;
            if (!row)
                return ERROR_ACCESS_DENIED; // no keys of its own beside the hives
            // The hive's name is one step of the path, so its root is the place for the next name.
            // A missing hive file is made here, before it is known whether further keys are
            // needed.
            if (DWORD e = HiveRootMade(row->file, machine ? row->key : u"DEFAULT", place))
                return e;
            continue;
        }
        DWORD e = Descend(place, names[opened]);
        if (e == ERROR_FILE_NOT_FOUND)
            break;
        if (e)
            return e;
    }
    return ERROR_SUCCESS;
}

DWORD cLinuxRegistryBackend::CreatePath(cKeyPlace& place, const std::vector<TSTRING>& names, LPCWSTR keyClass,
                                        const BYTE* descriptor, DWORD& disposition)
{
    disposition = REG_OPENED_EXISTING_KEY;
    size_t opened = 0;
    if (DWORD e = OpenExistingPath(place, names, opened))
        return e;
    if (opened == names.size())
        return ERROR_SUCCESS; // nothing to create: the caller checks the rights asked for
    if (place.kind == eKeyKind::InHive && !MayWrite(*place.hive))
        return ERROR_ACCESS_DENIED;

    // The place is in a hive by now: names are left over only when a search inside a hive failed,
    // since a step at a key the layer makes up either enters a hive or returns an error.
    const cHive& hive = *place.hive;
    cHiveChange change(hive);
    if (DWORD e = change.Begin())
        return e;
    std::vector<TSTRING> rest(names.begin() + static_cast<ptrdiff_t>(opened), names.end());
    // The link exists directly below the root of SYSTEM alone; elsewhere the name is an ordinary
    // key.
    if (place.hiveFile == "SYSTEM" && place.path.empty() && RegistryNamesEqual(rest[0], u"CurrentControlSet"))
        if (DWORD e = PrepareControlSet(change, hive, place, rest))
            return e;
    if (DWORD e = AddKeys(change, hive, place, rest, keyClass, descriptor))
        return e;
    std::shared_ptr<cHive> written;
    // The keys are written together in this one step, so an error before it leaves no half-made
    // path in the file.
    if (DWORD e = change.Commit(written))
        return e;
    // Remembered before Reopen, which looks in the cache and there finds the content just written,
    // with the cells of the new keys.
    Remember(written);
    disposition = REG_CREATED_NEW_KEY;
    return Reopen(place);
}

LSTATUS cLinuxRegistryBackend::RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD, LPWSTR keyClass, DWORD options,
                                               REGSAM access, LPSECURITY_ATTRIBUTES security, PHKEY result,
                                               LPDWORD disposition)
{
    if (!result || options != REG_OPTION_NON_VOLATILE)
        return Status(ERROR_INVALID_PARAMETER);
    *result = nullptr;
    access = MapGenericRights(access);
    if ((access & ACCESS_SYSTEM_SECURITY) && !IsPrivilegeEnabled(u"SeSecurityPrivilege"))
        return Status(ERROR_PRIVILEGE_NOT_HELD);
    const BYTE* descriptor = nullptr;
    if (security && security->lpSecurityDescriptor) {
        descriptor = static_cast<const BYTE*>(security->lpSecurityDescriptor);
        // The descriptor must be self-relative, because its parts are merged and stored as one
        // block of bytes; an absolute one is refused.
        if (!IsValidSelfRelativeDescriptor(descriptor,
                                           GetSecurityDescriptorLength(const_cast<BYTE*>(descriptor))))
            return Status(ERROR_INVALID_SECURITY_DESCR);
    }
    std::vector<TSTRING> names;
    if (DWORD e = SplitPath(subKey, names))
        return Status(e);
    // Both locks are taken before the key is looked up. Otherwise another change could come
    // between finding a key missing and creating it, and the later commit would undo the earlier
    // one. RegSetValueExW takes them in the same order.
    std::lock_guard<std::mutex> guard(mWriteLock);
    cDirectoryLock directoryLock(RegistryDirectory());
    cKeyPlace place;
    REGSAM held = 0;
    // From a predefined key, the whole path from the top, so that a missing
    // hive or Classes key is created too.
    if (IsPredefined(key)) {
        const cPredefinedRow* row = nullptr;
        for (const cPredefinedRow& r : PredefinedKeys())
            if (r.key == reinterpret_cast<uintptr_t>(key))
                row = &r;
        if (!row)
            return Status(ERROR_FILE_NOT_FOUND);
        if (row->hiveFile) {
            if (DWORD e = HiveRootMade(row->hiveFile, u"USER", place))
                return Status(e);
        } else
            place.kind = row->kind;
        // For the predefined key 0x80000000 and the subkey ".txt" the names become {SOFTWARE,
        // Classes, .txt}. Start is not used for these keys, because it fails when one of the
        // leading names does not exist.
        names.insert(names.begin(), row->path.begin(), row->path.end());
    } else {
        if (DWORD e = Start(key, place, held))
            return Status(e);
        // With no names nothing can be created below the key, so the right to create subkeys is
        // not asked for.
        if (!(held & KEY_CREATE_SUB_KEY) && !names.empty())
            return Status(ERROR_ACCESS_DENIED);
        // The handle may stand on older content, and a change built on that would lose what others
        // have written since.
        if (DWORD e = Reopen(place))
            return Status(e);
    }
    DWORD created = REG_OPENED_EXISTING_KEY;
    if (DWORD e = CreatePath(place, names, keyClass, descriptor, created))
        return Status(e);
    // Needed for a key that already existed: CreatePath returns early for it, without asking
    // whether the hive can be written.
    if ((access & kWriteRights) && place.kind == eKeyKind::InHive && !MayWrite(*place.hive))
        return Status(ERROR_ACCESS_DENIED);
    if (disposition)
        *disposition = created;
    *result = NewHandle(place, access);
    return Status(ERROR_SUCCESS);
}

LSTATUS cLinuxRegistryBackend::RegSetValueExW(HKEY key, LPCWSTR name, DWORD, DWORD type, const BYTE* data,
                                              DWORD dataLength)
{
    // No data with length 0 is allowed and stores an empty value.
    if (!data && dataLength)
        return Status(ERROR_INVALID_PARAMETER);
    // Kept to the end, when the handle's place is moved on; it stays null for a predefined key,
    // which has no place to move.
    std::shared_ptr<cRegKey> open;
    if (!IsPredefined(key) && !(open = LookupHandle<cRegKey>(key)))
        return Status(ERROR_INVALID_HANDLE);
    std::lock_guard<std::mutex> guard(mWriteLock);
    cDirectoryLock directoryLock(RegistryDirectory());
    cKeyPlace place;
    REGSAM access = 0;
    if (DWORD e = Start(key, place, access))
        return Status(e);
    // The keys the layer makes up can hold no values. A predefined key that leads into a hive,
    // such as 0x80000001, can be written directly.
    if (!(access & KEY_SET_VALUE) || place.kind != eKeyKind::InHive)
        return Status(ERROR_ACCESS_DENIED);
    // The handle's own content may be out of date; the value has to go into the hive as it is on
    // disk now, under the locks taken above.
    if (DWORD e = Reopen(place))
        return Status(e);
    const cHive& hive = *place.hive;
    if (!MayWrite(hive))
        return Status(ERROR_ACCESS_DENIED);
    TSTRING valueName = name ? TSTRING(name) : TSTRING();
    tHiveCell existing = 0;
    if (hive.FindValue(place.cell, valueName, existing) == ERROR_SUCCESS)
        hive.ValueName(existing, valueName); // replaced under its own spelling
    cHiveChange change(hive);
    if (DWORD e = change.Begin())
        return Status(e);
    if (DWORD e = change.SetValue(place.cell, valueName, type, data, dataLength))
        return Status(e);
    std::shared_ptr<cHive> written;
    if (DWORD e = change.Commit(written))
        return Status(e);
    Remember(written);
    if (DWORD e = Reopen(place))
        return Status(e);
    // Moves the handle to the written content, so that a read through it finds the new value. The
    // key's lock is held just for this assignment.
    if (open) {
        std::lock_guard<std::mutex> keyGuard(open->lock);
        open->place = place;
    }
    return Status(ERROR_SUCCESS);
}

// Null stands for the Linux backend, so nothing has to be installed before the first call.
std::atomic<iRegistryBackend*> gBackend{nullptr};

} // namespace

std::string RegistryDirectory()
{
    // Read on each call, so a change of the variable takes effect with the next operation; handles
    // already open keep the hive they hold.
    const char* dir = std::getenv("KORVANE_REGISTRY");
    std::string path = dir && *dir ? dir : kDefaultRegistryDirectory;
    // "/data/reg//" becomes "/data/reg", while "/" alone stays as it is.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

tRegistryNoticeHandler SetRegistryNoticeHandler(tRegistryNoticeHandler handler)
{
    // Returns the handler replaced, null when the default one was in force, so a caller can put it
    // back.
    return gNoticeHandler.exchange(handler);
}

iRegistryBackend& LinuxRegistryBackend()
{
    static tNoDestructor<cLinuxRegistryBackend> backend;
    return *backend;
}

iRegistryBackend& RegistryBackend()
{
    iRegistryBackend* b = gBackend.load(std::memory_order_acquire);
    return b ? *b : LinuxRegistryBackend();
}

iRegistryBackend* SetRegistryBackend(iRegistryBackend* backend)
{
    // Release and acquire together make what the installing thread wrote into the backend visible
    // to a thread that then loads the pointer.
    iRegistryBackend* old = gBackend.exchange(backend, std::memory_order_acq_rel);
    // Not null even when none was installed, so a caller can forward to the result or hand it back
    // later to restore the former state.
    return old ? old : &LinuxRegistryBackend();
}

LSTATUS RegOpenKeyExA(HKEY key, const char* subKey, DWORD options, REGSAM access, PHKEY result)
{
    // A null subkey means the key itself and has no text to convert.
    if (!subKey)
        return RegOpenKeyExW(key, nullptr, options, access, result);
    TSTRING wide = NativeToWide(subKey);
    for (TCHAR c : wide)
        if (IsMappedByte(c))
            return ERROR_FILE_NOT_FOUND;
    return RegOpenKeyExW(key, wide.c_str(), options, access, result);
}
