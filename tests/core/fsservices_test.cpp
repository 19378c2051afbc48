/*
 * Tests the file system services against real files, links, sockets and accounts, and puts fault
 * backends in place where a system call has to fail or give a chosen answer. The fixture supplies
 * the service object and a scratch directory, while the path and text helpers are tested without
 * it. Failures reach the caller in two ways, an exception or a false return, and the tests fix
 * which call uses which. Some tests change file ownership, so they need the right to do so.
 */
#include "core/corepackage.h"
#include "core/fsservices.h"
#include "platform/drivemap.h"
#include "platform/unixaddress.h"
#include "tests/support/faultbackend.h"
#include "tests/support/testsupport.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Widens one byte at a time without decoding, so it suits ASCII paths only.
TSTRING W(const std::string& s) { return TSTRING(s.begin(), s.end()); }

class FSServicesTest : public testing::Test {
protected:
    // Creates the core package before each test body runs.
    void SetUp() override { cFoundationPackage::GetInstance(); }
    cWin32FSServices fs;
    kvtest::cTempDir dir;
};

} // namespace

TEST_F(FSServicesTest, StatFillsEveryFieldAndNeverFollows)
{
    std::string file = dir.WriteFile("f", "12345");
    // Distinct, unusual ids, so that a swapped user and group would show. Giving a file to another
    // user normally needs root.
    ASSERT_EQ(::chown(file.c_str(), 1234, 4321), 0);
    std::filesystem::create_symlink("f", dir.Join("link"));
    ASSERT_EQ(::mkfifo(dir.Join("fifo").c_str(), 0600), 0);
    std::filesystem::create_directory(dir.Join("d"));
    int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    cUnixAddress addr;
    // A socket path has a short length limit, so a deep scratch directory may rule it out; the
    // socket row is then skipped and the test does not fail.
    bool haveSocket = addr.Set(dir.Join("s")) && ::bind(sock, addr.Get(), addr.Size()) == 0;

    cFileStatInfo info;
    fs.Stat(W(file), info);
    // The expected values come straight from lstat, since device, inode and block counts differ
    // from one system to the next.
    struct stat st;
    ASSERT_EQ(::lstat(file.c_str(), &st), 0);
    EXPECT_EQ(info.dev, static_cast<int64_t>(st.st_dev));
    EXPECT_EQ(info.ino, static_cast<int64_t>(st.st_ino));
    EXPECT_EQ(info.mode, static_cast<int64_t>(st.st_mode));
    EXPECT_EQ(info.nlink, 1);
    EXPECT_EQ(info.uid, 1234);
    EXPECT_EQ(info.gid, 4321);
    EXPECT_EQ(info.size, 5);
    EXPECT_EQ(info.mtime, st.st_mtim.tv_sec);
    EXPECT_EQ(info.blksize, static_cast<int64_t>(st.st_blksize));
    EXPECT_EQ(info.blocks, static_cast<int64_t>(st.st_blocks));
    // The ids are turned into SID text: the user under S-1-22-1, the group under S-1-22-2, with
    // the numeric id as the last part.
    EXPECT_EQ(info.owner, u"S-1-22-1-1234");
    EXPECT_EQ(info.group, u"S-1-22-2-4321");
    EXPECT_EQ(info.fileType, cFileStatInfo::TY_FILE);

    struct {
        std::string name;
        int type;
    } const types[] = {
        {"link", cFileStatInfo::TY_SYMLINK}, {"fifo", cFileStatInfo::TY_FIFO}, {"d", cFileStatInfo::TY_DIR},
        {"/dev/null", cFileStatInfo::TY_CHARDEV}, {"s", cFileStatInfo::TY_SOCK},
    };
    for (const auto& t : types) {
        if (t.name == "s" && !haveSocket)
            continue;
        // Names starting with a slash are used as they are; the others live in the scratch
        // directory.
        std::string path = t.name[0] == '/' ? t.name : dir.Join(t.name);
        fs.Stat(W(path), info); // a FIFO without a writer: Stat does not open it, so it does not wait
        EXPECT_EQ(info.fileType, t.type) << t.name;
    }
    ::close(sock);

    try {
        fs.Stat(W(dir.Join("missing")), info);
        FAIL();
    } catch (const eFSServicesGeneric& e) {
        EXPECT_EQ(e.GetFileName(), W(dir.Join("missing")));
        EXPECT_EQ(e.GetMsg(), u"The system cannot find the file specified.");
    }
}

