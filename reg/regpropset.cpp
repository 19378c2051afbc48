#include "reg/regpropset.h"
#include "core/coreerrors.h"
#include "reg/regpackage.h"

KV_DEFINE_TYPEDSERIALIZABLE(cRegPropSet, u"cRegPropSet", 1)

namespace {

// The registry string of each property's display name, by index.
constexpr int kPropNameIds[cRegPropSet::PROP_NUMITEMS] = {38, 53, 54, 55, 56, 57, 58, 43, 44, 45, 46,
                                                          47, 48, 49, 50, 51, 39, 40, 52, 41, 42};

bool InRange(int index) { return index >= 0 && index < cRegPropSet::PROP_NUMITEMS; }

} // namespace

TSTRING cRegPropObjType::AsString() const
{
    switch (mValue) {
    case cRegPropSet::TYPE_KEY: return RegString(STR_REG_KEY);
    case cRegPropSet::TYPE_VALUE: return RegString(STR_REG_VALUE);
    default: return RegString(STR_REG_INVALID);
    }
}

iFCOProp* cRegPropSet::Prop(int index) const
{
    auto* self = const_cast<cRegPropSet*>(this);
    switch (index) {
    case PROP_OBJECT_TYPE: return &self->mObjectType;
    case PROP_DATA_TYPE: return &self->mDataType;
    case PROP_DATA_LENGTH: return &self->mDataLength;
    case PROP_CRC32: return &self->mCrc32;
    case PROP_MD5: return &self->mMd5;
    case PROP_SHA: return &self->mSha;
    case PROP_HAVAL: return &self->mHaval;
    case PROP_CLASS: return &self->mClass;
    case PROP_NUM_SUBKEYS: return &self->mNumSubkeys;
    case PROP_MAX_SUBKEY_NAME: return &self->mMaxSubkeyName;
    case PROP_MAX_CLASS_NAME: return &self->mMaxClassName;
    case PROP_NUM_VALUES: return &self->mNumValues;
    case PROP_MAX_VALUE_NAME: return &self->mMaxValueName;
    case PROP_MAX_VALUE_DATA: return &self->mMaxValueData;
    case PROP_SD_SIZE: return &self->mSDSize;
    case PROP_SD_CONTROL: return &self->mSDControl;
    case PROP_OWNER: return &self->mOwner;
    case PROP_GROUP: return &self->mGroup;
    case PROP_WRITE_TIME: return &self->mWriteTime;
    case PROP_DACL: return &self->mDacl;
    case PROP_SACL: return &self->mSacl;
    default: return nullptr;
    }
}

cFCOPropInt32& cRegPropSet::Int32(int index)
{
    auto* value = dynamic_cast<cFCOPropInt32*>(Prop(index));
    if (!value || index == PROP_OBJECT_TYPE)
        throw eInternal(u"regpropset", __LINE__);
    return *value;
}

TSTRING cRegPropSet::GetPropName(int index) const
{
    if (!InRange(index))
        throw eInternal(u"regpropset", __LINE__);
    return RegString(kPropNameIds[index]);
}

void cRegPropSet::TraceContents(int) const
{
    TraceValues("cRegPropSet::TraceContents", u"Registry Prop Set: ");
}
