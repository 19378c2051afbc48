/*
 * Finds and reads resources in a table of fixed-size entries held in an ELF section, either the
 * section linked into the running program or a copy read from another file. LoadLibraryExW reads
 * and checks such a file and registers it as a module; a null module stands for the program
 * itself. A find call yields a handle that is only a position in that module's table, so the load
 * and size calls must get the same module. The string calls build on these, and the version calls
 * copy a resource out to the caller, whose copy VerQueryValueW then walks without any module.
 */
#include "platform/win32resource.h"
#include "platform/drivemap.h"
#include "platform/handles.h"
#include "platform/lebytes.h"
#include "platform/nativetext.h"
#include "platform/nodestructor.h"
#include "platform/uniquefd.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// The running program's section; both are null when it has none.
extern "C" {
// The linker defines __start_ and __stop_ symbols only for a section whose name is a valid C
// identifier, so the name cannot gain a dot. Being weak, they let a program without the section
// still link.
extern const unsigned char __start_kvrsrc[] __attribute__((weak, visibility("hidden")));
extern const unsigned char __stop_kvrsrc[] __attribute__((weak, visibility("hidden")));
}

namespace {

// Four 32-bit fields: the magic KVRS, a number that must be 1, the count of entries and the size
// of the whole block.
constexpr size_t kHeaderSize = 16;
constexpr size_t kEntrySize = 20;

// Five 32-bit fields in the order of the file. The offset counts from the start of the block, not
// from the end of the table.
struct cEntry {
    DWORD type;
    DWORD id;
    DWORD language;
    DWORD offset;
    DWORD size;
};

// A checked resource block: every entry's data lies inside it.
class cResourceBlock {
public:
    // False when the bytes are no block of the format.
    bool Parse(const BYTE* bytes, size_t size)
    {
        if (!bytes || size < kHeaderSize || std::memcmp(bytes, "KVRS", 4) != 0 || le::Get32(bytes + 4) != 1)
            return false;
        DWORD count = le::Get32(bytes + 8);
        DWORD total = le::Get32(bytes + 12);
        // Dividing avoids the overflow that count * kEntrySize could have. A total of 56 leaves 40
        // bytes after the header, so at most 2 entries pass.
        if (total < kHeaderSize || total > size || count > (total - kHeaderSize) / kEntrySize)
            return false;
        std::vector<cEntry> entries;
        for (DWORD i = 0; i < count; ++i) {
            const BYTE* e = bytes + kHeaderSize + i * kEntrySize;
            cEntry entry{le::Get32(e), le::Get32(e + 4), le::Get32(e + 8), le::Get32(e + 12), le::Get32(e + 16)};
            // Subtracting after the first test keeps a huge offset plus size from wrapping round
            // to a small sum.
            if (entry.offset > total || entry.size > total - entry.offset)
                return false;
            entries.push_back(entry);
        }
        // Set only once every entry has passed, so a failed parse changes nothing. The bytes are
        // not copied: they must outlive the block.
        mBytes = bytes;
        mEntries = std::move(entries);
        return true;
    }

