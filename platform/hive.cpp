/*
 * Reads registry hives from a copy in memory and writes them through a temporary file. Loading
 * fills a memory file, checks the base block and opens hivex over it. Key fields, names and
 * security are decoded straight from the image; child lists and value contents come from hivex
 * under a mutex, and the lists are cached per key. OpenForChange gives a separate writable hivex
 * handle. CommitHive writes such a handle out, patches class, security and times itself, renames
 * the file over the target and builds a new cHive. CreateEmptyHive lays out a minimal hive by
 * hand.
 */
#include "platform/hive.h"
#include "platform/lebytes.h"
#include "platform/nodestructor.h"
#include "platform/win32fs.h"
#include "platform/win32security.h"
#include "platform/win32system.h"

#include <hivex.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <fcntl.h>
#include <functional>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

// hivex hands value types through its enum, which holds any 32-bit number
// Windows stores; this layer reads and writes them as such numbers.
static_assert(sizeof(hive_type) == sizeof(uint32_t));

namespace {

// The key, value and security headers count from the two-letter type, past the cell's own 4-byte
// size field. A key's name therefore starts 0x4C bytes into the data Cell returns, which is 0x50
// from the cell's offset.
constexpr size_t kBaseBlock = 0x1000;
constexpr size_t kBinHeader = 0x20;
constexpr size_t kKeyHeader = 0x4C;
constexpr size_t kValueHeader = 0x14;
constexpr size_t kSecurityHeader = 0x14;
// Links stored in the file count from the first bin, not from the start of the file; all ones
// means there is no link.
constexpr DWORD kNoCell = 0xFFFFFFFF;
// With its bit set a name takes one byte per character, otherwise two. Keys and values use
// different bits for it.
constexpr WORD kKeyLatin1Name = 0x0020;
constexpr WORD kValueLatin1Name = 0x0001;
constexpr WORD kKeyHiveEntry = 0x0004;
constexpr WORD kKeyNoDelete = 0x0008;

// The mark this layer writes in the base block's file-name field (0x30, 64
// bytes of UTF-16) of the hives it creates.
constexpr char16_t kOwnMark[] = u"\\Korvane\\";

using le::Get16;
using le::Get32;
using le::Put16;
using le::Put32;

// An errno of 0, as left when hivex fails without giving a reason, also comes out as a corrupt
// registry.
DWORD ErrorOfHivex(int err)
{
    if (err == ENOMEM)
        return ERROR_NOT_ENOUGH_MEMORY;
    if (err == EACCES || err == EPERM)
        return ERROR_ACCESS_DENIED;
    return ERROR_REGISTRY_CORRUPT;
}

// Latin-1 codes equal the first 256 Unicode ones, so each byte widens to one unit unchanged.
TSTRING Latin1Text(const BYTE* p, size_t n)
{
    TSTRING out(n, u'\0');
    for (size_t i = 0; i < n; ++i)
        out[i] = p[i];
    return out;
}

// The caller makes sure that 2 * units bytes can be read. Zero units are kept as part of the text.
TSTRING Utf16Text(const BYTE* p, size_t units)
{
    TSTRING out(units, u'\0');
    for (size_t i = 0; i < units; ++i)
        out[i] = static_cast<char16_t>(Get16(p + 2 * i));
    return out;
}

// The name that follows a cell's fixed part: `bytes` of Latin-1 or UTF-16,
// within the cell's n bytes.
DWORD NameText(const BYTE* cell, size_t n, size_t header, size_t bytes, bool latin1, TSTRING& name)
{
    // The subtraction needs n >= header, which KeyName and ValueName check first; otherwise it
    // would wrap to a huge limit. With n 0x1C and header 0x14, 8 bytes fit: eight Latin-1
    // characters or four UTF-16 units.
    if (bytes > n - header || (!latin1 && bytes % 2 != 0))
        return ERROR_REGISTRY_CORRUPT;
    name = latin1 ? Latin1Text(cell + header, bytes) : Utf16Text(cell + header, bytes / 2);
    return ERROR_SUCCESS;
}

// Makes the keys of the index in cHive::Find. It folds with the same table as RegistryNamesEqual,
// so both agree on which names are equal.
TSTRING Upcased(TSTRINGVIEW text)
{
    TSTRING out(text);
    for (TCHAR& c : out)
        c = RegistryUpcase(c);
    return out;
}

FILETIME Now()
{
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    return now;
}

void PutFileTime(BYTE* p, const FILETIME& t)
{
    Put32(p, t.dwLowDateTime);
    Put32(p + 4, t.dwHighDateTime);
}

// The base block's checksum: the XOR of its first 127 double words, with 0
// and all ones avoided.
DWORD HeaderChecksum(const BYTE* base)
{
    // The loop stops before 0x1FC, where the checksum itself is stored, so the sum doesn't depend
    // on its old value.
    DWORD sum = 0;
    for (size_t i = 0; i < 0x1FC; i += 4)
        sum ^= Get32(base + i);
    if (sum == 0xFFFFFFFF)
        sum = 0xFFFFFFFE;
    if (sum == 0)
        sum = 1;
    return sum;
}

// Content in sealed memory: a memory file that hivex can open by its
// /proc/self/fd name, so that both read the same pages.
cUniqueFd MemoryFile(size_t size)
{
    // A new memory file is empty. It gets its full size before Make maps it, because touching a
    // mapped page past the end of a file raises SIGBUS.
    cUniqueFd fd(static_cast<int>(::memfd_create("korvane-hive", MFD_CLOEXEC)));
    if (fd && ::ftruncate(fd.Get(), static_cast<off_t>(size)) != 0)
        fd.Reset(); // errno kept
    return fd;
}

std::string FdPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// Reads from offset 0 whatever the descriptor's position, and carries on after a short read at the
// first byte still wanted.
bool ReadAll(int fd, BYTE* to, size_t size)
{
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::pread(fd, to + done, size - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO; // the file shrank while being read
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// Writes from offset 0 and carries on after short writes. It doesn't shorten a longer file;
// CommitHive sets the length separately.
bool WriteAll(int fd, const BYTE* from, size_t size)
{
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::pwrite(fd, from + done, size - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// The seconds are widened before the multiplication, so it is done in 64 bits: 2 s and 5 ns give
// 2000000005.
cHiveFileStamp StampOf(const struct stat& st)
{
    cHiveFileStamp s;
    s.device = st.st_dev;
    s.inode = st.st_ino;
    s.size = st.st_size;
    s.mtimeNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return s;
}

// "/a/b" gives "/a", "/b" gives "/" and a bare "b" gives ".", so a file in the working directory
// still has a directory to sync.
std::string DirectoryOf(const std::string& path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseNameOf(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The upper-case table, made once from the C library's Unicode data in the
// fixed C.UTF-8 locale (ASCII only where that locale is missing).
struct cUpcaseTable {
    // One entry for every 16-bit unit, so a lookup is a plain index that needs no range check.
    std::vector<char16_t> map;
    cUpcaseTable() : map(0x10000)
    {
        locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
        for (uint32_t u = 0; u < 0x10000; ++u) {
            char16_t up = static_cast<char16_t>(u);
            // ASCII is mapped by hand and so works without the locale: 'a', 97, becomes 65.
            if (u >= 'a' && u <= 'z')
                up = static_cast<char16_t>(u - 32);
            else if (utf8 && u >= 0x80 && (u < 0xD800 || u > 0xDFFF)) {
                // A capital outside 16 bits is dropped and the unit maps to itself, as surrogate
                // halves do. Folding thus keeps a name's length.
                wint_t w = ::towupper_l(static_cast<wint_t>(u), utf8);
                if (w < 0x10000)
                    up = static_cast<char16_t>(w);
            }
            map[u] = up;
        }
        if (utf8)
            ::freelocale(utf8);
    }
};

} // namespace

// The table is built by the first call; the language makes other threads arriving meanwhile wait
// for it.
TCHAR RegistryUpcase(TCHAR unit)
{
    static const tNoDestructor<cUpcaseTable> table;
    return table->map[static_cast<uint16_t>(unit)];
}

// Folding works unit by unit, so names of different length can't be equal. Units that already
// match skip the table.
bool RegistryNamesEqual(TSTRINGVIEW a, TSTRINGVIEW b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i] && RegistryUpcase(a[i]) != RegistryUpcase(b[i]))
            return false;
    return true;
}

// ---------------------------------------------------------------------------
// Reading

cHive::~cHive()
{
    // Either member can still be unset here: Make drops a hive that failed while it was being
    // filled or checked, before hivex was opened.
    if (mHivex)
        hivex_close(static_cast<hive_h*>(mHivex));
    if (mImage)
        ::munmap(const_cast<BYTE*>(mImage), mSize);
}

// Goes from memory file to writable map, fill, read-only map and Open, in that order. On a failure
// it sets error and drops the hive, whose destructor undoes what was done so far.
std::shared_ptr<cHive> cHive::Make(const std::string& path, const cHiveFileStamp& stamp, size_t size,
                                   const std::function<bool(BYTE*)>& fill, DWORD& error)
{
    // The least is a base block and one bin, 0x2000 bytes. That lets Open read the whole base
    // block and subtract its size from mSize without wrapping. The upper limit keeps offsets
    // within a positive 32-bit number.
    if (size < 2 * kBaseBlock || size > 0x7FFFFFFF) {
        error = ERROR_REGISTRY_CORRUPT;
        return nullptr;
    }
    std::shared_ptr<cHive> hive(new cHive);
    hive->mPath = path;
    hive->mStamp = stamp;
    hive->mSize = size;
    hive->mMemFd = MemoryFile(size);
    void* map = !hive->mMemFd ? MAP_FAILED
                              : ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, hive->mMemFd.Get(), 0);
    if (map == MAP_FAILED) {
        error = Win32ErrorFromErrno(errno);
        return nullptr;
    }
    // Set before the fill, so that the destructor also unmaps the memory when the fill fails.
    hive->mImage = static_cast<const BYTE*>(map);
    bool filled = fill(static_cast<BYTE*>(map));
    // Kept because mprotect may change errno before the fill's failure is reported.
    int fillErrno = errno;
    ::mprotect(map, size, PROT_READ);
    if (!filled) {
        error = Win32ErrorFromErrno(fillErrno);
        return nullptr;
    }
    if (hive->Open(error) != ERROR_SUCCESS)
        return nullptr;
    return hive;
}

// The stamp and the bytes come from the same open descriptor, so they describe one file even when
// the path is replaced meanwhile.
std::shared_ptr<cHive> cHive::Load(const std::string& path, DWORD& error)
{
    // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer; the check for a regular
    // file below then turns it away.
    cUniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd) {
        // A path that runs through a plain file counts as not found, and so does one that names a
        // directory.
        error = errno == ENOTDIR ? ERROR_FILE_NOT_FOUND : Win32ErrorFromErrno(errno);
        return nullptr;
    }
    struct stat st {};
    std::shared_ptr<cHive> hive;
    // st starts out zeroed, so a failed fstat doesn't look like a directory and ends as
    // ERROR_REGISTRY_CORRUPT.
    if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode))
        error = S_ISDIR(st.st_mode) ? ERROR_FILE_NOT_FOUND : ERROR_REGISTRY_CORRUPT;
    else
        hive = Make(
            path, StampOf(st), static_cast<size_t>(st.st_size),
            [&fd, &st](BYTE* to) { return ReadAll(fd.Get(), to, static_cast<size_t>(st.st_size)); }, error);
    return hive;
}

