/*
 * Supplies the table that ties each property index of the NTFS genre to its value member, names
 * and, for the flags, file attribute, with the few accessors that read the table or the member
 * arrays. The rows stand in index order, since GetPropName uses the index as the row number, and
 * Flag and Time subtract the first index of their run to reach an array slot. Adding or moving a
 * property therefore means keeping the PropIndex enum, kRows and the member arrays in step.
 */
#include "ntfs/ntfspropset.h"
#include "core/debug.h"
#include "ntfs/ntfspackage.h"

KV_DEFINE_TYPEDSERIALIZABLE(cNTFSPropSet, u"cNTFSPropSet", 1)

#define V(member) [](cNTFSPropSet& set) -> iFCOProp* { return &set.member; }

// The display and policy names are NTFS strings; the policy names are tried
// in the order of their ids.
const cNTFSPropSet::cRow cNTFSPropSet::kRows[] = {
    // index, display name, value, policy name, rank, letter, loose directory, converted, attribute
    {PROP_OBJECT_TYPE,  29, V(mObjectType),  NO_POLICY_NAME, 0, 0, false, false},
    {PROP_DIRECTORY,    36, V(mFlags[0]),    7,              0, 0, false, false, FILE_ATTRIBUTE_DIRECTORY},
    {PROP_READONLY,     31, V(mFlags[1]),    2,              0, 0, false, false, FILE_ATTRIBUTE_READONLY},
    {PROP_HIDDEN,       34, V(mFlags[2]),    5,              0, 0, false, false, FILE_ATTRIBUTE_HIDDEN},
    {PROP_SYSTEM,       35, V(mFlags[3]),    6,              0, 0, false, false, FILE_ATTRIBUTE_SYSTEM},
    {PROP_ARCHIVE,      30, V(mFlags[4]),    1,              0, 0, false, false, FILE_ATTRIBUTE_ARCHIVE},
    {PROP_COMPRESSED,   42, V(mFlags[5]),    13,             0, 0, false, false, FILE_ATTRIBUTE_COMPRESSED},
    {PROP_OFFLINE,      32, V(mFlags[6]),    3,              0, 0, false, false, FILE_ATTRIBUTE_OFFLINE},
    {PROP_TEMPORARY,    33, V(mFlags[7]),    4,              0, 0, false, false, FILE_ATTRIBUTE_TEMPORARY},
    {PROP_SIZE,         40, V(mSize),        11,             0, 0, false, true},
    {PROP_MSDOS_NAME,   41, V(mMsDosName),   12,             0, 0, false, true},
    {PROP_SD_SIZE,      47, V(mSdSize),      18,             0, 0, false, true},
    {PROP_SD_CONTROL,   48, V(mSdControl),   19,             0, 0, false, true},
    {PROP_SHA,          49, V(mSha),         20,             0, 0, false, false},
    {PROP_HAVAL,        50, V(mHaval),       21,             0, 0, false, false},
    {PROP_MD5,          51, V(mMd5),         22,             0, 0, false, false},
    {PROP_CRC32,        52, V(mCrc32),       23,             0, 0, false, false},
    {PROP_STREAM_COUNT, 53, V(mStreamCount), 24,             0, 0, false, true},
    {PROP_STREAM_SHA,   54, V(mStreamSha),   25,             0, 0, false, false},
    {PROP_STREAM_HAVAL, 55, V(mStreamHaval), 26,             0, 0, false, false},
    {PROP_STREAM_MD5,   56, V(mStreamMd5),   27,             0, 0, false, false},
    {PROP_STREAM_CRC32, 57, V(mStreamCrc32), 28,             0, 0, false, false},
    {PROP_ACCESS_TIME,  37, V(mTimes[0]),    8,              0, 0, true,  true},
    {PROP_WRITE_TIME,   38, V(mTimes[1]),    9,              0, 0, true,  true},
    {PROP_CREATE_TIME,  39, V(mTimes[2]),    10,             0, 0, false, true},
    {PROP_OWNER,        43, V(mOwner),       14,             0, 0, false, true},
    {PROP_GROUP,        44, V(mGroup),       15,             0, 0, false, true},
    {PROP_DACL,         45, V(mDacl),        16,             0, 0, false, true},
    {PROP_SACL,         46, V(mSacl),        17,             0, 0, false, true},
};
#undef V

// The span takes its length from the array, so a new row shows up here without further change.
std::span<const cNTFSPropSet::cRow> cNTFSPropSet::Rows() { return kRows; }

// Picks the text by the stored number: 1 gives the file text, 2 the directory text, and any other
// value, 0 included, the invalid text.
TSTRING cNTFSPropObjType::AsString() const
{
    switch (mValue) {
    case cNTFSPropSet::TYPE_FILE: return NTFSString(STR_NTFS_TYPE_FILE);
    case cNTFSPropSet::TYPE_DIRECTORY: return NTFSString(STR_NTFS_TYPE_DIR);
    default: return NTFSString(STR_NTFS_TYPE_INVALID);
    }
}

// The index must lie in 1 to 8: PROP_READONLY, 2, gives mFlags[1].
cFCOPropInt32& cNTFSPropSet::Flag(int index) { return mFlags[index - PROP_DIRECTORY]; }
// The index must lie in 22 to 24: PROP_CREATE_TIME, 24, gives mTimes[2].
cFCOPropInt64& cNTFSPropSet::Time(int index) { return mTimes[index - PROP_ACCESS_TIME]; }

TSTRING cNTFSPropSet::GetPropName(int index) const
{
    if (index < 0 || index >= PROP_COUNT)
        return TSTRING();
    // Index 9 reads the tenth row, PROP_SIZE, whose name id is 40.
    return NTFSString(kRows[index].nameId);
}

// Writes the index of each valid property to the debug trace, without its value; a valid but
// undefined property is listed too. The depth argument has no effect.
void cNTFSPropSet::TraceContents(int) const
{
    cDebug d("cNTFSPropSet::TraceContents");
    for (int i = 0; i < PROP_COUNT; ++i)
        if (mValid.ContainsItem(i))
            d.TraceDebug("NTFS Prop Set: %d\n", i);
}