    const std::vector<cEntry>& Entries() const { return mEntries; }
    const BYTE* Data(const cEntry& e) const { return mBytes + e.offset; }

private:
    const BYTE* mBytes = nullptr;
    std::vector<cEntry> mEntries;
};

// The running program's resources, parsed once.
const cResourceBlock* OwnResources()
{
    // The initializer runs once even with several threads, and a null result is remembered as
    // well.
    static const cResourceBlock* own = []() -> const cResourceBlock* {
        static tNoDestructor<cResourceBlock> block;
        const unsigned char* start = __start_kvrsrc;
        const unsigned char* stop = __stop_kvrsrc;
        if (!start || !stop || stop <= start)
            return nullptr;
        return block->Parse(start, static_cast<size_t>(stop - start)) ? block.get() : nullptr;
    }();
    return own;
}

// A file loaded as data: a copy of its section.
class cDataModule : public cModuleObject {
public:
    // The block points into these bytes, so they must not be resized or replaced after Parse.
    std::vector<BYTE> bytes;
    cResourceBlock block;
};

// The resources of a module; null with the last error set.
const cResourceBlock* BlockOf(HMODULE module, std::shared_ptr<cDataModule>& hold)
{
    if (!module) {
        const cResourceBlock* own = OwnResources();
        if (!own)
            SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return own;
    }
    // The block is part of the module object, so the caller must keep its hold for as long as it
    // uses the returned pointer.
    hold = LookupHandle<cDataModule>(module);
    return hold ? &hold->block : nullptr;
}

// A resource name or type as a number; false for names that are no number.
bool NumberOf(LPCWSTR name, DWORD& number)
{
    if (!name)
        return false;
    if (IS_INTRESOURCE(name)) {
        number = static_cast<DWORD>(reinterpret_cast<uintptr_t>(name));
        return true;
    }
    // Accepts the text form of a number, such as #123; a lone # is a name.
    if (name[0] != u'#' || !name[1])
        return false;
    DWORD n = 0;
    for (const TCHAR* p = name + 1; *p; ++p) {
        // Testing n before it is multiplied keeps it from overflowing: it can reach 655359 at
        // most. For #70000 the loop ends with n at 70000, and the last line refuses it.
        if (*p < u'0' || *p > u'9' || n > 0xFFFF)
            return false;
        n = n * 10 + (*p - u'0');
    }
    number = n;
    return n <= 0xFFFF;
}

// One is added so that the first entry does not give a null handle, which means not found.
HRSRC HandleOfEntry(size_t index) { return reinterpret_cast<HRSRC>(index + 1); }

// Only the range is checked, so a handle found in another module may silently name a different
// entry here.
const cEntry* EntryOf(const cResourceBlock& block, HRSRC resource)
{
    uintptr_t index = reinterpret_cast<uintptr_t>(resource);
    if (index == 0 || index > block.Entries().size()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return &block.Entries()[index - 1];
}

// -1: find any language; else exactly that one.
HRSRC Find(HMODULE module, LPCWSTR type, LPCWSTR name, int language)
{
    std::shared_ptr<cDataModule> hold;
    const cResourceBlock* block = BlockOf(module, hold);
    if (!block)
        return nullptr;
    DWORD typeId = 0;
    DWORD nameId = 0;
    bool typeKnown = NumberOf(type, typeId);
    bool nameKnown = NumberOf(name, nameId);
    const auto& entries = block->Entries();
    bool typeSeen = false;
    bool nameSeen = false;
    long best = -1;
    // Rank 3 means no match. Only a strictly lower rank replaces the best, so among equals the
    // first in the table wins.
    int bestRank = 3;
    // A type that is not a number skips the loop and is reported as a type not found.
    for (size_t i = 0; typeKnown && i < entries.size(); ++i) {
        const cEntry& e = entries[i];
        if (e.type != typeId)
            continue;
        typeSeen = true;
        if (!nameKnown || e.id != nameId)
            continue;
        nameSeen = true;
        // Without a given language, neutral beats US English, which beats the rest. With one,
        // nothing but an exact match counts, and there is no fallback to neutral.
        int rank;
        if (language >= 0)
            rank = e.language == static_cast<DWORD>(language) ? 0 : 3;
        else
            rank = e.language == LANG_NEUTRAL ? 0 : e.language == LANG_ENGLISH_US ? 1 : 2;
        if (rank < bestRank) {
            bestRank = rank;
            best = static_cast<long>(i);
        }
    }
    if (best < 0) {
        // The error names the first level that failed. The language error can arise only when a
        // language was given, since the open search accepts any.
        SetLastError(!typeSeen ? ERROR_RESOURCE_TYPE_NOT_FOUND
                               : !nameSeen ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_LANG_NOT_FOUND);
        return nullptr;
    }
    return HandleOfEntry(static_cast<size_t>(best));
}

// --- reading another file's section ---------------------------------------------

bool ReadAt(int fd, uint64_t offset, void* buffer, size_t size)
{
    BYTE* p = static_cast<BYTE*>(buffer);
    while (size > 0) {
        ssize_t n = ::pread(fd, p, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        // End of file before the full size is a failure too, so the buffer is complete whenever
        // the result is true.
        if (n <= 0)
            return false;
        p += n;
        offset += static_cast<uint64_t>(n);
        size -= static_cast<size_t>(n);
    }
    return true;
}

uint64_t Get64(const BYTE* p) { return le::Get32(p) | (static_cast<uint64_t>(le::Get32(p + 4)) << 32); }

// True when [offset, offset + size) lies inside a file of fileSize bytes.
bool Inside(uint64_t offset, uint64_t size, uint64_t fileSize)
{
    return offset <= fileSize && size <= fileSize - offset;
}

struct cSectionHeader {
    uint32_t name;
    uint32_t type;
    uint64_t offset;
    uint64_t size;
    uint32_t link;
};

// The section "kvrsrc" of an ELF file; false when the file is no ELF file we
// read, its headers do not hold together, or it lacks the section.
bool ReadResourceSection(int fd, uint64_t fileSize, std::vector<BYTE>& out)
{
    BYTE ident[64] = {};
    // A 32-bit ELF header has 52 bytes and a 64-bit one 64. A file between the two sizes is read
    // short here, and refused below if it claims to be 64-bit.
    if (fileSize < 52 || !ReadAt(fd, 0, ident, fileSize < 64 ? 52 : 64))
        return false;
    if (std::memcmp(ident, "\x7f" "ELF", 4) != 0 || ident[5] != 1 /* little-endian */)
        return false;
    bool wide = ident[4] == 2;
    if (!wide && ident[4] != 1)
        return false;
    if (wide && fileSize < 64)
        return false;
    uint64_t shoff = wide ? Get64(ident + 0x28) : le::Get32(ident + 0x20);
    uint32_t shentsize = le::Get16(ident + (wide ? 0x3A : 0x2E));
    uint32_t shnum = le::Get16(ident + (wide ? 0x3C : 0x30));
    uint32_t shstrndx = le::Get16(ident + (wide ? 0x3E : 0x32));
    const uint32_t needed = wide ? 64 : 40;
    // Entries may be larger than the known layout: the table is stepped by shentsize, but only the
    // needed bytes are read. This test also rules out a zero shentsize, by which later lines
    // divide.
    if (shoff == 0 || shentsize < needed || !Inside(shoff, shentsize, fileSize))
        return false;

    // Reads one section header into the common form for both ELF classes. The bound on index is
    // tested before the computed position is used, so a wrapped product does no harm.
    auto header = [&](uint64_t index, cSectionHeader& h) {
        BYTE raw[64];
        uint64_t at = shoff + index * shentsize;
        if (index > fileSize / shentsize || !Inside(at, needed, fileSize) || !ReadAt(fd, at, raw, needed))
            return false;
        h.name = le::Get32(raw);
        h.type = le::Get32(raw + 4);
        h.offset = wide ? Get64(raw + 0x18) : le::Get32(raw + 0x10);
        h.size = wide ? Get64(raw + 0x20) : le::Get32(raw + 0x14);
        h.link = le::Get32(raw + (wide ? 0x28 : 0x18));
        return true;
    };

    // Extended numbering: the real counts stand in section 0.
    cSectionHeader first;
    if (!header(0, first))
        return false;
    uint64_t count = shnum ? shnum : first.size;
    uint64_t stringIndex = shstrndx == 0xFFFF ? first.link : shstrndx;
    // The count is bounded by the file size first, so the product after it cannot overflow.
    if (count == 0 || count > fileSize / shentsize || !Inside(shoff, count * shentsize, fileSize) ||
        stringIndex >= count)
        return false;
    cSectionHeader strings;
    // The cap of 64 MiB keeps a header's claim from causing a huge allocation.
    if (!header(stringIndex, strings) || !Inside(strings.offset, strings.size, fileSize) || strings.size > (1u << 26))
        return false;
    // The extra zero byte ends the last name even if the table does not, so strcmp stays inside
    // the buffer.
    std::vector<char> names(static_cast<size_t>(strings.size) + 1, '\0');
    if (!ReadAt(fd, strings.offset, names.data(), static_cast<size_t>(strings.size)))
        return false;

    static const char kName[] = "kvrsrc";
    // Section 0 is reserved in ELF and never holds data.
    for (uint64_t i = 1; i < count; ++i) {
        cSectionHeader s;
        if (!header(i, s))
            return false;
        if (s.name >= strings.size || std::strcmp(names.data() + s.name, kName) != 0)
            continue;
        // A section of this type takes no space in the file, so there would be nothing to read at
        // its offset.
        const uint32_t SHT_NOBITS = 8;
        if (s.type == SHT_NOBITS || !Inside(s.offset, s.size, fileSize) || s.size > (1u << 30))
            return false;
        out.resize(static_cast<size_t>(s.size));
        return ReadAt(fd, s.offset, out.data(), out.size());
    }
    return false;
}

// --- version information ------------------------------------------------------------

// One node of VS_VERSIONINFO: its key, value and children, inside [begin, end).
struct cVersionNode {
    // The pointers lead into the block being read; only the key is copied.
    const BYTE* begin = nullptr;
    const BYTE* end = nullptr;
    WORD valueLength = 0;
    WORD type = 0;
    TSTRING key;
    const BYTE* value = nullptr;
    const BYTE* children = nullptr;
};

// Rounds up the distance from the block's start, not the address, because the caller's copy may
// lie anywhere. Offset 38 becomes 40. The result can pass the end of the data by up to 3 bytes, so
// callers check or clamp it.
const BYTE* Align4(const BYTE* base, const BYTE* p) { return base + ((p - base + 3) & ~static_cast<ptrdiff_t>(3)); }

// A node is three 16-bit fields, a zero-terminated key, padding, the value, padding and then its
// children. For the root, 6 bytes and the 32 of VS_VERSION_INFO with its terminator end at 38, so
// the value starts at 40.
bool ReadNode(const BYTE* base, const BYTE* at, const BYTE* limit, cVersionNode& node)
{
    if (limit - at < 6)
        return false;
    WORD length = le::Get16(at);
    // The minimum of 6 also ensures that a walk over siblings moves forward at each step.
    if (length < 6 || length > limit - at)
        return false;
    node.begin = at;
    node.end = at + length;
    node.valueLength = le::Get16(at + 2);
    node.type = le::Get16(at + 4);
    node.key.clear();
    const BYTE* p = at + 6;
    for (;;) {
        if (node.end - p < 2)
            return false;
        TCHAR c = le::Get16(p);
        p += 2;
        if (!c)
            break;
        node.key += c;
    }
    p = Align4(base, p);
    // Text values (type 1) give their length in 16-bit characters, others in bytes: a text length
    // of 5 covers 10 bytes.
    size_t valueBytes = node.type == 1 ? node.valueLength * 2u : node.valueLength;
    // Alignment may have moved p past the end, so that is tested before the difference is cast to
    // an unsigned type.
    if (p > node.end || valueBytes > static_cast<size_t>(node.end - p))
        return false;
    node.value = p;
    // The padding after the last value need not be counted in the node's length; clamping then
    // leaves an empty list of children.
    node.children = std::min(Align4(base, p + valueBytes), node.end);
    return true;
}

// Folds only a to z; other characters must match exactly, whatever the locale.
bool SameKey(TSTRINGVIEW a, TSTRINGVIEW b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        TCHAR x = a[i] >= u'a' && a[i] <= u'z' ? a[i] - 32 : a[i];
        TCHAR y = b[i] >= u'a' && b[i] <= u'z' ? b[i] - 32 : b[i];
        if (x != y)
            return false;
    }
    return true;
}

} // namespace

// The file is only read as data, never mapped or run, hence the required flag. The handle argument
// and other flags are ignored.
HMODULE LoadLibraryExW(LPCWSTR fileName, HANDLE, DWORD flags)
{
    if (!fileName || !(flags & LOAD_LIBRARY_AS_DATAFILE)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::string path;
    if (!NameToPath(fileName, path))
        return nullptr;
    // O_NONBLOCK keeps the open from waiting on a FIFO without a writer; the check for a regular
    // file then refuses it.
    cUniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd) {
        SetLastErrorFromErrno();
        return nullptr;
    }
    auto module = std::make_shared<cDataModule>();
    struct stat st;
    // The order matters: Parse keeps pointers into the bytes, so they must be read in full first.
    bool ok = ::fstat(fd.Get(), &st) == 0 && S_ISREG(st.st_mode)
              && ReadResourceSection(fd.Get(), static_cast<uint64_t>(st.st_size), module->bytes)
              && module->block.Parse(module->bytes.data(), module->bytes.size());
    fd.Reset();
    if (!ok) {
        SetLastError(ERROR_BAD_EXE_FORMAT);
        return nullptr;
    }
    return RegisterHandle(module);
}

// This call takes the name before the type, while FindResourceExW takes the type first.
HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type) { return Find(module, type, name, -1); }