// The bytes are copied, so the hive doesn't depend on the vector afterwards. The stamp is taken as
// the caller gives it.
std::shared_ptr<cHive> cHive::FromBytes(const std::vector<BYTE>& bytes, const std::string& path,
                                        const cHiveFileStamp& stamp, DWORD& error)
{
    return Make(path, stamp, bytes.size(),
                [&bytes](BYTE* to) {
                    std::memcpy(to, bytes.data(), bytes.size());
                    return true;
                },
                error);
}

// Checks the base block and opens hivex over the same memory.
DWORD cHive::Open(DWORD& error)
{
    const BYTE* base = mImage;
    // Preset, so that the early returns below report a corrupt hive; success is set only at the
    // end.
    error = ERROR_REGISTRY_CORRUPT;
    if (std::memcmp(base, "regf", 4) != 0)
        return error;
    size_t bins = Get32(base + 0x28);
    // The bins fill whole 0x1000 units after the base block: a file of 0x3000 bytes may hold
    // 0x1000 or 0x2000 of them. mBinsEnd has to be set before CellAt, which checks against it.
    if (bins == 0 || bins % kBaseBlock != 0 || bins > mSize - kBaseBlock)
        return error;
    mBinsEnd = kBaseBlock + bins;
    // The two sequence numbers are equal in a clean hive; a difference means a write was begun and
    // not finished.
    mDirty = Get32(base + 4) != Get32(base + 8);
    TSTRING fileName = Utf16Text(base + 0x30, 32);
    // Only the start is compared, because CreateEmptyHive puts the root's name behind the mark.
    mOurs = fileName.compare(0, std::char_traits<char16_t>::length(kOwnMark), kOwnMark) == 0;
    DWORD root = Get32(base + 0x24);
    if (!CellAt(root, mRoot))
        return error;
    cHiveKeyCell rootCell;
    if (Key(mRoot, rootCell) != ERROR_SUCCESS)
        return error;

    hive_h* h = hivex_open(FdPath(mMemFd.Get()).c_str(), 0);
    if (!h && (errno == ENOENT || errno == EACCES))
        h = hivex_open(mPath.c_str(), HIVEX_OPEN_WRITE); // no /proc: hivex reads its own copy
    if (!h) {
        error = ErrorOfHivex(errno);
        return error;
    }
    mHivex = h;
    // hivex names its nodes by absolute file offset, as tHiveCell does. Cells go to both sides
    // unconverted, so the two must agree on the root.
    if (hivex_root(h) != mRoot)
        return error;
    error = ERROR_SUCCESS;
    return error;
}

