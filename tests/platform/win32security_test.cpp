#include "tests/support/faultbackend.h"
#include "platform/win32security.h"
#include "tests/support/ntfsvolume.h"
#include "tests/support/testsupport.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Widens byte by byte, which is right for ASCII text only; the paths and names given to it must
// stay within that.
TSTRING W(const std::string& s) { return TSTRING(s.begin(), s.end()); }

// The text is allocated by the conversion, so it is copied first and then released with LocalFree.
// A SID that cannot be converted yields a marker text, which makes the comparison in the caller
// fail readably.
TSTRING SidText(PSID sid)
{
    LPWSTR text = nullptr;
    if (!ConvertSidToStringSidW(sid, &text))
        return u"(invalid)";
    TSTRING out(text);
    LocalFree(text);
    return out;
}

// Asks twice: the first call has no buffer and must fail while reporting the size, the second
// fills a buffer of exactly that size. The checks are EXPECT and not ASSERT because ASSERT can
// only be used in functions returning void.
std::vector<BYTE> Descriptor(const std::string& path, SECURITY_INFORMATION which)
{
    DWORD needed = 0;
    EXPECT_FALSE(GetFileSecurityW(W(path).c_str(), which, nullptr, 0, &needed));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    std::vector<BYTE> sd(needed);
    EXPECT_TRUE(GetFileSecurityW(W(path).c_str(), which, sd.data(), needed, &needed));
    EXPECT_TRUE(IsValidSelfRelativeDescriptor(sd.data(), needed));
    return sd;
}

// The DACL's ACEs as "SID:mask:flags" texts.
std::vector<std::string> Aces(std::vector<BYTE>& sd)
{
    std::vector<std::string> out;
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    EXPECT_TRUE(GetSecurityDescriptorDacl(sd.data(), &present, &dacl, &defaulted));
    // No DACL and an empty DACL both give an empty list here; a test that must tell them apart has
    // to look at the present flag itself.
    if (!present || !dacl)
        return out;
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        LPVOID ace = nullptr;
        EXPECT_TRUE(GetAce(dacl, i, &ace));
        // The cast fits ACEs made of a header, a 32-bit mask and then the SID, whose first bytes
        // lie at SidStart. The type byte is not part of the text, so a deny entry would look like
        // an allow entry.
        auto* a = static_cast<ACCESS_ALLOWED_ACE*>(ace);
        TSTRING sid = SidText(&a->SidStart);
        char buf[64];
        // Mask and flags are in hex without a prefix: read access for Everyone becomes
        // "S-1-1-0:120089:0".
        std::snprintf(buf, sizeof buf, ":%x:%x", a->Mask, a->Header.AceFlags);
        out.push_back(std::string(sid.begin(), sid.end()) + buf);
    }
    return out;
}

using kvtest::Shell;

} // namespace

TEST(Win32Security, SidTextsRoundTrip)
{
    for (const char16_t* text : {u"S-1-5-32-544", u"S-1-1-0", u"S-1-22-1-1000", u"S-1-5-21-1-2-3-500"}) {
        PSID sid = nullptr;
        ASSERT_TRUE(ConvertStringSidToSidW(text, &sid));
        EXPECT_EQ(SidText(sid), text);
        LocalFree(sid);
    }
    // Each text breaks one rule: no authority, an authority that is no number, a revision other
    // than 1, a wrong first letter, an empty part between two dashes, and a part above the 32-bit
    // limit of 4294967295.
    for (const char16_t* bad : {u"S-1", u"S-1-x", u"S-2-5", u"X-1-5", u"S-1-5--1", u"S-1-5-99999999999"}) {
        PSID sid = nullptr;
        EXPECT_FALSE(ConvertStringSidToSidW(bad, &sid)) << std::string(bad, bad + std::char_traits<char16_t>::length(bad));
    }
}

