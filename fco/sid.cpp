/*
 * Turns Windows SIDs and stored records into small values backed by two process-wide tables, and
 * back into text and records. SetSid and Read both split a SID into its domain part and last
 * sub-authority, intern the domain, then make sure the name cache has an entry for the pair. The
 * domain must come first, because its index is half of the cache key. Compare and Copy work on the
 * members alone, while AsString and WriteIdentity follow the index back to the full domain.
 */
#include "fco/sid.h"
#include "core/archive.h"
#include "core/corepackage.h"
#include "core/serializer.h"
#include "fco/fcopropimpl.h"
#include "platform/format.h"
#include "platform/lebytes.h"
#include "platform/nodestructor.h"

#include <algorithm>
#include <array>

KV_DEFINE_TYPEDSERIALIZABLE(cSID, u"cSID", 1)

namespace {

// The count is compared as well as the sub-authorities because subs is empty for a count of 0 and
// of 1. Without it S-1-5 and S-1-5-0, both with a relative identifier of 0, could share an index
// and compare equal.
bool SameDomain(const cSIDDomain& domain, const uint8_t (&authority)[6], uint8_t count,
                std::span<const uint32_t> subs)
{
    return domain.count == count && std::equal(authority, authority + 6, domain.authority) &&
           std::equal(subs.begin(), subs.end(), domain.subs.begin(), domain.subs.end());
}

} // namespace

bool cSIDDomain::operator==(const cSIDDomain& other) const
{
    return SameDomain(*this, other.authority, other.count, other.subs);
}

cSIDDomainTable& cSIDDomainTable::GetInstance()
{
    static tNoDestructor<cSIDDomainTable> table;
    return *table;
}

int32_t cSIDDomainTable::FindOrAdd(const cSIDDomain& domain)
{
    return FindOrAdd(domain.authority, domain.count, domain.subs);
}

// The scan is linear and a new record goes at the end, so an index already handed out keeps its
// meaning. Growth can move the records, so a reference from At must not be held across a call that
// may add one.
int32_t cSIDDomainTable::FindOrAdd(const uint8_t (&authority)[6], uint8_t count, std::span<const uint32_t> subs)
{
    for (size_t i = 0; i < mDomains.size(); ++i)
        if (SameDomain(mDomains[i], authority, count, subs))
            return static_cast<int32_t>(i);
    cSIDDomain& added = mDomains.emplace_back();
    std::copy(authority, authority + 6, added.authority);
    added.count = count;
    added.subs.assign(subs.begin(), subs.end());
    return static_cast<int32_t>(mDomains.size() - 1);
}

cSIDNameCache& cSIDNameCache::GetInstance()
{
    static tNoDestructor<cSIDNameCache> cache;
    return *cache;
}

const TSTRING* cSIDNameCache::Find(int32_t domain, uint32_t rid) const
{
    auto it = mNames.find({domain, rid});
    return it == mNames.end() ? nullptr : &it->second;
}

void cSIDNameCache::Add(int32_t domain, uint32_t rid, const TSTRING& name)
{
    mNames.emplace(std::make_pair(domain, rid), name);
}

cSID::cSID(PSID sid)
{
    if (sid)
        SetSid(sid);
}

void cSID::SetSid(PSID sid)
{
    if (!sid || !IsValidSid(sid))
        return;
    cSIDDomain domain;
    const SID_IDENTIFIER_AUTHORITY* authority = GetSidIdentifierAuthority(sid);
    for (int i = 0; i < 6; ++i)
        domain.authority[i] = authority->Value[i];
    domain.count = *GetSidSubAuthorityCount(sid);
    uint32_t rid = mRid;
    // For S-1-5-32-544 the count is 2: the loop stores 32 in subs, and 544 becomes rid.
    if (domain.count != 0) {
        for (DWORD i = 0; i + 1 < domain.count; ++i)
            domain.subs.push_back(*GetSidSubAuthority(sid, i));
        rid = *GetSidSubAuthority(sid, domain.count - 1u);
    }
    mNull = false;
    mRid = rid;
    mDomain = cSIDDomainTable::GetInstance().FindOrAdd(domain);
    cSIDNameCache& cache = cSIDNameCache::GetInstance();
    // A failed lookup is cached too, as the core string it returns, so it is not repeated for this
    // SID.
    if (!cache.Find(mDomain, mRid))
        cache.Add(mDomain, mRid, LookupAccountName(sid));
}

TSTRING cSID::LookupAccountName(PSID sid)
{
    TCHAR name[260], domain[260];
    DWORD nameSize = 260, domainSize = 260;
    SID_NAME_USE use;
    // On success the call sets both sizes to lengths without the terminating zero, so they serve
    // as string lengths below.
    if (!LookupAccountSidW(nullptr, sid, name, &nameSize, domain, &domainSize, &use))
        return CoreString(STR_UNKNOWN);
    TSTRING account(name, nameSize);
    if (domainSize != 0)
        return TSTRING(domain, domainSize) + u"\\" + account;
    return account;
}

TSTRING cSID::GetAccountName() const
{
    if (mNull || mDomain < 0)
        return TSTRING();
    const TSTRING* name = cSIDNameCache::GetInstance().Find(mDomain, mRid);
    return name ? *name : TSTRING();
}