TEST_F(FSServicesTest, ReadDirectoryTellsAnUnreadableDirectory)
{
    std::filesystem::create_directory(dir.Join("d"));
    dir.WriteFile("d/a.txt", "");
    std::vector<TSTRING> names;
    EXPECT_TRUE(fs.ReadDirectory(W(dir.Join("d")), names, true));
    // With true the names come back as full paths, with false as bare file names. A trailing slash
    // on the directory, as in the next call, makes no difference.
    EXPECT_EQ(names, std::vector<TSTRING>{W(dir.Join("d")) + u"/a.txt"});
    names.clear();
    EXPECT_TRUE(fs.ReadDirectory(W(dir.Join("d/")), names, false));
    EXPECT_EQ(names, std::vector<TSTRING>{u"a.txt"});

    // Maps drive C to the root, so the scratch directory can also be named in Windows form. The
    // results keep that form as their prefix, with a forward slash before the file name.
    SetDriveMap("C=/");
    names.clear();
    TSTRING nt = u"C:" + W(dir.Join("d"));
    std::replace(nt.begin(), nt.end(), u'/', u'\\');
    EXPECT_TRUE(fs.ReadDirectory(nt, names, true));
    EXPECT_EQ(names, std::vector<TSTRING>{nt + u"/a.txt"});
    SetDriveMap(nullptr);

    std::filesystem::create_directory(dir.Join("empty"));
    names.clear();
    // An empty directory is a success with no names, which callers must be able to tell from the
    // failures below.
    EXPECT_TRUE(fs.ReadDirectory(W(dir.Join("empty")), names, false));
    EXPECT_TRUE(names.empty());

    EXPECT_FALSE(fs.ReadDirectory(W(dir.Join("missing")), names, false));
    // The last error must be read straight after the call, before another system call can change
    // it.
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    EXPECT_FALSE(fs.ReadDirectory(W(dir.WriteFile("plain", "")), names, false));
    cFaultFsBackend fake;
    // An error part-way through must not pass for the end of the listing; otherwise a partial list
    // would look complete.
    fake.Fail("FindNextFileW", ERROR_READ_FAULT); // reading stops half-way
    EXPECT_FALSE(fs.ReadDirectory(W(dir.Join("d")), names, false));
    EXPECT_EQ(GetLastError(), ERROR_READ_FAULT);
}

TEST_F(FSServicesTest, RenameReplacesInOneStep)
{
    TSTRING from = W(dir.WriteFile("new", "N")), to = W(dir.WriteFile("old", "O"));
    // Without permission to replace, an existing target makes the rename fail and keeps its
    // content.
    EXPECT_FALSE(fs.RenameFile(from, to, false));
    EXPECT_EQ(kvtest::ReadFileBytes(dir.Join("old")), "O");
    // Installed only now, so the recorded calls are those of the second rename alone. A delete
    // before the move would leave a moment with no target at all.
    cFaultFsBackend fake;
    EXPECT_TRUE(fs.RenameFile(from, to, true));
    EXPECT_EQ(fake.Calls(), std::vector<std::string>{"MoveFileExW"}); // no delete first
    EXPECT_EQ(kvtest::ReadFileBytes(dir.Join("old")), "N");
}

