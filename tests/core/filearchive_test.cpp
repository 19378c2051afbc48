/*
 * Exercises file archives on real files in a scratch directory: plain opens, replace mode and
 * nameless temporary archives. In replace mode the data goes to a private file beside the target,
 * and Close syncs it and then renames it over the target, so the tests look at the directory both
 * before and after Close. Results are checked through separate helpers that read bytes, modes and
 * directory entries from disk, not through the archive alone. Write, sync and rename errors are
 * injected by fault backends, each confined to the block that needs it.
 */
#include "core/archive.h"
#include "core/coreerrors.h"
#include "core/fileheader.h"
#include "core/serializerimpl.h"
#include "tests/support/faultbackend.h"
#include "platform/nativetext.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

TSTRING W(const std::string& path) { return NativeToWide(path); }

// Sorted, because directory_iterator gives entries in no fixed order and the tests compare by
// index or against a whole list.
std::vector<std::string> Entries(const std::string& dir)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Uses lstat, so a link reports its own mode and not its target's. The mask keeps the permission,
// set-id and sticky bits and drops the file type; -1 for a failed call cannot equal a real mode.
int ModeOf(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

// Sets TMPDIR for the lifetime of the object.
class cScopedTmpDir {
public:
    explicit cScopedTmpDir(const std::string& dir)
    {
        // The old value is copied into a string because the pointer from getenv may stop being
        // valid once setenv changes the variable.
        if (const char* old = std::getenv("TMPDIR"))
            mOld = old, mHadOld = true;
        ::setenv("TMPDIR", dir.c_str(), 1);
    }
    ~cScopedTmpDir()
    {
        if (mHadOld)
            ::setenv("TMPDIR", mOld.c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }

private:
    std::string mOld;
    // Tells an unset TMPDIR from one set to an empty string, so the destructor knows whether to
    // restore or to unset.
    bool mHadOld = false;
};

} // namespace

TEST(FileArchive, WritesReadsSeeksAndSkips)
{
    kvtest::cTempDir dir;
    TSTRING name = W(dir.Join("a.dat"));
    {
        cFileArchive archive;
        archive.OpenReadWrite(name.c_str(), cFileArchive::FA_OPEN_TRUNCATE);
        archive.WriteInt32(0x12345678);
        archive.WriteString(u"ab");
        // Four bytes for the integer, two for the string's length and two for each of its two
        // UTF-16 units: 4 + 2 + 4 = 10.
        EXPECT_EQ(archive.GetPosition(), 10);
        EXPECT_EQ(archive.GetLength(), 10);
        archive.Close();
    }
    // Integers and UTF-16 units are stored high byte first. The explicit length 10 is needed
    // because the literal holds zero bytes, at which a plain C string would end.
    EXPECT_EQ(kvtest::ReadFileBytes(dir.Join("a.dat")), std::string("\x12\x34\x56\x78\0\x02\0a\0b", 10));
    EXPECT_EQ(ModeOf(dir.Join("a.dat")), 0600);

    cFileArchive archive;
    archive.OpenRead(name.c_str());
    EXPECT_EQ(archive.GetLength(), 10);
    // A null buffer moves the position without delivering data; here it passes the integer, so the
    // string is next.
    EXPECT_EQ(archive.Read(nullptr, 4), 4); // skipped
    TSTRING text;
    archive.ReadString(text);
    EXPECT_EQ(text, u"ab");
    EXPECT_TRUE(archive.AtEnd());
    int32_t value;
    EXPECT_THROW(archive.ReadInt32(value), eArchiveEOF);
    // Ten back from the end of a ten-byte file is offset 0, so the integer skipped before can now
    // be read.
    archive.Seek(-10, cBidirArchive::END);
    archive.ReadInt32(value);
    EXPECT_EQ(value, 0x12345678);
    // One origin of -1, one of 7, and an offset that lands before the start of the file. Each must
    // throw and leave the position where the last read put it, at 4.
    for (auto [offset, origin] : {std::pair{1, -1}, {0, 7}, {-5, 0}}) {
        try {
            archive.Seek(offset, origin);
            ADD_FAILURE() << "seek " << offset << " from " << origin << " succeeded";
        } catch (const eArchiveSeek& e) {
            EXPECT_EQ(e.GetFileName(), name);
        }
    }
    EXPECT_EQ(archive.GetPosition(), 4);
    archive.Close();
    EXPECT_FALSE(archive.IsOpen());
}

TEST(FileArchive, OpenFlags)
{
    kvtest::cTempDir dir;
    TSTRING missing = W(dir.Join("missing.dat"));
    cFileArchive archive;
    // The same archive object is used for both attempts and for the later opens, so a failed open
    // must leave it closed and reusable. Flags of 0 do not create a missing file.
    for (bool forWriting : {false, true}) {
        try {
            if (forWriting)
                archive.OpenReadWrite(missing.c_str(), 0);
            else
                archive.OpenRead(missing.c_str());
            ADD_FAILURE() << "opened a missing file";
        } catch (const eArchiveOpen& e) {
            EXPECT_EQ(e.GetFileName(), missing);
            EXPECT_FALSE(e.GetMsg().empty()); // the system's text
        }
        EXPECT_FALSE(archive.IsOpen());
    }

    // Without truncation an existing file keeps what is not overwritten.
    std::string path = dir.WriteFile("e.dat", "abcdef");
    archive.OpenReadWrite(W(path).c_str(), 0);
    EXPECT_EQ(archive.GetLength(), 6);
    // Writing starts at offset 0, so only the first two of the six bytes change.
    archive.WriteBytes("XY", 2);
    archive.Close();
    EXPECT_EQ(kvtest::ReadFileBytes(path), "XYcdef");

    archive.OpenReadWrite(W(path).c_str(), cFileArchive::FA_OPEN_TRUNCATE);
    EXPECT_EQ(archive.GetLength(), 0);
    archive.Close();
    EXPECT_EQ(kvtest::ReadFileBytes(path), "");
}

TEST(FileArchive, ReplaceModeCommitsOnlyACompleteFile)
{
    // The target starts with other content and mode 0644, so the checks can tell the old file from
    // the new one: after Close the mode is 0600, that of the replacement and not of the file it
    // replaced.
    kvtest::cTempDir dir;
    std::string path = dir.WriteFile("db.dat", "old");
    ::chmod(path.c_str(), 0644);
    TSTRING name = W(path);

    cFileArchive archive;
    archive.OpenReadWrite(name.c_str(), cFileArchive::FA_REPLACE);
    EXPECT_TRUE(archive.IsReplacing());
    // The archive reports the target's name, not that of the file it is really writing to.
    EXPECT_EQ(archive.GetFileName(), name);
    archive.WriteBytes("new data", 8);
    // Until Close the target is untouched; the new file waits beside it.
    EXPECT_EQ(kvtest::ReadFileBytes(path), "old");
    std::vector<std::string> during = Entries(dir.Path());
    // An ASSERT, since the lines below index both entries. The target sorts first because its name
    // is a prefix of the other.
    ASSERT_EQ(during.size(), 2u);
    EXPECT_EQ(during[0], "db.dat");
    // A search limited to position 0 is a starts-with test; the rest of the name is left open.
    EXPECT_EQ(during[1].rfind("db.dat.", 0), 0u);
    EXPECT_EQ(ModeOf(dir.Join(during[1])), 0600);

    archive.Close();
    EXPECT_EQ(kvtest::ReadFileBytes(path), "new data");
    EXPECT_EQ(ModeOf(path), 0600);
    // The waiting file was renamed, not copied, so nothing but the target remains.
    EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"db.dat"});

    // A new target is created the same way.
    archive.OpenReadWrite(W(dir.Join("new.dat")).c_str(), cFileArchive::FA_REPLACE);
    archive.WriteInt16(1);
    archive.Close();
    EXPECT_EQ(kvtest::ReadFileBytes(dir.Join("new.dat")), std::string("\0\1", 2));
}