TSTRING cSID::AsString() const
{
    if (mNull || mDomain < 0)
        return u"Null";
    const cSIDDomain& d = cSIDDomainTable::GetInstance().At(mDomain);
    const uint8_t* a = d.authority;
    TSTRING text = u"S-1-";
    // The decimal form covers the last four bytes, so a non-zero byte in the first two needs the
    // hex form. The NT authority 0 0 0 0 0 5 gives value 5 and the text S-1-5.
    if (a[0] != 0 || a[1] != 0) {
        text += Sprintf(u"0x%02hx%02hx%02hx%02hx%02hx%02hx", (unsigned short)a[0], (unsigned short)a[1],
                        (unsigned short)a[2], (unsigned short)a[3], (unsigned short)a[4], (unsigned short)a[5]);
    } else {
        unsigned long value = (static_cast<unsigned long>(a[2]) << 24) | (a[3] << 16) | (a[4] << 8) | a[5];
        text += Sprintf(u"%lu", value);
    }
    for (uint32_t sub : d.subs)
        text += Sprintf(u"-%lu", static_cast<unsigned long>(sub));
    if (d.count != 0)
        text += Sprintf(u"-%lu", static_cast<unsigned long>(mRid));
    return text;
}

iFCOProp::CmpResult cSID::Compare(const iFCOProp* other, Op op) const
{
    CmpResult result;
    if (ComparePropPreamble(this, other, op, result))
        return result;
    const auto* same = dynamic_cast<const cSID*>(other);
    if (!same)
        return CMP_WRONG_PROP_TYPE;
    if (op != OP_EQ && op != OP_NE)
        return CMP_UNSUPPORTED;
    // Indices can stand in for domains because FindOrAdd gives equal domains the same index.
    bool equal = mNull == same->mNull && (mNull || (mDomain == same->mDomain && mRid == same->mRid));
    return (op == OP_EQ) == equal ? CMP_TRUE : CMP_FALSE;
}

void cSID::Copy(const iFCOProp* other)
{
    if (const auto* same = dynamic_cast<const cSID*>(other)) {
        mNull = same->mNull;
        mDomain = same->mDomain;
        mRid = same->mRid;
    }
}

void cSID::Read(iSerializer* serializer, int32_t)
{
    int16_t null;
    serializer->ReadInt16(null);
    if (null == 1) {
        mNull = true;
        mDomain = -1;
        mRid = 0;
        return;
    }
    // The parts, read in two pieces, go straight to the domain table, which
    // copies them only for a domain it has not seen.
    uint8_t head[8];
    serializer->ReadExactly(head, sizeof head);
    uint8_t authority[6];
    // For the NT authority the stored bytes 05 00 are read as 0x0500, and Put16 lays that out low
    // byte first as 00 05, the authority's last two bytes.
    for (int i = 0; i < 3; ++i)
        le::Put16(&authority[2 * i], static_cast<uint16_t>(cArchive::GetInt16(head + 2 * i)));
    // The mask keeps count at 255 or less, so 4 x count is at most 1020 bytes, which is the size
    // of tail.
    const uint8_t count = static_cast<uint8_t>(cArchive::GetInt16(head + 6) & 0xFF);
    // count - 1 sub-authorities, then the relative identifier.
    uint8_t tail[4 * 255];
    serializer->ReadExactly(tail, 4 * count);
    std::array<uint32_t, 255> subs;
    for (int i = 0; i < count; ++i)
        subs[static_cast<size_t>(i)] = static_cast<uint32_t>(cArchive::GetInt32(tail + 4 * i));
    const uint32_t rid = count != 0 ? subs[count - 1u] : 0;
    const int32_t domain =
        cSIDDomainTable::GetInstance().FindOrAdd(authority, count, std::span(subs.data(), count > 1 ? count - 1u : 0u));
    // A name already cached wins, so the stored one is kept only for a SID
    // first seen here; either way it is read past the conversion cache.
    cSIDNameCache& cache = cSIDNameCache::GetInstance();
    // The string is read in both branches, since skipping it would leave the serializer in the
    // middle of this record.
    if (cache.Find(domain, rid) != nullptr) {
        static thread_local TSTRING ignored;
        serializer->ReadStringUncached(ignored);
    } else {
        TSTRING name;
        serializer->ReadStringUncached(name);
        cache.Add(domain, rid, name);
    }
    // The members are set after the last read, so if a read throws, the value keeps its former
    // identity.
    mNull = false;
    mRid = rid;
    mDomain = domain;
}

void cSID::Write(iSerializer* serializer) const
{
    WriteIdentity(serializer);
    // This condition must match the one in WriteIdentity: a null record ends after its first
    // int16, and Read returns there without looking for a name.
    if (!mNull && mDomain >= 0)
        serializer->WriteString(GetAccountName());
}

void cSID::WriteIdentity(iSerializer* serializer) const
{
    if (mNull || mDomain < 0) {
        serializer->WriteInt16(1);
        return;
    }
    serializer->WriteInt16(0);
    const cSIDDomain& d = cSIDDomainTable::GetInstance().At(mDomain);
    for (int i = 0; i < 3; ++i)
        serializer->WriteInt16(static_cast<int16_t>(le::Get16(&d.authority[2 * i])));
    serializer->WriteInt16(d.count);
    if (d.count != 0) {
        for (uint32_t sub : d.subs)
            serializer->WriteInt32(static_cast<int32_t>(sub));
        serializer->WriteInt32(static_cast<int32_t>(mRid));
    }
}

TSTRING cSID::GetTrusteeName() const
{
    TSTRING name = GetAccountName();
    return name.empty() || name == CoreString(STR_UNKNOWN) ? AsString() : name;
}
