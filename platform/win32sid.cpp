/*
 * Builds, reads, compares and converts binary SIDs, and translates between them and Linux
 * accounts. A SID is handled as a flat block of bytes: revision, sub-authority count, six
 * authority bytes, then four bytes for each sub-authority from byte 8 on. The two account lookups
 * search a fixed table of well-known SIDs first and the user and group databases after it; Linux
 * ids travel in SIDs under kUnixAuthority. SIDs and strings newly allocated for a caller come from
 * LocalAlloc and are released with LocalFree or FreeSid, while the helpers that return byte
 * vectors need no release.
 */
#include "platform/nativetext.h"
#include "platform/securityparts.h"
#include "platform/win32security.h"
#include "platform/win32system.h"

#include <cstdlib>
#include <cstring>
#include <grp.h>
#include <pwd.h>
#include <string>
#include <sys/types.h>
#include <vector>

using namespace securityparts;

namespace securityparts {

// Lays a SID out from its parts: authority 5 with {32, 544} gives 16 bytes, a count of 2 and the
// authority bytes 0 0 0 0 0 5. The list must hold at most SID_MAX_SUB_AUTHORITIES values for
// IsValidSid to accept the result.
tBytes MakeSid(uint64_t authority, std::initializer_list<DWORD> subs)
{
    tBytes sid(8 + 4 * subs.size());
    sid[0] = SID_REVISION;
    sid[1] = static_cast<BYTE>(subs.size());
    // The authority is stored most significant byte first, so the shift runs from 40 down to 0.
    for (int i = 0; i < 6; ++i)
        sid[2 + i] = static_cast<BYTE>(authority >> (8 * (5 - i)));
    size_t i = 0;
    for (DWORD s : subs)
        Put32(&sid[8 + 4 * i++], s);
    return sid;
}

// Folds the six bytes back into a number, undoing the shifts of MakeSid. The SID must have passed
// IsValidSid before, because nothing is checked here.
uint64_t Authority(PSID sid)
{
    uint64_t a = 0;
    for (int i = 0; i < 6; ++i)
        a = (a << 8) | Bytes(sid)[2 + i];
    return a;
}

// Precondition: the SID is valid and i is below its count. Sub-authority 1, for example, is read
// at byte 12.
DWORD Sub(PSID sid, int i) { return Get32(Bytes(sid) + 8 + 4 * i); }

// Validity is tested first because the other tests read the header, and the count before the loop
// so that Sub stays within the sub-authorities the SID has.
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

// Folds only A to Z, whatever the locale: "USERS" equals "users", but accented letters must match
// exactly.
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

} // namespace securityparts

namespace {

struct cWellKnown {
    uint64_t authority;
    std::initializer_list<DWORD> subs;
    const char16_t* domain;
    const char16_t* name;
    SID_NAME_USE use;
};

// Both lookups search from the top and stop at the first match, one by SID and the other by name,
// so a new row needs a SID and a name that no other row has.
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

TSTRING MachineName()
{
    TCHAR buf[256];
    // Goes in as the capacity and comes back as the length without the terminator, which is why it
    // can size the string.
    DWORD size = 256;
    if (GetComputerNameW(buf, &size))
        return TSTRING(buf, size);
    return u"localhost";
}

// Looks an entry up in the user or group database with its reentrant call
// (getpwuid_r and its kin), the buffer for the entry's strings growing while
// it is too small; then answers what take reads from the entry. False when
// there is no such entry or the lookup fails.
template <class tEntry, class tKey, class tLookup, class tTake>
bool LookUpEntry(tLookup lookup, const tKey& key, tTake&& take)
{
    tEntry entry;
    tEntry* found = nullptr;
    std::vector<char> storage(1024);
    for (;;) {
        const int rc = lookup(key, &entry, storage.data(), storage.size(), &found);
        if (rc != ERANGE) {
            // A return of 0 with found still null means that the database has no such entry.
            if (rc != 0 || !found)
                return false;
            // The entry's strings point into storage, which dies with this call, so take must copy
            // what it wants to keep.
            take(*found);
            return true;
        }
        // Grows 1024, 2048, 4096 and so on, until the call stops answering ERANGE.
        storage.resize(storage.size() * 2);
    }
}

// name is assigned only when the entry exists; on false it keeps its old value. The three lookups
// below treat their results the same way.
bool UserName(uid_t uid, std::string& name)
{
    return LookUpEntry<struct passwd>(::getpwuid_r, uid, [&](const passwd& pw) { name = pw.pw_name; });
}

bool GroupName(gid_t gid, std::string& name)
{
    return LookUpEntry<struct group>(::getgrgid_r, gid, [&](const group& gr) { name = gr.gr_name; });
}

bool UserId(const std::string& name, uid_t& uid)
{
    return LookUpEntry<struct passwd>(::getpwnam_r, name.c_str(), [&](const passwd& pw) { uid = pw.pw_uid; });
}

bool GroupId(const std::string& name, gid_t& gid)
{
    return LookUpEntry<struct group>(::getgrnam_r, name.c_str(), [&](const group& gr) { gid = gr.gr_gid; });
}

// Copies a name into a caller's buffer under the two-call rule; false when it
// does not fit (the size is then set to what is needed).
bool FitName(const TSTRING& text, LPWSTR buffer, LPDWORD size)
{
    // The terminator counts: "Users" needs a size of 6. On success *size is left alone, and the
    // callers store the length themselves.
    if (!buffer || *size < text.size() + 1) {
        *size = static_cast<DWORD>(text.size() + 1);
        return false;
    }
    std::char_traits<char16_t>::copy(buffer, text.data(), text.size());
    buffer[text.size()] = 0;
    return true;
}

} // namespace