TEST(Win32Security, AccountNamesBothWays)
{
    std::vector<BYTE> root = UserSid(0);
    TCHAR name[4], domain[64];
    // Room for 2 units is too little for "root". The sizes go in as capacity and come out as
    // length: 5 with the terminator when the buffer is too small, 4 without it on success, which
    // is why the name below can be built from nameSize.
    DWORD nameSize = 2, domainSize = 64;
    SID_NAME_USE use;
    EXPECT_FALSE(LookupAccountSidW(nullptr, root.data(), name, &nameSize, domain, &domainSize, &use));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(nameSize, 5u); // "root" and the terminator
    std::vector<TCHAR> big(nameSize);
    ASSERT_TRUE(LookupAccountSidW(nullptr, root.data(), big.data(), &nameSize, domain, &domainSize, &use));
    EXPECT_EQ(TSTRING(big.data(), nameSize), u"root");
    EXPECT_EQ(use, SidTypeUser);

    PSID everyone = nullptr;
    ASSERT_TRUE(ConvertStringSidToSidW(u"S-1-1-0", &everyone));
    TCHAR account[64];
    DWORD accountSize = 64;
    // The previous call left a length here, so the capacity has to be set again before each lookup
    // that relies on it.
    domainSize = 64;
    ASSERT_TRUE(LookupAccountSidW(nullptr, everyone, account, &accountSize, domain, &domainSize, &use));
    EXPECT_EQ(TSTRING(account, accountSize), u"Everyone");
    LocalFree(everyone);

    BYTE sid[SECURITY_MAX_SID_SIZE];
    DWORD sidSize = sizeof sid;
    domainSize = 64;
    ASSERT_TRUE(LookupAccountNameW(nullptr, u"root", sid, &sidSize, domain, &domainSize, &use));
    EXPECT_TRUE(EqualSid(sid, root.data()));
    sidSize = sizeof sid;
    domainSize = 64;
    // The name carries its domain before the backslash; the answer must be the well-known SID and
    // not one made from a local group id.
    ASSERT_TRUE(LookupAccountNameW(nullptr, u"BUILTIN\\Administrators", sid, &sidSize, domain, &domainSize, &use));
    EXPECT_EQ(SidText(sid), u"S-1-5-32-544");

    // A well-formed SID without an account behind it is a different failure from a short buffer,
    // hence the full 64 units of room.
    std::vector<BYTE> nobody = UserSid(0x7FFFFFF0); // no such user
    accountSize = 64;
    domainSize = 64;
    EXPECT_FALSE(LookupAccountSidW(nullptr, nobody.data(), account, &accountSize, domain, &domainSize, &use));
    EXPECT_EQ(GetLastError(), ERROR_NONE_MAPPED);
}

TEST(Win32Security, DescriptorFromModeAndAcl)
{
    kvtest::cTempDir dir;
    std::string path = dir.WriteFile("f", "x");
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    // Giving a file to user 0 takes root rights unless it is already theirs; without them the test
    // ends here.
    ASSERT_EQ(::chown(path.c_str(), 0, 0), 0);
    std::vector<BYTE> sd = Descriptor(path, OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION
                                                | DACL_SECURITY_INFORMATION);
    PSID owner = nullptr, group = nullptr;
    BOOL defaulted;
    ASSERT_TRUE(GetSecurityDescriptorOwner(sd.data(), &owner, &defaulted));
    ASSERT_TRUE(GetSecurityDescriptorGroup(sd.data(), &group, &defaulted));
    EXPECT_EQ(SidText(owner), u"S-1-22-1-0");
    EXPECT_EQ(SidText(group), u"S-1-22-2-0");
    char rw[32], r[32], none[32];
    std::snprintf(rw, sizeof rw, ":%x:0", FILE_GENERIC_READ | FILE_GENERIC_WRITE | READ_CONTROL | WRITE_DAC | WRITE_OWNER);
    std::snprintf(r, sizeof r, ":%x:0", FILE_GENERIC_READ);
    std::snprintf(none, sizeof none, ":0:0");
    // The order matters as well as the content. Mode 0640 is 416 in decimal, which ends the first
    // SID; that entry grants nothing and only carries the mode. Owner digit 6 gives read and write
    // plus the rights to read and change the descriptor, group digit 4 gives read, and the last
    // digit 0 still gives Everyone an entry, with an empty mask.
    EXPECT_EQ(Aces(sd), (std::vector<std::string>{"S-1-5-88-3-416" + std::string(none), std::string("S-1-22-1-0") + rw,
                                                  std::string("S-1-22-2-0") + r, std::string("S-1-1-0") + none}));

    // Only what was asked for.
    std::vector<BYTE> ownerOnly = Descriptor(path, OWNER_SECURITY_INFORMATION);
    // Starts as TRUE so that the FALSE expected below can only come from the call.
    BOOL present = TRUE;
    PACL dacl = nullptr;
    GetSecurityDescriptorDacl(ownerOnly.data(), &present, &dacl, &defaulted);
    EXPECT_FALSE(present);

    // Everything above has been checked by now, so a file system without ACLs skips only the rest.
    if (!Shell("setfacl -m u:1234:rw,g:4321:r " + path))
        GTEST_SKIP() << "the temporary file system keeps no POSIX ACLs";
    sd = Descriptor(path, DACL_SECURITY_INFORMATION);
    std::vector<std::string> aces = Aces(sd);
    // The mode, the owner, user 1234, the owning group, group 4321 and Everyone make six. The mask
    // entry that setfacl adds gets no ACE of its own.
    EXPECT_EQ(aces.size(), 6u);
    // A search that may only match at position 0 is a prefix test; the colon at the end keeps a
    // longer id such as 12345 from matching.
    EXPECT_NE(std::find_if(aces.begin(), aces.end(), [](const std::string& a) { return a.rfind("S-1-22-1-1234:", 0) == 0; }),
              aces.end());
}

