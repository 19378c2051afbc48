/*
 * Turns Windows access-control lists into property values that can be shown as text, compared for
 * equality and stored. SetFromACL, Read and Copy refill a list, and mForm then tells the other
 * methods which members count: none for a null list, mDigest for a large one, and otherwise the
 * revision, size, count and entries. An entry writes itself in two ways, Write for storage and
 * WriteIdentity for the digest. The fields follow one another without tags, so the order in each
 * Read has to match its Write.
 */
#include "fco/nt31acl.h"
#include "core/archive.h"
#include "core/coreerrors.h"
#include "core/corepackage.h"
#include "core/kvlocale.h"
#include "core/serializerimpl.h"
#include "fco/fcopropimpl.h"
#include "platform/format.h"
#include "platform/lebytes.h"

#include <cstring>

KV_DEFINE_TYPEDSERIALIZABLE(cNT31ACE, u"cNT31ACE", 1)
KV_DEFINE_TYPEDSERIALIZABLE(cNT31ACL, u"cNT31ACL", 1)

namespace {

// The comparison rules shared by entries and lists; true and the result when
// they decide.
bool ComparePreamble(const iFCOProp* self, const iFCOProp* other, iFCOProp::Op op, iFCOProp::CmpResult& result)
{
    if (ComparePropPreamble(self, other, op, result))
        return true;
    // Entries and lists have no order among themselves, so operators other than equal and not
    // equal are answered as unsupported before the types are looked at.
    if (op != iFCOProp::OP_EQ && op != iFCOProp::OP_NE) {
        result = iFCOProp::CMP_UNSUPPORTED;
        return true;
    }
    return false;
}

iFCOProp::CmpResult Answer(bool equal, iFCOProp::Op op)
{
    // Inverts the answer for OP_NE: with equal false, both sides of the inner comparison are
    // false, so the result is CMP_TRUE.
    return (op == iFCOProp::OP_EQ) == equal ? iFCOProp::CMP_TRUE : iFCOProp::CMP_FALSE;
}

struct cFlagName {
    uint8_t bit;
    const TCHAR* name;
};
// The order of the rows is the order of the output, which is why 0x80 stands before 0x40. Flags
// 0x83 print as "OiCiFa".
const cFlagName kFlagNames[] = {
    {0x01, u"Oi"}, {0x02, u"Ci"}, {0x04, u"Np"}, {0x08, u"Io"}, {0x10, u"Ia"}, {0x80, u"Fa"}, {0x40, u"Sa"},
};

using le::Get16;
using le::Get32;

} // namespace

cNT31ACE::cNT31ACE(uint8_t type, uint8_t flags, uint32_t mask, PSID sid) : mType(type), mFlags(flags), mMask(mask)
{
    mSid.SetSid(sid);
}

TSTRING cNT31ACE::AsString() const
{
    TSTRING text;
    switch (mType) {
    case TYPE_ALLOW: text = u"Allow: "; break;
    case TYPE_DENY: text = u"Deny:  "; break;
    case TYPE_AUDIT: text = u"Audit: "; break;
    default: text = u"Unknown Type: "; break;
    }
    TSTRING name = mSid.GetAccountName();
    TSTRING sid = mSid.AsString();
    // Without a usable name, or with one that merely repeats the SID, the SID is written once
    // instead of twice.
    if (name.empty() || name == sid || name == CoreString(STR_UNKNOWN))
        text += sid;
    else
        text += name + u" (" + sid + u")";
    text += u"\n   Mask:0x";
    TSTRING hex;
    cKVLocale::FormatHex(hex, mMask);
    // Pads to eight digits: a mask of 0x1F01FF has six, so two zeros go first. The test also keeps
    // the unsigned subtraction from wrapping round.
    if (hex.size() < 8)
        text.append(8 - hex.size(), u'0');
    text += hex;
    text += u" Flags: ";
    if (mFlags == 0)
        text += u"None";
    for (const cFlagName& f : kFlagNames)
        if (mFlags & f.bit)
            text += f.name;
    return text;
}

