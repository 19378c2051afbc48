#include "ntfs/ntfspropset.h"
#include "core/debug.h"
#include "core/serializer.h"
#include "fco/fcoundefprop.h"
#include "ntfs/ntfspackage.h"

#include <cstring>

KV_DEFINE_TYPEDSERIALIZABLE(cNTFSPropSet, u"cNTFSPropSet", 1)

namespace {

// Display name of each property: its NTFS string id.
const int kDisplayNames[cNTFSPropSet::PROP_COUNT] = {29, 36, 31, 34, 35, 30, 42, 32, 33, 40, 41, 47, 48, 49, 50,
                                                     51, 52, 53, 54, 55, 56, 57, 37, 38, 39, 43, 44, 45, 46};

} // namespace

TSTRING cNTFSPropObjType::AsString() const
{
    switch (mValue) {
    case cNTFSPropSet::TYPE_FILE: return NTFSString(STR_NTFS_TYPE_FILE);
    case cNTFSPropSet::TYPE_DIRECTORY: return NTFSString(STR_NTFS_TYPE_DIR);
    default: return NTFSString(STR_NTFS_TYPE_INVALID);
    }
}

cNTFSPropSet::cNTFSPropSet() : mValid(PROP_COUNT), mUndefined(PROP_COUNT) {}

cNTFSPropSet::cNTFSPropSet(const cNTFSPropSet& other) : iFCOPropSet(), mValid(PROP_COUNT), mUndefined(PROP_COUNT)
{
    *this = other;
}

cNTFSPropSet& cNTFSPropSet::operator=(const cNTFSPropSet& other)
{
    if (this == &other)
        return *this;
    mValid = other.mValid;
    mUndefined = other.mUndefined;
    for (int i = 0; i < PROP_COUNT; ++i)
        if (!mUndefined.ContainsItem(i))
            Prop(i)->Copy(other.Prop(i));
    return *this;
}

iFCOProp* cNTFSPropSet::Prop(int index) const
{
    auto* self = const_cast<cNTFSPropSet*>(this);
    switch (index) {
    case PROP_OBJECT_TYPE: return &self->mObjectType;
    case PROP_SIZE: return &self->mSize;
    case PROP_MSDOS_NAME: return &self->mMsDosName;
    case PROP_SD_SIZE: return &self->mSdSize;
    case PROP_SD_CONTROL: return &self->mSdControl;
    case PROP_SHA: return &self->mSha;
    case PROP_HAVAL: return &self->mHaval;
    case PROP_MD5: return &self->mMd5;
    case PROP_CRC32: return &self->mCrc32;
    case PROP_STREAM_COUNT: return &self->mStreamCount;
    case PROP_STREAM_SHA: return &self->mStreamSha;
    case PROP_STREAM_HAVAL: return &self->mStreamHaval;
    case PROP_STREAM_MD5: return &self->mStreamMd5;
    case PROP_STREAM_CRC32: return &self->mStreamCrc32;
    case PROP_OWNER: return &self->mOwner;
    case PROP_GROUP: return &self->mGroup;
    case PROP_DACL: return &self->mDacl;
    case PROP_SACL: return &self->mSacl;
    default: break;
    }
    if (index >= PROP_DIRECTORY && index <= PROP_TEMPORARY)
        return &self->mFlags[index - PROP_DIRECTORY];
    if (index >= PROP_ACCESS_TIME && index <= PROP_CREATE_TIME)
        return &self->mTimes[index - PROP_ACCESS_TIME];
    return nullptr;
}

cFCOPropInt32& cNTFSPropSet::Flag(int index) { return mFlags[index - PROP_DIRECTORY]; }
cFCOPropInt64& cNTFSPropSet::Time(int index) { return mTimes[index - PROP_ACCESS_TIME]; }
iSignature* cNTFSPropSet::Signature(int index) { return dynamic_cast<iSignature*>(Prop(index)); }

int cNTFSPropSet::GetPropIndex(const TCHAR* name) const
{
    if (!name)
        return -1;
    for (int i = 0; i < PROP_COUNT; ++i)
        if (NTFSString(kDisplayNames[i]) == name)
            return i;
    return -1;
}

TSTRING cNTFSPropSet::GetPropName(int index) const
{
    if (index < 0 || index >= PROP_COUNT)
        return TSTRING();
    return NTFSString(kDisplayNames[index]);
}

const iFCOProp* cNTFSPropSet::GetPropAt(int index) const
{
    if (index < 0 || index >= PROP_COUNT)
        return nullptr;
    if (mUndefined.ContainsItem(index))
        return cFCOUndefinedProp::GetInstance();
    return Prop(index);
}

iFCOProp* cNTFSPropSet::GetPropAt(int index)
{
    return const_cast<iFCOProp*>(static_cast<const cNTFSPropSet*>(this)->GetPropAt(index));
}

void cNTFSPropSet::InvalidateProps(const cFCOPropVector& which)
{
    for (int i = 0; i < PROP_COUNT; ++i)
        if (which.ContainsItem(i))
            mValid.RemoveItem(i);
}

void cNTFSPropSet::CopyProps(const iFCOPropSet* source, const cFCOPropVector& which)
{
    for (int i = 0; i < PROP_COUNT; ++i) {
        if (!which.ContainsItem(i))
            continue;
        mValid.AddItem(i);
        const iFCOProp* value = source->GetPropAt(i);
        if (!value || value->IsUndefined()) {
            mUndefined.AddItem(i);
        } else {
            mUndefined.RemoveItem(i);
            Prop(i)->Copy(value);
        }
    }
}

void cNTFSPropSet::SetDefined(int index)
{
    mValid.AddItem(index);
    mUndefined.RemoveItem(index);
}

void cNTFSPropSet::SetUndefined(int index)
{
    mValid.AddItem(index);
    mUndefined.AddItem(index);
}

void cNTFSPropSet::TraceContents(int) const
{
    cDebug d("cNTFSPropSet::TraceContents");
    for (int i = 0; i < PROP_COUNT; ++i)
        if (mValid.ContainsItem(i))
            d.TraceDebug("NTFS Prop Set: %d\n", i);
}

void cNTFSPropSet::Read(iSerializer* serializer, int32_t version)
{
    if (version > 1)
        throw eSerializerVersionMismatch(u"FS Property Set Read");
    cFCOPropVector valid(PROP_COUNT), undefined(PROP_COUNT);
    valid.Read(serializer);
    undefined.Read(serializer);
    valid.KeepBelow(PROP_COUNT);
    undefined.KeepBelow(PROP_COUNT);
    for (int i = 0; i < PROP_COUNT; ++i)
        if (valid.ContainsItem(i) && !undefined.ContainsItem(i))
            Prop(i)->Read(serializer, 0);
    mValid = valid;
    mUndefined = undefined;
}

void cNTFSPropSet::Write(iSerializer* serializer) const
{
    mValid.Write(serializer);
    mUndefined.Write(serializer);
    for (int i = 0; i < PROP_COUNT; ++i)
        if (mValid.ContainsItem(i) && !mUndefined.ContainsItem(i))
            Prop(i)->Write(serializer);
}
