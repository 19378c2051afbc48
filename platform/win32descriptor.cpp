/*
 * Reads, checks, takes apart and builds security descriptors in the self-relative form: a 20-byte
 * header holding a revision, control bits and four offsets, followed by the owner, group, SACL and
 * DACL. AclFits and SidFits are the bounds checks that IsValidSelfRelativeDescriptor applies to
 * the parts. SplitDescriptor runs that check before it copies the parts out, and JoinDescriptor
 * hands a chosen subset to MakeSelfRelativeSecurityDescriptor to lay out again. The query calls
 * mostly return pointers into the caller's memory, so their results live only as long as the
 * descriptor or ACL they came from.
 */
#include "platform/securityparts.h"
#include "platform/win32security.h"

#include <algorithm>
#include <vector>

using namespace securityparts;

namespace securityparts {

// Checks an ACL that lies in `room` bytes.
bool AclFits(const BYTE* acl, size_t room)
{
    // The fixed ACL header must be readable before its size (offset 2) and entry count (offset 4)
    // are looked at.
    if (room < 8)
        return false;
    WORD size = Get16(acl + 2);
    WORD count = Get16(acl + 4);
    if ((acl[0] != ACL_REVISION && acl[0] != 4) || size < 8 || size > room)
        return false;
    size_t pos = 8;
    for (WORD i = 0; i < count; ++i) {
        // An entry's own size field lies in its first four bytes, so these must fit before it is
        // read.
        if (pos + 4 > size)
            return false;
        WORD aceSize = Get16(acl + pos + 2);
        // The lower bound keeps the walk moving forward: a size of 0 would leave pos where it is.
        // With an ACL size of 28, one entry of 20 bytes ends at 8 + 20 = 28 and fits, while one of
        // 24 would end at 32 and fails.
        if (aceSize < 4 || pos + aceSize > size)
            return false;
        // Bytes left over after the last entry are allowed; GetAclInformation reports them as
        // free.
        pos += aceSize;
    }
    return true;
}

bool SidFits(const BYTE* sid, size_t room)
{
    // A SID is 8 bytes plus 4 for each sub-authority counted in sid[1], so two of them need 16
    // bytes. The test of room comes first because it makes sid[1] readable.
    return room >= 8 && sid[0] == SID_REVISION && sid[1] <= SID_MAX_SUB_AUTHORITIES && 8u + 4u * sid[1] <= room;
}

bool SplitDescriptor(const BYTE* sd, DWORD length, cDescriptorParts& parts)
{
    // The helpers below take lengths from the descriptor's own bytes, which holds only after this
    // check has bounded them.
    if (!IsValidSelfRelativeDescriptor(sd, length))
        return false;
    WORD control = Get16(sd + 2);
    DWORD off[4] = {Get32(sd + 4), Get32(sd + 8), Get32(sd + 12), Get32(sd + 16)};
    auto sidAt = [&](DWORD o) { return o ? tBytes(sd + o, sd + o + 8 + 4 * sd[o + 1]) : tBytes(); };
    auto aclAt = [&](DWORD o) { return o ? tBytes(sd + o, sd + o + Get16(sd + o + 2)) : tBytes(); };
    // A part with offset 0 becomes an empty vector, which JoinDescriptor later reads as no owner
    // or no group.
    parts.owner = sidAt(off[0]);
    parts.group = sidAt(off[1]);
    parts.saclPresent = (control & SE_SACL_PRESENT) != 0;
    // The validity check skips a list whose present bit is clear, so its offset must not be
    // followed. A list that is present with offset 0 gives saclPresent true and empty bytes, which
    // keeps a null list apart from an absent one.
    parts.sacl = parts.saclPresent ? aclAt(off[2]) : tBytes();
    parts.daclPresent = (control & SE_DACL_PRESENT) != 0;
    parts.dacl = parts.daclPresent ? aclAt(off[3]) : tBytes();
    // These three bits describe the layout and are set afresh when the parts are joined; the
    // remaining bits travel with the parts.
    parts.control = control & ~(SE_SELF_RELATIVE | SE_SACL_PRESENT | SE_DACL_PRESENT);
    return true;
}

tBytes JoinDescriptor(const cDescriptorParts& p, SECURITY_INFORMATION which)
{
    bool owner = (which & OWNER_SECURITY_INFORMATION) && !p.owner.empty();
    bool group = (which & GROUP_SECURITY_INFORMATION) && !p.group.empty();
    bool sacl = (which & SACL_SECURITY_INFORMATION) && p.saclPresent;
    bool dacl = (which & DACL_SECURITY_INFORMATION) && p.daclPresent;
    WORD keep = p.control;
    // The list bits go by what was asked for, so they stay when a requested list is absent. The
    // owner and group bits below go by whether the part is really written.
    if (!(which & DACL_SECURITY_INFORMATION))
        keep &= ~(SE_DACL_PROTECTED | SE_DACL_DEFAULTED | 0x0400 /* auto-inherited */);
    if (!(which & SACL_SECURITY_INFORMATION))
        keep &= ~(SE_SACL_PROTECTED | SE_SACL_DEFAULTED | 0x0800);
    if (!owner)
        keep &= ~SE_OWNER_DEFAULTED;
    if (!group)
        keep &= ~SE_GROUP_DEFAULTED;
    // A list that is present but empty here is passed as null with its flag true, so the result
    // has the present bit and offset 0, just as SplitDescriptor found it.
    return MakeSelfRelativeSecurityDescriptor(owner ? (PSID)p.owner.data() : nullptr,
                                              group ? (PSID)p.group.data() : nullptr,
                                              sacl && !p.sacl.empty() ? (PACL)p.sacl.data() : nullptr, sacl,
                                              dacl && !p.dacl.empty() ? (PACL)p.dacl.data() : nullptr, dacl, keep);
}

} // namespace securityparts

