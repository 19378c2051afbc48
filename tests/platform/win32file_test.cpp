/*
 * Drives the Win32-style file calls against real files on Linux and checks the outcome with POSIX
 * calls such as stat, fcntl and access. The tests get a handle from the Open helper, act on it,
 * and compare the return value together with GetLastError, which a later call may overwrite and so
 * is read straight after the call it belongs to. Each test works in a temporary directory of its
 * own.
 */
#include "platform/linuxfile.h"
#include "platform/win32file.h"
#include "tests/support/testsupport.h"

#include <atomic>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// Widens byte by byte, one code unit per char, so it gives the right name for ASCII paths only.
TSTRING W(const std::string& s) { return TSTRING(s.begin(), s.end()); }

HANDLE Open(const std::string& path, DWORD access, DWORD disposition, DWORD flags = FILE_ATTRIBUTE_NORMAL)
{
    return CreateFileW(W(path).c_str(), access, FILE_SHARE_READ, nullptr, disposition, flags, nullptr);
}

} // namespace

TEST(Win32File, Dispositions)
{
    kvtest::cTempDir dir;
    std::string existing = dir.WriteFile("old", "12345");
    std::string fresh = dir.Join("new");
    // The rows run in order on the same two files. CREATE_ALWAYS empties the existing file, so it
    // follows the rows that expect 5 bytes; OPEN_ALWAYS creates the fresh one, so it follows the
    // rows that expect it missing.
    struct {
        const std::string* path;
        DWORD disposition;
        bool opens;
        DWORD error; // last error afterwards
        long size;   // size afterwards, -1 when the file does not exist
    } const cases[] = {
        {&existing, CREATE_NEW, false, ERROR_FILE_EXISTS, 5},
        {&existing, OPEN_EXISTING, true, ERROR_SUCCESS, 5},
        {&existing, OPEN_ALWAYS, true, ERROR_ALREADY_EXISTS, 5},
        {&existing, CREATE_ALWAYS, true, ERROR_ALREADY_EXISTS, 0},
        {&fresh, OPEN_EXISTING, false, ERROR_FILE_NOT_FOUND, -1},
        {&fresh, TRUNCATE_EXISTING, false, ERROR_FILE_NOT_FOUND, -1},
        {&fresh, OPEN_ALWAYS, true, ERROR_SUCCESS, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.disposition);
        HANDLE h = Open(*c.path, GENERIC_READ | GENERIC_WRITE, c.disposition);
        EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.opens);
        // Success must set the code too: OPEN_EXISTING runs after a failed CREATE_NEW and would
        // otherwise still show ERROR_FILE_EXISTS.
        EXPECT_EQ(GetLastError(), c.error);
        if (h != INVALID_HANDLE_VALUE) {
            EXPECT_TRUE(CloseHandle(h));
        }
        struct stat st;
        bool exists = ::stat(c.path->c_str(), &st) == 0;
        EXPECT_EQ(exists ? st.st_size : -1, c.size);
    }
    struct stat st;
    ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u); // created files hold data: 0600 whatever the umask
}