// Finds the data of an in-use cell. A negative size marks it as in use and counts its own 4 bytes:
// -88 gives 88 bytes used and 84 of data.
bool cHive::Cell(tHiveCell cell, const BYTE*& data, size_t& length) const
{
    // The first possible cell lies behind the first bin's header, at 0x1020. The upper limit
    // leaves room to read the 4-byte size.
    if (cell < kBaseBlock + kBinHeader || cell > mBinsEnd - 4 || cell % 8 != 0)
        return false;
    int32_t size = static_cast<int32_t>(Get32(mImage + cell));
    if (size >= 0)
        return false; // free
    // Negated in 64 bits, because the lowest 32-bit number has no positive counterpart in 32.
    int64_t used = -static_cast<int64_t>(size);
    if (used < 8 || static_cast<uint64_t>(used) > mBinsEnd - cell)
        return false;
    data = mImage + cell + 4;
    length = static_cast<size_t>(used) - 4;
    return true;
}

// Turns a stored link into an absolute offset, 0x20 into 0x1020. On failure cell may already hold
// the unchecked offset, so callers must go by the result.
bool cHive::CellAt(DWORD stored, tHiveCell& cell) const
{
    if (stored == kNoCell)
        return false;
    cell = kBaseBlock + static_cast<size_t>(stored);
    const BYTE* data;
    size_t length;
    return Cell(cell, data, length);
}

// A security or class link that leads to no in-use cell becomes 0 and the key still reads.
// KeySecurity and KeyClass report the damage when that part is asked for.
DWORD cHive::Key(tHiveCell key, cHiveKeyCell& cell) const
{
    const BYTE* p;
    size_t n;
    if (!Cell(key, p, n) || n < kKeyHeader || p[0] != 'n' || p[1] != 'k')
        return ERROR_REGISTRY_CORRUPT;
    cell.flags = Get16(p + 2);
    cell.lastWrite = {Get32(p + 4), Get32(p + 8)};
    tHiveCell c = 0;
    cell.securityCell = CellAt(Get32(p + 0x2C), c) ? c : 0;
    c = 0;
    cell.classCell = CellAt(Get32(p + 0x30), c) ? c : 0;
    cell.classBytes = Get16(p + 0x4A);
    cell.maxSubkeyNameBytes = Get32(p + 0x34) & 0xFFFF;
    cell.maxClassBytes = Get32(p + 0x38);
    cell.maxValueNameBytes = Get32(p + 0x3C);
    cell.maxValueData = Get32(p + 0x40);
    return ERROR_SUCCESS;
}

// Checks the cell itself instead of relying on an earlier Key call, as NameText needs the full
// header to be there.
DWORD cHive::KeyName(tHiveCell key, TSTRING& name) const
{
    const BYTE* p;
    size_t n;
    if (!Cell(key, p, n) || n < kKeyHeader || p[0] != 'n' || p[1] != 'k')
        return ERROR_REGISTRY_CORRUPT;
    return NameText(p, n, kKeyHeader, Get16(p + 0x48), (Get16(p + 2) & kKeyLatin1Name) != 0, name);
}

DWORD cHive::KeyClass(tHiveCell key, TSTRING& keyClass) const
{
    cHiveKeyCell cell;
    if (DWORD e = Key(key, cell))
        return e;
    keyClass.clear();
    // A length of 0 means no class: the text is empty and the link isn't followed.
    if (cell.classBytes == 0)
        return ERROR_SUCCESS;
    const BYTE* p;
    size_t n;
    if (!cell.classCell || !Cell(cell.classCell, p, n) || n < cell.classBytes)
        return ERROR_REGISTRY_CORRUPT;
    keyClass = Utf16Text(p, cell.classBytes / 2);
    return ERROR_SUCCESS;
}

