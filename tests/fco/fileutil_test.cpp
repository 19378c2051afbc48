/*
 * Runs the file tests and the backup routine of cFileUtil on real files in a temporary directory
 * made by the test itself. A test prepares names, modes and links with POSIX or std::filesystem
 * calls, passes their paths through Wide, and afterwards inspects the directory with Entries,
 * ModeOf and ReadFileBytes. Failures that the disk will not produce on demand come from a
 * cFaultFsBackend, which has to be alive while the call under test runs.
 */
#include "core/coreerrors.h"
#include "core/usernotify.h"
#include "fco/fileutil.h"
#include "platform/textout.h"
#include "tests/support/faultbackend.h"
#include "tests/support/scopedservices.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace kvtest;
namespace fs = std::filesystem;

namespace {

// Widens byte by byte without decoding, so it is right for ASCII paths only.
TSTRING Wide(const std::string& path) { return TSTRING(path.begin(), path.end()); }

// Uses lstat, so a link would report its own mode and not its target's. The mask drops the file
// type bits: a regular file's 0100640 comes back as 0640. If lstat fails, the zeroed struct makes
// the result 0.
mode_t ModeOf(const std::string& path)
{
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// The names in the directory, sorted.
std::vector<std::string> Entries(const cTempDir& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.Path()))
        names.push_back(entry.path().filename().string());
    // A directory iterator gives no fixed order; sorting lets the tests compare with literal
    // lists.
    std::sort(names.begin(), names.end());
    return names;
}

// Verbosity for a test, put back afterwards.
class cVerbosity {
public:
    explicit cVerbosity(int verbosity) : mNotifier(verbosity), mScope(mNotifier) {}

private:
    // Must be declared before mScope: members are built in this order and destroyed in reverse, so
    // the notifier outlives the scope that was given it.
    cUserNotifyStdout mNotifier;
    kvtest::cScopedNotifier mScope;
};

TEST(FileUtilTest, ExistenceAndAccessTests)
{
    cTempDir dir;
    const std::string file = dir.WriteFile("file", "data");
    fs::create_directory(dir.Join("sub"));
    fs::create_symlink(file, dir.Join("link"));
    fs::create_symlink(dir.Join("nowhere"), dir.Join("dangling"));

    // A directory does not count as an existing file, though it is readable. A missing name is
    // writable if its parent directory exists, which separates "missing" from "nodir/missing". A
    // link is judged by its target for existence and reading, yet is refused for writing.
    struct {
        std::string path;
        bool exists, readable, writable;
    } const cases[] = {
        {file, true, true, true},
        {dir.Join("sub"), false, true, false},
        {dir.Join("missing"), false, false, true},
        {dir.Join("nodir/missing"), false, false, false},
        {dir.Join("link"), true, true, false},
        {dir.Join("dangling"), false, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cFileUtil::FileExists(Wide(c.path)), c.exists) << c.path;
        EXPECT_EQ(cFileUtil::FileReadable(Wide(c.path)), c.readable) << c.path;
        EXPECT_EQ(cFileUtil::FileWritable(Wide(c.path)), c.writable) << c.path;
    }
    EXPECT_TRUE(cFileUtil::IsDir(Wide(dir.Join("sub"))));
    EXPECT_FALSE(cFileUtil::IsRegularFile(Wide(dir.Join("link"))));
    EXPECT_TRUE(cFileUtil::IsRegularFile(Wide(file)));
    EXPECT_FALSE(cFileUtil::IsDir(Wide(dir.Join("missing"))));
    // The writable test of a missing name leaves nothing behind; the link's
    // target is untouched.
    EXPECT_EQ(Entries(dir), (std::vector<std::string>{"dangling", "file", "link", "sub"}));
    EXPECT_EQ(ReadFileBytes(file), "data");
}

TEST(FileUtilTest, OpenChecksRaiseWithTheNameAndTheSystemText)
{
    cTempDir dir;
    const TSTRING missing = Wide(dir.Join("missing"));
    try {
        cFileUtil::TestFileExists(missing);
        FAIL() << "no error";
    } catch (const eOpen& e) {
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test.
        EXPECT_EQ(e.GetMsg().rfind(u"Filename: " + missing + u"\n", 0), 0u);
        // The 11 is "Filename: " with 10 characters plus the line feed; a longer message must
        // carry further text after them.
        EXPECT_GT(e.GetMsg().size(), missing.size() + 11) << "no system text";
        EXPECT_TRUE(e.IsFatal());
    }
    EXPECT_THROW(cFileUtil::TestFileReadable(missing), eOpenRead);
    EXPECT_THROW(cFileUtil::TestFileWritable(Wide(dir.Join("nodir/x"))), eOpenWrite);
    EXPECT_NO_THROW(cFileUtil::TestFileWritable(missing));
}

TEST(FileUtilTest, BackupReplacesTheOlderCopyAndKeepsTheMode)
{
    cTempDir dir;
    const std::string file = dir.WriteFile("report.dat", "new contents");
    const std::string backup = dir.WriteFile("report.dat.bak", "older backup");
    // The two modes differ, so the 0640 found later can come only from the source and not from the
    // replaced backup.
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
    ASSERT_EQ(::chmod(backup.c_str(), 0600), 0);

    EXPECT_TRUE(cFileUtil::BackupFile(Wide(file)));
    EXPECT_EQ(ReadFileBytes(backup), "new contents");
    EXPECT_EQ(ModeOf(backup), 0640u);
    // Also shows that no temporary file stays behind after a successful backup.
    EXPECT_EQ(Entries(dir), (std::vector<std::string>{"report.dat", "report.dat.bak"}));

    // A missing file: nothing is created.
    EXPECT_TRUE(cFileUtil::BackupFile(Wide(dir.Join("absent"))));
    EXPECT_EQ(Entries(dir).size(), 2u);
}