bool cNT31ACE::IsEqual(const cNT31ACE& other) const
{
    return mType == other.mType && mFlags == other.mFlags && mMask == other.mMask
           && mSid.Compare(&other.mSid, OP_EQ) == CMP_TRUE;
}

iFCOProp::CmpResult cNT31ACE::Compare(const iFCOProp* other, Op op) const
{
    CmpResult result;
    if (ComparePreamble(this, other, op, result))
        return result;
    const auto* same = dynamic_cast<const cNT31ACE*>(other);
    if (!same)
        return CMP_WRONG_PROP_TYPE;
    return Answer(IsEqual(*same), op);
}

void cNT31ACE::Copy(const iFCOProp* other)
{
    if (const auto* same = dynamic_cast<const cNT31ACE*>(other)) {
        mType = same->mType;
        mFlags = same->mFlags;
        mMask = same->mMask;
        mSid.Copy(&same->mSid);
    }
}

void cNT31ACE::Read(iSerializer* serializer, int32_t version)
{
    if (version > 1)
        throw eSerializerVersionMismatch(u"NT31_ACE Property Read");
    // int16 type, int16 flags, int32 mask, read in one go.
    uint8_t head[8];
    // The eight bytes are the three fields that Write puts before the SID. They are unpacked only
    // after the SID has been read, so a failure there leaves the old type, flags and mask in
    // place.
    serializer->ReadExactly(head, sizeof head);
    serializer->ReadObjectInPlace(&mSid);
    mType = static_cast<uint8_t>(cArchive::GetInt16(head));
    mFlags = static_cast<uint8_t>(cArchive::GetInt16(head + 2));
    mMask = static_cast<uint32_t>(cArchive::GetInt32(head + 4));
}

void cNT31ACE::Write(iSerializer* serializer) const
{
    serializer->WriteInt16(mType);
    serializer->WriteInt16(mFlags);
    // The cast keeps the bit pattern: a mask with its top bit set is stored as a negative number,
    // and Read casts it back to the same mask.
    serializer->WriteInt32(static_cast<int32_t>(mMask));
    serializer->WriteObjectInPlace(&mSid);
}

// Feeds the digest. Changing the order or width of these fields would give the same ACL a new
// digest, which would then differ from the digests already stored.
void cNT31ACE::WriteIdentity(iSerializer* serializer) const
{
    serializer->WriteInt16(mType);
    serializer->WriteInt16(mFlags);
    serializer->WriteInt32(static_cast<int32_t>(mMask));
    mSid.WriteIdentity(serializer);
}

// The entries are held by unique_ptr, so a memberwise copy is impossible; Copy clones each of
// them.
cNT31ACL::cNT31ACL(const cNT31ACL& other) : iFCOPropList() { Copy(&other); }

cNT31ACL& cNT31ACL::operator=(const cNT31ACL& other)
{
    if (this != &other)
        Copy(&other);
    return *this;
}

cNT31ACL::~cNT31ACL() { Clear(); }

// Leaves mDigest as it was, since the text, comparison, copy and write methods look at it only
// when mForm is FORM_DIGEST.
void cNT31ACL::Clear()
{
    mEntries.clear();
    mForm = FORM_NULL;
    mRevision = 0;
    mSize = 0;
    mEntryCount = 0;
}

