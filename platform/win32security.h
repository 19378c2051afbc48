// Security: SIDs, account names, self-relative security descriptors and ACLs,
// file security, and the process token with its privileges.
//
// Byte layouts are the system's own (little-endian integers):
//   SID: revision 1, sub-authority count, 6-byte identifier authority (most
//     significant byte first), then the sub-authorities as 32-bit values.
//   Self-relative security descriptor: revision 1, a zero byte, 16-bit
//     control (SE_SELF_RELATIVE set), then 32-bit offsets from its start of
//     owner, group, SACL and DACL (0: none).
//   ACL: revision 2, a zero byte, 16-bit size, 16-bit ACE count, 16 zero bits,
//     then the ACEs; ACE: type, flags, 16-bit size, 32-bit mask, the SID.
//
// Accounts of this host: a user is S-1-22-1-<uid> and a group S-1-22-2-<gid>,
// named through the user and group databases with the machine name as their
// domain. Well-known SIDs (Everyone S-1-1-0, CREATOR OWNER S-1-3-0, CREATOR
// GROUP S-1-3-1, SYSTEM S-1-5-18, Administrators S-1-5-32-544, ...) are named
// from a table.
//
// File security on Linux: on an NTFS volume mounted by root with ntfs-3g the
// file's real descriptor (its system.ntfs_acl attribute) is read and written.
// Elsewhere the descriptor is built from the object's owner, group, mode and
// POSIX ACL: the owner S-1-22-1-uid, the group S-1-22-2-gid, and one allowed
// ACE per ACL entry (the owning user, named users, the owning group, named
// groups, Everyone for "other"; the rights of the group class are those left
// by the ACL mask); a directory's default ACL becomes inherit-only ACEs
// (CREATOR OWNER and CREATOR GROUP for its owner entries). r, w and x map to
// FILE_GENERIC_READ, FILE_GENERIC_WRITE (and FILE_DELETE_CHILD on a
// directory) and FILE_GENERIC_EXECUTE; the owner's ACE also holds
// READ_CONTROL, WRITE_DAC and WRITE_OWNER. Setting a descriptor applies its
// owner, group and DACL the same way back; ACEs of other types and SIDs with
// no account here are left out. The object named is the one changed: a link
// in the last component is not followed (its mode and ACL cannot be set:
// ERROR_ACCESS_DENIED). A SACL is read or written only with
// SeSecurityPrivilege enabled (else ERROR_PRIVILEGE_NOT_HELD); Linux keeps
// none outside NTFS.
#pragma once

#include "platform/win32fs.h"

#include <vector>

using ACCESS_MASK = DWORD;
using SECURITY_INFORMATION = DWORD;
using PSECURITY_DESCRIPTOR = void*;
using PSID = void*;
using HLOCAL = void*;
using LPBOOL = BOOL*;
using PHANDLE = HANDLE*;
using PDWORD = DWORD*;
using PUCHAR = unsigned char*;

struct SID_IDENTIFIER_AUTHORITY {
    BYTE Value[6];
};
using PSID_IDENTIFIER_AUTHORITY = SID_IDENTIFIER_AUTHORITY*;

struct SID {
    BYTE Revision;
    BYTE SubAuthorityCount;
    SID_IDENTIFIER_AUTHORITY IdentifierAuthority;
    DWORD SubAuthority[1]; // SubAuthorityCount of them
};

constexpr BYTE SID_REVISION = 1;
constexpr BYTE SID_MAX_SUB_AUTHORITIES = 15;
constexpr DWORD SECURITY_MAX_SID_SIZE = 68;

struct ACL {
    BYTE AclRevision;
    BYTE Sbz1;
    WORD AclSize;
    WORD AceCount;
    WORD Sbz2;
};
using PACL = ACL*;

struct ACE_HEADER {
    BYTE AceType;
    BYTE AceFlags;
    WORD AceSize;
};

struct ACCESS_ALLOWED_ACE {
    ACE_HEADER Header;
    ACCESS_MASK Mask;
    DWORD SidStart;
};

struct SECURITY_DESCRIPTOR_RELATIVE {
    BYTE Revision;
    BYTE Sbz1;
    WORD Control;
    DWORD Owner;
    DWORD Group;
    DWORD Sacl;
    DWORD Dacl;
};