TEST_F(FSServicesTest, DirectoriesAndNames)
{
    TSTRING sub = W(dir.Join("sub"));
    fs.MakeDirectory(sub);
    EXPECT_NO_THROW(fs.MakeDirectory(sub)); // exists already: no error
    // An existing directory is accepted, but a plain file of that name is an error.
    EXPECT_THROW(fs.MakeDirectory(W(dir.WriteFile("file", ""))), eFSServicesGeneric);
    EXPECT_TRUE(fs.DeleteDirectory(sub));
    EXPECT_FALSE(fs.DeleteDirectory(sub));

    TSTRING temp;
    fs.GetTempDirectory(temp);
    EXPECT_EQ(temp.back(), u'/');
    EXPECT_EQ(temp.find(u'\\'), TSTRING::npos);

    TSTRING name = W(dir.Join("kvtempXXXXXX"));
    // Replaces the six X characters in the string passed in. A name without them is refused, and
    // the exception carries that name as its message.
    fs.MakeTempName(name);
    EXPECT_EQ(name.find(u"XXXXXX"), TSTRING::npos);
    TSTRING bad = u"no-suffix";
    try {
        fs.MakeTempName(bad);
        FAIL();
    } catch (const eFSServicesGeneric& e) {
        EXPECT_EQ(e.GetMsg(), u"no-suffix");
    }

    TSTRING exe;
    ASSERT_TRUE(fs.GetExecutablePath(exe));
    EXPECT_NE(exe.find(u"core_tests"), TSTRING::npos);
    EXPECT_EQ(exe.find(u'\\'), TSTRING::npos);

    TSTRING user;
    EXPECT_TRUE(fs.GetCurrentUser(user));
    // The expected name is known only for root; for other users the check rests on the call having
    // returned true.
    EXPECT_EQ(user, kvtest::IsRoot() ? u"root" : user);

    TSTRING owner;
    std::string file = dir.WriteFile("owned", "");
    ASSERT_EQ(::chown(file.c_str(), 0, 0), 0);
    ASSERT_TRUE(fs.GetFileOwner(W(file), owner));
    TSTRING machine;
    fs.GetMachineName(machine);
    // Owners are given as machine, backslash, account.
    EXPECT_EQ(owner, machine + u"\\root");
    ASSERT_EQ(::chown(file.c_str(), 0x7FFFFFF0, 0x7FFFFFF0), 0); // nobody has these ids
    EXPECT_FALSE(fs.GetFileGroup(W(file), owner));
    // An id without an account returns false but still fills in a text that can be shown.
    EXPECT_EQ(owner, u"Unknown");
    EXPECT_FALSE(fs.GetFileOwner(W(dir.Join("missing")), owner));
}

TEST_F(FSServicesTest, AccountNamesByIdNeedNoObject)
{
    TSTRING machine, name;
    fs.GetMachineName(machine);
    EXPECT_TRUE(fs.GetUserNameById(0, name));
    EXPECT_EQ(name, machine + u"\\root");
    EXPECT_TRUE(fs.GetGroupNameById(0, name));
    EXPECT_EQ(name, machine + u"\\root");
    // The last id is 2^32, which would become 0, root's id, if cut to 32 bits. It and -1 must be
    // refused, not mapped to some account.
    for (int64_t id : {int64_t{0x7FFFFFF0}, int64_t{-1}, int64_t{0x100000000}}) {
        EXPECT_FALSE(fs.GetUserNameById(id, name)) << id;
        EXPECT_EQ(name, u"Unknown");
        EXPECT_FALSE(fs.GetGroupNameById(id, name)) << id;
    }
}

TEST_F(FSServicesTest, MachineNameIsTheWholeFirstLabel)
{
    cFakeSystemBackend fake;
    // At 31 characters the name is well beyond the 15 of a NetBIOS name, so any shortening would
    // show.
    fake.AnswerComputerName(u"averyveryverylongname-of-a-host");
    TSTRING name;
    fs.GetMachineName(name);
    EXPECT_EQ(name, u"averyveryverylongname-of-a-host");

    // Under the same fault one call throws, while the other settles for a placeholder text.
    fake.Fail("GetComputerNameW", ERROR_ACCESS_DENIED, -1);
    EXPECT_THROW(fs.GetMachineName(name), eFSServicesGeneric);
    fs.GetFullMachineName(name);
    EXPECT_EQ(name, u"Unknown");
}

