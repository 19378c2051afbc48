// The NTFS view of objects: attributes, times and short names, on
// ordinary files and on a real NTFS volume.
#include "platform/win32fs.h"
#include "tests/support/ntfsvolume.h"
#include "tests/support/testsupport.h"
#include "platform/lebytes.h"

#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

TSTRING W(const std::string& s) { return TSTRING(s.begin(), s.end()); }

// A failed call is recorded but does not stop the test; the caller then goes on with whatever the
// zeroed data holds.
WIN32_FILE_ATTRIBUTE_DATA Attributes(const std::string& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data{};
    EXPECT_TRUE(GetFileAttributesExW(W(path).c_str(), GetFileExInfoStandard, &data)) << path;
    return data;
}

// Joins the two halves so that times compare as one number. The cast comes before the shift
// because shifting a 32-bit value by 32 is undefined: high 1 and low 2 give 4294967298.
ULONGLONG Ticks(const FILETIME& t) { return (ULONGLONG(t.dwHighDateTime) << 32) | t.dwLowDateTime; }

// Writes value as 4 little-endian bytes to the object itself, not through a link. ASSERT_EQ leaves
// only this helper when it fails; the calling test goes on.
void SetLe32(const std::string& path, const char* name, DWORD value)
{
    BYTE b[4];
    le::Put32(b, value);
    ASSERT_EQ(::lsetxattr(path.c_str(), name, b, 4, 0), 0) << name;
}

} // namespace