TEST(Win32File, DescriptorsAreCloseOnExecAndHandlesNeverReused)
{
    kvtest::cTempDir dir;
    std::string path = dir.WriteFile("f", "x");
    HANDLE h = Open(path, GENERIC_READ, OPEN_EXISTING);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    int fd = LinuxFileDescriptor(h);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC);
    EXPECT_FALSE(::fcntl(fd, F_GETFL) & O_NONBLOCK);
    EXPECT_TRUE(CloseHandle(h));
    // A closed handle stays invalid even when a new file takes its descriptor.
    HANDLE again = Open(path, GENERIC_READ, OPEN_EXISTING);
    char c;
    // Starts at 99 so that the 0 checked below proves the failed read stored a count.
    DWORD n = 99;
    EXPECT_FALSE(ReadFile(h, &c, 1, &n, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(n, 0u);
    EXPECT_FALSE(CloseHandle(h));
    // The newer handle still closes, so the stale close before it did not take its descriptor
    // away.
    EXPECT_TRUE(CloseHandle(again));
}

TEST(Win32File, ReadsLoopUntilTheCountOrTheEnd)
{
    kvtest::cTempDir dir;
    std::string fifo = dir.Join("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opening the reading end does not wait for a writer.
    HANDLE h = Open(fifo, GENERIC_READ, OPEN_EXISTING);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    std::atomic<bool> writing{false};
    std::thread writer([&] {
        // This open blocks until a reader exists, and the flag is set only after it returns. A
        // read started with no writer connected would take the empty fifo for its end.
        int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
        writing = true;
        for (const char* piece : {"abc", "defg", "hi"}) {
            ssize_t rc = ::write(fd, piece, strlen(piece));
            (void)rc;
            ::usleep(20000);
        }
        ::close(fd);
    });
    while (!writing)
        ::usleep(1000);
    char buf[16] = {};
    DWORD n = 0;
    // Seven bytes are the first two pieces, 3 + 4, so a short read must be followed by another.
    EXPECT_TRUE(ReadFile(h, buf, 7, &n, nullptr));
    EXPECT_EQ(std::string(buf, n), "abcdefg"); // three writes, one read
    // Only 2 bytes remain of the 16 asked for. The read waits for the writer to close, then
    // succeeds with the short count.
    EXPECT_TRUE(ReadFile(h, buf, 16, &n, nullptr));
    EXPECT_EQ(std::string(buf, n), "hi"); // the end comes first
    writer.join();
    CloseHandle(h);
}

TEST(Win32File, PositionsAndSizes)
{
    kvtest::cTempDir dir;
    std::string path = dir.Join("p");
    HANDLE h = Open(path, GENERIC_READ | GENERIC_WRITE, CREATE_NEW);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD n;
    EXPECT_TRUE(WriteFile(h, "0123456789", 10, &n, nullptr));
    EXPECT_EQ(n, 10u);
    LONG high = 0;
    // The position decides the new end: moving to 4 and cutting there shrinks the file from 10
    // bytes to 4.
    EXPECT_EQ(SetFilePointer(h, 4, &high, FILE_BEGIN), 4u);
    EXPECT_TRUE(SetEndOfFile(h));
    DWORD sizeHigh = 7;
    EXPECT_EQ(GetFileSize(h, &sizeHigh), 4u);
    EXPECT_EQ(sizeHigh, 0u);
    EXPECT_EQ(SetFilePointer(h, -5, nullptr, FILE_END), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
    high = 1;
    EXPECT_EQ(SetFilePointer(h, 2, &high, FILE_BEGIN), 2u); // 4 GiB + 2: a position, not an error
    // The low half of a valid position can equal INVALID_SET_FILE_POINTER, so callers tell failure
    // by the last error, and success has to clear the ERROR_NEGATIVE_SEEK left above.
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    EXPECT_EQ(high, 1);
    EXPECT_TRUE(FlushFileBuffers(h));
    EXPECT_TRUE(CloseHandle(h));

    HANDLE ro = Open(path, GENERIC_READ, OPEN_EXISTING);
    EXPECT_FALSE(WriteFile(ro, "x", 1, &n, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    CloseHandle(ro);
}

TEST(Win32File, DirectoriesNeedBackupSemantics)
{
    kvtest::cTempDir dir;
    EXPECT_EQ(Open(dir.Path(), GENERIC_READ, OPEN_EXISTING), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    HANDLE h = Open(dir.Path(), GENERIC_READ, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
}

TEST(Win32File, DeleteOnCloseOfAnExistingFile)
{
    kvtest::cTempDir dir;
    std::string path = dir.WriteFile("gone", "x");
    HANDLE h = Open(path, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING, FILE_FLAG_DELETE_ON_CLOSE);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(::access(path.c_str(), F_OK), 0);
    CloseHandle(h);
    EXPECT_NE(::access(path.c_str(), F_OK), 0);
}