enum : BYTE { ACL_REVISION = 2, SECURITY_DESCRIPTOR_REVISION = 1 };

enum : BYTE {
    ACCESS_ALLOWED_ACE_TYPE = 0,
    ACCESS_DENIED_ACE_TYPE = 1,
    SYSTEM_AUDIT_ACE_TYPE = 2,
};

enum : BYTE {
    OBJECT_INHERIT_ACE = 0x01,
    CONTAINER_INHERIT_ACE = 0x02,
    NO_PROPAGATE_INHERIT_ACE = 0x04,
    INHERIT_ONLY_ACE = 0x08,
    INHERITED_ACE = 0x10,
};

enum : WORD {
    SE_OWNER_DEFAULTED = 0x0001,
    SE_GROUP_DEFAULTED = 0x0002,
    SE_DACL_PRESENT = 0x0004,
    SE_DACL_DEFAULTED = 0x0008,
    SE_SACL_PRESENT = 0x0010,
    SE_SACL_DEFAULTED = 0x0020,
    SE_DACL_PROTECTED = 0x1000,
    SE_SACL_PROTECTED = 0x2000,
    SE_SELF_RELATIVE = 0x8000,
};

enum : DWORD {
    OWNER_SECURITY_INFORMATION = 0x1,
    GROUP_SECURITY_INFORMATION = 0x2,
    DACL_SECURITY_INFORMATION = 0x4,
    SACL_SECURITY_INFORMATION = 0x8,
};

// File rights beyond those of platform/win32file.h.
enum : DWORD {
    FILE_DELETE_CHILD = 0x0040,
    STANDARD_RIGHTS_READ = READ_CONTROL,
    FILE_GENERIC_READ = READ_CONTROL | FILE_READ_DATA | FILE_READ_ATTRIBUTES | FILE_READ_EA | SYNCHRONIZE,
    FILE_GENERIC_WRITE = READ_CONTROL | FILE_WRITE_DATA | FILE_WRITE_ATTRIBUTES | FILE_WRITE_EA
                         | FILE_APPEND_DATA | SYNCHRONIZE,
    FILE_GENERIC_EXECUTE = READ_CONTROL | FILE_READ_ATTRIBUTES | FILE_EXECUTE | SYNCHRONIZE,
    FILE_ALL_ACCESS = 0x001F01FF,
};

enum SID_NAME_USE : int {
    SidTypeUser = 1,
    SidTypeGroup,
    SidTypeDomain,
    SidTypeAlias,
    SidTypeWellKnownGroup,
    SidTypeDeletedAccount,
    SidTypeInvalid,
    SidTypeUnknown,
    SidTypeComputer,
};
using PSID_NAME_USE = SID_NAME_USE*;

enum : DWORD { ERROR_INVALID_OWNER = 1307, ERROR_INVALID_PRIMARY_GROUP = 1308 };

// Memory of the system's allocator for results the caller frees.
HLOCAL LocalAlloc(UINT flags, size_t bytes);
HLOCAL LocalFree(HLOCAL memory);
enum : UINT { LMEM_FIXED = 0, LPTR = 0x40 };

// SIDs.
BOOL IsValidSid(PSID sid);
DWORD GetLengthSid(PSID sid);
DWORD GetSidLengthRequired(BYTE subAuthorityCount);
BOOL EqualSid(PSID a, PSID b);
BOOL CopySid(DWORD destinationLength, PSID destination, PSID source);
PUCHAR GetSidSubAuthorityCount(PSID sid);
PDWORD GetSidSubAuthority(PSID sid, DWORD index);
PSID_IDENTIFIER_AUTHORITY GetSidIdentifierAuthority(PSID sid);
BOOL AllocateAndInitializeSid(PSID_IDENTIFIER_AUTHORITY authority, BYTE count, DWORD s0, DWORD s1, DWORD s2,
                              DWORD s3, DWORD s4, DWORD s5, DWORD s6, DWORD s7, PSID* sid);
PSID FreeSid(PSID sid);
// "S-1-5-32-544" and back; the result is freed with LocalFree.
BOOL ConvertSidToStringSidW(PSID sid, LPWSTR* text);
BOOL ConvertStringSidToSidW(LPCWSTR text, PSID* sid);