// The descriptor points into the mapped image and is valid only as long as this cHive lives. Its
// size is checked against the cell before its structure is looked at.
DWORD cHive::KeySecurity(tHiveCell key, const BYTE*& descriptor, DWORD& length) const
{
    cHiveKeyCell cell;
    if (DWORD e = Key(key, cell))
        return e;
    const BYTE* p;
    size_t n;
    if (!cell.securityCell || !Cell(cell.securityCell, p, n) || n < kSecurityHeader || p[0] != 's' || p[1] != 'k')
        return ERROR_REGISTRY_CORRUPT;
    DWORD size = Get32(p + 0x10);
    if (size > n - kSecurityHeader || !IsValidSelfRelativeDescriptor(p + kSecurityHeader, size))
        return ERROR_REGISTRY_CORRUPT;
    descriptor = p + kSecurityHeader;
    length = size;
    return ERROR_SUCCESS;
}

// The caller holds mLock. hivex is asked once per key and kind; the outcome is kept, and after a
// failure later calls get the same error without another try.
DWORD cHive::ReadList(tHiveCell key, bool values, cList*& list) const
{
    cKeyLists& lists = mLists[key];
    list = values ? &lists.values : &lists.subkeys;
    if (list->read)
        return list->error;
    list->read = true;
    // Cleared so that a null result without a reason doesn't report an errno left by some earlier
    // call.
    errno = 0;
    hive_h* h = static_cast<hive_h*>(mHivex);
    size_t* cells = values ? hivex_node_values(h, key) : hivex_node_children(h, key);
    if (!cells)
        return list->error = ErrorOfHivex(errno);
    // The array ends with 0, which is no valid cell, and belongs to the caller, hence the free.
    for (size_t* c = cells; *c; ++c)
        list->cells.push_back(*c);
    std::free(cells);
    return ERROR_SUCCESS;
}

// The key is checked first, so a bad offset makes no entry in mLists. The caller gets a pointer to
// the cached list, not a copy; ReadList fills it once, so it can be read after the lock is gone.
DWORD cHive::List(tHiveCell key, bool values, const std::vector<tHiveCell>*& cells) const
{
    cHiveKeyCell cell;
    if (DWORD e = Key(key, cell))
        return e;
    std::lock_guard<std::mutex> guard(mLock);
    cList* list = nullptr;
    if (DWORD e = ReadList(key, values, list))
        return e;
    cells = &list->cells;
    return ERROR_SUCCESS;
}

DWORD cHive::Find(tHiveCell key, bool values, TSTRINGVIEW name, tHiveCell& found) const
{
    cHiveKeyCell cell;
    if (DWORD e = Key(key, cell))
        return e;
    std::lock_guard<std::mutex> guard(mLock);
    cList* list = nullptr;
    if (DWORD e = ReadList(key, values, list))
        return e;
    // The index is made at the first search, so a key that is merely listed doesn't pay for it.
    if (!list->indexed) {
        list->indexed = true;
        TSTRING text;
        // KeyName and ValueName read only the image and don't take mLock, so they can be called
        // while it is held. A cell whose name is damaged is left out, and the others can still be
        // found.
        for (tHiveCell c : list->cells)
            if ((values ? ValueName(c, text) : KeyName(c, text)) == ERROR_SUCCESS)
                list->index.emplace(Upcased(text), c);
    }
    // Both sides are folded: a stored "Software" and a wanted "SOFTWARE" meet at the same entry.
    auto it = list->index.find(Upcased(name));
    if (it == list->index.end())
        return ERROR_FILE_NOT_FOUND;
    found = it->second;
    return ERROR_SUCCESS;
}

DWORD cHive::Subkeys(tHiveCell key, const std::vector<tHiveCell>*& subkeys) const { return List(key, false, subkeys); }

DWORD cHive::Values(tHiveCell key, const std::vector<tHiveCell>*& values) const { return List(key, true, values); }

DWORD cHive::FindSubkey(tHiveCell key, TSTRINGVIEW name, tHiveCell& subkey) const
{
    return Find(key, false, name, subkey);
}

DWORD cHive::FindValue(tHiveCell key, TSTRINGVIEW name, tHiveCell& value) const { return Find(key, true, name, value); }

// A name length of 0 is no error: it gives the empty name, which the registry uses for a key's
// default value.
DWORD cHive::ValueName(tHiveCell value, TSTRING& name) const
{
    const BYTE* p;
    size_t n;
    if (!Cell(value, p, n) || n < kValueHeader || p[0] != 'v' || p[1] != 'k')
        return ERROR_REGISTRY_CORRUPT;
    return NameText(p, n, kValueHeader, Get16(p + 2), (Get16(p + 0x10) & kValueLatin1Name) != 0, name);
}

DWORD cHive::ValueType(tHiveCell value, DWORD& type, DWORD& length) const
{
    // The name is read only as a check, so that an offset that isn't a value cell is refused
    // before hivex gets it.
    TSTRING name;
    if (DWORD e = ValueName(value, name))
        return e;
    std::lock_guard<std::mutex> guard(mLock);
    uint32_t t = 0; // hivex stores any type number there, not only its enum's
    size_t len = 0;
    errno = 0;
    if (hivex_value_type(static_cast<hive_h*>(mHivex), value, reinterpret_cast<hive_type*>(&t), &len) != 0)
        return ErrorOfHivex(errno);
    if (len > 0x7FFFFFFF)
        return ERROR_REGISTRY_CORRUPT;
    type = t;
    length = static_cast<DWORD>(len);
    return ERROR_SUCCESS;
}

