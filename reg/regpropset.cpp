#include "reg/regpropset.h"
#include "core/coreerrors.h"
#include "core/debug.h"
#include "core/serializer.h"
#include "fco/fcoundefprop.h"
#include "platform/format.h"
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

cRegPropSet::cRegPropSet() : mValid(PROP_NUMITEMS), mUndefined(PROP_NUMITEMS) {}

cRegPropSet::cRegPropSet(const cRegPropSet& other) : iFCOPropSet(), mValid(PROP_NUMITEMS), mUndefined(PROP_NUMITEMS)
{
    *this = other;
}

cRegPropSet& cRegPropSet::operator=(const cRegPropSet& other)
{
    if (this == &other)
        return *this;
    mValid = other.mValid;
    mUndefined = other.mUndefined;
    for (int i = 0; i < PROP_NUMITEMS; ++i)
        if (!mUndefined.ContainsItem(i))
            Prop(i)->Copy(other.Prop(i));
    return *this;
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

iSignature* cRegPropSet::Signature(int index)
{
    switch (index) {
    case PROP_CRC32: return &mCrc32;
    case PROP_MD5: return &mMd5;
    case PROP_SHA: return &mSha;
    case PROP_HAVAL: return &mHaval;
    default: return nullptr;
    }
}

int cRegPropSet::GetPropIndex(const TCHAR* name) const
{
    if (!name)
        return -1;
    const TSTRINGVIEW wanted(name);
    for (int i = 0; i < PROP_NUMITEMS; ++i)
        if (RegString(kPropNameIds[i]) == wanted)
            return i;
    return -1;
}

TSTRING cRegPropSet::GetPropName(int index) const
{
    if (!InRange(index))
        throw eInternal(u"regpropset", __LINE__);
    return RegString(kPropNameIds[index]);
}

const iFCOProp* cRegPropSet::GetPropAt(int index) const
{
    if (!InRange(index))
        return nullptr;
    if (mUndefined.ContainsItem(index))
        return cFCOUndefinedProp::GetInstance();
    return Prop(index);
}

iFCOProp* cRegPropSet::GetPropAt(int index)
{
    if (!InRange(index))
        return nullptr;
    if (mUndefined.ContainsItem(index))
        return cFCOUndefinedProp::GetInstance();
    return Prop(index);
}

void cRegPropSet::InvalidateProp(int index)
{
    if (InRange(index))
        mValid.RemoveItem(index);
}

void cRegPropSet::InvalidateProps(const cFCOPropVector& which)
{
    for (int i = 0; i < PROP_NUMITEMS; ++i)
        if (which.ContainsItem(i))
            mValid.RemoveItem(i);
}

void cRegPropSet::InvalidateAll() { mValid.Clear(); }

void cRegPropSet::SetDefined(int index)
{
    if (!InRange(index))
        return;
    mValid.AddItem(index);
    mUndefined.RemoveItem(index);
}

void cRegPropSet::SetUndefined(int index)
{
    if (!InRange(index))
        return;
    mValid.AddItem(index);
    mUndefined.AddItem(index);
}

void cRegPropSet::CopyProps(const iFCOPropSet* source, const cFCOPropVector& which)
{
    for (int i = 0; i < PROP_NUMITEMS; ++i) {
        if (!which.ContainsItem(i))
            continue;
        const iFCOProp* value = source->GetPropAt(i);
        if (value && value->IsUndefined()) {
            SetUndefined(i);
            continue;
        }
        SetDefined(i);
        if (value)
            Prop(i)->Copy(value);
    }
}

void cRegPropSet::TraceContents(int) const
{
    cDebug d("cRegPropSet::TraceContents");
    TSTRING text = u"Registry Prop Set: ";
    for (int i = 0; i < PROP_NUMITEMS; ++i)
        if (mValid.ContainsItem(i))
            text += Sprintf(u"[%d]%s = %s, ", i, GetPropName(i), GetPropAt(i)->AsString());
    d.TraceDebug(text);
}

void cRegPropSet::Read(iSerializer* serializer, int32_t version)
{
    if (version > 1)
        throw eSerializerVersionMismatch(u"Reg Property Set Read");
    cFCOPropVector valid(PROP_NUMITEMS), undefined(PROP_NUMITEMS);
    valid.Read(serializer, 0);
    undefined.Read(serializer, 0);
    valid.KeepBelow(PROP_NUMITEMS);
    undefined.KeepBelow(PROP_NUMITEMS);
    valid.SetSize(PROP_NUMITEMS);
    undefined.SetSize(PROP_NUMITEMS);
    for (int i = 0; i < PROP_NUMITEMS; ++i)
        if (valid.ContainsItem(i) && !undefined.ContainsItem(i))
            Prop(i)->Read(serializer, 0);
    mValid = valid;
    mUndefined = undefined;
}

void cRegPropSet::Write(iSerializer* serializer) const
{
    mValid.Write(serializer);
    mUndefined.Write(serializer);
    for (int i = 0; i < PROP_NUMITEMS; ++i)
        if (mValid.ContainsItem(i) && !mUndefined.ContainsItem(i))
            Prop(i)->Write(serializer);
}
