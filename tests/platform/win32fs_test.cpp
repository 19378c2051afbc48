/*
 * Checks the Win32-style calls that work on names: moving, copying, listing, path forms, times,
 * attributes and status. The tests set up objects with std::filesystem, POSIX calls and the
 * temporary directory helper, make the call, then compare with what Linux itself reports where
 * they can. Two tests change state shared by the whole process, the drive map and in one of them
 * also the current directory, and reset it at their end because later tests would otherwise run
 * under it.
 */
#include "platform/drivemap.h"
#include "platform/win32fs.h"
#include "tests/support/testsupport.h"

#include <algorithm>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

TSTRING W(const std::string& s) { return TSTRING(s.begin(), s.end()); }

// Uses lstat, so a symbolic link answers its own inode and not its target's. A path that can't be
// examined answers 0.
ino_t Inode(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

} // namespace

TEST(Win32Fs, RenameReplacesAtomicallyOrRefuses)
{
    kvtest::cTempDir dir;
    std::string from = dir.WriteFile("new", "new data");
    std::string to = dir.WriteFile("old", "old data");
    ino_t moved = Inode(from);

    // Without MOVEFILE_REPLACE_EXISTING an existing target stops the move, and both files must
    // keep their contents.
    EXPECT_FALSE(MoveFileExW(W(from).c_str(), W(to).c_str(), 0));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(kvtest::ReadFileBytes(to), "old data");
    EXPECT_EQ(kvtest::ReadFileBytes(from), "new data");

    // One rename: the target name now holds the very file that was moved.
    EXPECT_TRUE(MoveFileExW(W(from).c_str(), W(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH));
    EXPECT_EQ(Inode(to), moved);
    EXPECT_EQ(kvtest::ReadFileBytes(to), "new data");
    EXPECT_FALSE(std::filesystem::exists(from));
}

TEST(Win32Fs, RenameAndCopyReplaceALinkNotItsTarget)
{
    kvtest::cTempDir dir;
    std::string victim = dir.WriteFile("victim", "precious");
    std::string link = dir.Join("link");
    std::filesystem::create_symlink(victim, link);
    std::string a = dir.WriteFile("a", "A");
    // Following the link would write over victim, so the link's own name must become the file.
    EXPECT_TRUE(MoveFileExW(W(a).c_str(), W(link).c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_FALSE(std::filesystem::is_symlink(link));
    EXPECT_EQ(kvtest::ReadFileBytes(victim), "precious");

    // The move turned the link into an ordinary file, so it is made afresh for the copy.
    std::filesystem::remove(link);
    std::filesystem::create_symlink(victim, link);
    std::string b = dir.WriteFile("b", "B");
    EXPECT_TRUE(CopyFileW(W(b).c_str(), W(link).c_str(), FALSE));
    EXPECT_FALSE(std::filesystem::is_symlink(link));
    EXPECT_EQ(kvtest::ReadFileBytes(link), "B");
    EXPECT_EQ(kvtest::ReadFileBytes(victim), "precious");
    struct stat st;
    ASSERT_EQ(::stat(link.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    EXPECT_FALSE(CopyFileW(W(b).c_str(), W(victim).c_str(), TRUE));
    EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
    EXPECT_EQ(kvtest::ReadFileBytes(victim), "precious");
    // Nothing half-written is left behind.
    std::vector<std::string> names;
    for (auto& e : std::filesystem::directory_iterator(dir.Path()))
        names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    // The name a is missing because the move took it, and b is still there because a copy keeps
    // its source. A leftover temporary file would add a name.
    EXPECT_EQ(names, (std::vector<std::string>{"b", "link", "victim"}));
}

TEST(Win32Fs, FindListsEntriesAndTellsAnUnreadableDirectory)
{
    kvtest::cTempDir dir;
    dir.WriteFile("one.txt", "1");
    dir.WriteFile("two.dat", "22");
    std::filesystem::create_directory(dir.Join("sub"));
    WIN32_FIND_DATAW data;
    std::vector<TSTRING> names;
    HANDLE h = FindFirstFileW(W(dir.Path() + "/*.*").c_str(), &data);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // FindFirstFileW has already filled data with the first entry, so the body runs before
    // FindNextFileW is asked for more.
    do {
        names.emplace_back(data.cFileName);
        if (TSTRING(data.cFileName) == u"two.dat") {
            EXPECT_EQ(data.nFileSizeLow, 2u);
        }
        if (TSTRING(data.cFileName) == u"sub") {
            EXPECT_TRUE(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
        }
    } while (FindNextFileW(h, &data));
    // FindNextFileW answers FALSE at the end and on failure alike; this code is what tells a
    // complete listing.
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
    EXPECT_TRUE(FindClose(h));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<TSTRING>{u".", u"..", u"one.txt", u"sub", u"two.dat"}));

    // The pattern is matched without regard to case: *.TXT finds one.txt.
    h = FindFirstFileW(W(dir.Path() + "/*.TXT").c_str(), &data);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(TSTRING(data.cFileName), u"one.txt");
    EXPECT_FALSE(FindNextFileW(h, &data));
    FindClose(h);

    // A directory that can be listed but has no match answers ERROR_FILE_NOT_FOUND.
    // ERROR_PATH_NOT_FOUND means the directory part is missing or, as with one.txt, is no
    // directory.
    EXPECT_EQ(FindFirstFileW(W(dir.Path() + "/*.none").c_str(), &data), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(FindFirstFileW(W(dir.Path() + "/missing/*.*").c_str(), &data), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(FindFirstFileW(W(dir.Path() + "/one.txt/*.*").c_str(), &data), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

TEST(Win32Fs, NamesOfDirectoriesAndTheProgram)
{
    SetDriveMap("C=/");
    TCHAR buf[MAX_PATH];
    // Two-call protocol: too small answers the size needed with the terminator.
    DWORD need = GetTempPathW(1, buf);
    ASSERT_GT(need, 1u);
    DWORD n = GetTempPathW(MAX_PATH, buf);
    EXPECT_EQ(n + 1, need);
    TSTRING temp(buf, n);
    EXPECT_EQ(temp.substr(0, 3), u"C:\\");
    EXPECT_EQ(temp.back(), u'\\');

    n = GetModuleFileNameW(nullptr, buf, MAX_PATH);
    ASSERT_GT(n, 0u);
    std::string exe = std::filesystem::read_symlink("/proc/self/exe");
    EXPECT_EQ(TSTRING(buf, n), PathToName(exe));
    // Unlike GetTempPathW, a short buffer is filled as far as it goes: 3 characters and the
    // terminator, with the buffer size 4 as the answer.
    EXPECT_EQ(GetModuleFileNameW(nullptr, buf, 4), 4u);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(TSTRING(buf), u"C:\\");

    // Dot parts are resolved, .. stops at the drive's root, and a trailing backslash is kept. A
    // name that starts with a slash stays a Linux path although C covers it, with doubled slashes
    // joined.
    struct {
        const char16_t* name;
        const char16_t* full;
    } const cases[] = {
        {u"c:/a/./b/../c", u"C:\\a\\c"},
        {u"C:\\a\\..\\..\\x", u"C:\\x"},
        {u"C:\\dir\\", u"C:\\dir\\"},
        {u"/tmp//x/../y", u"/tmp/y"},
    };
    for (const auto& c : cases) {
        LPWSTR part = nullptr;
        n = GetFullPathNameW(c.name, MAX_PATH, buf, &part);
        EXPECT_EQ(TSTRING(buf, n), c.full);
    }
    LPWSTR part = nullptr;
    n = GetFullPathNameW(u"C:\\dir\\file.txt", MAX_PATH, buf, &part);
    // The pointer leads into buf at the last component, so it is of use only until buf is written
    // again.
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(TSTRING(part), u"file.txt");
    SetDriveMap(nullptr);
}

// A relative name is taken against the real current directory, then given
// the drive form of whichever drive holds the result: ".." leaves a drive's
// directory as the file system does.
TEST(Win32Fs, RelativeNamesFromInsideAMappedDrive)
{
    kvtest::cTempDir dir;
    std::filesystem::create_directories(dir.Path() + "/d/sub");
    std::filesystem::create_directories(dir.Path() + "/e");
    // getcwd answers a path with links resolved, so the expected names must start from the
    // resolved form too.
    const std::string base = std::filesystem::canonical(dir.Path());
    // The current directory belongs to the whole process, so it is saved here and restored after
    // the last row.
    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    // The drives text ends in D=, to which the loop adds the path of d. In the first row
    // ../../rep.kvr climbs from d/sub out of D, so the answer takes the C form. In the fifth, no
    // drive covers e, and ../d/f enters D from outside, giving D:\f.
    struct {
        const char* drives;
        const char* cwd;
        const char16_t* name;
        TSTRING full; // after the temporary directory's own name
    } const cases[] = {
        {"C=/;D=", "/d/sub", u"../../rep.kvr", u"\\rep.kvr"},
        {"C=/;D=", "/d/sub", u"..", u"D:\\"},
        {"C=/;D=", "/d/sub", u"a\\..\\b\\", u"D:\\sub\\b\\"},
        {"C=/;D=", "/d/sub", u"D:..\\..\\x", u"D:\\x"}, // drive form: never above the drive
        {"C=/nowhere;D=", "/e", u"../d/f", u"D:\\f"},
        {"C=/nowhere;D=", "/e", u"a\\b/../c", u"/e/c"},
        {"C=/nowhere;D=", "/e", u"a\\b", u"/e/a\\b"}, // a backslash is a character here
    };
    for (const auto& c : cases) {
        SetDriveMap((c.drives + base + "/d").c_str());
        ASSERT_EQ(::chdir((base + c.cwd).c_str()), 0);
        TCHAR buf[MAX_PATH];
        const DWORD n = GetFullPathNameW(c.name, MAX_PATH, buf, nullptr);
        TSTRING expected = c.full;
        // A full name on D is complete as written. The others get the temporary directory in
        // front, as a Linux path when the rest starts with a slash and in drive form otherwise.
        if (expected[0] != u'D')
            expected = (expected[0] == u'/' ? W(base) : PathToName(base)) + expected;
        EXPECT_EQ(TSTRING(buf, n), expected) << "case " << (&c - cases);
    }
    ASSERT_EQ(::chdir(cwd), 0);
    SetDriveMap(nullptr);
}

TEST(Win32Fs, AccessTimeAloneOnTheObjectItself)
{
    kvtest::cTempDir dir;
    std::string path = dir.WriteFile("ro", "x");
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    struct stat before;
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    // FILETIME counts in units of 100 ns, so 500 ns is 5 units and survives the round trip checked
    // at the end of the test.
    FILETIME t = UnixTimeToFileTime(1000000000, 500);
    EXPECT_TRUE(SetFileAccessTimeW(W(path).c_str(), &t));
    struct stat after;
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_atim.tv_sec, 1000000000);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mode & 0777, 0444u);

    std::string link = dir.Join("link");
    std::filesystem::create_symlink(path, link);
    FILETIME other = UnixTimeToFileTime(1200000000, 0);
    EXPECT_TRUE(SetFileAccessTimeW(W(link).c_str(), &other));
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_atim.tv_sec, 1000000000); // the target is untouched

    LONGLONG sec;
    LONG ns;
    FileTimeToUnixTime(t, sec, ns);
    EXPECT_EQ(sec, 1000000000);
    EXPECT_EQ(ns, 500);
}

TEST(Win32Fs, UniqueNamesAndDirectories)
{
    kvtest::cTempDir dir;
    TSTRING templ = W(dir.Join("kvtempXXXXXX"));
    // The names are made in place from equal templates and must still differ, at an unchanged
    // length.
    TSTRING a = templ, b = templ;
    ASSERT_TRUE(MakeUniqueNameW(a));
    ASSERT_TRUE(MakeUniqueNameW(b));
    EXPECT_NE(a, b);
    EXPECT_EQ(a.size(), templ.size());
    TSTRING bad = W(dir.Join("noXs"));
    EXPECT_FALSE(MakeUniqueNameW(bad));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

    TSTRING sub = W(dir.Join("sub"));
    EXPECT_TRUE(CreateDirectoryW(sub.c_str(), nullptr));
    EXPECT_FALSE(CreateDirectoryW(sub.c_str(), nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(GetFileAttributesW(sub.c_str()), DWORD(FILE_ATTRIBUTE_DIRECTORY));
    EXPECT_FALSE(DeleteFileW(sub.c_str()));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    dir.WriteFile("sub/x", "");
    EXPECT_FALSE(RemoveDirectoryW(sub.c_str()));
    EXPECT_EQ(GetLastError(), ERROR_DIR_NOT_EMPTY);

    TSTRING file = W(dir.WriteFile("f", ""));
    EXPECT_TRUE(SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_READONLY));
    // The attributes are compared whole: FILE_ATTRIBUTE_NORMAL stands alone and gives way once
    // READONLY is set.
    EXPECT_EQ(GetFileAttributesW(file.c_str()), DWORD(FILE_ATTRIBUTE_READONLY));
    EXPECT_TRUE(SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL));
    EXPECT_EQ(GetFileAttributesW(file.c_str()), DWORD(FILE_ATTRIBUTE_NORMAL));

    FILE_STATUS64 st;
    std::filesystem::create_symlink("f", dir.Join("l"));
    ASSERT_TRUE(GetFileStatusW(W(dir.Join("l")).c_str(), &st));
    EXPECT_EQ(st.mode & 0xF000, 0xA000u); // the link itself
    // The size is the length of the link's text, f; following the link would give 0, the size of
    // the empty file.
    EXPECT_EQ(st.size, 1);
}

// A listing answers each entry's status as the entry's own status call
// gives it, and none before an entry was answered.
TEST(Win32Fs, AListingKeepsTheStatusOfEachEntry)
{
    kvtest::cTempDir dir;
    dir.WriteFile("file", "twelve bytes");
    ASSERT_EQ(::mkdir(dir.Join("dir").c_str(), 0700), 0);
    ASSERT_EQ(::symlink("file", dir.Join("link").c_str()), 0);
    ASSERT_EQ(::mkfifo(dir.Join("fifo").c_str(), 0600), 0);
    WIN32_FIND_DATAW data;
    cScopedFindHandle search(FindFirstFileW(W(dir.Path() + "/*").c_str(), &data));
    ASSERT_TRUE(search);
    // Counts the compared entries, so a listing that ends early can't pass unnoticed. The four are
    // file, dir, link and fifo.
    int entries = 0;
    do {
        const TSTRING name(data.cFileName);
        if (name == u"." || name == u"..")
            continue;
        SCOPED_TRACE(kvtest::Narrow(name));
        FILE_STATUS64 listed, own;
        // Answers for the entry last returned, so it has to be called before FindNextFileW moves
        // on.
        ASSERT_TRUE(GetFindFileStatus(search.Get(), &listed));
        ASSERT_TRUE(GetFileStatusW((W(dir.Path() + "/") + name).c_str(), &own));
        EXPECT_EQ(listed.device, own.device);
        EXPECT_EQ(listed.inode, own.inode);
        EXPECT_EQ(listed.mode, own.mode);
        EXPECT_EQ(listed.uid, own.uid);
        EXPECT_EQ(listed.gid, own.gid);
        EXPECT_EQ(listed.linkCount, own.linkCount);
        EXPECT_EQ(listed.size, own.size);
        EXPECT_EQ(listed.modificationTime, own.modificationTime);
        EXPECT_EQ(listed.modificationTimeNs, own.modificationTimeNs);
        ++entries;
    } while (FindNextFileW(search.Get(), &data));
    EXPECT_EQ(entries, 4);
    FILE_STATUS64 none;
    EXPECT_FALSE(GetFindFileStatus(nullptr, &none));
}