void cAclBuilder::Add(BYTE type, BYTE flags, ACCESS_MASK mask, const std::vector<BYTE>& sid)
{
    // The start is kept as an index, not a pointer, because the resize may move the buffer.
    size_t at = mAces.size();
    // Four bytes of entry header and four of access mask come before the SID: a 12-byte SID makes
    // a 20-byte entry.
    WORD size = static_cast<WORD>(8 + sid.size());
    mAces.resize(at + size);
    mAces[at] = type;
    mAces[at + 1] = flags;
    Put16(&mAces[at + 2], size);
    Put32(&mAces[at + 4], mask);
    std::memcpy(&mAces[at + 8], sid.data(), sid.size());
    ++mCount;
}

std::vector<BYTE> cAclBuilder::Finish() const
{
    // The builder is left unchanged, so more entries can be added and Finish called again. Without
    // entries the result is a valid 8-byte ACL, which as a DACL grants nothing, unlike a null
    // DACL.
    std::vector<BYTE> acl(8 + mAces.size());
    acl[0] = ACL_REVISION;
    Put16(&acl[2], static_cast<WORD>(acl.size()));
    Put16(&acl[4], mCount);
    std::copy(mAces.begin(), mAces.end(), acl.begin() + 8);
    return acl;
}

BOOL IsValidSelfRelativeDescriptor(const void* descriptor, DWORD length)
{
    const BYTE* sd = static_cast<const BYTE*>(descriptor);
    if (!sd || length < sizeof(SECURITY_DESCRIPTOR_RELATIVE) || sd[0] != SECURITY_DESCRIPTOR_REVISION
        || !(Get16(sd + 2) & SE_SELF_RELATIVE))
        return FALSE;
    WORD control = Get16(sd + 2);
    DWORD off[4] = {Get32(sd + 4), Get32(sd + 8), Get32(sd + 12), Get32(sd + 16)};
    for (int i = 0; i < 4; ++i) {
        // Offset 0 means the part is not there, which is valid for all four.
        if (!off[i])
            continue;
        // A part may not overlap the header, and keeping the offset below length also stops length
        // - off[i] from wrapping around.
        if (off[i] < sizeof(SECURITY_DESCRIPTOR_RELATIVE) || off[i] >= length)
            return FALSE;
        bool ok = i < 2 ? SidFits(sd + off[i], length - off[i])
                        : (!(control & (i == 2 ? SE_SACL_PRESENT : SE_DACL_PRESENT))
                           || AclFits(sd + off[i], length - off[i]));
        if (!ok)
            return FALSE;
    }
    return TRUE;
}

BOOL IsValidSecurityDescriptor(PSECURITY_DESCRIPTOR descriptor)
{
    // The length is not known here: each part is checked within the longest
    // room a valid descriptor could give it.
    return descriptor && IsValidSelfRelativeDescriptor(descriptor, 0xFFFF * 4);
}