void cNT31ACL::SetFromACL(PACL acl)
{
    Clear();
    if (!acl)
        return;
    ACL_SIZE_INFORMATION size{};
    ACL_REVISION_INFORMATION revision{};
    if (!GetAclInformation(acl, &size, sizeof size, AclSizeInformation)
        || !GetAclInformation(acl, &revision, sizeof revision, AclRevisionInformation))
        throw eWin32(u"GetAclInformation", nullptr, static_cast<int>(GetLastError()));
    mRevision = static_cast<uint8_t>(revision.AclRevision);
    mSize = static_cast<uint16_t>(size.AclBytesInUse);
    mEntryCount = static_cast<uint16_t>(size.AceCount);
    // Exactly 2048 bytes in use still keeps the entries; 2049 turns the list into a digest.
    bool digest = size.AclBytesInUse > MAX_ENTRY_FORM_SIZE;

    cMemoryArchive archive(cMemoryArchive::DEFAULT_MAX_SIZE);
    cSerializerImpl serializer(&archive, cSerializerImpl::S_WRITE);
    if (digest)
        serializer.Begin();
    // The loop has no count of its own: it ends when GetAce fails for an index past the last
    // entry.
    for (DWORD i = 0;; ++i) {
        LPVOID raw = nullptr;
        if (!GetAce(acl, i, &raw))
            break;
        const uint8_t* ace = static_cast<const uint8_t*>(raw);
        uint8_t type = ace[0];
        if (type > cNT31ACE::TYPE_AUDIT)
            continue;
        // An entry holds its type at byte 0, flags at 1, size at 2, mask at 4 and SID from 8, with
        // the number of sub-authorities at 9. The fixed part takes 16 bytes and each sub-authority
        // four more, so two of them need 24; with a size of 20 the SID is not set. Testing for 16
        // first keeps the read of byte 9 inside the entry.
        uint16_t aceSize = Get16(ace + 2);
        auto entry = std::make_unique<cNT31ACE>(type, ace[1], aceSize >= 8 ? Get32(ace + 4) : 0, nullptr);
        // The SID must lie inside its entry.
        if (aceSize >= 16 && 16u + 4u * ace[9] <= aceSize)
            entry->mSid.SetSid(const_cast<uint8_t*>(ace + 8));
        if (digest)
            entry->WriteIdentity(&serializer);
        else
            mEntries.push_back(std::move(entry));
    }
    // Writing leaves the archive at its end, so it is rewound before the hash runs over it. The
    // form is set last: if hashing raises, the list still counts as null.
    if (digest) {
        serializer.End();
        archive.Seek(0, cBidirArchive::BEGINNING);
        cArchiveHashRunner runner;
        runner.AddSig(&mDigest);
        runner.CalculateSignatures(archive);
        mForm = FORM_DIGEST;
    } else {
        mForm = FORM_ENTRIES;
    }
}

TSTRING cNT31ACL::AsString() const
{
    if (mForm == FORM_NULL)
        return u"Null";
    if (mForm == FORM_DIGEST)
        return mDigest.AsString();
    TSTRING text = u"Revision " + TSTRING(Sprintf(u"%d", mRevision)) + u", Size: " + Sprintf(u"%d", mSize)
                   + u", Number of ACEs: " + Sprintf(u"%d", mEntryCount) + u"\n";
    // Fewer entries may follow than the number in the heading, because that number includes the
    // types SetFromACL skipped.
    for (size_t i = 0; i < mEntries.size(); ++i) {
        text += mEntries[i]->AsString();
        if (i + 1 < mEntries.size())
            text += u"\n";
    }
    return text;
}

iFCOProp::CmpResult cNT31ACL::Compare(const iFCOProp* other, Op op) const
{
    CmpResult result;
    if (ComparePreamble(this, other, op, result))
        return result;
    const auto* same = dynamic_cast<const cNT31ACL*>(other);
    if (!same)
        return CMP_WRONG_PROP_TYPE;
    // Lists of different forms are unequal, and two null lists are equal. For digests the
    // revision, size and count are ignored; Copy and Write do not carry them, so a copied or
    // stored digest list still equals its source.
    bool equal = mForm == same->mForm;
    if (equal && mForm == FORM_DIGEST)
        equal = mDigest.IsEqual(same->mDigest);
    else if (equal && mForm != FORM_NULL) {
        // Comparing the number of entries first keeps the index below within both lists. Entries
        // are matched by position, so the same entries in another order make the lists unequal.
        equal = mRevision == same->mRevision && mSize == same->mSize && mEntryCount == same->mEntryCount
                && mEntries.size() == same->mEntries.size();
        for (size_t i = 0; equal && i < mEntries.size(); ++i)
            equal = mEntries[i]->IsEqual(*same->mEntries[i]);
    }
    return Answer(equal, op);
}

