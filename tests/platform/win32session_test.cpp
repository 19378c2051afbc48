/*
 * Checks thread priorities and the console title, first on the real system and then through a
 * backend that records calls and fails chosen ones. Priorities are observed as Linux niceness,
 * where a higher number means a lower priority. Changes are made on short-lived threads, because a
 * thread without privileges may be unable to raise its priority again. The title is state of the
 * process, so the tests that set it end by emptying it.
 */
#include "platform/win32session.h"
#include "tests/support/sessionfault.h"
#include "tests/support/testsupport.h"

#include <cerrno>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace {

// Linux keeps niceness per thread, so the thread id makes this the value of the calling thread
// alone.
int OwnNiceness() { return ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid())); }

// Runs the body on a thread of its own, so the test's own thread keeps its
// priority, and answers the niceness the thread ends with.
template <class F>
int NicenessAfter(F body)
{
    // Lies outside the range of -20 to 19, so it cannot pass for a real result. The join comes
    // before the read, which makes the value visible here.
    int niceness = -100;
    std::thread([&] {
        body();
        niceness = OwnNiceness();
    }).join();
    return niceness;
}

} // namespace

TEST(Win32Session, LowestPriorityLowersTheCallingThreadOnly)
{
    const int before = OwnNiceness();
    // A new thread inherits its creator's niceness; from above 10 the expected 10 could not be
    // reached, since priorities are not raised.
    if (before > 10)
        GTEST_SKIP() << "the tests already run at niceness " << before;
    EXPECT_EQ(NicenessAfter([] { EXPECT_TRUE(SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_LOWEST)); }), 10);
    EXPECT_EQ(OwnNiceness(), before); // only that thread
    // Never raised: a thread already lower stays, a request for more is no
    // change.
    EXPECT_EQ(NicenessAfter([] {
                  ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 15);
                  // 15 is already lower than the 10 this priority stands for, so the call succeeds
                  // and changes nothing.
                  EXPECT_TRUE(SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_LOWEST));
              }),
              15);
    EXPECT_EQ(NicenessAfter([] {
                  EXPECT_TRUE(SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_LOWEST));
                  // The request to go up again is reported as success, yet the thread stays at 10.
                  EXPECT_TRUE(SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST));
              }),
              10);
    EXPECT_EQ(NicenessAfter([] { EXPECT_TRUE(SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_IDLE)); }), 19);
    EXPECT_FALSE(SetThreadPriority(GetCurrentThread(), 7));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(SetThreadPriority(nullptr, THREAD_PRIORITY_LOWEST));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(OwnNiceness(), before);
}

TEST(Win32Session, TheConsoleTitleIsKeptInTheProcess)
{
    WCHAR title[1024];
    // A stale error is planted because a length of 0 can mean an empty title or a failure; the
    // call itself must clear it for callers to tell the two apart.
    SetLastError(ERROR_INVALID_HANDLE);
    EXPECT_EQ(GetConsoleTitleW(title, 1024), 0u); // empty at the start
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    EXPECT_EQ(title[0], 0);
    ASSERT_TRUE(SetConsoleTitleW(u"Korvane"));
    EXPECT_EQ(GetConsoleTitleW(title, 1024), 7u);
    EXPECT_EQ(TSTRING(title), u"Korvane");
    // Room for 4 units holds 3 letters and the terminator, and the result counts only the letters.
    EXPECT_EQ(GetConsoleTitleW(title, 4), 3u); // cut to the buffer
    EXPECT_EQ(TSTRING(title), u"Kor");
    EXPECT_EQ(GetConsoleTitleW(nullptr, 4), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(SetConsoleTitleW(nullptr));
    ASSERT_TRUE(SetConsoleTitleW(u""));
    EXPECT_EQ(GetConsoleTitleW(title, 1024), 0u);
}

TEST(Win32Session, FakeBackendRecordsAndFails)
{
    cFaultSessionBackend fake;
    fake.Fail("SetThreadPriority", ERROR_ACCESS_DENIED);
    const int before = OwnNiceness();
    EXPECT_FALSE(SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_LOWEST));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(OwnNiceness(), before);
    EXPECT_TRUE(SetConsoleTitleW(u"Korvane"));
    // The priority call is recorded although it was made to fail.
    EXPECT_EQ(fake.Priorities(), std::vector<int>{THREAD_PRIORITY_LOWEST});
    EXPECT_EQ(fake.Titles(), std::vector<TSTRING>{u"Korvane"});
    EXPECT_TRUE(SetConsoleTitleW(u""));
}
