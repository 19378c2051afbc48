#include "tests/support/sdsupport.h"

#include <algorithm>
#include <cstddef>

namespace kvtest {

std::vector<BYTE> TestSid(LPCWSTR text)
{
    PSID sid = nullptr;
    if (!ConvertStringSidToSidW(text, &sid))
        return {};
    std::vector<BYTE> bytes(static_cast<BYTE*>(sid), static_cast<BYTE*>(sid) + GetLengthSid(sid));
    LocalFree(sid);
    return bytes;
}

std::vector<BYTE> TestAcl(const std::vector<std::vector<BYTE>>& sids, BYTE type, DWORD mask, BYTE flags)
{
    std::vector<BYTE> acl(8);
    for (const std::vector<BYTE>& sid : sids) {
        size_t at = acl.size();
        acl.resize(at + 8 + sid.size());
        acl[at] = type;
        acl[at + 1] = flags;
        acl[at + 2] = static_cast<BYTE>(8 + sid.size());
        for (int b = 0; b < 4; ++b)
            acl[at + 4 + b] = static_cast<BYTE>(mask >> (8 * b));
        std::copy(sid.begin(), sid.end(), acl.begin() + static_cast<ptrdiff_t>(at + 8));
    }
    acl[0] = ACL_REVISION;
    acl[2] = static_cast<BYTE>(acl.size());
    acl[3] = static_cast<BYTE>(acl.size() >> 8);
    acl[4] = static_cast<BYTE>(sids.size());
    acl[5] = static_cast<BYTE>(sids.size() >> 8);
    return acl;
}

std::vector<BYTE> TestDescriptor(const std::vector<BYTE>& owner, const std::vector<BYTE>& group,
                                 std::vector<BYTE> dacl, std::vector<BYTE> sacl)
{
    return MakeSelfRelativeSecurityDescriptor(owner.empty() ? nullptr : const_cast<BYTE*>(owner.data()),
                                              group.empty() ? nullptr : const_cast<BYTE*>(group.data()),
                                              sacl.empty() ? nullptr : reinterpret_cast<PACL>(sacl.data()),
                                              !sacl.empty(),
                                              dacl.empty() ? nullptr : reinterpret_cast<PACL>(dacl.data()),
                                              !dacl.empty());
}

} // namespace kvtest