// The SIDs of this host's accounts.
std::vector<BYTE> UserSid(DWORD uid);   // S-1-22-1-uid
std::vector<BYTE> GroupSid(DWORD gid);  // S-1-22-2-gid
// The uid or gid a SID stands for: S-1-22-1/-2, and SYSTEM and
// Administrators as root (uid and gid 0). False for any other SID.
bool SidToUid(PSID sid, DWORD& uid);
bool SidToGid(PSID sid, DWORD& gid);

// Security descriptors (self-relative only) and ACLs.
BOOL IsValidSecurityDescriptor(PSECURITY_DESCRIPTOR descriptor);
// The same check for bytes from outside (an attribute, a file): every offset,
// size and count must lie within length bytes.
BOOL IsValidSelfRelativeDescriptor(const void* descriptor, DWORD length);
DWORD GetSecurityDescriptorLength(PSECURITY_DESCRIPTOR descriptor);
BOOL GetSecurityDescriptorControl(PSECURITY_DESCRIPTOR descriptor, WORD* control, LPDWORD revision);
BOOL GetSecurityDescriptorOwner(PSECURITY_DESCRIPTOR descriptor, PSID* owner, LPBOOL defaulted);
BOOL GetSecurityDescriptorGroup(PSECURITY_DESCRIPTOR descriptor, PSID* group, LPBOOL defaulted);
BOOL GetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR descriptor, LPBOOL present, PACL* dacl, LPBOOL defaulted);
BOOL GetSecurityDescriptorSacl(PSECURITY_DESCRIPTOR descriptor, LPBOOL present, PACL* sacl, LPBOOL defaulted);
BOOL IsValidAcl(PACL acl);
BOOL GetAce(PACL acl, DWORD index, LPVOID* ace);

enum ACL_INFORMATION_CLASS : int { AclRevisionInformation = 1, AclSizeInformation = 2 };
struct ACL_REVISION_INFORMATION {
    DWORD AclRevision;
};
struct ACL_SIZE_INFORMATION {
    DWORD AceCount;
    DWORD AclBytesInUse;
    DWORD AclBytesFree;
};

// Builds a self-relative descriptor of the parts given (null: left out; a
// null DACL pointer with daclPresent is the null DACL that allows all).
// An ACL (revision 2) built one entry at a time.
class cAclBuilder {
public:
    // Appends an entry of the type, flags and mask for the SID.
    void Add(BYTE type, BYTE flags, ACCESS_MASK mask, const std::vector<BYTE>& sid);
    // The ACL of the entries added.
    std::vector<BYTE> Finish() const;

private:
    std::vector<BYTE> mAces;
    WORD mCount = 0;
};

// The SID of a text such as "S-1-5-32-544"; empty for a text that is none.
std::vector<BYTE> SidOfString(LPCWSTR text);

std::vector<BYTE> MakeSelfRelativeSecurityDescriptor(PSID owner, PSID group, PACL sacl, bool saclPresent, PACL dacl,
                                                     bool daclPresent, WORD extraControl = 0);

// Privileges and the process token.
struct LUID {
    DWORD LowPart;
    LONG HighPart;
};
using PLUID = LUID*;

struct LUID_AND_ATTRIBUTES {
    LUID Luid;
    DWORD Attributes;
};

struct TOKEN_PRIVILEGES {
    DWORD PrivilegeCount;
    LUID_AND_ATTRIBUTES Privileges[1];
};
using PTOKEN_PRIVILEGES = TOKEN_PRIVILEGES*;

struct PRIVILEGE_SET {
    DWORD PrivilegeCount;
    DWORD Control;
    LUID_AND_ATTRIBUTES Privilege[1];
};
using PPRIVILEGE_SET = PRIVILEGE_SET*;

enum : DWORD {
    SE_PRIVILEGE_ENABLED_BY_DEFAULT = 0x1,
    SE_PRIVILEGE_ENABLED = 0x2,
    SE_PRIVILEGE_REMOVED = 0x4,
    SE_PRIVILEGE_USED_FOR_ACCESS = 0x80000000,
    PRIVILEGE_SET_ALL_NECESSARY = 1,
};

enum : DWORD {
    TOKEN_ADJUST_PRIVILEGES = 0x0020,
    TOKEN_QUERY = 0x0008,
};