namespace securityparts {

// Finds the account in the table or, for a SID under kUnixAuthority, in the user or group
// database, with the machine's name as its domain. After success the sizes hold lengths without
// the terminator, after ERROR_INSUFFICIENT_BUFFER they include it: 5 against 6 for "Users".
BOOL cLinuxSecurityBackend::LookupAccountSidW(LPCWSTR systemName, PSID sid, LPWSTR name, LPDWORD nameSize,
                                              LPWSTR domain, LPDWORD domainSize, PSID_NAME_USE use)
{
    if (!IsLocalSystem(systemName))
        return Fail(ERROR_BAD_NETPATH);
    // A SID that is present but malformed gives ERROR_INVALID_SID; a null SID or a missing size
    // pointer gives ERROR_INVALID_PARAMETER.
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
    // Such a SID has exactly two sub-authorities: the first selects users or groups, the second is
    // the id. The count is tested before Sub reads them. An id without a database entry ends in
    // ERROR_NONE_MAPPED.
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

// Accepts "name" or "domain\name". A well-known name wins over a Linux account, and a user over a
// group of the same name. sidSize counts bytes, while domainSize counts characters.
BOOL cLinuxSecurityBackend::LookupAccountNameW(LPCWSTR systemName, LPCWSTR accountName, PSID sid, LPDWORD sidSize,
                                               LPWSTR domain, LPDWORD domainSize, PSID_NAME_USE use)
{
    if (!IsLocalSystem(systemName))
        return Fail(ERROR_BAD_NETPATH);
    if (!accountName || !sidSize || !domainSize)
        return Fail(ERROR_INVALID_PARAMETER);
    TSTRINGVIEW full(accountName);
    size_t slash = full.find(u'\\');
    // "BUILTIN\Users" splits into BUILTIN and Users. Without a backslash the whole text is the
    // name, and the tests on slash below then let it match in any domain.
    TSTRINGVIEW wantDomain = slash == TSTRINGVIEW::npos ? TSTRINGVIEW() : full.substr(0, slash);
    TSTRINGVIEW wantName = slash == TSTRINGVIEW::npos ? full : full.substr(slash + 1);
    tBytes found;
    TSTRING domainName;
    SID_NAME_USE kind = SidTypeUnknown;
    for (const cWellKnown& w : kWellKnown) {
        if (EqualsIgnoringCase(wantName, w.name)
            && (slash == TSTRINGVIEW::npos || EqualsIgnoringCase(wantDomain, w.domain))) {
            found = MakeSid(w.authority, w.subs);
            domainName = w.domain;
            kind = w.use;
            break;
        }
    }
    TSTRING machine = MachineName();
    // Linux accounts answer to the bare name or to the machine's name as domain; any other domain
    // leaves found empty.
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
    // Both buffers are measured before either is written, so a call that fails here leaves their
    // contents alone and reports both needed sizes for a second call.
    bool sidFits = sid && *sidSize >= found.size();
    bool domainFits = domain && *domainSize >= domainName.size() + 1;
    if (!sidFits || !domainFits) {
        *sidSize = static_cast<DWORD>(found.size());
        *domainSize = static_cast<DWORD>(domainName.size() + 1);
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    }
    std::memcpy(sid, found.data(), found.size());
    *sidSize = static_cast<DWORD>(found.size());
    // The result can be ignored, since domainFits has already established that there is room.
    FitName(domainName, domain, domainSize);
    *domainSize = static_cast<DWORD>(domainName.size());
    if (use)
        *use = kind;
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

} // namespace securityparts

// Copies the converted SID into a vector and frees the allocated one, so the caller has nothing to
// release. Text that cannot be converted gives an empty vector.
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
    // A request for 0 bytes becomes 1, because malloc(0) and calloc may return null on success,
    // which would look like a lack of memory.
    void* p = (flags & LPTR) ? std::calloc(1, bytes ? bytes : 1) : std::malloc(bytes ? bytes : 1);
    if (!p)
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return p;
}

// Takes null as well, as free does. The null it returns lets a caller free and clear a pointer in
// one assignment.
HLOCAL LocalFree(HLOCAL memory)
{
    std::free(memory);
    return nullptr;
}

// Looks only at the revision and the count, so the caller must make sure that the memory behind
// the SID is as long as the count says.
BOOL IsValidSid(PSID sid) { return sid && Bytes(sid)[0] == SID_REVISION && Bytes(sid)[1] <= SID_MAX_SUB_AUTHORITIES; }

// A count of 2 gives 8 + 8 = 16 bytes; 0 means that the SID is not valid.
DWORD GetLengthSid(PSID sid) { return IsValidSid(sid) ? 8u + 4u * Bytes(sid)[1] : 0; }

DWORD GetSidLengthRequired(BYTE count) { return 8u + 4u * count; }

// Lengths are compared first, so memcmp never runs past the shorter SID: S-1-5-32 (12 bytes) and
// S-1-5-32-544 (16) differ at once. An invalid SID equals nothing, not even itself.
BOOL EqualSid(PSID a, PSID b)
{
    if (!IsValidSid(a) || !IsValidSid(b))
        return FALSE;
    DWORD n = GetLengthSid(a);
    return n == GetLengthSid(b) && std::memcmp(a, b, n) == 0;
}

// destinationLength is in bytes and may exceed what the SID needs. A null destination is reported
// as ERROR_INVALID_SID, like a bad source.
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

// This and the two accessors below return pointers into the caller's own SID: they last as long as
// it does, and writing through them changes it. They check neither the SID nor the index.
PUCHAR GetSidSubAuthorityCount(PSID sid) { return static_cast<PUCHAR>(sid) + 1; }

PDWORD GetSidSubAuthority(PSID sid, DWORD index)
{
    return reinterpret_cast<PDWORD>(static_cast<BYTE*>(sid) + 8 + 4 * index);
}

PSID_IDENTIFIER_AUTHORITY GetSidIdentifierAuthority(PSID sid)
{
    return reinterpret_cast<PSID_IDENTIFIER_AUTHORITY>(static_cast<BYTE*>(sid) + 2);
}

// Only the first count of the eight values are used; the others are ignored. The caller releases
// the result with FreeSid.
BOOL AllocateAndInitializeSid(PSID_IDENTIFIER_AUTHORITY authority, BYTE count, DWORD s0, DWORD s1, DWORD s2, DWORD s3,
                              DWORD s4, DWORD s5, DWORD s6, DWORD s7, PSID* sid)
{
    if (!authority || !sid || count > 8)
        return Fail(ERROR_INVALID_PARAMETER);
    BYTE* p = static_cast<BYTE*>(LocalAlloc(LPTR, GetSidLengthRequired(count)));
    if (!p)
        return FALSE;
    p[0] = SID_REVISION;
    p[1] = count;
    std::memcpy(p + 2, authority->Value, 6);
    // Gathers the separate parameters so that the loop can index them.
    const DWORD subs[8] = {s0, s1, s2, s3, s4, s5, s6, s7};
    for (BYTE i = 0; i < count; ++i)
        Put32(p + 8 + 4 * i, subs[i]);
    *sid = p;
    return TRUE;
}

PSID FreeSid(PSID sid) { return LocalFree(sid); }

// Writes S-1-, the authority and each sub-authority in decimal, as in "S-1-5-32-544". The caller
// frees the text with LocalFree.
BOOL ConvertSidToStringSidW(PSID sid, LPWSTR* text)
{
    if (!IsValidSid(sid) || !text)
        return Fail(ERROR_INVALID_SID);
    std::string s = "S-1-";
    uint64_t a = Authority(sid);
    // An authority that needs more than 32 bits is written as 0x and twelve hexadecimal digits, a
    // form that ConvertStringSidToSidW reads back.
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
    // s holds ASCII only, so widening it one character at a time is a full conversion.
    for (size_t i = 0; i < s.size(); ++i)
        out[i] = static_cast<unsigned char>(s[i]);
    out[s.size()] = 0;
    *text = out;
    return TRUE;
}

// Collects the numbers after "S-1-" and then lays them out as a SID: "S-1-5-32-544" gives {5, 32,
// 544}, authority 5 with two sub-authorities. *sid is set only on success, and the caller frees it
// with LocalFree.
BOOL ConvertStringSidToSidW(LPCWSTR text, PSID* sid)
{
    if (!text || !sid)
        return Fail(ERROR_INVALID_PARAMETER);
    std::string s;
    for (const WCHAR* p = text; *p; ++p) {
        // Must come before the narrowing cast, which would drop the high byte and turn U+0135 into
        // the digit '5'.
        if (*p > 0x7F)
            return Fail(ERROR_INVALID_SID);
        s += static_cast<char>(*p);
    }
    if (s.size() < 4 || (s[0] != 'S' && s[0] != 's') || s.compare(1, 3, "-1-") != 0)
        return Fail(ERROR_INVALID_SID);
    std::vector<uint64_t> numbers;
    size_t pos = 4;
    // The <= lets a trailing dash produce an empty part, which is refused; with < "S-1-5-32-"
    // would pass as S-1-5-32.
    while (pos <= s.size()) {
        size_t end = s.find('-', pos);
        std::string part = s.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        if (part.empty())
            return Fail(ERROR_INVALID_SID);
        // Only the first number, the authority, may be hexadecimal. A bare "0x" is too short to
        // count as such and then fails the decimal digit test.
        bool hex = numbers.empty() && part.size() > 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X');
        size_t digits = hex ? 2 : 0;
        // strtoull alone would accept leading spaces and signs and stop quietly at the first bad
        // character, so the digits are checked beforehand.
        if (part.find_first_not_of(hex ? "0123456789abcdefABCDEF" : "0123456789", digits) != std::string::npos)
            return Fail(ERROR_INVALID_SID);
        errno = 0;
        unsigned long long v = std::strtoull(part.c_str(), nullptr, hex ? 16 : 10);
        // The authority has 48 bits, each sub-authority 32.
        uint64_t limit = numbers.empty() ? 0xFFFFFFFFFFFFULL : 0xFFFFFFFFULL;
        if (errno == ERANGE || v > limit)
            return Fail(ERROR_INVALID_SID);
        numbers.push_back(v);
        if (end == std::string::npos)
            break;
        pos = end + 1;
    }
    // The first number is the authority, so at least one more is required, and the sub-authorities
    // number one less than the list.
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

namespace {

// The id a SID of the Unix domain (S-1-22-DOMAIN-ID) stands for; LocalSystem
// and the Administrators alias stand for root.
bool SidToUnixId(PSID sid, DWORD domain, DWORD& id)
{
    // id is written only when the answer is true.
    if (!IsValidSid(sid))
        return false;
    if (Authority(sid) == kUnixAuthority && Bytes(sid)[1] == 2 && Sub(sid, 0) == domain) {
        id = Sub(sid, 1);
        return true;
    }
    // These two carry no Linux id of their own, and they match whichever domain was asked for, so
    // SidToUid and SidToGid both give 0 for them.
    if (SidIs(sid, 5, {18}) || SidIs(sid, 5, {32, 544})) {
        id = 0;
        return true;
    }
    return false;
}

} // namespace

// A group's SID is refused here, and a user's by SidToGid, because the first sub-authority must
// match the domain passed.
bool SidToUid(PSID sid, DWORD& uid) { return SidToUnixId(sid, kUnixUsers, uid); }

bool SidToGid(PSID sid, DWORD& gid) { return SidToUnixId(sid, kUnixGroups, gid); }