TEST(Win32Security, CopiedSecurityMatchesTheSource)
{
    kvtest::cTempDir dir;
    std::string source = dir.WriteFile("source", "x");
    std::string target = dir.WriteFile("target", "y");
    // Three different digits, so that owner, group and other rights cannot be mixed up unnoticed.
    ASSERT_EQ(::chmod(source.c_str(), 0751), 0);
    ASSERT_EQ(::chown(source.c_str(), 1234, 4321), 0);
    // The ACL is optional here: without it the test still compares owner, group and mode.
    bool acl = Shell("setfacl -m u:99:rwx,g:98:x " + source);
    const SECURITY_INFORMATION all = OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
    std::vector<BYTE> sd = Descriptor(source, all);
    ASSERT_TRUE(SetFileSecurityW(W(target).c_str(), all, sd.data()));
    struct stat st;
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 1234u);
    EXPECT_EQ(st.st_gid, 4321u);
    std::vector<BYTE> copied = Descriptor(target, all);
    // Compares whole descriptors byte by byte, so the order of the ACEs and the layout must
    // survive the copy too.
    EXPECT_EQ(copied, sd);
    // With an ACL the group digit of st_mode shows the ACL's mask and not the owning group's
    // rights. Here the mask is the union of r-x, rwx and --x, so stat would show 0771 instead of
    // 0751.
    if (!acl) {
        EXPECT_EQ(st.st_mode & 07777, 0751u);
    }

    // A link in the target's place is not followed.
    std::string link = dir.Join("link");
    std::filesystem::create_symlink(target, link);
    EXPECT_FALSE(SetFileSecurityW(W(link).c_str(), DACL_SECURITY_INFORMATION, sd.data()));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

TEST(Win32Security, SystemAclNeedsTheSecurityPrivilege)
{
    kvtest::cTempDir dir;
    std::string path = dir.WriteFile("f", "x");
    HANDLE token;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token));
    LUID luid;
    ASSERT_TRUE(LookupPrivilegeValueW(nullptr, u"SeSecurityPrivilege", &luid));
    // Attributes of 0 switch the privilege off. Doing this first makes the test independent of the
    // state in which the token was left.
    TOKEN_PRIVILEGES off{1, {{luid, 0}}};
    ASSERT_TRUE(AdjustTokenPrivileges(token, FALSE, &off, sizeof off, nullptr, nullptr));
    DWORD needed = 0;
    EXPECT_FALSE(GetFileSecurityW(W(path).c_str(), SACL_SECURITY_INFORMATION, nullptr, 0, &needed));
    EXPECT_EQ(GetLastError(), ERROR_PRIVILEGE_NOT_HELD);
    if (kvtest::IsRoot()) {
        TOKEN_PRIVILEGES on{1, {{luid, SE_PRIVILEGE_ENABLED}}};
        EXPECT_TRUE(AdjustTokenPrivileges(token, FALSE, &on, sizeof on, nullptr, nullptr));
        // The call returns TRUE even when a privilege was not assigned, so only the last error
        // shows that it really took effect.
        EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
        // The call still fails, but now for the missing buffer: the request got past the privilege
        // check.
        EXPECT_FALSE(GetFileSecurityW(W(path).c_str(), SACL_SECURITY_INFORMATION, nullptr, 0, &needed));
        EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
        // The token belongs to the whole process, so the privilege would otherwise stay on for
        // later tests.
        ASSERT_TRUE(AdjustTokenPrivileges(token, FALSE, &off, sizeof off, nullptr, nullptr));
    }
    EXPECT_FALSE(LookupPrivilegeValueW(nullptr, u"SeNoSuchPrivilege", &luid));
    EXPECT_EQ(GetLastError(), ERROR_NO_SUCH_PRIVILEGE);
    EXPECT_TRUE(CloseHandle(token));
}

