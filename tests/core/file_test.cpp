/*
 * Checks cFile against both real files in a temporary directory and a backend that can be told to
 * fail. The real files show what opening, seeking, truncating and links do on disk; the fake
 * backend shows which arguments reach the system call and how a system error becomes an exception
 * with the file's name and the system's text. A cFile is opened, used and closed, and can then be
 * opened again, even after a close that failed.
 */
#include "core/corepackage.h"
#include "core/file.h"
#include "tests/support/faultbackend.h"
#include "tests/support/testsupport.h"

#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Widens byte by byte, which is right for ASCII paths only.
TSTRING W(const std::string& s) { return TSTRING(s.begin(), s.end()); }

class FileTest : public testing::Test {
protected:
    // The package is created before each test, so that it exists when error messages are built.
    void SetUp() override { cFoundationPackage::GetInstance(); }
    kvtest::cTempDir dir;
};

} // namespace

TEST_F(FileTest, OpenFlagsChooseAccessShareDispositionAndAttributes)
{
    // The flags depend on each other. 0x08 alone still gives OPEN_EXISTING, because it takes
    // effect only together with 0x02; with both set, CREATE_ALWAYS wins even if 0x10 is added.
    // 0x04 removes all sharing and makes the file delete itself on close.
    struct {
        uint32_t flags;
        DWORD access, share, disposition, attributes;
    } const cases[] = {
        {0, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL},
        {0x02, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL},
        {0x08, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL},
        {0x02 | 0x08, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL},
        {0x10, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL},
        {0x02 | 0x08 | 0x10, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, CREATE_ALWAYS,
         FILE_ATTRIBUTE_NORMAL},
        {0x02 | 0x04 | 0x10, GENERIC_READ | GENERIC_WRITE, 0, OPEN_ALWAYS,
         FILE_FLAG_DELETE_ON_CLOSE | FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN},
    };
    for (const auto& c : cases) {
        cFaultFileBackend fake;
        // The open is made to fail after its arguments are recorded, so no file is needed. A new
        // backend for each case keeps the list of opens at one.
        fake.Fail("CreateFileW", ERROR_ACCESS_DENIED);
        cFile f;
        EXPECT_THROW(f.Open(u"x.dat", c.flags), eFileOpen);
        ASSERT_EQ(fake.Opens().size(), 1u);
        const cCreateFileCall& call = fake.Opens()[0];
        SCOPED_TRACE(c.flags);
        EXPECT_EQ(call.name, u"x.dat");
        EXPECT_EQ(call.access, c.access);
        EXPECT_EQ(call.shareMode, c.share);
        EXPECT_EQ(call.disposition, c.disposition);
        EXPECT_EQ(call.flags, c.attributes);
        EXPECT_FALSE(f.IsOpen());
    }
}

TEST_F(FileTest, MissingFileForWritingRaisesWithNameAndSystemText)
{
    TSTRING name = W(dir.Join("a.dat"));
    cFile f;
    try {
        f.Open(name, cFile::OPEN_WRITE);
        FAIL() << "opened a missing file";
    } catch (const eFileOpen& e) {
        EXPECT_EQ(e.GetFileName(), name);
        EXPECT_EQ(e.GetMsg(), u"The system cannot find the file specified.");
        EXPECT_EQ(e.GetMessageText(), u"Filename: " + name + u"\nThe system cannot find the file specified.");
    }
    EXPECT_FALSE(f.IsOpen());
    // Opening for writing without OPEN_CREATE must not leave an empty file behind.
    EXPECT_FALSE(std::filesystem::exists(dir.Join("a.dat")));
}

TEST_F(FileTest, CreateWritesReadsAndTruncates)
{
    TSTRING name = W(dir.Join("b.dat"));
    cFile f;
    f.Open(name, cFile::OPEN_WRITE | cFile::OPEN_CREATE);
    struct stat st;
    ASSERT_EQ(::stat(dir.Join("b.dat").c_str(), &st), 0);
    // Only the owner may read or write a newly created file.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(f.Write("hello world", 11), 11);
    EXPECT_EQ(f.GetSize(), 11);
    EXPECT_EQ(f.Seek(6, cFile::SEEK_BEGIN), 6);
    char buf[16] = {};
    EXPECT_EQ(f.Read(buf, sizeof buf), 5); // fewer at the end: no error
    EXPECT_EQ(std::string(buf, 5), "world");
    EXPECT_EQ(f.Read(buf, 0), 0);
    // The file is 11 bytes long, so 5 back from the end is 6, and 2 further on is 8. A position
    // before the start is refused with an exception.
    EXPECT_EQ(f.Seek(-5, cFile::SEEK_EOF), 6);
    EXPECT_EQ(f.Seek(2, cFile::SEEK_CURRENT), 8);
    EXPECT_THROW(f.Seek(-1, cFile::SEEK_BEGIN), eFileSeek);
    f.Close();

    f.Open(name, cFile::OPEN_WRITE | cFile::OPEN_TRUNCATE);
    EXPECT_EQ(f.GetSize(), 0);
    f.Close();
    EXPECT_NO_THROW(f.Close()); // closing a closed file does nothing
}

TEST_F(FileTest, CountsBeyondThirtyTwoBitsAreRefused)
{
    TSTRING name = W(dir.WriteFile("c.dat", "abc"));
    cFile f;
    f.Open(name, cFile::OPEN_WRITE);
    char buf[4];
    // The count is 2 to the power 32, which would become 0 if cut to 32 bits. It must be refused
    // before any data moves, since the buffer holds just 4 bytes.
    EXPECT_THROW(f.Read(buf, 0x100000000LL), eFileRead);
    EXPECT_THROW(f.Write(buf, 0x100000000LL), eFileWrite);
}

