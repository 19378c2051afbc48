/*
 * Checks how names with drive letters become POSIX paths and how paths become names again. Each
 * test installs a map through cMapScope, and the translating calls read it from there, so no call
 * is handed a map of its own. NameToPath returns false on failure and leaves the reason in the
 * last error, which is why the tests look at both. The later tests depend on the order of their
 * calls, because a name may be answered with the help of the one before it.
 */
#include "platform/drivemap.h"
#include "platform/nativetext.h"
#include "tests/support/testsupport.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace {

// Holds a map for one scope. The destructor passes null and does not put back an earlier spec, so
// an outer scope has no map of its own once an inner one ends.
struct cMapScope {
    explicit cMapScope(const char* spec) { SetDriveMap(spec); }
    ~cMapScope() { SetDriveMap(nullptr); }
};

} // namespace

TEST(DriveMap, NamesBecomePaths)
{
    // The spec mixes good and bad entries: a lower-case letter, a directory with a trailing slash,
    // a relative directory, and a colon where the equals sign belongs. The last two give no drive,
    // yet C and D still work beside them.
    cMapScope map("C=/;d=/mnt/win/;Q=relative;E:/bad");
    struct {
        const char16_t* name;
        const char* path; // null: fails
        // Compared only in the rows whose path is null; the other rows carry 0 as filler.
        DWORD error;
    } const cases[] = {
        {u"C:\\etc\\passwd", "/etc/passwd", 0},
        {u"c:/etc/", "/etc/", 0},
        {u"C:", "/", 0},
        {u"C:\\", "/", 0},
        {u"D:\\Windows\\System32", "/mnt/win/Windows/System32", 0},
        {u"D:\\a\\.\\b\\..\\c", "/mnt/win/a/c", 0},
        {u"D:\\..\\..\\etc\\shadow", "/mnt/win/etc/shadow", 0}, // never above the drive
        {u"/tmp/x\\y", "/tmp/x\\y", 0},                        // POSIX: a backslash is a character
        {u"rel/a", "rel/a", 0},
        {u"Q:\\x", nullptr, ERROR_PATH_NOT_FOUND},               // no such drive
        {u"E:\\x", nullptr, ERROR_PATH_NOT_FOUND},
        {u"\\\\server\\share", nullptr, ERROR_BAD_NETPATH},
        {u"", nullptr, ERROR_PATH_NOT_FOUND},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path ? c.path : "(fails)"));
        std::string path;
        // Cleared because neighbouring rows expect the same code: a value left by the Q row would
        // otherwise satisfy the E row.
        SetLastError(0);
        bool ok = NameToPath(c.name, path);
        EXPECT_EQ(ok, c.path != nullptr);
        if (c.path)
            EXPECT_EQ(path, c.path);
        else
            EXPECT_EQ(GetLastError(), c.error);
    }
    std::string path;
    // The length 6 is given so that the view reaches past the NUL. Built from the pointer alone it
    // would end at "C:\a", which is a valid name.
    EXPECT_FALSE(NameToPath(TSTRINGVIEW(u"C:\\a\0b", 6), path));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
}

TEST(DriveMap, PathsAnswerTheirDrive)
{
    cMapScope map("C=/;D=/mnt/win");
    EXPECT_EQ(PathToName("/tmp/x"), u"C:\\tmp\\x");
    EXPECT_EQ(PathToName("/"), u"C:\\");
    EXPECT_EQ(PathToName("/mnt/win/Windows"), u"D:\\Windows"); // the longest directory wins
    // "/mnt/win" is a prefix of this text but not a whole directory of it, so D does not match and
    // C, the root, answers.
    EXPECT_EQ(PathToName("/mnt/window"), u"C:\\mnt\\window");
    // The byte 0x5C is shown as U+E85C, that is 0xE800 + 0x5C. The literal is split because "b" is
    // a hex digit and would be read into the escape.
    EXPECT_EQ(PathToName("/tmp/a\\b"), u"C:\\tmp\\a\xE85C" u"b"); // the byte, never a separator
    EXPECT_EQ(PathToName("relative"), u"relative");

    // Replaces the map while the first scope still lives. With no drive for the root, the path
    // comes back unchanged.
    cMapScope only("D=/mnt/win");
    EXPECT_EQ(PathToName("/tmp/x"), u"/tmp/x"); // under no drive
}

