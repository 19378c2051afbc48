#include "ntfs/ntfspropset.h"
#include "core/debug.h"
#include "ntfs/ntfspackage.h"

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

TSTRING cNTFSPropSet::GetPropName(int index) const
{
    if (index < 0 || index >= PROP_COUNT)
        return TSTRING();
    return NTFSString(kDisplayNames[index]);
}

void cNTFSPropSet::TraceContents(int) const
{
    cDebug d("cNTFSPropSet::TraceContents");
    for (int i = 0; i < PROP_COUNT; ++i)
        if (mValid.ContainsItem(i))
            d.TraceDebug("NTFS Prop Set: %d\n", i);
}