TEST_F(FileTest, SizeAboveFourGigabytes)
{
    std::string path = dir.WriteFile("big.dat", "");
    std::error_code ec;
    std::filesystem::resize_file(path, 0x140000000ULL, ec); // sparse: no disk used
    if (ec)
        GTEST_SKIP() << "the temporary file system cannot hold a sparse 5 GiB file: " << ec.message();
    cFile f;
    f.Open(W(path));
    // The size needs more than 32 bits: with the upper half lost, 5 GiB would be reported as 1
    // GiB, and the seek below would return 1.
    EXPECT_EQ(f.GetSize(), 0x140000000LL);
    EXPECT_EQ(f.Seek(0x100000001LL, cFile::SEEK_BEGIN), 0x100000001LL);
}

TEST_F(FileTest, BadOriginIsABareMessage)
{
    cFile f;
    try {
        // The file was never opened, yet the error is about the origin, so that argument is
        // checked before the handle is used.
        f.Seek(0, 3);
        FAIL();
    } catch (const eFileSeek& e) {
        EXPECT_TRUE(e.GetFileName().empty());
        EXPECT_EQ(e.GetMessageText(), u"In cFile::Seek - Invalid origin parameter");
    }
}

TEST_F(FileTest, LockedTemporaryFileLeavesNothingBehind)
{
    TSTRING name = W(dir.Join("kvtemp1"));
    cFile f;
    f.Open(name, cFile::OPEN_WRITE | cFile::OPEN_LOCKED_TEMP | cFile::OPEN_CREATE);
    // Gone from the directory at once, yet fully usable through the handle.
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
    EXPECT_EQ(f.Write("data", 4), 4);
    f.Seek(0, cFile::SEEK_BEGIN);
    char buf[4];
    EXPECT_EQ(f.Read(buf, 4), 4);
    cFile second;
    // The open has no OPEN_CREATE, so it can only succeed if the name still exists.
    EXPECT_THROW(second.Open(name), eFileOpen); // nobody else reaches it by name
    f.Close();
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
}

TEST_F(FileTest, LinkInPlaceOfAFileToWriteIsNotFollowed)
{
    std::string target = dir.WriteFile("target", "keep");
    std::filesystem::create_symlink(target, dir.Join("link"));
    cFile f;
    EXPECT_THROW(f.Open(W(dir.Join("link")), cFile::OPEN_WRITE | cFile::OPEN_TRUNCATE), eFileOpen);
    // The failed open also asked for truncation, so the content shows that the target was not
    // emptied through the link.
    EXPECT_EQ(kvtest::ReadFileBytes(target), "keep");
    // Reading through a link is fine.
    f.Open(W(dir.Join("link")));
    EXPECT_EQ(f.GetSize(), 4);
}

TEST_F(FileTest, SystemFailuresCarryTheirText)
{
    TSTRING name = W(dir.WriteFile("d.dat", "0123456789"));
    cFile f;
    f.Open(name, cFile::OPEN_WRITE);
    // The file is opened before the fake backend is set up, so the failures below hit a cFile that
    // is already open and knows its name.
    cFaultFileBackend fake;
    // Each action reaches one system call. A failed GetFileSize is reported as eFileSeek, since
    // the size has no error class of its own here.
    struct {
        const char* call;
        DWORD code;
        std::function<void()> act;
        uint32_t expectedId;
    } const cases[] = {
        {"ReadFile", ERROR_ACCESS_DENIED, [&] { char b[4]; f.Read(b, 4); }, eFileRead::ErrorId()},
        {"WriteFile", ERROR_DISK_FULL, [&] { f.Write("x", 1); }, eFileWrite::ErrorId()},
        {"SetFilePointer", ERROR_SEEK, [&] { f.Seek(1, 0); }, eFileSeek::ErrorId()},
        {"GetFileSize", ERROR_READ_FAULT, [&] { f.GetSize(); }, eFileSeek::ErrorId()},
        {"FlushFileBuffers", ERROR_WRITE_FAULT, [&] { f.Flush(); }, eFileFlush::ErrorId()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        fake.Fail(c.call, c.code);
        try {
            c.act();
            ADD_FAILURE() << "no error";
        } catch (const eFile& e) {
            EXPECT_EQ(e.GetErrorId(), c.expectedId);
            EXPECT_EQ(e.GetFileName(), name);
            EXPECT_EQ(e.GetMsg(), SystemMessageText(c.code));
        }
    }
}

TEST_F(FileTest, ShortReadsAndAFailedClose)
{
    TSTRING name = W(dir.WriteFile("e.dat", "0123456789"));
    cFaultFileBackend fake;
    cFile f;
    f.Open(name);
    fake.LimitReads(3);
    char buf[10];
    // Read returns what one system read delivers and does not go on until the buffer is full, so
    // callers must look at the count.
    EXPECT_EQ(f.Read(buf, 10), 3);
    EXPECT_EQ(std::string(buf, 3), "012");

    fake.Fail("CloseHandle", ERROR_WRITE_FAULT);
    EXPECT_THROW(f.Close(), eFileOpen);
    // The cFile counts as closed even though CloseHandle failed; otherwise it could not be opened
    // again below.
    EXPECT_FALSE(f.IsOpen());
    f.Open(name); // the cFile is usable again
    EXPECT_TRUE(f.IsOpen());
}
