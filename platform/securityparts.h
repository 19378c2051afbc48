// Inside the layer only: what the files of the Linux security backend share.
// Each file does one job: SIDs and account names (win32sid.cpp), descriptor
// and ACL bytes (win32descriptor.cpp), the POSIX ACL behind a DACL
// (win32posixacl.cpp), the NTFS volume's own descriptor (win32ntfsacl.cpp),
// the process token (win32token.cpp), and file security with the backend
// itself (win32security.cpp).
#pragma once

#include "platform/lebytes.h"
#include "platform/linuxfile.h"
#include "platform/win32security.h"

#include <cerrno>
#include <initializer_list>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <vector>

namespace securityparts {

using tBytes = std::vector<BYTE>;

using le::Get16;
using le::Get32;
using le::Put16;
using le::Put32;

inline BOOL Fail(DWORD code)
{
    SetLastError(code);
    return FALSE;
}

// SIDs: built from an authority and sub-authorities, and read back.
tBytes MakeSid(uint64_t authority, std::initializer_list<DWORD> subs);
inline const BYTE* Bytes(PSID sid) { return static_cast<const BYTE*>(sid); }
uint64_t Authority(PSID sid);
DWORD Sub(PSID sid, int i);
// Whether sid is the one of that authority and those sub-authorities.
bool SidIs(PSID sid, uint64_t authority, std::initializer_list<DWORD> subs);

// This host's accounts: S-1-22-1-uid and S-1-22-2-gid.
constexpr uint64_t kUnixAuthority = 22;
constexpr DWORD kUnixUsers = 1;
constexpr DWORD kUnixGroups = 2;

inline tBytes EveryoneSid() { return MakeSid(1, {0}); }
inline tBytes CreatorOwnerSid() { return MakeSid(3, {0}); }
inline tBytes CreatorGroupSid() { return MakeSid(3, {1}); }

// Names as the system compares them: ASCII letters in either case.
bool EqualsIgnoringCase(TSTRINGVIEW a, TSTRINGVIEW b);
inline bool IsLocalSystem(LPCWSTR systemName) { return !systemName || !*systemName; }

// Checks an ACL, or a SID, that lies in `room` bytes.
bool AclFits(const BYTE* acl, size_t room);
bool SidFits(const BYTE* sid, size_t room);

// The parts of a descriptor, each as bytes (empty: none).
struct cDescriptorParts {
    tBytes owner, group, sacl, dacl;
    bool saclPresent = false, daclPresent = false;
    WORD control = 0; // bits beyond the presence bits
};

// A valid self-relative descriptor into its parts; false (parts as they
// were) for one that is not valid.
bool SplitDescriptor(const BYTE* sd, DWORD length, cDescriptorParts& parts);
// The self-relative descriptor of the parts which names.
tBytes JoinDescriptor(const cDescriptorParts& p, SECURITY_INFORMATION which);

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

// The NTFS volume's own descriptor of an object: false when it has none
// that is valid.
bool ReadNtfsDescriptor(const cAttributeSource& source, tBytes& sd);
// Sets the parts that information names from given over the object's
// current NTFS descriptor (current).
BOOL WriteNtfsDescriptor(const std::string& path, SECURITY_INFORMATION information, const cDescriptorParts& given,
                         const tBytes& current);

// The descriptor of an object elsewhere, built from its status and POSIX
// ACLs; FALSE (ERROR_INVALID_ACL set) for an ACL that cannot be read.
BOOL DescribePosix(const struct stat& st, const cAttributeSource& source, cDescriptorParts& parts);
// Applies the owner, group and DACL that information names to the object
// named (a link in its place itself) as its owner, group, mode and POSIX ACLs.
BOOL ApplyPosix(const std::string& path, SECURITY_INFORMATION information, const cDescriptorParts& parts);

class cLinuxSecurityBackend : public iSecurityBackend {
public:
    BOOL GetFileSecurityW(LPCWSTR name, SECURITY_INFORMATION requested, PSECURITY_DESCRIPTOR descriptor, DWORD length,
                          LPDWORD lengthNeeded) override;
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
};

} // namespace securityparts
