/*
 * Ties each property index to its member and to the facts kept about it. The rows of kRows stand
 * in index order, because GetPropName subscripts the table by the index itself; a row moved out of
 * place would give another property's name. Int32 reaches its member through Value and lets the
 * member's class decide whether the index is acceptable.
 */
#include "reg/regpropset.h"
#include "core/coreerrors.h"
#include "reg/regpackage.h"

KV_DEFINE_TYPEDSERIALIZABLE(cRegPropSet, u"cRegPropSet", 1)

#define V(member) [](cRegPropSet& set) -> iFCOProp* { return &set.member; }

// The display and policy names are registry strings; the policy names are
// tried in the order of their ids.
const cRegPropSet::cRow cRegPropSet::kRows[] = {
    // index, display name, value, policy name, rank, letter, loose directory, converted
    {PROP_OBJECT_TYPE,     38, V(mObjectType),    NO_POLICY_NAME, 0, 0, false, false},
    {PROP_DATA_TYPE,       53, V(mDataType),      32,             0, 0, false, true},
    {PROP_DATA_LENGTH,     54, V(mDataLength),    33,             0, 0, false, true},
    {PROP_CRC32,           55, V(mCrc32),         34,             0, 0, false, false},
    {PROP_MD5,             56, V(mMd5),           35,             0, 0, false, false},
    {PROP_SHA,             57, V(mSha),           36,             0, 0, false, false},
    {PROP_HAVAL,           58, V(mHaval),         37,             0, 0, false, false},
    {PROP_CLASS,           43, V(mClass),         22,             0, 0, false, true},
    {PROP_NUM_SUBKEYS,     44, V(mNumSubkeys),    23,             0, 0, true,  true},
    {PROP_MAX_SUBKEY_NAME, 45, V(mMaxSubkeyName), 24,             0, 0, true,  true},
    {PROP_MAX_CLASS_NAME,  46, V(mMaxClassName),  25,             0, 0, false, true},
    {PROP_NUM_VALUES,      47, V(mNumValues),     26,             0, 0, true,  true},
    {PROP_MAX_VALUE_NAME,  48, V(mMaxValueName),  27,             0, 0, true,  true},
    {PROP_MAX_VALUE_DATA,  49, V(mMaxValueData),  28,             0, 0, true,  true},
    {PROP_SD_SIZE,         50, V(mSDSize),        29,             0, 0, false, true},
    {PROP_SD_CONTROL,      51, V(mSDControl),     30,             0, 0, false, true},
    {PROP_OWNER,           39, V(mOwner),         18,             0, 0, false, true},
    {PROP_GROUP,           40, V(mGroup),         19,             0, 0, false, true},
    {PROP_WRITE_TIME,      52, V(mWriteTime),     31,             0, 0, true,  true},
    {PROP_DACL,            41, V(mDacl),          20,             0, 0, false, true},
    {PROP_SACL,            42, V(mSacl),          21,             0, 0, false, true},
};
#undef V

// A view of the static table, with nothing copied; it stays good until the process ends.
std::span<const cRegPropSet::cRow> cRegPropSet::Rows() { return kRows; }

TSTRING cRegPropObjType::AsString() const
{
    // No value is refused here: a stored 3 still has a text, the invalid one.
    switch (mValue) {
    case cRegPropSet::TYPE_KEY: return RegString(STR_REG_KEY);
    case cRegPropSet::TYPE_VALUE: return RegString(STR_REG_VALUE);
    default: return RegString(STR_REG_INVALID);
    }
}

cFCOPropInt32& cRegPropSet::Int32(int index)
{
    // The cast turns away the properties of other classes, such as 7, the class string. Index 0
    // needs its own test, since cRegPropObjType derives from cFCOPropInt32 and would pass the
    // cast.
    auto* value = dynamic_cast<cFCOPropInt32*>(Value(index));
    if (!value || index == PROP_OBJECT_TYPE)
        throw eInternal(u"regpropset", __LINE__);
    // The caller writes straight into the set's member; the valid and undefined vectors are not
    // touched here.
    return *value;
}

TSTRING cRegPropSet::GetPropName(int index) const
{
    // Must come before the subscript below, as kRows is a plain array without a check of its own.
    if (index < 0 || index >= PROP_COUNT)
        throw eInternal(u"regpropset", __LINE__);
    // Index 7, for example, takes the eighth row and so string 43.
    return RegString(kRows[index].nameId);
}

void cRegPropSet::TraceContents(int) const
{
    TraceValues("cRegPropSet::TraceContents", u"Registry Prop Set: ");
}