DWORD cHive::ValueData(tHiveCell value, DWORD& type, std::vector<BYTE>& data) const
{
    TSTRING name;
    if (DWORD e = ValueName(value, name))
        return e;
    std::lock_guard<std::mutex> guard(mLock);
    uint32_t t = 0;
    size_t len = 0;
    errno = 0;
    // hivex allocates the bytes with malloc, so both ways out below free them. type and data are
    // changed only on success.
    char* bytes = hivex_value_value(static_cast<hive_h*>(mHivex), value, reinterpret_cast<hive_type*>(&t), &len);
    if (!bytes)
        return ErrorOfHivex(errno);
    if (len > 0x7FFFFFFF) {
        std::free(bytes);
        return ERROR_REGISTRY_CORRUPT;
    }
    type = t;
    data.assign(reinterpret_cast<BYTE*>(bytes), reinterpret_cast<BYTE*>(bytes) + len);
    std::free(bytes);
    return ERROR_SUCCESS;
}

// The new handle is apart from mHivex, so changes made through it don't show in this hive's lists
// or image. The caller owns it and has to close it; error is set only when the result is null.
void* cHive::OpenForChange(DWORD& error) const
{
    hive_h* h = hivex_open(FdPath(mMemFd.Get()).c_str(), HIVEX_OPEN_WRITE);
    if (!h && (errno == ENOENT || errno == EACCES))
        h = hivex_open(mPath.c_str(), HIVEX_OPEN_WRITE);
    if (!h)
        error = ErrorOfHivex(errno);
    return h;
}

// ---------------------------------------------------------------------------
// Writing

namespace {

// A committed hive's bytes, with the few edits this layer makes itself.
class cHiveImage {
public:
    // Edits the caller's vector in place, so the vector must outlive this object.
    explicit cHiveImage(std::vector<BYTE>& bytes) : mBytes(bytes) {}

    // Has to hold before the other methods are used: they read the base block and subtract from
    // BinsEnd() without checking again.
    bool Valid() const
    {
        if (mBytes.size() < 2 * kBaseBlock || std::memcmp(mBytes.data(), "regf", 4) != 0)
            return false;
        size_t bins = Get32(&mBytes[0x28]);
        return bins && bins % kBaseBlock == 0 && bins <= mBytes.size() - kBaseBlock;
    }

    // Read from the image at each call, because Allocate moves the end.
    size_t BinsEnd() const { return kBaseBlock + Get32(&mBytes[0x28]); }

    // The in-use cell's data at the absolute offset, or null.
    BYTE* Cell(size_t cell, size_t& length)
    {
        // The same limits as in cHive::Cell, applied to bytes that can grow.
        if (cell < kBaseBlock + kBinHeader || cell > BinsEnd() - 4 || cell % 8 != 0)
            return nullptr;
        int32_t size = static_cast<int32_t>(Get32(&mBytes[cell]));
        if (size >= 0 || -static_cast<int64_t>(size) < 8
            || static_cast<uint64_t>(-static_cast<int64_t>(size)) > BinsEnd() - cell)
            return nullptr;
        length = static_cast<size_t>(-static_cast<int64_t>(size)) - 4;
        return &mBytes[cell + 4];
    }

    // A result that isn't null has the right type and at least the minimum length, so the callers
    // reach the header's fields without further checks.
    BYTE* Typed(size_t cell, const char* type, size_t minimum)
    {
        size_t n = 0;
        BYTE* p = Cell(cell, n);
        return p && n >= minimum && p[0] == type[0] && p[1] == type[1] ? p : nullptr;
    }

    // A new in-use cell of at least `bytes` data bytes: the first free cell
    // that fits (split when the rest can stand as a cell of its own), else a
    // new bin at the end. Answers the cell's absolute offset, 0 when the
    // bins are damaged. Pointers into the image are invalid afterwards.
    size_t Allocate(size_t bytes)
    {
        // Adds the 4-byte size field and rounds up to a multiple of 8: 24 bytes need (24 + 11) &
        // ~7 = 32.
        size_t need = (bytes + 4 + 7) & ~size_t(7);
        size_t end = BinsEnd();
        for (size_t bin = kBaseBlock; bin + kBinHeader <= end;) {
            if (std::memcmp(&mBytes[bin], "hbin", 4) != 0)
                return 0;
            // The next bin is found through this size, so one that is zero, uneven or too long
            // ends the walk as damage.
            size_t binSize = Get32(&mBytes[bin + 8]);
            if (binSize < kBaseBlock || binSize % kBaseBlock != 0 || binSize > end - bin)
                return 0;
            for (size_t cell = bin + kBinHeader; cell + 4 <= bin + binSize;) {
                int32_t size = static_cast<int32_t>(Get32(&mBytes[cell]));
                size_t span = static_cast<size_t>(size < 0 ? -static_cast<int64_t>(size) : size);
                // A span under 8 could keep the walk from moving on, and one that is too long
                // would lead out of the bin.
                if (span < 8 || span > bin + binSize - cell)
                    return 0;
                if (size > 0 && span >= need) {
                    // With 32 needed, a free cell of 48 becomes 32 in use and 16 free. A rest
                    // under 8 can't be a cell, so the new cell takes it as well.
                    size_t rest = span - need;
                    if (rest >= 8)
                        Put32(&mBytes[cell + need], static_cast<DWORD>(rest));
                    else
                        need = span;
                    Put32(&mBytes[cell], static_cast<DWORD>(-static_cast<int32_t>(need)));
                    // Clears what the free cell held before, so that bytes the caller doesn't
                    // write are zero.
                    std::fill(mBytes.begin() + static_cast<ptrdiff_t>(cell + 4),
                              mBytes.begin() + static_cast<ptrdiff_t>(cell + need), BYTE{0});
                    return cell;
                }
                cell += span;
            }
            bin += binSize;
        }
        // Rounds the bin header and the cell up to whole blocks: a need of 32 takes 0x1000 bytes,
        // while 4072 takes 0x2000, since 32 + 4072 is over 4096.
        size_t binSize = (kBinHeader + need + kBaseBlock - 1) / kBaseBlock * kBaseBlock;
        size_t bin = end;
        // The file may already have bytes past the last bin. They are then taken over without
        // growing the vector, which is why the range is cleared explicitly.
        mBytes.resize(std::max(mBytes.size(), bin + binSize), 0);
        std::fill(mBytes.begin() + static_cast<ptrdiff_t>(bin), mBytes.begin() + static_cast<ptrdiff_t>(bin + binSize),
                  BYTE{0});
        std::memcpy(&mBytes[bin], "hbin", 4);
        Put32(&mBytes[bin + 4], static_cast<DWORD>(bin - kBaseBlock));
        Put32(&mBytes[bin + 8], static_cast<DWORD>(binSize));
        size_t cell = bin + kBinHeader;
        Put32(&mBytes[cell], static_cast<DWORD>(-static_cast<int32_t>(need)));
        // Both sizes are multiples of 8 here, so a rest is large enough to stand as one free cell.
        if (binSize - kBinHeader > need)
            Put32(&mBytes[cell + need], static_cast<DWORD>(binSize - kBinHeader - need));
        // Moves BinsEnd past the new bin; without this, Cell would refuse the offset returned
        // here.
        Put32(&mBytes[0x28], static_cast<DWORD>(bin + binSize - kBaseBlock));
        return cell;
    }