// The current process (a pseudo handle that needs no closing).
HANDLE GetCurrentProcess();

// The security area's backend.
class iSecurityBackend {
public:
    virtual ~iSecurityBackend() = default;
    virtual BOOL GetFileSecurityW(LPCWSTR name, SECURITY_INFORMATION requested, PSECURITY_DESCRIPTOR descriptor,
                                  DWORD length, LPDWORD lengthNeeded) = 0;
    virtual BOOL SetFileSecurityW(LPCWSTR name, SECURITY_INFORMATION information,
                                  PSECURITY_DESCRIPTOR descriptor) = 0;
    virtual BOOL GetKernelObjectSecurity(HANDLE handle, SECURITY_INFORMATION requested,
                                         PSECURITY_DESCRIPTOR descriptor, DWORD length, LPDWORD lengthNeeded) = 0;
    virtual BOOL LookupAccountSidW(LPCWSTR systemName, PSID sid, LPWSTR name, LPDWORD nameSize, LPWSTR domain,
                                   LPDWORD domainSize, PSID_NAME_USE use) = 0;
    virtual BOOL LookupAccountNameW(LPCWSTR systemName, LPCWSTR accountName, PSID sid, LPDWORD sidSize,
                                    LPWSTR domain, LPDWORD domainSize, PSID_NAME_USE use) = 0;
    virtual BOOL OpenProcessToken(HANDLE process, DWORD access, PHANDLE token) = 0;
    virtual BOOL LookupPrivilegeValueW(LPCWSTR systemName, LPCWSTR privilegeName, PLUID luid) = 0;
    virtual BOOL PrivilegeCheck(HANDLE token, PPRIVILEGE_SET privileges, LPBOOL result) = 0;
    virtual BOOL AdjustTokenPrivileges(HANDLE token, BOOL disableAll, PTOKEN_PRIVILEGES newState, DWORD length,
                                       PTOKEN_PRIVILEGES previousState, PDWORD returnLength) = 0;
    virtual BOOL GetAclInformation(PACL acl, LPVOID information, DWORD length, ACL_INFORMATION_CLASS which) = 0;
};

iSecurityBackend& SecurityBackend();
iSecurityBackend& LinuxSecurityBackend();
iSecurityBackend* SetSecurityBackend(iSecurityBackend* backend);

