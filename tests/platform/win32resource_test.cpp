/*
 * Checks that a Linux ELF program can carry Win32 style resources in a "kvrsrc" section and read
 * them through the Win32 calls. The test program is its own fixture: OwnPath finds its file, and
 * the same checks run once on the running image (null module) and once on that file loaded as
 * data. Another test damages copies of the file one field at a time and expects each load to be
 * refused. String loading and version information are checked against the same embedded data, so
 * the expected values here must match the resources linked into the program.
 */
#include "platform/handles.h"
#include "platform/nativetext.h"
#include "platform/win32resource.h"
#include "tests/support/testsupport.h"

#include <climits>
#include <cstring>
#include <elf.h>
#include <functional>
#include <unistd.h>

namespace {

using kvtest::cTempDir;
using tBytes = std::vector<BYTE>;

std::string OwnPath()
{
    // readlink writes no terminator, so the string is built from the returned length. A failure
    // (-1) gives an empty path.
    char buf[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

// Looks a resource up by numeric type and id and copies its bytes out, so the result doesn't
// depend on the module staying loaded. Empty means that it was not found or gave no data.
tBytes ResourceBytes(HMODULE module, WORD type, WORD id)
{
    HRSRC r = FindResourceW(module, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(type));
    if (!r)
        return {};
    const BYTE* p = static_cast<const BYTE*>(LockResource(LoadResource(module, r)));
    return p ? tBytes(p, p + SizeofResource(module, r)) : tBytes();
}

// The text is built from the returned count, so an id without a string, which returns 0, compares
// equal to u"". Texts must stay below 64 units or they arrive truncated.
TSTRING String(HMODULE module, UINT id)
{
    WCHAR buf[64];
    int n = LoadStringW(module, id, buf, 64);
    return TSTRING(buf, static_cast<size_t>(n));
}

// The resource checks, for the running program and for its file loaded as
// data: both must see the same.
void CheckTestResources(HMODULE m)
{
    // Strings are stored in blocks of 16, with block = id / 16 + 1. Id 15 is the last slot of
    // block 1 and id 16 the first of block 2, so this pair checks the boundary. Ids 2 and 17 are
    // empty slots in blocks that exist, while 999 falls in block 63, which doesn't.
    EXPECT_EQ(String(m, 1), u"one");
    EXPECT_EQ(String(m, 15), u"fifteen");
    EXPECT_EQ(String(m, 16), u"sixteen, in the next block");
    EXPECT_EQ(String(m, 17), u"");
    EXPECT_EQ(String(m, 2), u"");
    EXPECT_EQ(String(m, 40), u"caf\u00e9 \u4e2d \"quoted\" back\\slash");
    EXPECT_EQ(String(m, 41), u""); // its block is found in US English, which lacks it
    EXPECT_EQ(String(m, 999), u"");

    // Language neutral first; an exact language when asked.
    EXPECT_EQ(ResourceBytes(m, RT_RCDATA_ID, 7), (tBytes{0xde, 0xad, 0xbe, 0xef}));
    // The neutral entry with id 7 has four bytes and the US English one two, so the size shows
    // which language was picked.
    HRSRC english = FindResourceExW(m, RT_RCDATA, MAKEINTRESOURCEW(7), LANG_ENGLISH_US);
    ASSERT_NE(english, nullptr);
    EXPECT_EQ(SizeofResource(m, english), 2u);
    EXPECT_EQ(ResourceBytes(m, RT_RCDATA_ID, 8), tBytes{0x03});
    EXPECT_EQ(ResourceBytes(m, RT_RCDATA_ID, 9), (tBytes{'r', 'a', 'w', ' ', 'b', 'y', 't', 'e', 's', 0, 1, 2, '\n'}));
    // A name of the form "#9" stands for the integer id 9.
    EXPECT_NE(FindResourceW(m, u"#9", RT_RCDATA), nullptr);

    // The error names the first level that fails: type before name, so id 7 under RT_BITMAP
    // reports the type. A "#" without digits is an unknown name.
    const struct {
        LPCWSTR type;
        LPCWSTR name;
        DWORD error;
    } missing[] = {
        {RT_BITMAP, MAKEINTRESOURCEW(7), ERROR_RESOURCE_TYPE_NOT_FOUND},
        {RT_RCDATA, MAKEINTRESOURCEW(6), ERROR_RESOURCE_NAME_NOT_FOUND},
        {RT_RCDATA, u"NAMED", ERROR_RESOURCE_NAME_NOT_FOUND},
        {RT_RCDATA, u"#", ERROR_RESOURCE_NAME_NOT_FOUND},
    };
    for (const auto& c : missing) {
        EXPECT_EQ(FindResourceW(m, c.name, c.type), nullptr);
        EXPECT_EQ(GetLastError(), c.error);
    }
    // Id 8 was found above without asking for a language, so type and name match here and only the
    // language level can fail.
    EXPECT_EQ(FindResourceExW(m, RT_RCDATA, MAKEINTRESOURCEW(8), LANG_ENGLISH_US), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_LANG_NOT_FOUND);
    // A made-up handle must yield null.
    EXPECT_EQ(LoadResource(m, reinterpret_cast<HRSRC>(uintptr_t{1000})), nullptr);
}

TEST(Resources, TheRunningProgramReadsItsOwn) { CheckTestResources(nullptr); }

TEST(Resources, AnotherFileLoadedAsDataReadsTheSame)
{
    // Counted before the load, so the equality at the end shows that loading and freeing left no
    // handle open.
    size_t handles = OpenHandleCount();
    HMODULE m = LoadLibraryExW(NativeToWide(OwnPath()).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | DONT_RESOLVE_DLL_REFERENCES);
    ASSERT_NE(m, nullptr) << GetLastError();
    CheckTestResources(m);
    EXPECT_TRUE(FreeLibrary(m));
    EXPECT_FALSE(FreeLibrary(m));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(OpenHandleCount(), handles);
}

TEST(Resources, LoadStringTruncatesAndLendsTheText)
{
    // Four units hold three characters and the terminator, hence "fif" and a result of 3.
    WCHAR small[4];
    EXPECT_EQ(LoadStringW(nullptr, 15, small, 4), 3);
    EXPECT_EQ(TSTRING(small), u"fif");
    // With a size of 0 the buffer argument is taken as the address of a pointer, which receives
    // the stored text itself. That text is counted, not terminated, so it is read with the
    // returned length of 7.
    const WCHAR* lent = nullptr;
    EXPECT_EQ(LoadStringW(nullptr, 15, reinterpret_cast<LPWSTR>(&lent), 0), 7);
    EXPECT_EQ(TSTRING(lent, 7), u"fifteen");

    // The narrow call converts to the locale's encoding, so a UTF-8 locale has to be in force
    // first. The 26 UTF-16 units of string 40 become 29 bytes: one more for the e with accent, two
    // more for the Chinese character.
    kvtest::cScopedLocale utf8("C.UTF-8");
    ASSERT_TRUE(utf8.Ok());
    char narrow[64];
    EXPECT_EQ(LoadStringA(nullptr, 40, narrow, 64), 29);
    EXPECT_STREQ(narrow, "caf\xc3\xa9 \xe4\xb8\xad \"quoted\" back\\slash");
    EXPECT_EQ(LoadStringA(nullptr, 40, narrow, 5), 3); // "caf": the two bytes of the e do not fit
    EXPECT_STREQ(narrow, "caf");
    // The buffer still holds "caf" here, so the empty result proves that a missing string writes a
    // terminator.
    EXPECT_EQ(LoadStringA(nullptr, 2, narrow, 64), 0);
    EXPECT_STREQ(narrow, "");
}

TEST(Resources, FilesThatAreNoProgramOfOursAnswer193)
{
    cTempDir dir;
    const struct {
        std::string path;
        DWORD error;
    } cases[] = {
        {KV_CHILD_PROGRAM, ERROR_BAD_EXE_FORMAT}, // ELF without the section
        {dir.WriteFile("text", "MZ not ELF at all"), ERROR_BAD_EXE_FORMAT},
        {dir.WriteFile("empty", ""), ERROR_BAD_EXE_FORMAT},
        {dir.Path(), ERROR_BAD_EXE_FORMAT},
        {dir.Join("missing"), ERROR_FILE_NOT_FOUND},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LoadLibraryExW(NativeToWide(c.path).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE), nullptr) << c.path;
        EXPECT_EQ(GetLastError(), c.error) << c.path;
    }
    // The file itself is acceptable; it is the flags value 0, which doesn't ask for a data file,
    // that is refused.
    EXPECT_EQ(LoadLibraryExW(NativeToWide(OwnPath()).c_str(), nullptr, 0), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

// The section header of "kvrsrc" in a 64-bit ELF image.
size_t ResourceSectionHeader(const tBytes& image)
{
    // Headers are copied out with memcpy because an offset in a byte vector promises no alignment
    // for the structs. Offsets are followed as they stand, so pass an intact image only.
    Elf64_Ehdr eh;
    std::memcpy(&eh, image.data(), sizeof eh);
    Elf64_Shdr strings;
    std::memcpy(&strings, image.data() + eh.e_shoff + eh.e_shstrndx * sizeof(Elf64_Shdr), sizeof strings);
    for (size_t i = 0; i < eh.e_shnum; ++i) {
        size_t at = eh.e_shoff + i * sizeof(Elf64_Shdr);
        Elf64_Shdr sh;
        std::memcpy(&sh, image.data() + at, sizeof sh);
        if (std::strcmp(reinterpret_cast<const char*>(image.data() + strings.sh_offset + sh.sh_name), "kvrsrc") == 0)
            return at;
    }
    // Zero can mean "not found" because offset 0 holds the ELF header, never a section header.
    return 0;
}

// Overwrites sizeof(T) bytes in place. Callers name T explicitly to match the field's width: a
// plain int for the 16-bit e_shnum would also overwrite the field after it.
template <class T>
void Poke(tBytes& image, size_t at, T value)
{
    std::memcpy(image.data() + at, &value, sizeof value);
}

TEST(Resources, DamagedImagesAreRefusedWithoutReadingOutside)
{
    std::string bytes = kvtest::ReadFileBytes(OwnPath());
    const tBytes original(bytes.begin(), bytes.end());
    ASSERT_GT(original.size(), sizeof(Elf64_Ehdr));
    const size_t sh = ResourceSectionHeader(original);
    ASSERT_NE(sh, 0u);
    Elf64_Shdr section;
    std::memcpy(&section, original.data() + sh, sizeof section);
    const size_t block = section.sh_offset;

    // Each case breaks one thing in a fresh copy. The wrapping values make offset plus size
    // overflow 64 bits to a small number, which a simple end check would accept. In the block, the
    // edits treat offset 8 as the entry count, 12 as the block size and 16 as the start of the
    // first entry. Cutting at block + 8 ends inside that 16-byte header, and 40 bytes is less than
    // the 64-byte ELF header.
    const struct {
        const char* what;
        std::function<void(tBytes&)> damage;
    } cases[] = {
        {"section headers past the end", [](tBytes& i) { Poke<uint64_t>(i, offsetof(Elf64_Ehdr, e_shoff), i.size()); }},
        {"section headers wrapping around", [](tBytes& i) { Poke<uint64_t>(i, offsetof(Elf64_Ehdr, e_shoff), ~uint64_t{0} - 8); }},
        {"too many sections", [](tBytes& i) { Poke<uint16_t>(i, offsetof(Elf64_Ehdr, e_shnum), 0xFFFE); }},
        {"header entries too small", [](tBytes& i) { Poke<uint16_t>(i, offsetof(Elf64_Ehdr, e_shentsize), 16); }},
        {"name table out of range", [](tBytes& i) { Poke<uint16_t>(i, offsetof(Elf64_Ehdr, e_shstrndx), 0xFFF0); }},
        {"big-endian", [](tBytes& i) { i[EI_DATA] = ELFDATA2MSB; }},
        {"section past the end", [sh](tBytes& i) { Poke<uint64_t>(i, sh + offsetof(Elf64_Shdr, sh_offset), i.size() - 4); }},
        {"section size wrapping", [sh](tBytes& i) { Poke<uint64_t>(i, sh + offsetof(Elf64_Shdr, sh_size), ~uint64_t{0}); }},
        {"name offset past its table", [sh](tBytes& i) { Poke<uint32_t>(i, sh + offsetof(Elf64_Shdr, sh_name), 0x7FFFFFFF); }},
        {"bad magic", [block](tBytes& i) { i[block] = 'X'; }},
        {"block larger than the section", [block](tBytes& i) { Poke<uint32_t>(i, block + 12, 0x7FFFFFFF); }},
        {"too many entries", [block](tBytes& i) { Poke<uint32_t>(i, block + 8, 0x10000000); }},
        {"entry data outside", [block](tBytes& i) { Poke<uint32_t>(i, block + 16 + 12, 0xFFFFFFF0); }},
        {"truncated file", [block](tBytes& i) { i.resize(block + 8); }},
        {"truncated header", [](tBytes& i) { i.resize(40); }},
    };
    cTempDir dir;
    for (const auto& c : cases) {
        tBytes image = original;
        c.damage(image);
        std::string path = dir.WriteFile("damaged", std::string(image.begin(), image.end()));
        HMODULE m = LoadLibraryExW(NativeToWide(path).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
        EXPECT_EQ(m, nullptr) << c.what;
        EXPECT_EQ(GetLastError(), ERROR_BAD_EXE_FORMAT) << c.what;
        // Reached only when a damaged file was accepted; freeing it keeps that failure from
        // leaving a module loaded for the later cases.
        if (m)
            FreeLibrary(m);
    }
}

TEST(VersionInfo, ReadsTheFixedPartTheTranslationAndTheTexts)
{
    TSTRING self = NativeToWide(OwnPath());
    // Starts nonzero so that the check below proves the call sets it to 0.
    DWORD handle = 7;
    DWORD size = GetFileVersionInfoSizeW(self.c_str(), &handle);
    ASSERT_GT(size, 0u);
    EXPECT_EQ(handle, 0u);
    std::vector<BYTE> data(size);
    ASSERT_TRUE(GetFileVersionInfoW(self.c_str(), 0, size, data.data()));

    LPVOID value = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(data.data(), u"\\", &value, &length));
    ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
    VS_FIXEDFILEINFO fixed;
    std::memcpy(&fixed, value, sizeof fixed);
    EXPECT_EQ(fixed.dwSignature, VS_FFI_SIGNATURE);
    EXPECT_EQ(fixed.dwFileVersionMS, 0x00010002u);
    EXPECT_EQ(fixed.dwFileVersionLS, 0x00030004u);
    EXPECT_EQ(fixed.dwProductVersionMS, 0x00050006u);
    EXPECT_EQ(fixed.dwProductVersionLS, 0x00070008u);

    ASSERT_TRUE(VerQueryValueW(data.data(), u"\\VarFileInfo\\Translation", &value, &length));
    ASSERT_EQ(length, 4u);
    DWORD translation;
    std::memcpy(&translation, value, 4);
    // The low word is the language 0x0409 and the high word the code page 0x04B0 (1200). The
    // string table key puts the language first: 040904B0.
    EXPECT_EQ(translation, 0x04B00409u);

    // Keys match without regard to case, both in the hex digits and in the name.
    ASSERT_TRUE(VerQueryValueW(data.data(), u"\\StringFileInfo\\040904b0\\productname", &value, &length));
    EXPECT_EQ(TSTRING(static_cast<const WCHAR*>(value)), u"Resource Tests");
    // For texts the length counts characters including the terminator: 14 + 1.
    EXPECT_EQ(length, 15u);
    ASSERT_TRUE(VerQueryValueW(data.data(), u"\\StringFileInfo\\040904B0\\CompanyName", &value, &length));
    EXPECT_EQ(TSTRING(static_cast<const WCHAR*>(value)), u"Quellion");
    EXPECT_FALSE(VerQueryValueW(data.data(), u"\\StringFileInfo\\040904B0\\Comments", &value, &length));

    // A child longer than its parent is refused, not read past. (The first
    // child, StringFileInfo, follows the key and the 52 bytes of the fixed part.)
    std::vector<BYTE> damaged = data;
    // Offset 92 is 6 bytes of header, 32 of key with terminator, 2 of padding and the 52 fixed
    // bytes. The two bytes set the child's length to 0x7FFF, little-endian. The root query still
    // succeeds because its value lies before that child.
    damaged[92] = 0xFF;
    damaged[93] = 0x7F;
    EXPECT_FALSE(VerQueryValueW(damaged.data(), u"\\StringFileInfo\\040904B0\\CompanyName", &value, &length));
    EXPECT_TRUE(VerQueryValueW(damaged.data(), u"\\", &value, &length));

    EXPECT_EQ(GetFileVersionInfoSizeW(NativeToWide(KV_CHILD_PROGRAM).c_str(), &handle), 0u);
    EXPECT_EQ(GetLastError(), ERROR_BAD_EXE_FORMAT);
}

} // namespace