    // Comes after all other edits: the checksum covers the time written here and the bins' length,
    // which Allocate may have changed.
    void Seal(const FILETIME& now)
    {
        PutFileTime(&mBytes[0x0C], now);
        Put32(&mBytes[0x1FC], HeaderChecksum(mBytes.data()));
    }

private:
    std::vector<BYTE>& mBytes;
};

// The reverse of the step in cHive::CellAt: the absolute offset 0x1020 is stored as 0x20.
DWORD Stored(size_t cell) { return static_cast<DWORD>(cell - kBaseBlock); }

DWORD SetClass(cHiveImage& image, const cHiveKeyPatch& patch)
{
    size_t bytes = patch.keyClass.size() * 2;
    // The key keeps the length in 16 bits, so a class can have at most 32767 units.
    if (bytes > 0xFFFF)
        return ERROR_INVALID_PARAMETER;
    size_t cell = 0;
    if (bytes) {
        // Done before the key's cell is looked up, because Allocate may move the bytes and leave
        // earlier pointers dangling.
        cell = image.Allocate(bytes);
        if (!cell)
            return ERROR_REGISTRY_CORRUPT;
        size_t n;
        BYTE* p = image.Cell(cell, n);
        for (size_t i = 0; i < patch.keyClass.size(); ++i)
            Put16(p + 2 * i, patch.keyClass[i]);
    }
    BYTE* nk = image.Typed(patch.key, "nk", kKeyHeader);
    if (!nk)
        return ERROR_REGISTRY_CORRUPT;
    // An empty class clears both the link and the length, which KeyClass reads as no class.
    Put32(nk + 0x30, bytes ? Stored(cell) : kNoCell);
    Put16(nk + 0x4A, static_cast<WORD>(bytes));
    // The parent's longest class length only grows here: 10 becomes 24 for a class of 24 bytes,
    // and a later one of 10 leaves it at 24. A parent of 0 skips the step.
    if (BYTE* parent = patch.parent ? image.Typed(patch.parent, "nk", kKeyHeader) : nullptr)
        Put32(parent + 0x38, std::max<DWORD>(Get32(parent + 0x38), static_cast<DWORD>(bytes)));
    return ERROR_SUCCESS;
}

// Gives the key the descriptor: the security cell already in the ring that
// holds the same bytes, else a new one linked in after the key's present
// cell.
DWORD SetSecurity(cHiveImage& image, const cHiveKeyPatch& patch)
{
    const std::vector<BYTE>& sd = patch.descriptor;
    BYTE* nk = image.Typed(patch.key, "nk", kKeyHeader);
    if (!nk)
        return ERROR_REGISTRY_CORRUPT;
    size_t present = kBaseBlock + Get32(nk + 0x2C);
    if (!image.Typed(present, "sk", kSecurityHeader))
        return ERROR_REGISTRY_CORRUPT;
    size_t chosen = 0;
    // A cell takes at least 8 bytes, so a sound ring can't have more members than this. The limit
    // ends the walk when damaged links go round without coming back to the present cell.
    size_t limit = image.BinsEnd() / 8;
    size_t at = present;
    do {
        size_t n = 0;
        BYTE* sk = image.Typed(at, "sk", kSecurityHeader);
        if (!sk)
            return ERROR_REGISTRY_CORRUPT;
        // Typed doesn't give the cell's length, so Cell is asked for it before the stored size is
        // compared.
        image.Cell(at, n);
        DWORD size = Get32(sk + 0x10);
        if (size == sd.size() && size <= n - kSecurityHeader
            && std::memcmp(sk + kSecurityHeader, sd.data(), sd.size()) == 0) {
            chosen = at;
            break;
        }
        // A wild link needs no check here, as Typed refuses it in the next round.
        at = kBaseBlock + Get32(sk + 8);
    } while (at != present && --limit);
    // The key already has these bytes, so the links and the use counts stay as they are.
    if (chosen == present)
        return ERROR_SUCCESS;
    if (!chosen) {
        chosen = image.Allocate(kSecurityHeader + sd.size());
        if (!chosen)
            return ERROR_REGISTRY_CORRUPT;
        BYTE* before = image.Typed(present, "sk", kSecurityHeader);
        // The new cell goes between the present one and its successor. In a ring of one these are
        // the same cell, and both of its links end up pointing to the new one.
        size_t afterCell = kBaseBlock + Get32(before + 8);
        BYTE* after = image.Typed(afterCell, "sk", kSecurityHeader);
        size_t n = 0;
        BYTE* sk = image.Cell(chosen, n);
        if (!after || !sk)
            return ERROR_REGISTRY_CORRUPT;
        sk[0] = 's';
        sk[1] = 'k';
        Put32(sk + 4, Stored(present));
        Put32(sk + 8, Stored(afterCell));
        // Starts at 0, because the step shared with a cell that was found adds this key's use
        // below.
        Put32(sk + 0x0C, 0);
        Put32(sk + 0x10, static_cast<DWORD>(sd.size()));
        std::memcpy(sk + kSecurityHeader, sd.data(), sd.size());
        Put32(after + 4, Stored(chosen));
        Put32(before + 8, Stored(chosen));
    }
    // Looked up again, since Allocate may have moved the bytes. The key's use then passes from the
    // old cell to the chosen one: with a new cell, counts of 5 and 0 become 4 and 1.
    BYTE* sk = image.Typed(chosen, "sk", kSecurityHeader);
    BYTE* old = image.Typed(present, "sk", kSecurityHeader);
    nk = image.Typed(patch.key, "nk", kKeyHeader);
    Put32(sk + 0x0C, Get32(sk + 0x0C) + 1);
    if (Get32(old + 0x0C) > 1)
        Put32(old + 0x0C, Get32(old + 0x0C) - 1);
    Put32(nk + 0x2C, Stored(chosen));
    return ERROR_SUCCESS;
}

// Cells keep their offsets while patches are applied, because Allocate only adds new ones, so
// later patches still find their keys. After an error the bytes may be half changed and have to be
// thrown away, as CommitHive does.
DWORD ApplyPatches(std::vector<BYTE>& bytes, const std::vector<cHiveKeyPatch>& patches, const FILETIME& now)
{
    cHiveImage image(bytes);
    if (!image.Valid())
        return ERROR_REGISTRY_CORRUPT;
    for (const cHiveKeyPatch& patch : patches) {
        if (patch.setClass)
            if (DWORD e = SetClass(image, patch))
                return e;
        if (!patch.descriptor.empty())
            if (DWORD e = SetSecurity(image, patch))
                return e;
        if (patch.touch) {
            BYTE* nk = image.Typed(patch.key, "nk", kKeyHeader);
            if (!nk)
                return ERROR_REGISTRY_CORRUPT;
            PutFileTime(nk + 4, now);
        }
    }
    image.Seal(now);
    return ERROR_SUCCESS;
}

// A new 0600 file beside the target, named after it; its name in `temp`.
int CreateTempBeside(const std::string& path, std::string& temp)
{
    // For "/a/b" the pattern is "/a/.b.XXXXXX"; mkostemp writes the final name into temp. Sharing
    // the directory keeps the later rename within one file system.
    temp = DirectoryOf(path) + "/." + BaseNameOf(path) + ".XXXXXX";
    return ::mkostemp(temp.data(), O_CLOEXEC);
}

// A new name outlasts a crash only once its directory has been written. EINVAL comes from file
// systems that can't sync a directory and counts as success.
DWORD SyncDirectory(const std::string& dir)
{
    cUniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd)
        return Win32ErrorFromErrno(errno);
    int rc = ::fsync(fd.Get());
    // Kept because closing the descriptor may change errno.
    int e = errno;
    fd.Reset();
    return rc == 0 || e == EINVAL ? ERROR_SUCCESS : Win32ErrorFromErrno(e);
}

} // namespace

