/*
 * Describes one file-system object in NTFS terms and answers what is known about the device it
 * lies on. ReadObjectInfoAt takes a status from statx, derives attributes and times from it, and
 * on a trusted device replaces them with the values of the volume's extended attributes. Whether a
 * device is trusted comes from LookupVolume, which parses the mount table once per device and
 * keeps the result in one process-wide map under a lock. ReadNtfsShortName depends on the ntfs
 * flag that ReadObjectInfoAt sets, so that call has to come first.
 */
#include "platform/ntfsmeta.h"
#include "platform/lebytes.h"
#include "platform/nativetext.h"
#include "platform/nodestructor.h"
#include "platform/win32fs.h"

#include <cerrno>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <poll.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

// The mount table, read whole through one descriptor kept open: the system
// marks that descriptor (POLLPRI) when the table changes, so the answers kept
// per device are dropped whenever a file system was mounted or unmounted (a
// device number may then stand for another file system).
struct cVolume {
    // Needs both an accepted file-system type and user_id=0 among the options; ReadObjectInfoAt
    // asks for no extended attribute without it. A default cVolume trusts nothing, which makes it
    // the answer for an unknown device.
    bool trusted = false;
    bool listsAcls = false;
    bool ntfs = false;          // mounted by ntfs-3g, by whoever
    bool keepsFlags = true;     // until asking for inode flags showed otherwise
    std::string source; // what was mounted: the image or the device
};

// File systems whose attribute lists name the POSIX ACLs they keep.
bool ListsPosixAcls(const std::string& type)
{
    // Types are compared whole, and one that is not in the list answers false, so a caller cannot
    // take a missing ACL entry as proof there.
    static const char* const kTypes[] = {"ext2",  "ext3", "ext4", "xfs",      "btrfs",
                                         "tmpfs", "f2fs", "jfs",  "reiserfs", "overlay"};
    for (const char* t : kTypes)
        if (type == t)
            return true;
    return false;
}

// The lock covers both the descriptor and the map. The descriptor is opened by the first lookup
// and stays open, because the change mark belongs to that one open descriptor.
struct cMountTable {
    std::mutex lock;
    int fd = -1;
    std::map<dev_t, cVolume> volumes;
};

cMountTable& Mounts()
{
    static tNoDestructor<cMountTable> table;
    return *table;
}

// Reads by explicit offset from 0, so each call sees the table from its start wherever earlier
// reads ended. A read error ends the text with what had arrived until then.
std::string ReadWhole(int fd)
{
    std::string text;
    char buf[8192];
    off_t at = 0;
    for (;;) {
        ssize_t n = ::pread(fd, buf, sizeof buf, at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return text;
        text.append(buf, static_cast<size_t>(n));
        at += n;
    }
}

// A field of the mount table, with its octal escapes (\040 for a blank)
// undone.
std::string Unescape(const std::string& field)
{
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        // Example: \040 gives (0 << 6) | (4 << 3) | 0 = 32, a blank. A backslash with fewer than
        // three characters after it is copied as it stands.
        if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '7') {
            out += static_cast<char>(((field[i + 1] - '0') << 6) | ((field[i + 2] - '0') << 3) | (field[i + 3] - '0'));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

// Returns a copy, so the caller needs no lock afterwards. When the mount table cannot be opened
// the answer is a default cVolume that is not kept, and the next call tries to open it again.
cVolume LookupVolume(dev_t device, eMountCheck check)
{
    cMountTable& m = Mounts();
    std::lock_guard<std::mutex> guard(m.lock);
    if (m.fd < 0)
        m.fd = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    if (m.fd < 0)
        return cVolume();
    // This first search serves only callers content with a kept answer; the others must poll
    // before they may use one.
    auto it = m.volumes.find(device);
    if (it != m.volumes.end()
        && (check == eMountCheck::NEVER || (check == eMountCheck::TRUSTED && !it->second.trusted)))
        return it->second;
    // The timeout of 0 makes this a question, not a wait. Polling reports a change once and
    // thereby takes the mark away, so the answers for all devices have to be dropped here, not
    // just the one asked for.
    struct pollfd p{m.fd, POLLPRI, 0};
    if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLPRI | POLLERR)))
        m.volumes.clear();
    // Clearing the map invalidates the earlier iterator, so the search is repeated.
    it = m.volumes.find(device);
    if (it != m.volumes.end())
        return it->second;

    cVolume volume;
    std::istringstream lines(ReadWhole(m.fd));
    std::string line;
    // The table writes device numbers in decimal as major:minor, for example 8:1.
    std::string want = std::to_string(major(device)) + ":" + std::to_string(minor(device));
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string id, parent, dev;
        fields >> id >> parent >> dev;
        if (dev != want)
            continue;
        // The number of optional fields before the separator varies, so the type cannot be found
        // by counting from the left. Blanks inside paths are escaped and cannot imitate the
        // separator.
        size_t dash = line.find(" - ");
        if (dash == std::string::npos)
            continue;
        std::istringstream tail(line.substr(dash + 3));
        std::string type, source, options;
        tail >> type >> source >> options;
        // ntfs-3g mounts as "fuse" (an image) or "fuseblk" (a device).
        bool ntfs = type == "fuse" || type == "fuseblk" || type.rfind("fuse.ntfs", 0) == 0;
        // The added commas let the option match at either end of the list and only as a whole:
        // user_id=0 is found, user_id=1000 is not.
        bool byRoot = ("," + options + ",").find(",user_id=0,") != std::string::npos;
        volume.ntfs = ntfs;
        volume.trusted = ntfs && byRoot;
        volume.listsAcls = ListsPosixAcls(type);
        volume.source = Unescape(source);
        break;
    }
    // Kept even when no line matched, so an unlisted device does not cause the table to be parsed
    // on every call.
    m.volumes[device] = volume;
    return volume;
}

