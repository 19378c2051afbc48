#include "fs/fspropset.h"
#include "core/coreerrors.h"
#include "core/fsservices.h"
#include "fs/fspackage.h"

KV_DEFINE_TYPEDSERIALIZABLE(cFSPropSet, u"cFSPropSet", 1)

namespace {

// The FS string of each property's display name, by index.
constexpr int kPropNameIds[cFSPropSet::PROP_NUMITEMS] = {
    STR_FS_PROP_FILETYPE, STR_FS_PROP_DEV,        STR_FS_PROP_RDEV,   STR_FS_PROP_INODE,
    STR_FS_PROP_MODE,     STR_FS_PROP_NLINK,      STR_FS_PROP_UID,    STR_FS_PROP_GID,
    STR_FS_PROP_SIZE,     STR_FS_PROP_ATIME,      STR_FS_PROP_MTIME,  STR_FS_PROP_CTIME,
    STR_FS_PROP_BLOCK_SIZE, STR_FS_PROP_BLOCKS,   STR_FS_PROP_GROWING_FILE, STR_FS_PROP_CRC32,
    STR_FS_PROP_MD5,      STR_FS_PROP_SHA,        STR_FS_PROP_HAVAL,  STR_FS_PROP_ACL,
};

} // namespace

TSTRING cFCOPropFileType::AsString() const
{
    return FSString(mValue >= 1 && mValue <= 7 ? mValue : STR_FS_INVALID);
}

iFCOProp* cFSPropSet::Prop(int index) const
{
    auto* self = const_cast<cFSPropSet*>(this);
    switch (index) {
    case PROP_FILETYPE: return &self->mFileType;
    case PROP_DEV: return &self->mDev;
    case PROP_RDEV: return &self->mRdev;
    case PROP_INODE: return &self->mInode;
    case PROP_MODE: return &self->mMode;
    case PROP_NLINK: return &self->mNlink;
    case PROP_UID: return &self->mUid;
    case PROP_GID: return &self->mGid;
    case PROP_SIZE: return &self->mSize;
    case PROP_ATIME: return &self->mAtime;
    case PROP_MTIME: return &self->mMtime;
    case PROP_CTIME: return &self->mCtime;
    case PROP_BLOCK_SIZE: return &self->mBlockSize;
    case PROP_BLOCKS: return &self->mBlocks;
    case PROP_GROWING_FILE: return &self->mGrowingFile;
    case PROP_CRC32: return &self->mCrc32;
    case PROP_MD5: return &self->mMd5;
    case PROP_SHA: return &self->mSha;
    case PROP_HAVAL: return &self->mHaval;
    default: return nullptr;
    }
}

TSTRING cFSPropSet::GetPropName(int index) const
{
    if (index < 0 || index >= PROP_NUMITEMS)
        throw eInternal(u"fspropset", __LINE__);
    return FSString(kPropNameIds[index]);
}

void cFSPropSet::SetFromStatus(const cFileStatInfo& status, const cFCOPropVector& which)
{
    auto take = [&](int index, auto& prop, auto value) {
        if (which.ContainsItem(index)) {
            prop.SetValue(value);
            SetDefined(index);
        }
    };
    const int type = status.fileType;
    take(PROP_FILETYPE, mFileType,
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
    take(PROP_GROWING_FILE, mGrowingFile, status.size);
}

namespace {
cFCOPropVector Range(int first, int last)
{
    cFCOPropVector v(cFSPropSet::PROP_NUMITEMS);
    for (int i = first; i <= last; ++i)
        v.AddItem(i);
    return v;
}
} // namespace

const cFCOPropVector& cFSPropSet::StatusProps()
{
    static const cFCOPropVector props = Range(PROP_FILETYPE, PROP_GROWING_FILE);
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
