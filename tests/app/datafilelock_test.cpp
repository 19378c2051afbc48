// The data-file lock within one process: locks nest, a reader makes no lock
// file, and the lock holds against every other holder until its outermost
// holder goes.
#include "app/apperrors.h"
#include "app/datafilelock.h"
#include "tests/support/app/appstart.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace kvtest;

namespace {

TSTRING W(const std::string& s) { return TSTRING(s.begin(), s.end()); }

// Whether another holder (a descriptor of its own, as another run has)
// could take the lock file's lock now, exclusively or shared.
bool OtherCanLock(const std::string& lockFile, bool exclusive)
{
    const int fd = open(lockFile.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return true;
    const bool taken = flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0;
    close(fd);
    return taken;
}

} // namespace

TEST(DataFileLock, LocksNestAndHoldUntilTheOutermostGoes)
{
    StartApp();
    cTempDir dir;
    const std::string file = dir.Join("db.kvd");
    const std::string lockFile = file + ".lock";
    {
        // A reader of a file no run has replaced makes nothing.
        cDataFileLock reader(W(file), cDataFileLock::SHARED);
        EXPECT_FALSE(reader.Held());
        EXPECT_NE(access(lockFile.c_str(), F_OK), 0);
    }
    {
        cDataFileLock writer(W(file), cDataFileLock::EXCLUSIVE);
        EXPECT_TRUE(writer.Held());
        {
            // The run's own read while it holds the file passes at once.
            cDataFileLock read(W(file), cDataFileLock::SHARED);
            EXPECT_TRUE(read.Held());
        }
        EXPECT_FALSE(OtherCanLock(lockFile, false));
    }
    EXPECT_TRUE(OtherCanLock(lockFile, true));
    {
        // A shared lock made exclusive by a nested writer stays so until
        // the outermost goes.
        cDataFileLock reader(W(file), cDataFileLock::SHARED);
        EXPECT_TRUE(OtherCanLock(lockFile, false));
        {
            cDataFileLock writer(W(file), cDataFileLock::EXCLUSIVE);
            EXPECT_FALSE(OtherCanLock(lockFile, false));
        }
        EXPECT_FALSE(OtherCanLock(lockFile, true));
    }
    EXPECT_TRUE(OtherCanLock(lockFile, true));

    // Held elsewhere: refused once the wait is over, naming the file.
    const int other = open(lockFile.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(flock(other, LOCK_SH), 0);
    try {
        cDataFileLock writer(W(file), cDataFileLock::EXCLUSIVE);
        ADD_FAILURE() << "the lock was taken";
    } catch (const eKVUtilFileBusy& e) {
        EXPECT_EQ(e.GetMsg(), W(file));
    }
    cDataFileLock reader(W(file), cDataFileLock::SHARED);
    EXPECT_TRUE(reader.Held());
    close(other);
}
