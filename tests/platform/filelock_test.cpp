// Locks on open files (LockFileEx, UnlockFileEx), and a process made not
// dumpable (ProtectProcessMemory): real handles, real processes.
#include "platform/win32file.h"
#include "platform/win32process.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using kvtest::cTempDir;

// Widens byte by byte without decoding, so it gives the right name for ASCII paths only.
TSTRING W(const std::string& s) { return TSTRING(s.begin(), s.end()); }

// OPEN_ALWAYS lets the first caller create the file and later ones open it. Sharing for reading
// and writing lets a second handle open while the first is still held.
cScopedHandle OpenForLock(const std::string& path)
{
    return cScopedHandle(CreateFileW(W(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                     OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
}

// Returns at once instead of waiting. Without the exclusive flag the lock is a shared one. The
// length is the largest in both halves, so any two of these locks overlap.
BOOL TryLock(const cScopedHandle& h, bool exclusive)
{
    return LockFileEx(h.Get(), LOCKFILE_FAIL_IMMEDIATELY | (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0), 0, 0xFFFFFFFF,
                      0xFFFFFFFF, nullptr);
}

} // namespace

TEST(FileLock, ExclusiveExcludesEveryOtherLockSharedOnlyExclusiveOnes)
{
    cTempDir dir;
    const std::string path = dir.Join("file.lock");
    const struct {
        bool first, second, secondTakes;
    } cases[] = {
        {true, true, false},
        {true, false, false},
        {false, true, false},
        {false, false, true},
    };
    // The rounds use one file. Both handles are closed at the end of a round, which frees their
    // locks for the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "first exclusive " << c.first << ", second exclusive " << c.second);
        // Two handles are two holders, as two processes are.
        cScopedHandle one = OpenForLock(path);
        cScopedHandle two = OpenForLock(path);
        ASSERT_TRUE(one && two);
        ASSERT_TRUE(TryLock(one, c.first));
        // Keeps a lock violation from an earlier round from passing for this one.
        SetLastError(0);
        EXPECT_EQ(TryLock(two, c.second), c.secondTakes ? TRUE : FALSE);
        if (!c.secondTakes) {
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_LOCK_VIOLATION));
            // Given back, the lock is free.
            ASSERT_TRUE(UnlockFileEx(one.Get(), 0, 0xFFFFFFFF, 0xFFFFFFFF, nullptr));
            EXPECT_TRUE(TryLock(two, c.second));
        }
    }
    // Closing the handle gives the lock back too.
    cScopedHandle one = OpenForLock(path);
    cScopedHandle two = OpenForLock(path);
    ASSERT_TRUE(TryLock(one, true));
    // No unlock comes before this, so the closing alone must free the lock.
    one.Close();
    EXPECT_TRUE(TryLock(two, true));
}

TEST(FileLock, AWaitingLockTakesItOnceAnotherProcessGivesItBack)
{
    cTempDir dir;
    const std::string path = dir.Join("file.lock");
    // The pipe orders the two processes: the child writes its byte only once it holds the lock, so
    // the parent cannot try too early.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t holder = fork();
    if (holder == 0) {
        cScopedHandle held = OpenForLock(path);
        if (!TryLock(held, true))
            _exit(1);
        (void)!write(ready[1], "r", 1);
        // The time in which the parent's attempt without waiting must fail. It has to outlast the
        // parent's opening of the file and that first try.
        usleep(300 * 1000);
        // _exit runs no destructors, so the handle is not closed by its owner; the kernel closes
        // the file as the process ends.
        _exit(0); // the lock goes with the process
    }
    // With the parent's copy of the write end closed, a child that dies early makes the read
    // return 0 instead of blocking for ever.
    close(ready[1]);
    char byte;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);
    cScopedHandle waiting = OpenForLock(path);
    EXPECT_FALSE(TryLock(waiting, false));
    EXPECT_TRUE(LockFileEx(waiting.Get(), 0, 0, 0xFFFFFFFF, 0xFFFFFFFF, nullptr)); // waits, and gets it
    int status = 0;
    // Status 0 also shows that the child did get its lock, as it ends with 1 otherwise.
    waitpid(holder, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// Another process of the same user opens the process's memory: it may until
// the process is protected.
TEST(ProcessMemory, AProtectedProcessIsNotReadableByAnotherOfItsUser)
{
    // Only root can change to another user, and a reader left as root could pass the kernel's
    // check whatever the target's state.
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run both processes as another user";
    constexpr uid_t kNobody = 65534;
    // Round 0 is the unprotected target, the measure for round 1, the protected one.
    bool readable[2] = {};
    for (int protect = 0; protect < 2; ++protect) {
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        const pid_t target = fork();
        if (target == 0) {
            // The group goes first: once the user is no longer root, the process may not change
            // its group.
            if (setgid(kNobody) != 0 || setuid(kNobody) != 0)
                _exit(1);
            // As a program of that user starts: dumpable (a change of user
            // made it not).
            prctl(PR_SET_DUMPABLE, 1, 0, 0, 0);
            // Must follow the prctl call above, which would make the process dumpable again.
            if (protect)
                ProtectProcessMemory();
            (void)!write(ready[1], "r", 1);
            // Keeps the target alive, with its memory file in place, until the parent kills it.
            pause();
            _exit(0);
        }
        close(ready[1]);
        char byte;
        ASSERT_EQ(read(ready[0], &byte, 1), 1);
        close(ready[0]);
        const pid_t reader = fork();
        if (reader == 0) {
            if (setgid(kNobody) != 0 || setuid(kNobody) != 0)
                _exit(2);
            const std::string mem = "/proc/" + std::to_string(target) + "/mem";
            // The exit code carries the answer: 0 opened, 1 refused, 2 no change of user. The
            // parent must tell 2 from 1, or a failed setup would count as protection.
            _exit(open(mem.c_str(), O_RDONLY | O_CLOEXEC) >= 0 ? 0 : 1);
        }
        int status = 0;
        waitpid(reader, &status, 0);
        // Done before the assertion below, which leaves the test when it fails and would leave the
        // target paused.
        kill(target, SIGKILL);
        waitpid(target, nullptr, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 2) << "cannot become another user";
        readable[protect] = WEXITSTATUS(status) == 0;
    }
    // If even the unprotected target cannot be read, a refusal in round 1 proves nothing about the
    // protection.
    if (!readable[0])
        GTEST_SKIP() << "this machine lets no process read another's memory (ptrace restrictions)";
    EXPECT_FALSE(readable[1]);
}