TEST(FileArchive, ReplaceModeLeavesTheTargetAloneOnEveryFailure)
{
    kvtest::cTempDir dir;
    std::string path = dir.WriteFile("db.dat", "old");
    TSTRING name = W(path);
    // Run after each failure: the target must still hold its old bytes, and the file that was
    // being written must be gone.
    auto onlyTheTarget = [&](const char* what) {
        EXPECT_EQ(kvtest::ReadFileBytes(path), "old") << what;
        EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"db.dat"}) << what;
    };

    {
        cFileArchive archive; // destroyed while open: an error unwound the writer
        archive.OpenReadWrite(name.c_str(), cFileArchive::FA_REPLACE);
        archive.WriteBytes("partial", 7);
    }
    onlyTheTarget("destroyed while open");

    cFileArchive archive;
    archive.OpenReadWrite(name.c_str(), cFileArchive::FA_REPLACE);
    archive.WriteBytes("partial", 7);
    // Gives up the new file on request, with no exception and no commit. The same archive is
    // opened again below, so it must be left closed.
    archive.Abandon();
    onlyTheTarget("abandoned");

    {
        cFaultFileBackend faults;
        faults.Fail("WriteFile", ERROR_DISK_FULL, 1, 1); // the second write
        archive.OpenReadWrite(name.c_str(), cFileArchive::FA_REPLACE);
        archive.WriteBytes("ok", 2);
        EXPECT_THROW(archive.WriteBytes("lost", 4), eArchiveWrite);
        // The write error has to be remembered: the file holds just "ok", and a Close that
        // committed it would replace good data with a truncated file.
        EXPECT_THROW(archive.Close(), eArchiveWrite); // a caller that goes on does not commit
    }
    onlyTheTarget("failed write");

    {
        cFaultFileBackend faults;
        // The sync fails inside Close. The target survives only because syncing comes before the
        // rename.
        faults.Fail("FlushFileBuffers", ERROR_WRITE_FAULT);
        archive.OpenReadWrite(name.c_str(), cFileArchive::FA_REPLACE);
        archive.WriteBytes("all", 3);
        EXPECT_THROW(archive.Close(), eArchiveWrite);
    }
    onlyTheTarget("failed sync");

    {
        cFaultFsBackend faults;
        // Here all data has been written and synced and only the last step fails. The error
        // carries the general eArchive id, and it names the target, not the file that was to be
        // renamed.
        faults.Fail("MoveFileExW", ERROR_ACCESS_DENIED);
        archive.OpenReadWrite(name.c_str(), cFileArchive::FA_REPLACE);
        archive.WriteBytes("all", 3);
        try {
            archive.Close();
            ADD_FAILURE() << "rename failure not reported";
        } catch (const eArchive& e) {
            EXPECT_EQ(e.GetErrorId(), eArchive::ErrorId());
            EXPECT_EQ(e.GetFileName(), name);
        }
    }
    onlyTheTarget("failed rename");
    // A Close that throws still closes the archive.
    EXPECT_FALSE(archive.IsOpen());

    // The waiting file is created beside the target, so a missing directory is already reported by
    // the open, under the name the caller gave.
    TSTRING noDir = W(dir.Join("no/such/db.dat"));
    try {
        archive.OpenReadWrite(noDir.c_str(), cFileArchive::FA_REPLACE);
        ADD_FAILURE() << "opened in a missing directory";
    } catch (const eArchiveOpen& e) {
        EXPECT_EQ(e.GetFileName(), noDir);
    }
}