// Finds the length as the furthest end of any part, since the parts may lie in any order. An owner
// of 16 bytes at 20 and a DACL of 28 bytes at 36 give 64. The descriptor must already be valid, as
// the offsets are followed unchecked.
DWORD GetSecurityDescriptorLength(PSECURITY_DESCRIPTOR descriptor)
{
    const BYTE* sd = static_cast<const BYTE*>(descriptor);
    if (!sd)
        return 0;
    WORD control = Get16(sd + 2);
    DWORD end = sizeof(SECURITY_DESCRIPTOR_RELATIVE);
    DWORD off[4] = {Get32(sd + 4), Get32(sd + 8), Get32(sd + 12), Get32(sd + 16)};
    for (int i = 0; i < 2; ++i)
        if (off[i])
            end = std::max<DWORD>(end, off[i] + 8 + 4 * sd[off[i] + 1]);
    // A list counts only when its present bit is set, the same rule the validity check follows.
    if (off[2] && (control & SE_SACL_PRESENT))
        end = std::max<DWORD>(end, off[2] + Get16(sd + off[2] + 2));
    if (off[3] && (control & SE_DACL_PRESENT))
        end = std::max<DWORD>(end, off[3] + Get16(sd + off[3] + 2));
    return end;
}

BOOL GetSecurityDescriptorControl(PSECURITY_DESCRIPTOR descriptor, WORD* control, LPDWORD revision)
{
    if (!descriptor || !control || !revision)
        return Fail(ERROR_INVALID_PARAMETER);
    const BYTE* sd = static_cast<const BYTE*>(descriptor);
    *control = Get16(sd + 2);
    *revision = sd[0];
    return TRUE;
}

namespace {

BOOL PartOf(PSECURITY_DESCRIPTOR descriptor, int field, void** part)
{
    if (!descriptor || !part)
        return Fail(ERROR_INVALID_PARAMETER);
    BYTE* sd = static_cast<BYTE*>(descriptor);
    // The offsets start at byte 4 in the order owner, group, SACL, DACL, so field 3 is read at
    // byte 16.
    DWORD off = Get32(sd + 4 + 4 * field);
    *part = off ? sd + off : nullptr;
    return TRUE;
}

} // namespace

BOOL GetSecurityDescriptorOwner(PSECURITY_DESCRIPTOR descriptor, PSID* owner, LPBOOL defaulted)
{
    if (!PartOf(descriptor, 0, owner))
        return FALSE;
    if (defaulted)
        *defaulted = (Get16(static_cast<BYTE*>(descriptor) + 2) & SE_OWNER_DEFAULTED) != 0;
    return TRUE;
}

BOOL GetSecurityDescriptorGroup(PSECURITY_DESCRIPTOR descriptor, PSID* group, LPBOOL defaulted)
{
    if (!PartOf(descriptor, 1, group))
        return FALSE;
    if (defaulted)
        *defaulted = (Get16(static_cast<BYTE*>(descriptor) + 2) & SE_GROUP_DEFAULTED) != 0;
    return TRUE;
}

namespace {

// One of the descriptor's access lists (part 2 the SACL, 3 the DACL), with
// the control bits that say whether it is present and defaulted.
BOOL GetDescriptorAcl(PSECURITY_DESCRIPTOR descriptor, int part, WORD presentBit, WORD defaultedBit, LPBOOL present,
                      PACL* acl, LPBOOL defaulted)
{
    void* found = nullptr;
    if (!present || !PartOf(descriptor, part, &found))
        return Fail(ERROR_INVALID_PARAMETER);
    WORD control = Get16(static_cast<BYTE*>(descriptor) + 2);
    *present = (control & presentBit) != 0;
    // When the list is absent, acl and defaulted are left untouched, so callers must look at
    // present first. Present with a null acl is a null list, which for a DACL means no
    // restriction.
    if (*present) {
        if (acl)
            *acl = static_cast<PACL>(found);
        if (defaulted)
            *defaulted = (control & defaultedBit) != 0;
    }
    return TRUE;
}

} // namespace

BOOL GetSecurityDescriptorSacl(PSECURITY_DESCRIPTOR descriptor, LPBOOL present, PACL* sacl, LPBOOL defaulted)
{
    return GetDescriptorAcl(descriptor, 2, SE_SACL_PRESENT, SE_SACL_DEFAULTED, present, sacl, defaulted);
}