HRSRC FindResourceExW(HMODULE module, LPCWSTR type, LPCWSTR name, WORD language)
{
    // A WORD widens to 0 through 65535, so it can never be taken for the -1 that means any
    // language.
    return Find(module, type, name, language);
}

// Returns an address inside the module's own data, not a copy. The hold ends on return, so the
// caller must keep the module loaded while it uses the data.
HGLOBAL LoadResource(HMODULE module, HRSRC resource)
{
    std::shared_ptr<cDataModule> hold;
    const cResourceBlock* block = BlockOf(module, hold);
    const cEntry* e = block ? EntryOf(*block, resource) : nullptr;
    return e ? const_cast<BYTE*>(block->Data(*e)) : nullptr;
}

// LoadResource has already given the address, so there is nothing left to do.
LPVOID LockResource(HGLOBAL data) { return data; }

DWORD SizeofResource(HMODULE module, HRSRC resource)
{
    std::shared_ptr<cDataModule> hold;
    const cResourceBlock* block = BlockOf(module, hold);
    const cEntry* e = block ? EntryOf(*block, resource) : nullptr;
    return e ? e->size : 0;
}

namespace {

// The text of string `id`: a view into the module's data.
bool FindString(HINSTANCE instance, UINT id, const BYTE*& text, size_t& length)
{
    // Strings are stored in blocks of 16, numbered from 1. String 35 is in block 3 (35 / 16 = 2,
    // plus 1), at position 3.
    HRSRC r = FindResourceW(instance, MAKEINTRESOURCEW((id >> 4) + 1), RT_STRING);
    const BYTE* p = r ? static_cast<const BYTE*>(LoadResource(instance, r)) : nullptr;
    if (!p)
        return false;
    const BYTE* end = p + SizeofResource(instance, r);
    // Each string is a 16-bit length and that many characters without a terminator, so the earlier
    // ones must be stepped over one by one.
    for (UINT i = 0; i <= (id & 15); ++i) {
        if (end - p < 2)
            return false;
        size_t n = le::Get16(p);
        p += 2;
        if (n * 2 > static_cast<size_t>(end - p))
            return false;
        if (i == (id & 15)) {
            text = p;
            length = n;
            // An unused position has length 0, so an empty string counts as not found.
            return length > 0;
        }
        p += n * 2;
    }
    return false;
}

} // namespace