// The target stays untouched until the rename, so a failure before it leaves the old hive in
// place. The hivex handle isn't closed here and remains the caller's.
DWORD CommitHive(void* hivex, const std::string& path, const std::vector<cHiveKeyPatch>& patches,
                 std::shared_ptr<cHive>& result)
{
    std::string temp;
    cUniqueFd fd(CreateTempBeside(path, temp));
    if (!fd)
        return Win32ErrorFromErrno(errno);
    // The code passed in is worked out before the call, so closing and unlinking can't change the
    // errno it comes from.
    auto fail = [&](DWORD code) {
        fd.Reset();
        ::unlink(temp.c_str());
        return code;
    };
    hive_h* h = static_cast<hive_h*>(hivex);
    // hivex rewrites the file it is given in place, created 0666: it is given
    // this descriptor's file, made 0600 above, by its /proc name.
    if (hivex_commit(h, FdPath(fd.Get()).c_str(), 0) != 0) {
        // ENOENT points to a missing /proc. hivex is then given the temporary name, and as it
        // writes in place, fd still refers to the result.
        if (errno != ENOENT || hivex_commit(h, temp.c_str(), 0) != 0)
            return fail(errno == ENOSPC ? ERROR_DISK_FULL : Win32ErrorFromErrno(errno));
    }
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0)
        return fail(Win32ErrorFromErrno(errno));
    std::vector<BYTE> bytes(static_cast<size_t>(st.st_size));
    if (!ReadAll(fd.Get(), bytes.data(), bytes.size()))
        return fail(Win32ErrorFromErrno(errno));
    if (DWORD e = ApplyPatches(bytes, patches, Now()))
        return fail(e);
    // The contents reach the disk before the name changes, so a crash doesn't leave the target
    // half written. fstat comes last, so that the stamp has the final size and time.
    if (!WriteAll(fd.Get(), bytes.data(), bytes.size()) || ::ftruncate(fd.Get(), static_cast<off_t>(bytes.size())) != 0
        || ::fsync(fd.Get()) != 0 || ::fstat(fd.Get(), &st) != 0)
        return fail(errno == ENOSPC ? ERROR_DISK_FULL : Win32ErrorFromErrno(errno));
    fd.Reset();
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        DWORD e = Win32ErrorFromErrno(errno);
        ::unlink(temp.c_str());
        return e;
    }
    SyncDirectory(DirectoryOf(path));
    DWORD error = ERROR_SUCCESS;
    // Built from the bytes just written, without reading the file again. The rename changes
    // neither its size nor its modification time, so the stamp still fits.
    result = cHive::FromBytes(bytes, path, StampOf(st), error);
    return result ? ERROR_SUCCESS : error;
}

