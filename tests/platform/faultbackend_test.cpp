// The tests' fault backends: what a plan does, and the mistakes in a plan
// that fail the test that made it.
#include "platform/win32registry.h"
#include "platform/win32system.h"
#include "tests/support/faultbackend.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

// The last two arguments of Fail are how many calls fail and how many pass first: with 2 and 1,
// call 1 passes, calls 2 and 3 fail, and call 4 passes.
TEST(FaultBackend, APlannedFailureFailsTheCallsItNames)
{
    cFaultFsBackend fs;
    fs.Fail("GetFileAttributesW", ERROR_ACCESS_DENIED, 2, 1);
    EXPECT_NE(GetFileAttributesW(u"/"), INVALID_FILE_ATTRIBUTES) << "the first call passes";
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(GetFileAttributesW(u"/"), INVALID_FILE_ATTRIBUTES);
        EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    }
    EXPECT_NE(GetFileAttributesW(u"/"), INVALID_FILE_ATTRIBUTES) << "then the calls pass again";
    // The count takes in failed calls as well as passed ones: 1 + 2 + 1.
    EXPECT_EQ(fs.Count("GetFileAttributesW"), 4);
}

TEST(FaultBackend, AFailurePlannedForACallTheBackendDoesNotAnswerFailsTheTest)
{
    // The backend is made and destroyed inside the statement, so a failure it adds at any point of
    // its life is caught here and does not fail this test. The macro wants exactly one failure,
    // holding the given text.
    EXPECT_NONFATAL_FAILURE(
        {
            cFaultRegistryBackend registry;
            registry.Fail("RegOpenKeyEx", ERROR_ACCESS_DENIED); // the call is RegOpenKeyExW
            HKEY key = nullptr;
            RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"", 0, KEY_READ, &key);
        },
        "which this backend does not answer");
}

TEST(FaultBackend, APlannedFailureNeverTakenFailsTheTest)
{
    // Nothing calls DeleteFileW, so the plan is still open when the backend goes out of scope at
    // the end of the block.
    EXPECT_NONFATAL_FAILURE(
        {
            cFaultFsBackend fs;
            fs.Fail("DeleteFileW", ERROR_ACCESS_DENIED);
        },
        "the failure planned for DeleteFileW was never taken");
    // Clear does not excuse an unused plan, and the plan is reported once, not again by the
    // destructor.
    EXPECT_NONFATAL_FAILURE(
        {
            cFaultFsBackend fs;
            fs.Fail("DeleteFileW", ERROR_ACCESS_DENIED);
            fs.Clear();
        },
        "was never taken");
}

TEST(FaultBackend, TheClockStandsWhereTheTestSetsIt)
{
    FILETIME before;
    GetSystemTimeAsFileTime(&before);
    {
        cFakeSystemBackend system;
        // 500 nanoseconds are five of the 100-nanosecond ticks a FILETIME counts in, so the value
        // survives the conversion there and back exactly.
        system.SetTime(2145916800, 500);
        EXPECT_EQ(CurrentUnixTime(), 2145916800);
        FILETIME now;
        GetSystemTimeAsFileTime(&now);
        LONGLONG seconds = 0;
        LONG nanoseconds = 0;
        FileTimeToUnixTime(now, seconds, nanoseconds);
        EXPECT_EQ(seconds, 2145916800);
        EXPECT_EQ(nanoseconds, 500);
    }
    EXPECT_GE(CurrentUnixTime(), 1700000000) << "the system's clock again";
}
