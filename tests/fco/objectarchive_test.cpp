/*
 * Checks that cObjectArchive reads regular files and the text of symbolic links, refuses other
 * objects, and can insist on the device and inode seen earlier. The first test opens one archive
 * object several times in a row, so OpenRead must also replace what the previous open left.
 */
#include "fco/objectarchive.h"
#include "tests/support/testsupport.h"

#include <sys/stat.h>
#include <unistd.h>

namespace {

TSTRING W(const std::string& s) { return TSTRING(s.begin(), s.end()); }

// The three byte buffer forces several reads: 20 bytes arrive as six full pieces and one of 2. The
// loop ends at 0 or a negative result.
std::string ReadAll(cObjectArchive& archive)
{
    std::string out;
    char buf[3];
    for (int n; (n = archive.Read(buf, sizeof buf)) > 0;)
        out.append(buf, static_cast<size_t>(n));
    return out;
}

// Uses lstat, so a link yields its own inode, matching an archive that opens the link itself.
cObjectArchive::cIdentity IdentityOf(const std::string& path)
{
    struct stat st;
    EXPECT_EQ(::lstat(path.c_str(), &st), 0);
    return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

} // namespace

TEST(ObjectArchive, ReadsRegularFilesAndLinkTextsOnly)
{
    kvtest::cTempDir dir;
    std::string file = dir.WriteFile("file", "contents of the file");
    std::string link = dir.Join("link");
    ASSERT_EQ(::symlink("file", link.c_str()), 0);
    std::string fifo = dir.Join("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    cObjectArchive archive;
    cObjectArchive::cIdentity id = IdentityOf(file);
    archive.OpenRead(W(file), &id);
    EXPECT_FALSE(archive.IsLink());
    EXPECT_EQ(archive.GetSize(), 20u);
    EXPECT_EQ(ReadAll(archive), "contents of the file");
    EXPECT_TRUE(archive.AtEnd());

    id = IdentityOf(link);
    archive.OpenRead(W(link), &id);
    EXPECT_TRUE(archive.IsLink());
    EXPECT_EQ(ReadAll(archive), "file") << "the link's own text, never its target";
    EXPECT_THROW(archive.Write("x", 1), eArchiveInvalidOp);

    // A FIFO put where a file was listed neither blocks nor is read.
    EXPECT_THROW(archive.OpenRead(W(fifo)), eArchiveNotRegularFile);
    EXPECT_THROW(archive.OpenRead(W(dir.Path())), eArchive);
    EXPECT_FALSE(archive.IsOpen());
    EXPECT_THROW(archive.OpenRead(W(dir.Join("missing"))), eArchiveOpen);
}

TEST(ObjectArchive, RefusesAnObjectThatIsNotTheOneListed)
{
    kvtest::cTempDir dir;
    std::string file = dir.WriteFile("file", "first");
    cObjectArchive::cIdentity listed = IdentityOf(file);
    std::string other = dir.WriteFile("other", "second");
    // Both files exist at once before the rename, so their inodes differ; deleting and recreating
    // the file could reuse the number.
    ASSERT_EQ(::rename(other.c_str(), file.c_str()), 0);
    cObjectArchive archive;
    EXPECT_THROW(archive.OpenRead(W(file), &listed), eArchiveOpen);
    // Without an identity the same path opens, whatever object is there now.
    archive.OpenRead(W(file));
    EXPECT_EQ(ReadAll(archive), "second");
}
