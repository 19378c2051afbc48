/*
 * Turns property values into report text and keeps the owner and group names that text needs.
 * InitForProp fills the two caches from the system, Merge and Read fill them from another
 * displayer or a record, and FormatProp only reads them. A name must therefore be cached before
 * formatting, or the plain id is printed. PropAsString does this itself when the displayer is
 * lazy; otherwise the caller has to call InitForProp first.
 */
#include "fs/fspropdisplayer.h"
#include "core/coreerrors.h"
#include "core/fsservices.h"
#include "core/kvlocale.h"
#include "core/serializer.h"
#include "fco/fco.h"
#include "fco/fcopropimpl.h"
#include "fco/fcopropset.h"
#include "fs/fspropset.h"
#include "platform/format.h"

KV_DEFINE_TYPEDSERIALIZABLE(cFSPropDisplayer, u"FSPropDisplayer", 1)

namespace {

// The columns of GetDetails.
const cFCOPropDisplayerImpl::cColumn kColumns[] = {
    {cFSPropSet::PROP_MODE, 11, u"XXXXXXXXX", u"------"},
    {cFSPropSet::PROP_UID, 20, u"XXXXXXXXX", u"----------"},
    {cFSPropSet::PROP_SIZE, 10, u"XXX", u"----------"},
    {cFSPropSet::PROP_MTIME, 10, u"XXXXXXXXXXXXXXXXX", u"----------"},
};

// The integer a property holds, when it holds one.
bool IntegerOf(const iFCOProp* prop, int64_t& value)
{
    if (const auto* i64 = dynamic_cast<const cFCOPropInt64*>(prop)) {
        value = i64->GetValue();
        return true;
    }
    if (const auto* u64 = dynamic_cast<const cFCOPropUint64*>(prop)) {
        // The cast lets one signed type serve both kinds; a value above the int64 maximum turns
        // negative here.
        value = static_cast<int64_t>(u64->GetValue());
        return true;
    }
    return false;
}

} // namespace

cFSPropDisplayer::cFSPropDisplayer() { mConverted = ConvertedProps<cFSPropSet>(); }

std::unique_ptr<iFCOPropDisplayer> cFSPropDisplayer::Clone() const { return MergedCopy<cFSPropDisplayer>(); }

void cFSPropDisplayer::Add(tNameCache& cache, int64_t id, const TSTRING& name)
{
    // emplace leaves an existing entry alone, so only an empty name is filled in afterwards. If id
    // 100 holds "", adding "ops" sets it, and adding "dev" later changes nothing.
    auto [entry, added] = cache.emplace(id, name);
    if (!added && entry->second.empty())
        entry->second = name;
}

bool cFSPropDisplayer::Find(const tNameCache& cache, int64_t id, TSTRING& name)
{
    // An empty name counts as not found, which is what makes InitForProp ask the system again
    // after a failed lookup.
    auto found = cache.find(id);
    if (found == cache.end() || found->second.empty())
        return false;
    name = found->second;
    return true;
}

void cFSPropDisplayer::Merge(const iFCOPropDisplayer* other)
{
    // A null or foreign displayer fails the cast, and merging with itself would add nothing.
    const auto* fs = dynamic_cast<const cFSPropDisplayer*>(other);
    if (!fs || fs == this)
        return;
    mConverted |= fs->mConverted;
    for (const auto& [id, name] : fs->mOwners)
        Add(mOwners, id, name);
    for (const auto& [id, name] : fs->mGroups)
        Add(mGroups, id, name);
}

TSTRING cFSPropDisplayer::PropAsString(const iFCO* fco, int index, int indent, int width)
{
    if (mLazy && mConverted.ContainsItem(index))
        InitForProp(fco, index);
    return FormatProp(fco, index, indent, width);
}

