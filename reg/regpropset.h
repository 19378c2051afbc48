// The 21 properties the registry genre records for a key or a value.
//
// Indices (fixed; databases, policies and reports name properties by them):
//    0 object type (1 key, 2 value, 0 neither)      cRegPropObjType
//    1 data type, 2 data length in bytes             cFCOPropInt32    values
//    3 CRC-32, 4 MD5, 5 SHA-1, 6 HAVAL of the data   signatures       values
//    7 class                                         cFCOPropTSTRING  keys
//    8 subkeys, 9 longest subkey name, 10 longest
//      subkey class, 11 values, 12 longest value
//      name (characters), 13 longest value data, 14
//      descriptor length (bytes), 15 descriptor's
//      control word                                  cFCOPropInt32    keys
//   16 owner, 17 group                               cSID             keys
//   18 last write, seconds since 1970 UTC            cFCOPropInt64    keys
//   19 DACL, 20 SACL                                 cNT31ACL         keys
// The properties of the other kind of object are valid and undefined.
//
// Record (serial version 1): the valid vector, the undefined vector, then the
// record of each property that is valid and not undefined, in index order
// (value records, version 0). A stored version above 1 raises
// eSerializerVersionMismatch "Reg Property Set Read"; bits read for indices
// beyond 20 are dropped.
#pragma once

#include "fco/fcopropimpl.h"
#include "fco/fcopropsetimpl.h"
#include "fco/proprows.h"
#include "fco/nt31acl.h"
#include "fco/sid.h"
#include "fco/signature.h"

// The object type: AsString "Key" for 1, "Value" for 2, "Invalid" for any
// other value. Keeps cFCOPropInt32's type name and record.
class cRegPropObjType : public cFCOPropInt32 {
public:
    using cFCOPropInt32::cFCOPropInt32;
    TSTRING AsString() const override;
};

class cRegPropSet : public tFCOPropSetImpl<cRegPropSet> {
    KV_DECLARE_TYPEDSERIALIZABLE(cRegPropSet)

public:
    enum : int {
        PROP_OBJECT_TYPE = 0,
        PROP_DATA_TYPE = 1,
        PROP_DATA_LENGTH = 2,
        PROP_CRC32 = 3,
        PROP_MD5 = 4,
        PROP_SHA = 5,
        PROP_HAVAL = 6,
        PROP_CLASS = 7,
        PROP_NUM_SUBKEYS = 8,
        PROP_MAX_SUBKEY_NAME = 9,
        PROP_MAX_CLASS_NAME = 10,
        PROP_NUM_VALUES = 11,
        PROP_MAX_VALUE_NAME = 12,
        PROP_MAX_VALUE_DATA = 13,
        PROP_SD_SIZE = 14,
        PROP_SD_CONTROL = 15,
        PROP_OWNER = 16,
        PROP_GROUP = 17,
        PROP_WRITE_TIME = 18,
        PROP_DACL = 19,
        PROP_SACL = 20,
        PROP_COUNT = 21,
    };
    // Object type values.
    enum : int32_t { TYPE_INVALID = 0, TYPE_KEY = 1, TYPE_VALUE = 2 };

    cRegPropSet() = default;
    // Copies both vectors and the value of every property not undefined.
    cRegPropSet(const cRegPropSet& other) : tFCOPropSetImpl() { Assign(other); }
    cRegPropSet& operator=(const cRegPropSet& other)
    {
        Assign(other);
        return *this;
    }
    ~cRegPropSet() override = default;

    // Raises eInternal for an index outside 0 to 20.
    TSTRING GetPropName(int index) const override;
    void TraceContents(int depth = 0) const override;

    // From tFCOPropSetImpl: GetUndefinedVector, Signature (of 3 to 6),
    // SetDefined and SetUndefined (indices out of range are ignored), and
    // CopyProps, which marks a property the source has no value for valid
    // and defined, its value unchanged.

    // The genre's facts about its properties, one row per index.
    using cRow = tPropRow<cRegPropSet>;
    static std::span<const cRow> Rows();

    cRegPropObjType& ObjectType() { return mObjectType; }
    const cRegPropObjType& ObjectType() const { return mObjectType; }
    cFCOPropInt32& Int32(int index); // 1, 2 and 8 to 15; eInternal otherwise
    cFCOPropTSTRING& Class() { return mClass; }
    cFCOPropInt64& WriteTime() { return mWriteTime; }
    cSID& Owner() { return mOwner; }
    cSID& Group() { return mGroup; }
    cNT31ACL& Dacl() { return mDacl; }
    cNT31ACL& Sacl() { return mSacl; }

private:
    friend class tFCOPropSetImpl<cRegPropSet>;
    static constexpr cFCOPropSetLayout kLayout{.propCount = PROP_COUNT,
                                               .valueCount = PROP_COUNT,
                                               .readName = u"Reg Property Set Read",
                                               .copyInvalidValues = true,
                                               .resizeOnRead = true,
                                               .checkIndex = true,
                                               .noSourceValue = eNoSourceValue::MARK_DEFINED};

    // One row per index; the value accessors reach the members below.
    static const cRow kRows[];

    cRegPropObjType mObjectType;
    cFCOPropInt32 mDataType;
    cFCOPropInt32 mDataLength;
    cCRC32Signature mCrc32;
    cMD5Signature mMd5;
    cSHASignature mSha;
    cHAVALSignature mHaval;
    cFCOPropTSTRING mClass;
    cFCOPropInt32 mNumSubkeys;
    cFCOPropInt32 mMaxSubkeyName;
    cFCOPropInt32 mMaxClassName;
    cFCOPropInt32 mNumValues;
    cFCOPropInt32 mMaxValueName;
    cFCOPropInt32 mMaxValueData;
    cFCOPropInt32 mSDSize;
    cFCOPropInt32 mSDControl;
    cSID mOwner;
    cSID mGroup;
    cFCOPropInt64 mWriteTime;
    cNT31ACL mDacl;
    cNT31ACL mSacl;
};