TEST(FileUtilTest, BackupNeverFollowsLinks)
{
    cTempDir dir;
    const std::string target = dir.WriteFile("target", "not to be touched");
    const std::string file = dir.WriteFile("db", "database");
    // A link at the backup name is replaced, its target left alone.
    fs::create_symlink(target, dir.Join("db.bak"));
    EXPECT_TRUE(cFileUtil::BackupFile(Wide(file)));
    EXPECT_FALSE(fs::is_symlink(dir.Join("db.bak")));
    EXPECT_EQ(ReadFileBytes(dir.Join("db.bak")), "database");
    EXPECT_EQ(ReadFileBytes(target), "not to be touched");

    // A link at the file's own name is not backed up through.
    fs::create_symlink(target, dir.Join("linked"));
    // The result is true although nothing was copied, so callers cannot take true as proof that a
    // backup exists.
    EXPECT_TRUE(cFileUtil::BackupFile(Wide(dir.Join("linked"))));
    EXPECT_FALSE(fs::exists(dir.Join("linked.bak")));
}

TEST(FileUtilTest, FailedBackupKeepsTheOlderOneAndWarnsWhenAsked)
{
    cTempDir dir;
    const std::string file = dir.WriteFile("cfg", "new");
    const std::string backup = dir.WriteFile("cfg.bak", "old");
    // A warning needs both the caller's request and a verbosity above 0; the second and third rows
    // each take one of the two away.
    struct {
        bool warn;
        int verbosity;
        bool printed;
    } const cases[] = {{true, 1, true}, {false, 1, false}, {true, 0, false}};
    for (const auto& c : cases) {
        cVerbosity verbosity(c.verbosity);
        cFaultFsBackend faults;
        // With the move refused, the older backup must keep its contents and the directory must
        // hold no extra name, while BackupFile still returns true.
        faults.Fail("MoveFileExW", ERROR_ACCESS_DENIED);
        std::string printed;
        CaptureText(eStream::Err, &printed);
        EXPECT_TRUE(cFileUtil::BackupFile(Wide(file), c.warn));
        // Capture ends before the checks and before printed goes out of scope, since the stream
        // was given its address.
        CaptureText(eStream::Err, nullptr);
        EXPECT_EQ(ReadFileBytes(backup), "old");
        EXPECT_EQ(Entries(dir), (std::vector<std::string>{"cfg", "cfg.bak"})) << "temporary file left";
        if (c.printed) {
            EXPECT_NE(printed.find("File Backup Failed."), std::string::npos) << printed;
            // The message holds two temporary paths of no fixed length, so it is searched after
            // Unwrapped and not as printed.
            EXPECT_NE(Unwrapped(printed).find("Error backing up \"" + file + "\" to \"" + backup + "\"."),
                      std::string::npos)
                << printed;
            EXPECT_EQ(printed.find("Continuing"), std::string::npos) << printed;
        } else {
            EXPECT_EQ(printed, "");
        }
    }
}

TEST(FileUtilTest, UnwritableFileRaisesBeforeAnyBackup)
{
    cTempDir dir;
    const std::string file = dir.WriteFile("ro", "x");
    ASSERT_EQ(::chmod(file.c_str(), 0400), 0);
    // Root may write any file: the access test answers as it does for
    // everyone else (the existence test passes, the write test is refused).
    cFaultFsBackend system;
    // This relies on the order of the _waccess calls inside BackupFile: the first passes and the
    // second is refused. Another call ahead of them would move the refusal to a different test.
    system.Fail("_waccess", ERROR_ACCESS_DENIED, 1, 1);
    EXPECT_THROW(cFileUtil::BackupFile(Wide(file)), eFileWrite);
    EXPECT_FALSE(fs::exists(dir.Join("ro.bak")));
}

TEST(FileUtilTest, BackupTakesTheOwnerAndTheAccessList)
{
    if (!IsRoot())
        GTEST_SKIP() << "giving a file another owner needs root";
    if (std::system("command -v setfacl >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "setfacl is not installed";
    cTempDir dir;
    const std::string file = dir.WriteFile("owned", "secret");
    ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
    // The entry is added after chmod because a later chmod would rewrite the mask of the access
    // list.
    const std::string setAcl = "setfacl -m u:12345:r " + file + " 2>/dev/null";
    if (std::system(setAcl.c_str()) != 0)
        GTEST_SKIP() << "the file system of " << dir.Path() << " has no access lists";

    EXPECT_TRUE(cFileUtil::BackupFile(Wide(file)));
    const std::string backup = dir.Join("owned.bak");
    struct stat st {};
    ASSERT_EQ(::lstat(backup.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
    // The status of a pipeline is that of its last command, so 0 means grep found the entry. The
    // pattern stops after the r and so also matches "user:12345:r--".
    const std::string getAcl = "getfacl -cp " + backup + " 2>/dev/null | grep -q '^user:12345:r'";
    EXPECT_EQ(std::system(getAcl.c_str()), 0) << "access list not copied";
}

} // namespace