// The named object's descriptor, self-relative, with the parts requested.
// Two-call protocol: a buffer shorter than needed fails with
// ERROR_INSUFFICIENT_BUFFER and *lengthNeeded says how long it must be.
//
// On a trusted NTFS volume the descriptor is the volume's own, as it stands.
// Elsewhere it is built: owner S-1-22-1-uid, group S-1-22-2-gid, and a
// protected DACL whose first entry carries the whole mode (set-user-id,
// set-group-id and sticky bits included) as an access-denied entry with an
// empty mask for S-1-5-88-3-MODE, MODE the bits 07777 as a number; then one
// allow entry per entry of the POSIX ACL, or of the owner, group and other
// classes of the mode (other is Everyone, S-1-1-0), and a directory's
// default ACL as inherit-only entries. Write permission on a directory gives
// the delete-child right, which a sticky directory leaves to the owner
// alone. The SACL, when asked for, is empty. SetFileSecurityW leaves the
// special bits as they are.
inline BOOL GetFileSecurityW(LPCWSTR name, SECURITY_INFORMATION requested, PSECURITY_DESCRIPTOR descriptor,
                             DWORD length, LPDWORD lengthNeeded)
{
    return SecurityBackend().GetFileSecurityW(name, requested, descriptor, length, lengthNeeded);
}
// The descriptor of the object a file handle has open, as GetFileSecurityW
// gives it for its name: the handle's own object, whatever its name names now,
// read without a further status call.
inline BOOL GetKernelObjectSecurity(HANDLE handle, SECURITY_INFORMATION requested, PSECURITY_DESCRIPTOR descriptor,
                                    DWORD length, LPDWORD lengthNeeded)
{
    return SecurityBackend().GetKernelObjectSecurity(handle, requested, descriptor, length, lengthNeeded);
}
// Applies the parts named by information of a descriptor to the named object.
inline BOOL SetFileSecurityW(LPCWSTR name, SECURITY_INFORMATION information, PSECURITY_DESCRIPTOR descriptor)
{
    return SecurityBackend().SetFileSecurityW(name, information, descriptor);
}
// The account and domain names of a SID (only the local system: a system
// name must be null or empty). Two-call protocol on both buffers: sizes in
// units with the terminator; too small fails with ERROR_INSUFFICIENT_BUFFER
// and both sizes set to what is needed. A SID with no name fails with
// ERROR_NONE_MAPPED.
inline BOOL LookupAccountSidW(LPCWSTR systemName, PSID sid, LPWSTR name, LPDWORD nameSize, LPWSTR domain,
                              LPDWORD domainSize, PSID_NAME_USE use)
{
    return SecurityBackend().LookupAccountSidW(systemName, sid, name, nameSize, domain, domainSize, use);
}
// The SID of an account name ("user", "domain\user", a well-known name).
inline BOOL LookupAccountNameW(LPCWSTR systemName, LPCWSTR accountName, PSID sid, LPDWORD sidSize, LPWSTR domain,
                               LPDWORD domainSize, PSID_NAME_USE use)
{
    return SecurityBackend().LookupAccountNameW(systemName, accountName, sid, sidSize, domain, domainSize, use);
}
// The process token: a handle closed with CloseHandle.
inline BOOL OpenProcessToken(HANDLE process, DWORD access, PHANDLE token)
{
    return SecurityBackend().OpenProcessToken(process, access, token);
}
// The LUID of a privilege name ("SeBackupPrivilege", ...); an unknown name
// fails with ERROR_NO_SUCH_PRIVILEGE.
inline BOOL LookupPrivilegeValueW(LPCWSTR systemName, LPCWSTR privilegeName, PLUID luid)
{
    return SecurityBackend().LookupPrivilegeValueW(systemName, privilegeName, luid);
}
// Whether the token has the privileges of the set enabled (all of them with
// PRIVILEGE_SET_ALL_NECESSARY, else any); marks each enabled one with
// SE_PRIVILEGE_USED_FOR_ACCESS. The token handle needs TOKEN_QUERY.
inline BOOL PrivilegeCheck(HANDLE token, PPRIVILEGE_SET privileges, LPBOOL result)
{
    return SecurityBackend().PrivilegeCheck(token, privileges, result);
}
// Enables or disables privileges the token holds. As on the system, the call
// succeeds when it could run at all: when a privilege asked for is not held
// it returns TRUE with the last error ERROR_NOT_ALL_ASSIGNED (1300), else
// TRUE with ERROR_SUCCESS. The token is the process's own, kept in memory:
// it holds SeBackupPrivilege, SeRestorePrivilege, SeSecurityPrivilege and
// SeTakeOwnershipPrivilege when the process runs as root (effective uid 0) or
// has the matching capability (CAP_DAC_READ_SEARCH, CAP_DAC_OVERRIDE,
// CAP_SYS_ADMIN, CAP_CHOWN), all disabled at first; SeChangeNotifyPrivilege
// is held and enabled. The handle needs TOKEN_ADJUST_PRIVILEGES.
inline BOOL AdjustTokenPrivileges(HANDLE token, BOOL disableAll, PTOKEN_PRIVILEGES newState, DWORD length,
                                  PTOKEN_PRIVILEGES previousState, PDWORD returnLength)
{
    return SecurityBackend().AdjustTokenPrivileges(token, disableAll, newState, length, previousState, returnLength);
}

// The revision, or the entry count and the bytes in use and free, of an ACL.
// Bytes in use: the header and every entry the count names; free: the rest
// of the ACL's size. An ACL that is not valid fails with ERROR_INVALID_ACL, a
// record too short for the class with ERROR_INSUFFICIENT_BUFFER, another
// class with ERROR_INVALID_PARAMETER.
inline BOOL GetAclInformation(PACL acl, LPVOID information, DWORD length, ACL_INFORMATION_CLASS which)
{
    return SecurityBackend().GetAclInformation(acl, information, length, which);
}

// Whether the process token has a privilege enabled now (for the layer's
// own checks, e.g. SACL access).
bool IsPrivilegeEnabled(LPCWSTR privilegeName);