TEST(Win32Security, NotAllAssignedIsReportedAsSuccess)
{
    cFaultSecurityBackend fake;
    // The refusal comes from the fake, so the outcome does not depend on the user running the
    // tests.
    fake.RefuseAllPrivileges();
    HANDLE token;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token));
    LUID luid;
    ASSERT_TRUE(LookupPrivilegeValueW(nullptr, u"SeBackupPrivilege", &luid));
    TOKEN_PRIVILEGES on{1, {{luid, SE_PRIVILEGE_ENABLED}}};
    // TRUE with ERROR_NOT_ALL_ASSIGNED is the Win32 contract: a caller that looks only at the
    // return value would believe it holds the privilege.
    EXPECT_TRUE(AdjustTokenPrivileges(token, FALSE, &on, sizeof on, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_NOT_ALL_ASSIGNED);
    CloseHandle(token);
}

TEST(Win32Security, RealDescriptorOnAnNtfsVolume)
{
    KV_REQUIRE_NTFS(volume);
    std::string mount = volume.Root();
    std::string a = mount + "/a", b = mount + "/b";
    ASSERT_TRUE(Shell("touch " + a + " " + b));

    const SECURITY_INFORMATION all = OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
    std::vector<BYTE> sd = Descriptor(a, all);
    PSID owner = nullptr;
    BOOL defaulted;
    ASSERT_TRUE(GetSecurityDescriptorOwner(sd.data(), &owner, &defaulted));
    TSTRING ownerText = SidText(owner);
    // S-1-22- is the prefix given to mapped Unix ids, as in DescriptorFromModeAndAcl; finding it
    // here would mean that the descriptor was built from the mode and not read from the volume.
    EXPECT_EQ(ownerText.rfind(u"S-1-22-", 0), TSTRING::npos) << "the volume's own SID, not a mapped one";

    // A descriptor of our own making lands in the volume as it is.
    PSID admins = nullptr, everyone = nullptr;
    ASSERT_TRUE(ConvertStringSidToSidW(u"S-1-5-32-544", &admins));
    ASSERT_TRUE(ConvertStringSidToSidW(u"S-1-1-0", &everyone));
    // An ACE by hand: type, flags and a 16-bit size, then the 32-bit mask at offset 4 and the SID
    // at offset 8. The Everyone SID takes 12 bytes, so the ACE takes 20.
    std::vector<BYTE> ace(8 + GetLengthSid(everyone));
    ace[0] = ACCESS_ALLOWED_ACE_TYPE;
    ace[2] = static_cast<BYTE>(ace.size());
    DWORD mask = FILE_GENERIC_READ;
    std::memcpy(&ace[4], &mask, 4);
    std::memcpy(&ace[8], everyone, GetLengthSid(everyone));
    // The ACL header is 8 bytes, with the total size at offset 2 and the entry count at offset 4.
    // With the one ACE the size is 8 + 20 = 28; only its low byte is written, which is enough
    // below 256.
    std::vector<BYTE> acl(8);
    acl[0] = ACL_REVISION;
    acl[2] = static_cast<BYTE>(8 + ace.size());
    acl[4] = 1;
    acl.insert(acl.end(), ace.begin(), ace.end());
    std::vector<BYTE> mine = MakeSelfRelativeSecurityDescriptor(admins, admins, nullptr, false,
                                                                reinterpret_cast<PACL>(acl.data()), true);
    ASSERT_TRUE(SetFileSecurityW(W(b).c_str(), all, mine.data()));
    std::vector<BYTE> back = Descriptor(b, all);
    // The owner pointer refers into the descriptor's own bytes, so the vector must live as long as
    // the pointer is used.
    ASSERT_TRUE(GetSecurityDescriptorOwner(back.data(), &owner, &defaulted));
    EXPECT_EQ(SidText(owner), u"S-1-5-32-544");
    // Exactly one entry with flags 0: nothing inherited from the directory may have been added.
    EXPECT_EQ(Aces(back), (std::vector<std::string>{"S-1-1-0:120089:0"}));
    LocalFree(admins);
    LocalFree(everyone);
}

