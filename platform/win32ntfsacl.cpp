/*
 * Keeps a whole security descriptor as one self-relative blob in the extended attribute
 * system.ntfs_acl. Reading fetches the blob and validates it; writing splits the current blob,
 * swaps in the parts the caller selected and stores the result, so the current descriptor has to
 * be at hand before a write.
 */
#include "platform/securityparts.h"
#include "platform/win32security.h"

#include <string>
#include <sys/xattr.h>

using namespace securityparts;

namespace securityparts {

bool ReadNtfsDescriptor(const cAttributeSource& source, tBytes& sd)
{
    ssize_t want = source.Get("system.ntfs_acl", nullptr, 0);
    if (want <= 0)
        return false;
    sd.resize(static_cast<size_t>(want));
    ssize_t n = source.Get("system.ntfs_acl", sd.data(), sd.size());
    if (n <= 0)
        return false;
    // The second call may return fewer bytes than the first announced, so the buffer is cut to
    // what was read.
    sd.resize(static_cast<size_t>(n));
    return IsValidSelfRelativeDescriptor(sd.data(), static_cast<DWORD>(sd.size()));
}

BOOL WriteNtfsDescriptor(const std::string& path, SECURITY_INFORMATION information, const cDescriptorParts& given,
                         const tBytes& current)
{
    cDescriptorParts merged;
    SplitDescriptor(current.data(), static_cast<DWORD>(current.size()), merged);
    if (information & OWNER_SECURITY_INFORMATION)
        merged.owner = given.owner;
    if (information & GROUP_SECURITY_INFORMATION)
        merged.group = given.group;
    if (information & DACL_SECURITY_INFORMATION) {
        merged.dacl = given.dacl;
        merged.daclPresent = given.daclPresent;
        // Just these two control bits follow the given DACL; the others stay as the current
        // descriptor has them.
        merged.control = (merged.control & ~(SE_DACL_PROTECTED | 0x0400))
                         | (given.control & (SE_DACL_PROTECTED | 0x0400));
    }
    if (information & SACL_SECURITY_INFORMATION) {
        merged.sacl = given.sacl;
        merged.saclPresent = given.saclPresent;
    }
    // Each write replaces the whole attribute, so the unselected parts are joined in again from
    // the current descriptor.
    tBytes sd = JoinDescriptor(merged, OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION
                                           | DACL_SECURITY_INFORMATION | SACL_SECURITY_INFORMATION);
    if (::lsetxattr(path.c_str(), "system.ntfs_acl", sd.data(), sd.size(), 0) != 0) {
        SetLastErrorFromErrno();
        return FALSE;
    }
    return TRUE;
}

} // namespace securityparts
