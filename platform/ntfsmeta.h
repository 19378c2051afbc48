// Inside the layer only: what the system keeps about one object of the file
// system in NTFS terms: attributes, the three times, the size and the short
// name.
//
// Where the object lies on an NTFS volume that root mounted with ntfs-3g, the
// values are the volume's own, read from the extended attributes ntfs-3g
// offers (all little-endian):
//   system.ntfs_attrib    32-bit file attributes
//   system.ntfs_times     four 64-bit FILETIMEs: creation, last write, last
//                         access, last change of the file record
//   system.ntfs_dos_name  the short (8.3) name, in the mount's byte form
// Such attributes are believed only on these volumes: a file system that an
// ordinary user mounted (FUSE with another user_id) could answer anything.
// Elsewhere the attributes come from the mode, the creation time is the
// birth time (statx) or, where the file system keeps none, the modification
// time; never the change time, and never 0. No object is followed: a link
// is described itself, with FILE_ATTRIBUTE_REPARSE_POINT and the length of
// its text as its size.
#pragma once

#include "platform/win32base.h"

#include <string>
#include <sys/stat.h>
#include <sys/types.h>

struct cObjectInfo {
    DWORD attributes = 0;
    FILETIME creation{0, 0};
    FILETIME lastAccess{0, 0};
    FILETIME lastWrite{0, 0};
    ULONGLONG size = 0; // 0 for a directory
    dev_t device = 0;
    ino_t inode = 0;
    unsigned mode = 0;  // the POSIX type and permission bits
    bool ntfs = false;  // the values came from the NTFS volume
    struct statx status{}; // as the system gave it
};

// The object's status at the path (a link is not followed); false with errno
// set when it has none.
bool ReadStatus(const std::string& path, struct statx& status);
// The status in the layer's form.
void FillStatus(const struct statx& status, struct FILE_STATUS64& out);

// How far a kept answer about a device is checked against the mount table
// (whose descriptor the system marks when a file system is mounted or
// unmounted): ALWAYS asks the table whether it changed (a listing does so
// once for all its entries); TRUSTED asks only when the kept answer trusts
// the volume, since one that trusts nothing cannot make anything be believed
// (the volume's own metadata goes unused until the next listing asks);
// NEVER takes any kept answer. A device not yet known reads the table.
enum class eMountCheck { ALWAYS, TRUSTED, NEVER };

// Whether an object of this device lies on an NTFS volume that root mounted
// with ntfs-3g. Answers are kept per device and dropped whenever the mount
// table changes.
bool IsTrustedNtfsVolume(dev_t device, eMountCheck check = eMountCheck::TRUSTED);
// Whether the file system of the device names the POSIX ACLs it keeps in
// an object's list of attributes (ext4, xfs, btrfs, tmpfs and the like), so
// that an ACL not listed is not there.
bool ListsPosixAcls(dev_t device);
// Whether the device is a volume that ntfs-3g mounted, by root or by
// another user (the Linux attributes of its objects are not recorded).
bool IsNtfsVolume(dev_t device);
// Whether the file system of the device may answer FS_IOC_GETFLAGS: true
// until NoteNoInodeFlags says it cannot, and again once the kept answers
// about the device were dropped because the mount table changed.
bool KeepsInodeFlags(dev_t device);
void NoteNoInodeFlags(dev_t device);
// The image or device that such a volume was mounted from (an absolute
// path); false for any other device.
bool TrustedNtfsVolumeSource(dev_t device, std::string& source);

// The information of the object at the path; false with the last error set
// (from errno) when it has no status.
bool ReadObjectInfo(const std::string& path, cObjectInfo& info, eMountCheck check = eMountCheck::TRUSTED);

// The short name ntfs-3g keeps for an object of a trusted volume (info from
// ReadObjectInfo); false, nothing changed, when it has none.
bool ReadNtfsShortName(const std::string& path, const cObjectInfo& info, TSTRING& shortName);
