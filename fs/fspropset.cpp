/*
 * Ties each property index of a file to its name, its value object and its policy facts, and fills
 * the value objects from a status record. A row's position in kRows must equal its index, because
 * GetPropName subscripts the table directly. SetFromStatus can fill exactly the indices that
 * StatusProps returns, 0 to 14; the hash values, 15 to 18, are not set here.
 */
#include "fs/fspropset.h"
#include "core/coreerrors.h"
#include "core/fsservices.h"
#include "fs/fspackage.h"

KV_DEFINE_TYPEDSERIALIZABLE(cFSPropSet, u"cFSPropSet", 1)

#define V(member) [](cFSPropSet& set) -> iFCOProp* { return &set.member; }

// Long names are tried in the order of their ranks (the FS strings of the
// long names all read "unimplemented", so the first rank is the one a policy
// names).
const cFSPropSet::cRow cFSPropSet::kRows[] = {
    // index, display name, value, long policy name, rank, letter, loose directory, converted
    {PROP_OBJECT_TYPE,  STR_FS_PROP_OBJECT_TYPE,  V(mObjectType),  41,             6,  u't', false, false},
    {PROP_DEV,          STR_FS_PROP_DEV,          V(mDev),         28,             7,  u'd', false, false},
    {PROP_RDEV,         STR_FS_PROP_RDEV,         V(mRdev),        29,             8,  u'r', false, false},
    {PROP_INODE,        STR_FS_PROP_INODE,        V(mInode),       30,             2,  u'i', false, false},
    {PROP_MODE,         STR_FS_PROP_MODE,         V(mMode),        31,             1,  u'p', false, true},
    {PROP_NLINK,        STR_FS_PROP_NLINK,        V(mNlink),       NO_POLICY_NAME, 0,  u'n', true,  true},
    {PROP_UID,          STR_FS_PROP_UID,          V(mUid),         33,             3,  u'u', false, true},
    {PROP_GID,          STR_FS_PROP_GID,          V(mGid),         34,             4,  u'g', false, true},
    {PROP_SIZE,         STR_FS_PROP_SIZE,         V(mSize),        35,             5,  u's', true,  true},
    {PROP_ATIME,        STR_FS_PROP_ATIME,        V(mAtime),       36,             10, u'a', true,  true},
    {PROP_MTIME,        STR_FS_PROP_MTIME,        V(mMtime),       37,             11, u'm', true,  true},
    {PROP_CTIME,        STR_FS_PROP_CTIME,        V(mCtime),       38,             12, u'c', true,  true},
    {PROP_BLOCK_SIZE,   STR_FS_PROP_BLOCK_SIZE,   V(mBlockSize),   NO_POLICY_NAME, 0,  0,    false, true},
    {PROP_BLOCKS,       STR_FS_PROP_BLOCKS,       V(mBlocks),      40,             9,  u'b', true,  true},
    {PROP_GROWING_FILE, STR_FS_PROP_GROWING_FILE, V(mGrowingFile), 42,             17, u'l', true,  false},
    {PROP_CRC32,        STR_FS_PROP_CRC32,        V(mCrc32),       43,             13, u'C', true,  false},
    {PROP_MD5,          STR_FS_PROP_MD5,          V(mMd5),         44,             14, u'M', true,  false},
    {PROP_SHA,          STR_FS_PROP_SHA,          V(mSha),         45,             15, u'S', true,  false},
    {PROP_HAVAL,        STR_FS_PROP_HAVAL,        V(mHaval),       46,             16, u'H', true,  false},
    // A name without a value object.
    {PROP_ACL, STR_FS_PROP_ACL},
};
#undef V

// The last row, index 19, gives an index and a name but no value accessor, so code that walks the
// rows must not expect a value object from each.
std::span<const cFSPropSet::cRow> cFSPropSet::Rows() { return kRows; }

TSTRING cFCOPropFileType::AsString() const
{
    // The type value doubles as the string id: 3 asks for string 3, while 0 or 9 falls back to
    // STR_FS_INVALID.
    return FSString(mValue >= 1 && mValue <= 7 ? mValue : STR_FS_INVALID);
}

TSTRING cFSPropSet::GetPropName(int index) const
{
    // Index 19 passes although it has no value, since its row still has a name; 20 and -1 raise.
    if (index < 0 || index >= PROP_COUNT)
        throw eInternal(u"fspropset", __LINE__);
    return FSString(kRows[index].nameId);
}

void cFSPropSet::SetFromStatus(const cFileStatInfo& status, const cFCOPropVector& which)
{
    // A property outside `which` keeps both its old value and its old bits. For the others the
    // value and the bits change together, so none is marked defined while holding a stale value.
    auto take = [&](int index, auto& prop, auto value) {
        if (which.ContainsItem(index)) {
            prop.SetValue(value);
            SetDefined(index);
        }
    };
    const int type = status.fileType;
    // A type outside the known range is stored as TY_INVALID rather than skipped, so the property
    // is still defined: a record type of 9 becomes 0.
    take(PROP_OBJECT_TYPE, mObjectType,
         type >= cFileStatInfo::TY_FILE && type <= cFileStatInfo::TY_SOCK ? type : int{cFileStatInfo::TY_INVALID});
    take(PROP_DEV, mDev, static_cast<uint64_t>(status.dev));
    take(PROP_RDEV, mRdev, static_cast<uint64_t>(status.rdev));
    take(PROP_INODE, mInode, static_cast<uint64_t>(status.ino));
    take(PROP_MODE, mMode, static_cast<uint64_t>(status.mode));
    take(PROP_NLINK, mNlink, status.nlink);
    take(PROP_UID, mUid, status.uid);
    take(PROP_GID, mGid, status.gid);
    take(PROP_SIZE, mSize, status.size);
    take(PROP_ATIME, mAtime, status.atime);
    take(PROP_MTIME, mMtime, status.mtime);
    take(PROP_CTIME, mCtime, status.ctime);
    take(PROP_BLOCK_SIZE, mBlockSize, status.blksize);
    take(PROP_BLOCKS, mBlocks, status.blocks);
    // Same source as PROP_SIZE, but each has its own bit, so a caller may ask for either alone.
    take(PROP_GROWING_FILE, mGrowingFile, status.size);
}

namespace {
// Both ends are included: Range(15, 18) holds 15, 16, 17 and 18. It relies on the enum values
// being consecutive.
cFCOPropVector Range(int first, int last)
{
    cFCOPropVector v(cFSPropSet::PROP_COUNT);
    for (int i = first; i <= last; ++i)
        v.AddItem(i);
    return v;
}
} // namespace

const cFCOPropVector& cFSPropSet::StatusProps()
{
    // Built on the first call and shared from then on, so the returned reference stays valid while
    // the program runs.
    static const cFCOPropVector props = Range(PROP_OBJECT_TYPE, PROP_GROWING_FILE);
    return props;
}

const cFCOPropVector& cFSPropSet::HashProps()
{
    static const cFCOPropVector props = Range(PROP_CRC32, PROP_HAVAL);
    return props;
}

void cFSPropSet::TraceContents(int) const
{
    TraceValues("cFSPropSet::TraceContents", u"File Sysytem Prop Set: ");
}