TEST(FSServicesHelpers, PathRules)
{
    cWin32FSServices fs;
    // Root and absolute are separate questions. "C:\" is a root but does not count as absolute,
    // "C:\x" is the reverse, and a share such as "\\srv\share" is both. A server without a share
    // is no root, and a single leading backslash is neither.
    struct {
        const char16_t* path;
        bool root, absolute;
    } const cases[] = {
        {u"C:", true, false},           {u"C:\\", true, false}, {u"C:/", true, false},          {u"C:\\x", false, true},
        {u"C:\\xy", false, true},       {u"\\\\srv\\share", true, true}, {u"\\\\srv\\share\\", true, true},
        {u"\\\\srv\\share\\d", false, true}, {u"\\\\server", false, true}, {u"/", true, true},
        {u"/tmp", false, true},         {u"\\x", false, false},          {u"x/y", false, false},
    };
    for (const auto& c : cases) {
        TSTRING p(c.path);
        EXPECT_EQ(fs.IsRootPath(p), c.root) << std::string(p.begin(), p.end());
        EXPECT_EQ(IsAbsolutePath(p), c.absolute) << std::string(p.begin(), p.end());
    }

    TSTRING text;
    // Gives the type letter and one read-write-execute group, not all three: 0x41FF is a directory
    // with 0777, and 0x8124 is a regular file with 0444.
    fs.FormatModeString(0x41FF, text);
    EXPECT_EQ(text, u"drwx");
    fs.FormatModeString(0x8124, text);
    EXPECT_EQ(text, u"-r--");
    fs.FormatModeString(0x2000, text);
    EXPECT_EQ(text, u"c---");

    TSTRING t = u"a";
    // The result tells whether a separator was there before the call; the flag says whether one
    // should be there after it. An empty string therefore becomes "/".
    EXPECT_FALSE(TrailingSeparator(t, true));
    EXPECT_EQ(t, u"a/");
    EXPECT_TRUE(TrailingSeparator(t, false));
    EXPECT_EQ(t, u"a");
    t.clear();
    EXPECT_FALSE(TrailingSeparator(t, true));
    EXPECT_EQ(t, u"/");

    TSTRING out;
    // Dot-dot parts are resolved, the separator follows the style of the base, and a path with a
    // drive of its own ignores the base.
    fs.MakeFullPath(out, u"x\\..\\y", u"C:\\base");
    EXPECT_EQ(out, u"C:\\base\\y");
    fs.MakeFullPath(out, u"y", u"/base");
    EXPECT_EQ(out, u"/base/y");
    fs.MakeFullPath(out, u"C:\\abs", u"/base");
    EXPECT_EQ(out, u"C:\\abs");

    // Binary SID: revision, count of sub-authorities, six authority bytes with the high byte
    // first, then 32-bit numbers with the low byte first. The last four bytes give 0x220, which is
    // 544.
    std::vector<uint8_t> admins = {1, 2, 0, 0, 0, 0, 0, 5, 32, 0, 0, 0, 0x20, 0x02, 0, 0};
    EXPECT_TRUE(SidToString(admins.data(), t));
    EXPECT_EQ(t, u"S-1-5-32-544");
    // The authority 0x000100000002 does not fit in 32 bits, so it is written as twelve hex digits
    // and not in decimal.
    std::vector<uint8_t> wide = {1, 1, 0, 1, 0, 0, 0, 2, 7, 0, 0, 0};
    EXPECT_TRUE(SidToString(wide.data(), t));
    EXPECT_EQ(t, u"S-1-0x000100000002-7");
    // Well formed except for revision 2, which is refused.
    std::vector<uint8_t> bad = {2, 1, 0, 0, 0, 0, 0, 5, 0, 0, 0, 0};
    EXPECT_FALSE(SidToString(bad.data(), t));
}

TEST_F(FSServicesTest, TheExecutablePathComesFromTheSystemWithForwardSlashes)
{
    cFaultFsBackend system;
    // A path longer than the first buffer is asked for again with more room.
    const TSTRING deep = u"D:\\Tools\\" + TSTRING(300, u'x') + u"\\korvane.exe";
    for (const TSTRING& path : {TSTRING(u"D:\\Tools\\bin\\korvane.exe"), deep}) {
        system.AnswerModuleFileName(path);
        TSTRING exe;
        ASSERT_TRUE(fs.GetExecutablePath(exe));
        TSTRING expected = path;
        std::replace(expected.begin(), expected.end(), u'\\', u'/');
        EXPECT_EQ(exe, expected);
    }
    system.Fail("GetModuleFileNameW", ERROR_ACCESS_DENIED);
    TSTRING none;
    EXPECT_FALSE(fs.GetExecutablePath(none));
}
