/*
 * Builds SIDs, ACLs and security descriptors as byte vectors, so tests pass them around by value
 * and free nothing by hand. The vectors from the first two functions are the parts the third one
 * joins.
 */
#include "tests/support/sdsupport.h"

#include <algorithm>
#include <cstddef>

namespace kvtest {

std::vector<BYTE> TestSid(LPCWSTR text) { return SidOfString(text); }

std::vector<BYTE> TestAcl(const std::vector<std::vector<BYTE>>& sids, BYTE type, DWORD mask, BYTE flags)
{
    cAclBuilder acl;
    for (const std::vector<BYTE>& sid : sids)
        acl.Add(type, flags, mask, sid);
    return acl.Finish();
}

std::vector<BYTE> TestDescriptor(const std::vector<BYTE>& owner, const std::vector<BYTE>& group,
                                 std::vector<BYTE> dacl, std::vector<BYTE> sacl)
{
    // The present flags come from the same emptiness test as the pointers, so an empty dacl means
    // no DACL at all, not a DACL without entries.
    return MakeSelfRelativeSecurityDescriptor(owner.empty() ? nullptr : const_cast<BYTE*>(owner.data()),
                                              group.empty() ? nullptr : const_cast<BYTE*>(group.data()),
                                              sacl.empty() ? nullptr : reinterpret_cast<PACL>(sacl.data()),
                                              !sacl.empty(),
                                              dacl.empty() ? nullptr : reinterpret_cast<PACL>(dacl.data()),
                                              !dacl.empty());
}

} // namespace kvtest