TEST(Win32FsNtfs, OrdinaryObjectsGetAttributesTimesAndSizesOfTheirOwn)
{
    kvtest::cTempDir dir;
    std::string file = dir.WriteFile("f", "12345");
    std::string sub = dir.Join("d");
    std::filesystem::create_directory(sub);
    std::string link = dir.Join("l");
    // The target doesn't exist, so an answer can only come from the link; its text is 15
    // characters long.
    ASSERT_EQ(::symlink("a/longer/target", link.c_str()), 0);
    // An old write time: the change time is now, the creation time is not.
    struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), old, 0), 0);

    WIN32_FILE_ATTRIBUTE_DATA f = Attributes(file);
    EXPECT_EQ(f.dwFileAttributes, DWORD(FILE_ATTRIBUTE_NORMAL));
    EXPECT_EQ(f.nFileSizeLow, 5u);
    EXPECT_EQ(Ticks(f.ftLastWriteTime), Ticks(UnixTimeToFileTime(1000000000, 0)));
    struct statx sx;
    // Not every file system keeps a creation time. stx_mask tells whether this one does; if not,
    // the write time has to stand in for it.
    ASSERT_EQ(::statx(AT_FDCWD, file.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME, &sx), 0);
    if (sx.stx_mask & STATX_BTIME)
        EXPECT_EQ(Ticks(f.ftCreationTime), Ticks(UnixTimeToFileTime(sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec)));
    else
        EXPECT_EQ(Ticks(f.ftCreationTime), Ticks(f.ftLastWriteTime));
    EXPECT_NE(Ticks(f.ftCreationTime), 0u);

    EXPECT_EQ(Attributes(sub).dwFileAttributes, DWORD(FILE_ATTRIBUTE_DIRECTORY));
    EXPECT_EQ(Attributes(sub).nFileSizeLow, 0u);
    WIN32_FILE_ATTRIBUTE_DATA l = Attributes(link);
    EXPECT_EQ(l.dwFileAttributes, DWORD(FILE_ATTRIBUTE_REPARSE_POINT)) << "the link itself, not followed";
    EXPECT_EQ(l.nFileSizeLow, 15u) << "the length of the link's text";

    ::chmod(file.c_str(), 0444);
    // READONLY replaces NORMAL here rather than joining it, and both attribute calls must agree.
    EXPECT_EQ(Attributes(file).dwFileAttributes, DWORD(FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(GetFileAttributesW(W(file).c_str()), DWORD(FILE_ATTRIBUTE_READONLY));

    WIN32_FILE_ATTRIBUTE_DATA none;
    EXPECT_FALSE(GetFileAttributesExW(W(dir.Join("missing")).c_str(), GetFileExInfoStandard, &none));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    // The file exists, so the level argument alone causes this failure.
    EXPECT_FALSE(GetFileAttributesExW(W(file).c_str(), static_cast<GET_FILEEX_INFO_LEVELS>(1), &none));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(Win32FsNtfs, FindingOneNameAnswersThatObjectEvenWithWildcardsInIt)
{
    kvtest::cTempDir dir;
    dir.WriteFile("abc", "");
    // A question mark is an ordinary character in a Linux file name, so this text is both a name
    // and a pattern that matches abc as well.
    dir.WriteFile("a?c", "");
    WIN32_FIND_DATAW data;
    HANDLE h = FindFirstFileW(W(dir.Join("a?c")).c_str(), &data);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(TSTRING(data.cFileName), u"a?c") << "the literal name first";
    ASSERT_TRUE(FindNextFileW(h, &data));
    EXPECT_EQ(TSTRING(data.cFileName), u"abc") << "then the other matches, the literal one not again";
    EXPECT_FALSE(FindNextFileW(h, &data));
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
    FindClose(h);

    h = FindFirstFileW(W(dir.Join("abc")).c_str(), &data);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(TSTRING(data.cFileName), u"abc");
    EXPECT_EQ(data.cAlternateFileName[0], 0) << "no short names outside NTFS";
    EXPECT_FALSE(FindNextFileW(h, &data));
    FindClose(h);
    EXPECT_EQ(FindFirstFileW(W(dir.Join("nothing")).c_str(), &data), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    // Here the directory part is missing, not just the last name, and the code differs.
    EXPECT_EQ(FindFirstFileW(W(dir.Join("no dir/abc")).c_str(), &data), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

TEST(Win32FsNtfs, NtfsVolumeGivesItsOwnAttributesTimesAndShortNames)
{
    KV_REQUIRE_NTFS(volume);
    std::string file = volume.Join("Long File Name.text");
    std::ofstream(file) << "data\n";
    std::string sub = volume.Join("dir");
    std::filesystem::create_directory(sub);
    std::string link = volume.Join("link");
    ASSERT_EQ(::symlink("dir", link.c_str()), 0);

    // The values are stored through extended attributes, so the checks below don't rely on the
    // layer's own setters.
    SetLe32(file, "system.ntfs_attrib", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE);
    ULONGLONG creation = Ticks(UnixTimeToFileTime(946684800, 0)); // 2000-01-01
    ULONGLONG write = Ticks(UnixTimeToFileTime(978307200, 0));    // 2001-01-01
    ULONGLONG access = Ticks(UnixTimeToFileTime(1009843200, 0));  // 2002-01-01
    unsigned char times[32];
    // Four times of 8 bytes fill the 32-byte attribute, lowest byte first. The fourth repeats the
    // access time and is not read back below.
    ULONGLONG values[4] = {creation, write, access, access};
    for (int i = 0; i < 4; ++i)
        for (int b = 0; b < 8; ++b)
            times[8 * i + b] = BYTE(values[i] >> (8 * b));
    ASSERT_EQ(::lsetxattr(file.c_str(), "system.ntfs_times", times, sizeof times, 0), 0);
    // The 12 is the length of the short name without its terminator.
    ASSERT_EQ(::lsetxattr(file.c_str(), "system.ntfs_dos_name", "LONGFI~1.TEX", 12, 0), 0);

    WIN32_FILE_ATTRIBUTE_DATA f = Attributes(file);
    // Compared whole, so the flags must be passed on with nothing added.
    EXPECT_EQ(f.dwFileAttributes, DWORD(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE));
    EXPECT_EQ(Ticks(f.ftCreationTime), creation);
    EXPECT_EQ(Ticks(f.ftLastWriteTime), write);
    EXPECT_EQ(Ticks(f.ftLastAccessTime), access);
    EXPECT_EQ(f.nFileSizeLow, 5u);
    EXPECT_EQ(Attributes(sub).dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY, DWORD(FILE_ATTRIBUTE_DIRECTORY));
    // The link points to a directory, yet must not carry the directory flag, or a caller walking
    // the tree by that flag would descend through it. The mask ignores other flags the volume may
    // set.
    EXPECT_EQ(Attributes(link).dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY),
              DWORD(FILE_ATTRIBUTE_REPARSE_POINT));

    WIN32_FIND_DATAW data;
    HANDLE h = FindFirstFileW(W(file).c_str(), &data);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(TSTRING(data.cFileName), u"Long File Name.text");
    EXPECT_EQ(TSTRING(data.cAlternateFileName), u"LONGFI~1.TEX");
    // The listing and the attribute call must report the same flags for one object.
    EXPECT_EQ(data.dwFileAttributes, f.dwFileAttributes);
    FindClose(h);
}