FILETIME FileTimeAt(const unsigned char* p) { return FILETIME{le::Get32(p), le::Get32(p + 4)}; }

bool IsZero(const FILETIME& t) { return t.dwLowDateTime == 0 && t.dwHighDateTime == 0; }

// The attributes NTFS keeps that mean something to a caller (the index and
// view flags of its own bookkeeping are left out).
constexpr DWORD kNtfsAttributeBits = 0x0001FFFF;

} // namespace

bool IsTrustedNtfsVolume(dev_t device, eMountCheck check) { return LookupVolume(device, check).trusted; }

bool ListsPosixAcls(dev_t device) { return LookupVolume(device, eMountCheck::TRUSTED).listsAcls; }

bool IsNtfsVolume(dev_t device) { return LookupVolume(device, eMountCheck::TRUSTED).ntfs; }

bool KeepsInodeFlags(dev_t device) { return LookupVolume(device, eMountCheck::TRUSTED).keepsFlags; }

// Changes only an answer already kept; a device without one is passed over. KeepsInodeFlags
// creates the entry when the table can be opened, so asking it first gives the note a place.
void NoteNoInodeFlags(dev_t device)
{
    cMountTable& m = Mounts();
    std::lock_guard<std::mutex> guard(m.lock);
    auto it = m.volumes.find(device);
    if (it != m.volumes.end())
        it->second.keepsFlags = false;
}

// Checks the mount table on every call, since the caller goes on to open the path and a device
// number may have passed to another volume. A source that is not an absolute path is refused, and
// the argument then stays unchanged.
bool TrustedNtfsVolumeSource(dev_t device, std::string& source)
{
    cVolume volume = LookupVolume(device, eMountCheck::ALWAYS);
    if (!volume.trusted || volume.source.empty() || volume.source[0] != '/')
        return false;
    source = volume.source;
    return true;
}

bool ReadStatus(const std::string& path, struct statx& sx) { return ReadStatusAt(AT_FDCWD, path.c_str(), sx); }

bool ReadStatusAt(int directory, const char* name, struct statx& sx)
{
    int rc;
    do
        rc = ::statx(directory, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT,
                     STATX_BASIC_STATS | STATX_BTIME, &sx);
    while (rc != 0 && errno == EINTR);
    return rc == 0;
}

void FillStatus(const struct statx& sx, FILE_STATUS64& s)
{
    s.device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    s.inode = sx.stx_ino;
    s.mode = sx.stx_mode;
    s.linkCount = sx.stx_nlink;
    s.uid = sx.stx_uid;
    s.gid = sx.stx_gid;
    s.rdev = makedev(sx.stx_rdev_major, sx.stx_rdev_minor);
    s.size = static_cast<LONGLONG>(sx.stx_size);
    s.blockSize = sx.stx_blksize;
    s.blockCount = static_cast<LONGLONG>(sx.stx_blocks);
    s.accessTime = sx.stx_atime.tv_sec;
    s.accessTimeNs = static_cast<LONG>(sx.stx_atime.tv_nsec);
    s.modificationTime = sx.stx_mtime.tv_sec;
    s.modificationTimeNs = static_cast<LONG>(sx.stx_mtime.tv_nsec);
    s.changeTime = sx.stx_ctime.tv_sec;
    s.changeTimeNs = static_cast<LONG>(sx.stx_ctime.tv_nsec);
}