TEST(Win32Security, AclInformationCountsEntriesAndBytes)
{
    // Two entries (Everyone, S-1-5-32-544) and 12 bytes to spare.
    PSID everyone = nullptr, admins = nullptr;
    ASSERT_TRUE(ConvertStringSidToSidW(u"S-1-1-0", &everyone));
    ASSERT_TRUE(ConvertStringSidToSidW(u"S-1-5-32-544", &admins));
    std::vector<BYTE> acl(8);
    acl[0] = ACL_REVISION;
    acl[4] = 2;
    for (PSID sid : {everyone, admins}) {
        // Type, flags and mask stay 0, since only the sizes are counted here. The entries take 8 +
        // 12 = 20 and 8 + 16 = 24 bytes.
        std::vector<BYTE> ace(8 + GetLengthSid(sid));
        ace[2] = static_cast<BYTE>(ace.size());
        std::memcpy(&ace[8], sid, GetLengthSid(sid));
        acl.insert(acl.end(), ace.begin(), ace.end());
    }
    // The header and both entries make 8 + 20 + 24 = 52 bytes in use; with the 12 spare ones the
    // ACL declares 64.
    size_t used = acl.size();
    acl.resize(used + 12);
    acl[2] = static_cast<BYTE>(acl.size());
    // Points into the vector, which must not be resized from here on; the later change to acl[4]
    // is seen through it.
    PACL p = reinterpret_cast<PACL>(acl.data());

    ACL_SIZE_INFORMATION size{};
    ASSERT_TRUE(GetAclInformation(p, &size, sizeof size, AclSizeInformation));
    EXPECT_EQ(size.AceCount, 2u);
    EXPECT_EQ(size.AclBytesInUse, used);
    EXPECT_EQ(size.AclBytesFree, 12u);
    ACL_REVISION_INFORMATION revision{};
    ASSERT_TRUE(GetAclInformation(p, &revision, sizeof revision, AclRevisionInformation));
    EXPECT_EQ(revision.AclRevision, DWORD(ACL_REVISION));

    EXPECT_FALSE(GetAclInformation(p, &size, 4, AclSizeInformation));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_FALSE(GetAclInformation(p, &size, sizeof size, static_cast<ACL_INFORMATION_CLASS>(7)));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // After the two real entries only 12 zero bytes are left, so the count cannot be true and has
    // to be found out by walking the entries.
    acl[4] = 9; // more entries than the ACL holds
    EXPECT_FALSE(GetAclInformation(p, &size, sizeof size, AclSizeInformation));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_ACL);
    LocalFree(everyone);
    LocalFree(admins);
}

// The descriptor of an open object is the one its name gives: a file with
// and without a POSIX ACL, a directory, and a link opened as itself.
TEST(Win32Security, AHandleGivesTheDescriptorItsNameGives)
{
    kvtest::cTempDir dir;
    const std::string plain = dir.WriteFile("plain", "x");
    const std::string acl = dir.WriteFile("acl", "y");
    const bool acls = Shell("setfacl -m u:1234:rw " + acl + " 2>/dev/null");
    const std::string link = dir.Join("link");
    // The relative target is resolved from the link's own directory, so it names the plain file
    // beside it.
    ASSERT_EQ(::symlink("plain", link.c_str()), 0);
    const SECURITY_INFORMATION which = OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
    for (const std::string& path : {plain, acl, dir.Path(), link}) {
        SCOPED_TRACE(path);
        // Backup semantics are needed to open a directory, and the reparse point flag opens the
        // link itself instead of the file it leads to.
        cScopedHandle file(CreateFileW(W(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                       FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        ASSERT_TRUE(file);
        DWORD needed = 0;
        EXPECT_FALSE(GetKernelObjectSecurity(file.Get(), which, nullptr, 0, &needed));
        EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
        std::vector<BYTE> sd(needed);
        ASSERT_TRUE(GetKernelObjectSecurity(file.Get(), which, sd.data(), needed, &needed));
        EXPECT_EQ(sd, Descriptor(path, which));
    }
    if (acls) {
        std::vector<BYTE> withAcl = Descriptor(acl, which);
        EXPECT_EQ(Aces(withAcl).size(), 5u) << "the mode, owner, the named user, group and Everyone";
    }
    // Even the size query needs a valid handle.
    EXPECT_FALSE(GetKernelObjectSecurity(nullptr, which, nullptr, 0, nullptr));
}