BOOL GetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR descriptor, LPBOOL present, PACL* dacl, LPBOOL defaulted)
{
    return GetDescriptorAcl(descriptor, 3, SE_DACL_PRESENT, SE_DACL_DEFAULTED, present, dacl, defaulted);
}

BOOL IsValidAcl(PACL acl)
{
    // The ACL is measured against its own size field, so the caller must guarantee that this many
    // bytes are readable.
    return acl && AclFits(reinterpret_cast<const BYTE*>(acl), Get16(reinterpret_cast<const BYTE*>(acl) + 2));
}

namespace securityparts {

BOOL cLinuxSecurityBackend::GetAclInformation(PACL acl, LPVOID information, DWORD length, ACL_INFORMATION_CLASS which)
{
    if (!IsValidAcl(acl))
        return Fail(ERROR_INVALID_ACL);
    if (!information)
        return Fail(ERROR_INVALID_PARAMETER);
    const BYTE* p = reinterpret_cast<const BYTE*>(acl);
    if (which == AclRevisionInformation) {
        if (length < sizeof(ACL_REVISION_INFORMATION))
            return Fail(ERROR_INSUFFICIENT_BUFFER);
        static_cast<ACL_REVISION_INFORMATION*>(information)->AclRevision = p[0];
        return TRUE;
    }
    if (which != AclSizeInformation)
        return Fail(ERROR_INVALID_PARAMETER);
    if (length < sizeof(ACL_SIZE_INFORMATION))
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    WORD count = Get16(p + 4);
    // The walk needs no bounds checks because IsValidAcl has already followed the same entries. A
    // 64-byte ACL with one 20-byte entry gives 28 bytes in use and 36 free.
    DWORD used = 8;
    for (WORD i = 0; i < count; ++i)
        used += Get16(p + used + 2);
    auto* size = static_cast<ACL_SIZE_INFORMATION*>(information);
    size->AceCount = count;
    size->AclBytesInUse = used;
    size->AclBytesFree = Get16(p + 2) - used;
    return TRUE;
}

} // namespace securityparts

BOOL GetAce(PACL acl, DWORD index, LPVOID* ace)
{
    if (!IsValidAcl(acl) || !ace)
        return Fail(ERROR_INVALID_PARAMETER);
    BYTE* p = reinterpret_cast<BYTE*>(acl);
    if (index >= Get16(p + 4))
        return Fail(ERROR_INVALID_PARAMETER);
    // Entries vary in size, so reaching one means stepping over those before it: after a first
    // entry of 20 bytes, index 1 is at 28. The result points into the ACL and is not a copy.
    size_t pos = 8;
    for (DWORD i = 0; i < index; ++i)
        pos += Get16(p + pos + 2);
    *ace = p + pos;
    return TRUE;
}

std::vector<BYTE> MakeSelfRelativeSecurityDescriptor(PSID owner, PSID group, PACL sacl, bool saclPresent, PACL dacl,
                                                     bool daclPresent, WORD extraControl)
{
    std::vector<BYTE> sd(sizeof(SECURITY_DESCRIPTOR_RELATIVE));
    sd[0] = SECURITY_DESCRIPTOR_REVISION;
    WORD control = static_cast<WORD>(SE_SELF_RELATIVE | extraControl);
    auto append = [&sd](const void* part, size_t size, size_t field) {
        // The offset is the size before the part is added, so this must come before the insert.
        // The first part lands at 20.
        Put32(&sd[4 + 4 * field], static_cast<DWORD>(sd.size()));
        const BYTE* p = static_cast<const BYTE*>(part);
        sd.insert(sd.end(), p, p + size);
    };
    // A null or invalid SID is left out without an error, and its offset stays 0.
    if (owner && IsValidSid(owner))
        append(owner, GetLengthSid(owner), 0);
    if (group && IsValidSid(group))
        append(group, GetLengthSid(group), 1);
    if (saclPresent) {
        control |= SE_SACL_PRESENT;
        if (sacl)
            append(sacl, Get16(reinterpret_cast<const BYTE*>(sacl) + 2), 2);
    }
    if (daclPresent) {
        control |= SE_DACL_PRESENT;
        if (dacl)
            append(dacl, Get16(reinterpret_cast<const BYTE*>(dacl) + 2), 3);
    }
    // Written last, because the present bits are gathered while the lists are appended.
    Put16(&sd[2], control);
    return sd;
}