bool ReadObjectInfo(const std::string& path, cObjectInfo& info, eMountCheck check)
{
    return ReadObjectInfoAt(AT_FDCWD, path.c_str(), path, info, check);
}

// The status is read through dirFd and name but the extended attributes through path, so both must
// lead to the same object. On failure info keeps its old contents.
bool ReadObjectInfoAt(int dirFd, const char* name, const std::string& path, cObjectInfo& info, eMountCheck check)
{
    struct statx sx;
    if (!ReadStatusAt(dirFd, name, sx)) {
        SetLastErrorFromErrno();
        return false;
    }
    info = cObjectInfo();
    info.status = sx;
    info.mode = sx.stx_mode;
    info.device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    info.inode = sx.stx_ino;
    bool directory = S_ISDIR(sx.stx_mode);
    bool link = S_ISLNK(sx.stx_mode);
    info.size = directory ? 0 : sx.stx_size;

    info.lastAccess = UnixTimeToFileTime(sx.stx_atime.tv_sec, static_cast<LONG>(sx.stx_atime.tv_nsec));
    info.lastWrite = UnixTimeToFileTime(sx.stx_mtime.tv_sec, static_cast<LONG>(sx.stx_mtime.tv_nsec));
    // A birth time of zero counts as absent even when the mask claims it, and the modification
    // time stands in.
    if ((sx.stx_mask & STATX_BTIME) && (sx.stx_btime.tv_sec != 0 || sx.stx_btime.tv_nsec != 0))
        info.creation = UnixTimeToFileTime(sx.stx_btime.tv_sec, static_cast<LONG>(sx.stx_btime.tv_nsec));
    else
        info.creation = info.lastWrite;

    DWORD attributes = 0;
    if (directory)
        attributes |= FILE_ATTRIBUTE_DIRECTORY;
    if (link)
        attributes |= FILE_ATTRIBUTE_REPARSE_POINT;
    if (!link && !(sx.stx_mode & S_IWUSR))
        attributes |= FILE_ATTRIBUTE_READONLY;

    // The two attributes are read independently: if one is missing or has an unexpected length,
    // the values derived from the status remain for that part.
    if (IsTrustedNtfsVolume(info.device, check)) {
        unsigned char buf[32];
        if (::lgetxattr(path.c_str(), "system.ntfs_attrib", buf, 4) == 4) {
            info.ntfs = true;
            // The type comes from the object itself: ntfs-3g keeps links as
            // system files without the reparse bit.
            attributes = (le::Get32(buf) & kNtfsAttributeBits
                          & ~DWORD(FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_NORMAL))
                         | (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT));
        }
        // Only the first three times are used, at bytes 0, 8 and 16. A zero time means none: write
        // and access then keep the status values, and creation falls back to lastWrite, which must
        // therefore be settled first.
        if (::lgetxattr(path.c_str(), "system.ntfs_times", buf, 32) == 32) {
            info.ntfs = true;
            FILETIME creation = FileTimeAt(buf), write = FileTimeAt(buf + 8), access = FileTimeAt(buf + 16);
            if (!IsZero(write))
                info.lastWrite = write;
            if (!IsZero(access))
                info.lastAccess = access;
            info.creation = IsZero(creation) ? info.lastWrite : creation;
        }
    }
    // FILE_ATTRIBUTE_NORMAL stands only alone: it was masked out of the volume's value and is put
    // in here when no other bit is set.
    info.attributes = attributes ? attributes : DWORD(FILE_ATTRIBUTE_NORMAL);
    return true;
}

bool ReadNtfsShortName(const std::string& path, const cObjectInfo& info, TSTRING& shortName)
{
    if (!info.ntfs)
        return false;
    char buf[64];
    // One byte is held back for the terminator. A name longer than 63 bytes makes the call fail,
    // and the answer is false.
    ssize_t n = ::lgetxattr(path.c_str(), "system.ntfs_dos_name", buf, sizeof buf - 1);
    if (n <= 0)
        return false;
    buf[n] = 0;
    shortName = FileNameToWide(std::string_view(buf, static_cast<size_t>(n)));
    return !shortName.empty() && shortName.size() < 14;
}
