// libntfs-3g's headers take their system headers from the configuration of
// its own build; these are the ones this system has.
#define HAVE_TIME_H 1
#define HAVE_SYS_STAT_H 1
#define HAVE_STDINT_H 1
#define HAVE_STDARG_H 1
#define HAVE_STDDEF_H 1
#define HAVE_ERRNO_H 1
#define HAVE_CLOCK_GETTIME 1

#include "platform/ntfsstream.h"

#include <cerrno>
#include <cstdlib>

extern "C" {
#include <ntfs-3g/types.h>
#include <ntfs-3g/volume.h>
#include <ntfs-3g/inode.h>
#include <ntfs-3g/attrib.h>
#include <ntfs-3g/unistr.h>
}

// Each member needs the one before it: the inode belongs to the volume, the attribute to the
// inode. A null member marks how far Open got.
struct cNtfsStream::cState {
    ntfs_volume* volume = nullptr;
    ntfs_inode* inode = nullptr;
    ntfs_attr* attr = nullptr;
};

// The constructor and destructor are defined here because destroying the unique_ptr needs the
// complete cState.
cNtfsStream::cNtfsStream() = default;

cNtfsStream::~cNtfsStream() { Close(); }

void cNtfsStream::Close()
{
    if (!mState)
        return;
    // The library calls below may change errno, and Open and its callers still need the earlier
    // value.
    int err = errno;
    // Closed in the reverse order of opening, since each object still uses the one it was opened
    // from. Null members are skipped, so this also cleans up after an Open that stopped halfway.
    if (mState->attr)
        ntfs_attr_close(mState->attr);
    if (mState->inode)
        ntfs_inode_close(mState->inode);
    if (mState->volume)
        ntfs_umount(mState->volume, FALSE);
    mState.reset();
    errno = err;
}

bool cNtfsStream::Open(const std::string& volume, ino_t inode, const std::string& streamName)
{
    Close();
    mState = std::make_unique<cState>();
    mState->volume = ntfs_mount(volume.c_str(), NTFS_MNT_RDONLY);
    if (mState->volume)
        mState->inode = ntfs_inode_open(mState->volume, static_cast<MFT_REF>(inode));
    if (mState->inode) {
        ntfschar* name = nullptr;
        // With a null pointer passed in, the library allocates the converted name, which is freed
        // below. A length of 0 or less opens nothing, so an empty name makes Open fail.
        int length = ntfs_mbstoucs(streamName.c_str(), &name);
        if (length > 0)
            mState->attr = ntfs_attr_open(mState->inode, AT_DATA, name, static_cast<u32>(length));
        int err = errno;
        std::free(name);
        errno = err;
    }
    if (!mState->attr) {
        // Close resets the state, so the cause is saved first; EIO stands in when the library left
        // errno at 0, so that a failure carries a code.
        int err = errno ? errno : EIO;
        Close();
        errno = err;
        return false;
    }
    return true;
}

uint64_t cNtfsStream::Size() const
{
    return mState && mState->attr ? static_cast<uint64_t>(mState->attr->data_size) : 0;
}

int64_t cNtfsStream::Read(uint64_t offset, void* buffer, uint64_t count)
{
    if (!mState || !mState->attr) {
        errno = EBADF;
        return -1;
    }
    // May return fewer bytes than asked for, as at the end of the stream, so callers must go by
    // the result.
    return ntfs_attr_pread(mState->attr, static_cast<s64>(offset), static_cast<s64>(count), buffer);
}

bool ReadNtfsUpcase(const std::string& volume, std::vector<char16_t>& table)
{
    ntfs_volume* v = ntfs_mount(volume.c_str(), NTFS_MNT_RDONLY);
    if (!v)
        return false;
    bool read = v->upcase && v->upcase_len > 0;
    if (read) {
        // The table belongs to the mounted volume and goes away with it, so it is copied before
        // the unmount. Its entries are little-endian on every machine and are converted one by
        // one.
        table.resize(v->upcase_len);
        for (u32 i = 0; i < v->upcase_len; ++i)
            table[i] = static_cast<char16_t>(le16_to_cpu(v->upcase[i]));
    }
    ntfs_umount(v, FALSE);
    if (!read)
        errno = EIO;
    return read;
}

std::vector<char16_t> BuildDefaultNtfsUpcase()
{
    std::vector<ntfschar> raw(65536);
    // The library takes the size in bytes, not entries: 65536 units of 2 bytes are 131072.
    ntfs_upcase_table_build(raw.data(), static_cast<u32>(raw.size() * sizeof(ntfschar)));
    std::vector<char16_t> table(raw.size());
    for (size_t i = 0; i < raw.size(); ++i)
        table[i] = static_cast<char16_t>(le16_to_cpu(raw[i]));
    return table;
}