void cNT31ACL::Copy(const iFCOProp* other)
{
    const auto* same = dynamic_cast<const cNT31ACL*>(other);
    // A copy from itself has to stop here, because Clear would destroy the entries about to be
    // cloned. A value of another type leaves this list unchanged.
    if (!same || same == this)
        return;
    Clear();
    mForm = same->mForm;
    if (mForm == FORM_DIGEST) {
        mDigest.Copy(&same->mDigest);
    } else if (mForm != FORM_NULL) {
        mRevision = same->mRevision;
        mSize = same->mSize;
        mEntryCount = same->mEntryCount;
        for (const auto& e : same->mEntries) {
            auto copy = std::make_unique<cNT31ACE>();
            copy->Copy(e.get());
            mEntries.push_back(std::move(copy));
        }
    }
}

void cNT31ACL::Read(iSerializer* serializer, int32_t version)
{
    if (version > 1)
        throw eSerializerVersionMismatch(u"NT31_ACL Property Read");
    Clear();
    int16_t form;
    serializer->ReadInt16(form);
    if (form == FORM_NULL)
        return;
    if (form == FORM_DIGEST) {
        // The form is set only once the digest has been read, so a failing read leaves a null
        // list.
        mDigest.Read(serializer);
        mForm = FORM_DIGEST;
        return;
    }
    int16_t revision, size, count;
    int32_t kept;
    serializer->ReadInt16(revision);
    serializer->ReadInt16(size);
    serializer->ReadInt16(count);
    // This is the number of entry records that follow, while count is the system's figure and may
    // be higher. Zero or less reads none.
    serializer->ReadInt32(kept);
    mForm = form;
    mRevision = static_cast<uint8_t>(revision);
    // Undoes the signed storage: a size of 40000 is written as -25536 and becomes 40000 again
    // here.
    mSize = static_cast<uint16_t>(size);
    mEntryCount = static_cast<uint16_t>(count);
    // Each entry comes with its own record: a damaged count cannot make the
    // reader allocate ahead of what the stream holds.
    for (int32_t i = 0; i < kept; ++i)
        mEntries.emplace_back(ReadAndCreateObjectAs<cNT31ACE>(serializer));
}

void cNT31ACL::Write(iSerializer* serializer) const
{
    serializer->WriteInt16(static_cast<int16_t>(mForm));
    if (mForm == FORM_NULL)
        return;
    if (mForm == FORM_DIGEST) {
        mDigest.Write(serializer);
        return;
    }
    serializer->WriteInt16(mRevision);
    serializer->WriteInt16(static_cast<int16_t>(mSize));
    serializer->WriteInt16(static_cast<int16_t>(mEntryCount));
    serializer->WriteInt32(static_cast<int32_t>(mEntries.size()));
    // Each entry goes out with its type because Read creates the objects from the stream through
    // ReadAndCreateObjectAs.
    for (const auto& e : mEntries)
        serializer->WriteObjectWithType(e.get());
}

// The iterator is allocated for the caller, who frees it with DestroyIter. It refers to this list
// without copying it, so the list has to outlive it.
const iFCOPropListElemIter* cNT31ACL::GetElemIter() const { return new cNT31ACEIter(*this); }
iFCOPropListElemIter* cNT31ACL::GetElemIter() { return new cNT31ACEIter(*this); }

int cNT31ACL::AddElem(iFCOPropListElem* elem)
{
    // Takes ownership at once, so an element of the wrong type is deleted when the exception
    // leaves, as is one for which the vector cannot grow. Ownership is released only after the
    // vector holds the entry. The result is the new number of entries, not the index.
    std::unique_ptr<iFCOPropListElem> owned(elem);
    auto* entry = dynamic_cast<cNT31ACE*>(elem);
    if (!entry)
        throw eInternal(u"nt31acl", __LINE__);
    mEntries.emplace_back(entry);
    (void)owned.release();
    return static_cast<int>(mEntries.size());
}