int LoadStringW(HINSTANCE instance, UINT id, LPWSTR buffer, int size)
{
    if (!buffer || size < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const BYTE* text = nullptr;
    size_t length = 0;
    if (!FindString(instance, id, text, length)) {
        if (size > 0)
            buffer[0] = 0;
        return 0;
    }
    if (size == 0) {
        const WCHAR* p = reinterpret_cast<const WCHAR*>(text); // the data is 2-byte aligned
        // With size 0 the buffer is really room for a pointer, which receives the address of the
        // text in the module. That text has no terminator, so the caller must use the returned
        // length. memcpy is used as the buffer need not be aligned for a pointer.
        std::memcpy(buffer, &p, sizeof p);
        return static_cast<int>(length);
    }
    size_t n = std::min(length, static_cast<size_t>(size) - 1);
    for (size_t i = 0; i < n; ++i)
        buffer[i] = le::Get16(text + 2 * i);
    buffer[n] = 0;
    return static_cast<int>(n);
}

int LoadStringA(HINSTANCE instance, UINT id, LPSTR buffer, int size)
{
    if (!buffer || size <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    buffer[0] = 0;
    const BYTE* text = nullptr;
    size_t length = 0;
    if (!FindString(instance, id, text, length))
        return 0;
    TSTRING wide;
    for (size_t i = 0; i < length; ++i)
        wide += static_cast<TCHAR>(le::Get16(text + 2 * i));
    // Whole characters only: convert growing prefixes at character ends.
    std::string out;
    size_t units = 0;
    while (units < wide.size()) {
        // A high surrogate takes the next unit with it, so that a pair is converted as one
        // character.
        size_t next = units + ((wide[units] >= 0xD800 && wide[units] <= 0xDBFF && units + 1 < wide.size()) ? 2 : 1);
        std::string piece = WideToNativeLossy(TSTRINGVIEW(wide).substr(units, next - units));
        // The size is in bytes, and copying stops at the first character that does not fit. In a
        // UTF-8 locale, "aé" with size 3 stores only "a" and returns 1.
        if (out.size() + piece.size() > static_cast<size_t>(size) - 1)
            break;
        out += piece;
        units = next;
    }
    std::memcpy(buffer, out.data(), out.size());
    buffer[out.size()] = 0;
    return static_cast<int>(out.size());
}

DWORD GetFileVersionInfoSizeW(LPCWSTR fileName, LPDWORD handle)
{
    if (handle)
        *handle = 0;
    HMODULE m = LoadLibraryExW(fileName, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (!m)
        return 0;
    HRSRC r = FindResourceW(m, MAKEINTRESOURCEW(1), RT_VERSION);
    DWORD size = r ? SizeofResource(m, r) : 0;
    // Saved because FreeLibrary may change the last error before the caller reads it.
    DWORD error = GetLastError();
    FreeLibrary(m);
    SetLastError(error);
    return size;
}

BOOL GetFileVersionInfoW(LPCWSTR fileName, DWORD, DWORD length, LPVOID data)
{
    if (!data) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    HMODULE m = LoadLibraryExW(fileName, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (!m)
        return FALSE;
    HRSRC r = FindResourceW(m, MAKEINTRESOURCEW(1), RT_VERSION);
    const void* p = r ? LoadResource(m, r) : nullptr;
    // A shorter buffer gets only the first part of the resource, and the call still succeeds.
    if (p)
        std::memcpy(data, p, std::min<DWORD>(length, SizeofResource(m, r)));
    DWORD error = GetLastError();
    FreeLibrary(m);
    SetLastError(error);
    return p ? TRUE : FALSE;
}

BOOL VerQueryValueW(LPCVOID block, LPCWSTR subBlock, LPVOID* buffer, UINT* length)
{
    if (!block || !subBlock || !buffer || !length)
        return FALSE;
    const BYTE* base = static_cast<const BYTE*>(block);
    cVersionNode node;
    // The limit comes from the block's own first word, so the buffer must hold at least that many
    // bytes.
    if (!ReadNode(base, base, base + le::Get16(base), node) || !SameKey(node.key, u"VS_VERSION_INFO"))
        return FALSE;
    TSTRINGVIEW path(subBlock);
    size_t at = 0;
    // Goes down one level for each name in the path. Runs of backslashes count as one, and a path
    // of just "\\" stays at the root.
    for (;;) {
        while (at < path.size() && path[at] == u'\\')
            ++at;
        if (at >= path.size())
            break;
        size_t stop = path.find(u'\\', at);
        TSTRINGVIEW part = path.substr(at, stop == TSTRINGVIEW::npos ? TSTRINGVIEW::npos : stop - at);
        at = stop == TSTRINGVIEW::npos ? path.size() : stop;
        bool found = false;
        for (const BYTE* child = node.children; child < node.end;) {
            cVersionNode c;
            if (!ReadNode(base, child, node.end, c))
                return FALSE;
            if (SameKey(c.key, part)) {
                node = c;
                found = true;
                break;
            }
            // A node's length leaves out the padding before its sibling. The result may pass the
            // parent's end, which ends the loop.
            child = Align4(base, c.end);
        }
        if (!found)
            return FALSE;
    }
    // A node that only groups others has no value and fails here. The length is passed on as
    // stored, in characters for text and bytes otherwise, and the pointer is good only as long as
    // the caller's block.
    if (node.valueLength == 0)
        return FALSE;
    *buffer = const_cast<BYTE*>(node.value);
    *length = node.valueLength;
    return TRUE;
}
