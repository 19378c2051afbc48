// The file-system genre's properties: device, inode, mode, links, owner and
// group ids, size, times, blocks and the four content hashes.
//
// Indices (fixed; databases, policies and reports name properties by them):
//    0 object type        cFCOPropFileType   5 link count   cFCOPropInt64
//    1 device             cFCOPropUint64     6 uid          cFCOPropInt64
//    2 device of a device cFCOPropUint64     7 gid          cFCOPropInt64
//      file (rdev)                           8 size         cFCOPropInt64
//    3 inode              cFCOPropUint64     9-11 access, modification and
//    4 mode bits          cFCOPropUint64          change time (seconds)
//   12 block size, 13 block count (cFCOPropInt64); 14 size as allowed to
//   grow (cFCOPropGrowingFile); 15 CRC-32, 16 MD5, 17 SHA-1, 18 HAVAL;
//   19 an access-list placeholder that has no value and is never valid.
//
// Record (serial version 1): the valid vector, the undefined vector, then
// the record of each property 0 to 18 that is valid and not undefined, in
// index order (value records, version 0). A stored version above 1 raises
// eSerializerVersionMismatch "FS Property Set Read"; bits read for indices
// this set does not hold (19 and above) are dropped.
#pragma once

#include "fco/fcopropimpl.h"
#include "fco/fcopropsetimpl.h"
#include "fco/proprows.h"
#include "fco/signature.h"

class cFileStatInfo;

// The object type: AsString names the type (FS strings 1 to 7), "Invalid"
// for any other value. Keeps cFCOPropInt32's type name and record.
class cFCOPropFileType : public cFCOPropInt32 {
public:
    using cFCOPropInt32::cFCOPropInt32;
    TSTRING AsString() const override;
};

class cFSPropSet : public tFCOPropSetImpl<cFSPropSet> {
    KV_DECLARE_TYPEDSERIALIZABLE(cFSPropSet)

public:
    enum : int {
        PROP_OBJECT_TYPE = 0,
        PROP_DEV = 1,
        PROP_RDEV = 2,
        PROP_INODE = 3,
        PROP_MODE = 4,
        PROP_NLINK = 5,
        PROP_UID = 6,
        PROP_GID = 7,
        PROP_SIZE = 8,
        PROP_ATIME = 9,
        PROP_MTIME = 10,
        PROP_CTIME = 11,
        PROP_BLOCK_SIZE = 12,
        PROP_BLOCKS = 13,
        PROP_GROWING_FILE = 14,
        PROP_CRC32 = 15,
        PROP_MD5 = 16,
        PROP_SHA = 17,
        PROP_HAVAL = 18,
        PROP_ACL = 19,
        PROP_COUNT = 20,
    };

    cFSPropSet() = default;
    // Copies the vectors and the values of the properties valid and defined.
    cFSPropSet(const cFSPropSet& other) : tFCOPropSetImpl() { Assign(other); }
    cFSPropSet& operator=(const cFSPropSet& other)
    {
        Assign(other);
        return *this;
    }
    ~cFSPropSet() override = default;

    // Raises eInternal for an index outside 0 to 19.
    TSTRING GetPropName(int index) const override;
    void TraceContents(int depth = 0) const override;

    // From tFCOPropSetImpl: GetUndefinedVector, Signature (of 15 to 18), and
    // SetDefined and SetUndefined, which ignore index 19 and indices out of
    // range.

    // Takes the status properties of `which` among 0 to 14 from a file
    // status record and marks them valid and defined: the type (the record's
    // type when it is 1 to 7, else 0), device, rdev, inode, mode, link
    // count, uid, gid, size, the three times, block size, block count and the
    // size again as the growing size.
    void SetFromStatus(const cFileStatInfo& status, const cFCOPropVector& which);
    // Indices 0 to 14: what one status call gives.
    static const cFCOPropVector& StatusProps();
    // Indices 15 to 18: what one pass over the contents gives.
    static const cFCOPropVector& HashProps();

    // The genre's facts about its properties, one row per index.
    using cRow = tPropRow<cFSPropSet>;
    static std::span<const cRow> Rows();

    // The property objects, whatever their bits say.
    cFCOPropFileType& ObjectType() { return mObjectType; }
    const cFCOPropFileType& ObjectType() const { return mObjectType; }
    const cFCOPropUint64& Dev() const { return mDev; }
    const cFCOPropUint64& Inode() const { return mInode; }
    const cFCOPropUint64& Mode() const { return mMode; }
    const cFCOPropInt64& Uid() const { return mUid; }
    const cFCOPropInt64& Gid() const { return mGid; }
    cFCOPropInt64& Uid() { return mUid; }
    cFCOPropInt64& Gid() { return mGid; }

private:
    friend class tFCOPropSetImpl<cFSPropSet>;
    // Index 19 is a name without a value object.
    static constexpr cFCOPropSetLayout kLayout{.propCount = PROP_COUNT,
                                               .valueCount = PROP_ACL,
                                               .readName = u"FS Property Set Read",
                                               .copyInvalidValues = false,
                                               .resizeOnRead = true,
                                               .checkIndex = true,
                                               .noSourceValue = eNoSourceValue::LEAVE};

    // One row per index; the value accessors reach the members below.
    static const cRow kRows[];

    cFCOPropFileType mObjectType;
    cFCOPropUint64 mDev;
    cFCOPropUint64 mRdev;
    cFCOPropUint64 mInode;
    cFCOPropUint64 mMode;
    cFCOPropInt64 mNlink;
    cFCOPropInt64 mUid;
    cFCOPropInt64 mGid;
    cFCOPropInt64 mSize;
    cFCOPropInt64 mAtime;
    cFCOPropInt64 mMtime;
    cFCOPropInt64 mCtime;
    cFCOPropInt64 mBlockSize;
    cFCOPropInt64 mBlocks;
    cFCOPropGrowingFile mGrowingFile;
    cCRC32Signature mCrc32;
    cMD5Signature mMd5;
    cSHASignature mSha;
    cHAVALSignature mHaval;
};