TEST(DriveMap, NamesShownAsTheirPosixPaths)
{
    // Unlike NameToPath, PosixName gives text to show: a mapped byte stays U+E85C, and a name
    // whose drive is not in the map comes back as it was instead of failing.
    cMapScope map("C=/;D=/mnt/win");
    const struct {
        const char16_t* name;
        const char16_t* shown;
    } cases[] = {
        {u"C:\\tmp\\site\\kv.cfg", u"/tmp/site/kv.cfg"}, {u"d:/x/../y", u"/mnt/win/y"},
        {u"C:\\tmp\\a\xE85C" u"b", u"/tmp/a\xE85C" u"b"}, {u"/tmp/a\\b", u"/tmp/a\\b"},
        {u"kv.cfg", u"kv.cfg"},                            {u"E:\\x", u"E:\\x"}, // no such drive
    };
    for (const auto& c : cases)
        EXPECT_EQ(PosixName(c.name), TSTRING(c.shown));
}

// Names below the directory named last reuse its path: the answer is the
// same, and a new map is taken at once.
TEST(DriveMap, NamesBelowOneDirectoryAnswerAsEachAlone)
{
    // The order of the rows matters. Neighbours share a directory, then change the separator, the
    // drive, or add dot components, so a directory reused wrongly would show as a wrong path:
    // "D:\dir\b" after "C:\dir/c" must not answer from "/dir".
    cMapScope map("C=/;D=/mnt/win");
    const struct {
        const char16_t* name;
        const char* path;
    } names[] = {
        {u"C:\\dir\\a", "/dir/a"},           {u"C:\\dir\\b", "/dir/b"},         {u"C:\\dir/c", "/dir/c"},
        {u"D:\\dir\\b", "/mnt/win/dir/b"},   {u"C:\\dir\\..\\b", "/b"},         {u"C:\\dir\\.", "/dir"},
        {u"C:\\dir\\caf\u00E9", "/dir/caf\xC3\xA9"}, {u"C:\\", "/"},             {u"C:\\dir\\b\\", "/dir/b/"},
    };
    for (const auto& n : names) {
        std::string path;
        ASSERT_TRUE(NameToPath(TSTRINGVIEW(n.name), path)) << kvtest::Narrow(n.name);
        EXPECT_EQ(path, n.path) << kvtest::Narrow(n.name);
    }
    std::string path;
    // A lone surrogate has no UTF-8 form, so the last component fails below a directory that is
    // good. The lookup that follows must still find "/dir/b".
    EXPECT_FALSE(NameToPath(TSTRING(u"C:\\dir\\") + char16_t(0xD800), path));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
    ASSERT_TRUE(NameToPath(TSTRINGVIEW(u"C:\\dir\\b"), path));
    EXPECT_EQ(path, "/dir/b");

    // The same name as just before, under another map: an answer kept from the old map would be
    // "/dir/b".
    cMapScope moved("C=/srv");
    ASSERT_TRUE(NameToPath(TSTRINGVIEW(u"C:\\dir\\b"), path));
    EXPECT_EQ(path, "/srv/dir/b");
}

// A path past the system's limit comes out as one the calls take, below a
// descriptor of its directory; a name past NT's longest fails as too long.
TEST(DriveMap, LongPathsAreReachedAndTooLongNamesFail)
{
    cMapScope map("C=/");
    kvtest::cTempDir dir;
    // 22 directories of 200 characters, each with its separator, add 22 * 201 = 4422 bytes, which
    // is past the 4096 of PATH_MAX.
    const kvtest::cDeepDirectory deep(dir.Path(), std::string(200, 'p'), 22);
    ASSERT_TRUE(deep.Ok());
    ASSERT_TRUE(deep.WriteFile("leaf", "x"));
    ASSERT_GT(deep.Path().size(), 4096u);
    struct stat want;
    // The file is looked up from its directory's descriptor, since the full path is too long for a
    // system call. Its inode is what the loop compares.
    ASSERT_EQ(::fstatat(deep.Fd(), "leaf", &want, AT_SYMLINK_NOFOLLOW), 0);
    for (const std::string& name : {deep.Path() + "/leaf", "C:" + deep.Path() + "/leaf"}) {
        std::string path;
        ASSERT_TRUE(NameToPath(FileNameToWide(name), path)) << GetLastError();
        EXPECT_LT(path.size(), 4096u);
        struct stat st;
        ASSERT_EQ(::lstat(path.c_str(), &st), 0) << path;
        // The returned path is spelled differently from the name, so the inode shows that it leads
        // to the same file.
        EXPECT_EQ(st.st_ino, want.st_ino);
    }
    std::string path;
    // The limit counts the drive as well: 3 + 32764 = 32767 units pass, and one more fails.
    EXPECT_TRUE(NameToPath(u"C:\\" + TSTRING(32764, u'x'), path));
    EXPECT_FALSE(NameToPath(u"C:\\" + TSTRING(32765, u'x'), path));
    EXPECT_EQ(GetLastError(), ERROR_FILENAME_EXCED_RANGE);
}
