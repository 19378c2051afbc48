// The 29 properties the NTFS genre records for a file or directory, with the
// valid vector (properties calculated or read) and the undefined vector
// (valid properties without a value, handed out as the shared undefined
// value).
//
// Record (in place, version 1): the valid vector, the undefined vector, then
// each property from 0 to 28 that is valid and not undefined (its body). A
// stored version above 1 raises eSerializerVersionMismatch "FS Property Set
// Read".
#pragma once

#include "fco/fcopropimpl.h"
#include "fco/fcopropsetimpl.h"
#include "fco/proprows.h"
#include "fco/nt31acl.h"
#include "fco/sid.h"
#include "fco/signature.h"

// The object-type property: 1 file, 2 directory, 0 unknown.
class cNTFSPropObjType : public cFCOPropInt32 {
public:
    using cFCOPropInt32::cFCOPropInt32;
    // "File", "Directory" or "Invalid".
    TSTRING AsString() const override;
};

class cNTFSPropSet : public tFCOPropSetImpl<cNTFSPropSet> {
    KV_DECLARE_TYPEDSERIALIZABLE(cNTFSPropSet)
public:
    enum PropIndex : int {
        PROP_OBJECT_TYPE = 0,
        PROP_DIRECTORY = 1,
        PROP_READONLY = 2,
        PROP_HIDDEN = 3,
        PROP_SYSTEM = 4,
        PROP_ARCHIVE = 5,
        PROP_COMPRESSED = 6,
        PROP_OFFLINE = 7,
        PROP_TEMPORARY = 8,
        PROP_SIZE = 9,
        PROP_MSDOS_NAME = 10,
        PROP_SD_SIZE = 11,
        PROP_SD_CONTROL = 12,
        PROP_SHA = 13,
        PROP_HAVAL = 14,
        PROP_MD5 = 15,
        PROP_CRC32 = 16,
        PROP_STREAM_COUNT = 17,
        PROP_STREAM_SHA = 18,
        PROP_STREAM_HAVAL = 19,
        PROP_STREAM_MD5 = 20,
        PROP_STREAM_CRC32 = 21,
        PROP_ACCESS_TIME = 22,
        PROP_WRITE_TIME = 23,
        PROP_CREATE_TIME = 24,
        PROP_OWNER = 25,
        PROP_GROUP = 26,
        PROP_DACL = 27,
        PROP_SACL = 28,
        PROP_COUNT = 29,
    };
    enum : int32_t { TYPE_INVALID = 0, TYPE_FILE = 1, TYPE_DIRECTORY = 2 };

    cNTFSPropSet() = default;
    cNTFSPropSet(const cNTFSPropSet& other) : tFCOPropSetImpl() { Assign(other); }
    // Copies both vectors and the value of every property that is not
    // undefined, valid or not.
    cNTFSPropSet& operator=(const cNTFSPropSet& other)
    {
        Assign(other);
        return *this;
    }

    // Empty for an index outside 0 to 28.
    TSTRING GetPropName(int index) const override;
    void TraceContents(int depth = 0) const override;

    // From tFCOPropSetImpl, for the calculator and the iterator: the
    // undefined vector, Signature (of 13 to 16 and 18 to 21), and SetDefined
    // and SetUndefined, which mark a property valid and defined (its value is
    // then meaningful), or valid and undefined. CopyProps marks a property
    // the source has no value for valid and undefined. A set read keeps the
    // width of the vectors stored.

    // The genre's facts about its properties, one row per index.
    using cRow = tPropRow<cNTFSPropSet>;
    static std::span<const cRow> Rows();

    cNTFSPropObjType& ObjectType() { return mObjectType; }
    cFCOPropInt32& Flag(int index); // one of the eight attribute flags, 1 to 8
    cFCOPropUint64& Size() { return mSize; }
    cFCOPropTSTRING& MsDosName() { return mMsDosName; }
    cFCOPropInt32& SdSize() { return mSdSize; }
    cFCOPropInt32& SdControl() { return mSdControl; }
    cFCOPropInt32& StreamCount() { return mStreamCount; }
    cFCOPropInt64& Time(int index); // 22, 23 or 24
    cSID& Owner() { return mOwner; }
    cSID& Group() { return mGroup; }
    cNT31ACL& Dacl() { return mDacl; }
    cNT31ACL& Sacl() { return mSacl; }

private:
    friend class tFCOPropSetImpl<cNTFSPropSet>;
    static constexpr cFCOPropSetLayout kLayout{.propCount = PROP_COUNT,
                                               .valueCount = PROP_COUNT,
                                               .readName = u"FS Property Set Read",
                                               .copyInvalidValues = true,
                                               .resizeOnRead = false,
                                               .checkIndex = false,
                                               .noSourceValue = eNoSourceValue::MARK_UNDEFINED};

    // One row per index; the value accessors reach the members below.
    static const cRow kRows[];

    cNTFSPropObjType mObjectType;
    cFCOPropInt32 mFlags[8]; // indices 1 to 8
    cFCOPropUint64 mSize;
    cFCOPropTSTRING mMsDosName;
    cFCOPropInt32 mSdSize;
    cFCOPropInt32 mSdControl;
    cSHASignature mSha, mStreamSha;
    cHAVALSignature mHaval, mStreamHaval;
    cMD5Signature mMd5, mStreamMd5;
    cCRC32Signature mCrc32, mStreamCrc32;
    cFCOPropInt32 mStreamCount;
    cFCOPropInt64 mTimes[3]; // 22 to 24
    cSID mOwner;
    cSID mGroup;
    cNT31ACL mDacl;
    cNT31ACL mSacl;
};