// The rename replaces the directory entry itself. Were the link followed, the write would land in
// the file it points to and change "precious".
TEST(FileArchive, ReplaceModeReplacesALinkNotWhatItPointsTo)
{
    kvtest::cTempDir dir;
    std::string victim = dir.WriteFile("victim", "precious");
    std::string link = dir.Join("db.dat");
    ASSERT_EQ(::symlink(victim.c_str(), link.c_str()), 0);

    cFileArchive archive;
    archive.OpenReadWrite(W(link).c_str(), cFileArchive::FA_REPLACE);
    archive.WriteBytes("new", 3);
    archive.Close();
    EXPECT_EQ(kvtest::ReadFileBytes(victim), "precious");
    EXPECT_FALSE(fs::is_symlink(link));
    EXPECT_EQ(kvtest::ReadFileBytes(link), "new");
}

TEST(FileArchive, ShortHeaderInAFileIsTheEndOfTheFile)
{
    kvtest::cTempDir dir;
    // Magic, header version and ID length take 4 + 4 + 2 bytes. The length promises five bytes of
    // ID text but only two follow, so the read runs off the end at byte 12.
    std::string path = dir.WriteFile("short.dat", std::string("\x78\xF9\xBE\xB3\0\0\0\1\0\5ab", 12));
    cFileArchive archive;
    archive.OpenRead(W(path).c_str());
    cSerializerImpl serializer(&archive, cSerializerImpl::S_READ, W(path));
    cFileHeader header;
    EXPECT_THROW(header.Read(&serializer), eArchiveEOF);
}

TEST(LockedTemporaryFileArchive, IsNamelessPrivateAndGoneWhenClosed)
{
    kvtest::cTempDir dir;
    // Must precede the opens, which pick their directory from TMPDIR. Being declared after dir, it
    // also restores the variable before the directory object is destroyed.
    cScopedTmpDir tmp(dir.Path());
    cLockedTemporaryFileArchive first, second;
    first.OpenReadWrite();
    second.OpenReadWrite(nullptr, cFileArchive::FA_OPEN_TRUNCATE);
    // Each archive reports a name of its own although neither has a directory entry any more.
    EXPECT_NE(first.GetFileName(), second.GetFileName());
    // In the temporary directory (under its drive name when a drive maps it).
    TSTRING prefix = W(dir.Path() + "/kvtemp");
    size_t at = first.GetFileName().find(prefix);
    ASSERT_NE(at, TSTRING::npos);
    // The name ends with exactly six characters after the prefix, the part that differs between
    // archives.
    EXPECT_EQ(first.GetFileName().size(), at + prefix.size() + 6);
    EXPECT_TRUE(Entries(dir.Path()).empty()); // unlinked at once

    first.WriteString(u"scratch");
    // Reading and writing share one position, so it has to go back to the start before the text
    // can be read.
    first.Seek(0, cBidirArchive::BEGINNING);
    TSTRING text;
    first.ReadString(text);
    EXPECT_EQ(text, u"scratch");

    try {
        first.OpenReadWrite();
        ADD_FAILURE() << "opened twice";
    } catch (const eArchive& e) {
        EXPECT_EQ(e.GetMsg(), u"Internal Error");
    }
    // A temporary archive cannot be opened on a named file for reading.
    EXPECT_THROW(first.OpenRead(u"x"), eInternal);
    first.Close();
    second.Close();
    EXPECT_TRUE(Entries(dir.Path()).empty());
}