TSTRING cFSPropDisplayer::FormatProp(const iFCO* fco, int index, int, int)
{
    const iFCOProp* prop = PropOf(fco, index);
    if (!prop)
        return TSTRING();
    int64_t value = 0;
    // Undefined values, properties outside the converted set and values that are not integers keep
    // their own text; the switch below sees only a real integer.
    if (prop->IsUndefined() || !mConverted.ContainsItem(index) || !IntegerOf(prop, value))
        return prop->AsString();

    TSTRING text;
    switch (index) {
    case cFSPropSet::PROP_MODE:
        iFSServices::GetInstance().FormatModeString(static_cast<uint64_t>(value), text);
        return text;
    case cFSPropSet::PROP_UID:
    case cFSPropSet::PROP_GID: {
        TSTRING name;
        const bool known = index == cFSPropSet::PROP_UID ? GetOwnerName(value, name) : GetGroupName(value, name);
        if (!known)
            return prop->AsString();
        // The id is cut to 32 unsigned bits for printing: id 0 named "root" gives "root (0)", and
        // a stored -1 would show as 4294967295.
        return Sprintf(u"%s (%u)", name, static_cast<unsigned>(static_cast<uint32_t>(value)));
    }
    case cFSPropSet::PROP_ATIME:
    case cFSPropSet::PROP_MTIME:
    case cFSPropSet::PROP_CTIME:
        return cKVLocale::FormatDateTime(value, text);
    case cFSPropSet::PROP_NLINK:
    case cFSPropSet::PROP_SIZE:
    case cFSPropSet::PROP_BLOCK_SIZE:
    case cFSPropSet::PROP_BLOCKS:
        return cKVLocale::FormatInt64(value, text);
    default:
        return prop->AsString();
    }
}

TSTRING cFSPropDisplayer::GetDetails(const iFCO* fco)
{
    // Goes to FormatProp directly, so even a lazy displayer looks up no names here; owners not yet
    // cached appear as numbers.
    return ColumnLine(kColumns, ValidOf(fco), [&](const cColumn& c) { return FormatProp(fco, c.index, 0, 0); });
}

TSTRING cFSPropDisplayer::GetDetailsHeader(int margin) const
{
    // A default property set is enough, as only the column names are wanted, not any values.
    const cFSPropSet names;
    return ColumnHeader(names, kColumns, margin);
}

void cFSPropDisplayer::InitForProp(const iFCO* fco, int index)
{
    if (index != cFSPropSet::PROP_UID && index != cFSPropSet::PROP_GID)
        return;
    const iFCOPropSet* set = fco ? fco->GetPropSet() : nullptr;
    // An id that is not valid is no basis for a lookup, so nothing is cached for it.
    if (!set || !set->GetValidVector().ContainsItem(index))
        return;
    const iFCOProp* prop = set->GetPropAt(index);
    int64_t id = 0;
    if (!prop || prop->IsUndefined() || !IntegerOf(prop, id))
        return;

    // The name of the id recorded, not of whoever owns the object now.
    const bool owner = index == cFSPropSet::PROP_UID;
    TSTRING name;
    if (owner ? GetOwnerName(id, name) : GetGroupName(id, name))
        return;
    const iFSServices& services = iFSServices::GetInstance();
    // A failed lookup is cached as an empty name, whatever the call left in the string.
    if (!(owner ? services.GetUserNameById(id, name) : services.GetGroupNameById(id, name)))
        name.clear();
    Add(owner ? mOwners : mGroups, id, name);
}

void cFSPropDisplayer::ReadCache(iSerializer* serializer, tNameCache& cache)
{
    int32_t count = 0;
    serializer->ReadInt32(count);
    if (count < 0)
        throw eSerializerInputStreamFmt(u"Property Displayer Read", serializer->GetFileName(), eSerializer::TY_FILE);
    for (int32_t k = 0; k < count; ++k) {
        int64_t id = 0;
        TSTRING name;
        serializer->ReadInt64(id);
        serializer->ReadString(name);
        // Going through Add means that, if an id is repeated in the record, its first name that is
        // not empty wins.
        Add(cache, id, name);
    }
}

void cFSPropDisplayer::WriteCache(iSerializer* serializer, const tNameCache& cache)
{
    // The count comes first because ReadCache relies on it to know how many pairs follow; the
    // map's order gives ascending ids.
    serializer->WriteInt32(static_cast<int32_t>(cache.size()));
    for (const auto& [id, name] : cache) {
        serializer->WriteInt64(id);
        serializer->WriteString(name);
    }
}

void cFSPropDisplayer::Read(iSerializer* serializer, int32_t version)
{
    const cHead head = ReadHead(serializer, version);
    // Both caches are read into locals and swapped in at the end, so an exception halfway leaves
    // the present names in place.
    tNameCache owners, groups;
    ReadCache(serializer, owners);
    ReadCache(serializer, groups);
    mConverted = head.converted;
    mLazy = head.lazy != 0;
    mOwners.swap(owners);
    mGroups.swap(groups);
}

void cFSPropDisplayer::Write(iSerializer* serializer) const
{
    // The base part goes first, then owners, then groups; Read takes them in this same order, so
    // the two must change together.
    cFCOPropDisplayerImpl::Write(serializer);
    WriteCache(serializer, mOwners);
    WriteCache(serializer, mGroups);
}
