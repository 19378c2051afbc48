// SIDs, ACLs and self-relative security descriptors for tests, built from
// their parts.
#pragma once

#include "platform/win32security.h"

#include <initializer_list>
#include <vector>

namespace kvtest {

// The SID of a text such as "S-1-5-32-544"; empty for a text that is none.
std::vector<BYTE> TestSid(LPCWSTR text);
// An ACL of one ACE of the type, flags and mask per SID.
std::vector<BYTE> TestAcl(const std::vector<std::vector<BYTE>>& sids, BYTE type = ACCESS_ALLOWED_ACE_TYPE,
                          DWORD mask = 0x20019, BYTE flags = CONTAINER_INHERIT_ACE);
// A self-relative descriptor of the parts given; an empty part is left out.
std::vector<BYTE> TestDescriptor(const std::vector<BYTE>& owner, const std::vector<BYTE>& group,
                                 std::vector<BYTE> dacl, std::vector<BYTE> sacl = {});

} // namespace kvtest