// The file is a base block and one bin holding the root key, its security cell and one free cell.
// A path that is already taken gives ERROR_FILE_EXISTS and isn't overwritten.
DWORD CreateEmptyHive(const std::string& path, TSTRINGVIEW rootName, const std::vector<BYTE>& descriptor)
{
    const FILETIME now = Now();
    std::vector<BYTE> bytes(2 * kBaseBlock, 0);
    BYTE* base = bytes.data();
    std::memcpy(base, "regf", 4);
    Put32(base + 0x04, 1);        // primary sequence number
    Put32(base + 0x08, 1);        // secondary: equal, the hive is clean
    PutFileTime(base + 0x0C, now);
    Put32(base + 0x14, 1);        // format 1.5
    Put32(base + 0x18, 5);
    Put32(base + 0x1C, 0);        // primary file
    Put32(base + 0x20, 1);        // direct memory load
    Put32(base + 0x24, kBinHeader);
    Put32(base + 0x28, kBaseBlock);
    Put32(base + 0x2C, 1);        // clustering factor
    TSTRING mark = TSTRING(kOwnMark) + TSTRING(rootName);
    // The field has 32 units, and the last stays 0 as an end mark. The mark takes 9, so at most 22
    // units of the root's name fit; the key cell has the full name.
    mark.resize(std::min<size_t>(mark.size(), 31));
    for (size_t i = 0; i < mark.size(); ++i)
        Put16(base + 0x30 + 2 * i, mark[i]);

    BYTE* bin = base + kBaseBlock;
    std::memcpy(bin, "hbin", 4);
    Put32(bin + 4, 0);
    Put32(bin + 8, kBaseBlock);
    PutFileTime(bin + 0x14, now);

    // A single character above 0xFF puts the whole name in UTF-16, which doubles its length.
    bool latin1 = std::all_of(rootName.begin(), rootName.end(), [](char16_t c) { return c < 0x100; });
    size_t nameBytes = latin1 ? rootName.size() : rootName.size() * 2;
    // Spans are rounded up to 8. A four-letter Latin-1 name gives (4 + 76 + 4 + 7) & ~7 = 88, so
    // the security cell is at 32 + 88 = 120. A descriptor of 100 bytes takes 128 there, and the
    // free cell starts at 248 with 3848 bytes.
    size_t keySpan = (4 + kKeyHeader + nameBytes + 7) & ~size_t(7);
    size_t keyCell = kBinHeader;
    size_t securityCell = keyCell + keySpan;
    size_t securitySpan = (4 + kSecurityHeader + descriptor.size() + 7) & ~size_t(7);
    // The extra 8 keep room for the smallest free cell. This is checked before the cells are
    // written, so they can't run past the bin.
    if (securityCell + securitySpan + 8 > kBaseBlock || nameBytes > 0xFFFF)
        return ERROR_INVALID_PARAMETER;

    BYTE* nk = bin + keyCell;
    // The negative size marks the cell as in use. nk then moves past it, so the offsets below are
    // those that cHive::Key reads.
    Put32(nk, static_cast<DWORD>(-static_cast<int32_t>(keySpan)));
    nk += 4;
    nk[0] = 'n';
    nk[1] = 'k';
    Put16(nk + 2, static_cast<WORD>(kKeyHiveEntry | kKeyNoDelete | (latin1 ? kKeyLatin1Name : 0)));
    PutFileTime(nk + 4, now);
    Put32(nk + 0x10, kNoCell); // no parent
    Put32(nk + 0x1C, kNoCell); // no subkeys
    Put32(nk + 0x20, kNoCell); // no volatile subkeys
    Put32(nk + 0x28, kNoCell); // no values
    // This is the first bin, so an offset within it is already in stored form.
    Put32(nk + 0x2C, static_cast<DWORD>(securityCell));
    Put32(nk + 0x30, kNoCell); // no class
    Put16(nk + 0x48, static_cast<WORD>(nameBytes));
    for (size_t i = 0; i < rootName.size(); ++i) {
        if (latin1)
            nk[kKeyHeader + i] = static_cast<BYTE>(rootName[i]);
        else
            Put16(nk + kKeyHeader + 2 * i, rootName[i]);
    }

    BYTE* sk = bin + securityCell;
    Put32(sk, static_cast<DWORD>(-static_cast<int32_t>(securitySpan)));
    sk += 4;
    sk[0] = 's';
    sk[1] = 'k';
    Put32(sk + 4, static_cast<DWORD>(securityCell)); // a ring of one
    Put32(sk + 8, static_cast<DWORD>(securityCell));
    // One use, by the root key; SetSecurity keeps this count when keys change their descriptor.
    Put32(sk + 0x0C, 1);
    Put32(sk + 0x10, static_cast<DWORD>(descriptor.size()));
    std::memcpy(sk + kSecurityHeader, descriptor.data(), descriptor.size());

    size_t freeCell = securityCell + securitySpan;
    Put32(bin + freeCell, static_cast<DWORD>(kBaseBlock - freeCell));
    // Computed after the last change to the base block, which it covers.
    Put32(base + 0x1FC, HeaderChecksum(base));

    std::string temp;
    cUniqueFd fd(CreateTempBeside(path, temp));
    if (!fd)
        return Win32ErrorFromErrno(errno);
    bool ok = WriteAll(fd.Get(), bytes.data(), bytes.size()) && ::fsync(fd.Get()) == 0;
    // Kept before the descriptor is closed, so that a failed write or sync reports its own error.
    int e = errno;
    fd.Reset();
    // The name must still be free: the file is moved there only when no
    // other has taken it meanwhile.
    if (ok && ::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) != 0) {
        e = errno;
        // The kernel or file system lacks the rename that refuses to replace. link also fails when
        // the name exists, so the rule holds; the unlink below then leaves only the target name.
        if (e == EINVAL || e == ENOSYS)
            e = ::link(temp.c_str(), path.c_str()) == 0 ? 0 : errno;
        ok = e == 0;
    }
    ::unlink(temp.c_str());
    if (!ok)
        return e == EEXIST ? ERROR_FILE_EXISTS : Win32ErrorFromErrno(e);
    SyncDirectory(DirectoryOf(path));
    return ERROR_SUCCESS;
}
