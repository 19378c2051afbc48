/*
 * Checks the Windows helper functions against real files and the real system, and against fake
 * backends that supply chosen answers or failures. A fake is a local object created just before
 * the calls it should affect, so the order of lines within a test matters. The date tests also
 * change the process time zone, which a scope object puts back. Captured standard error shows the
 * text a user would see when the date guard trips.
 */
#include "core/corepackage.h"
#include "core/timeutil.h"
#include "core/winutil.h"
#include "tests/support/faultbackend.h"
#include "platform/textout.h"
#include "platform/win32fs.h"
#include "tests/support/testsupport.h"

#include <cstdlib>
#include <ctime>
#include <sys/stat.h>

namespace {

TSTRING W(const std::string& s) { return TSTRING(s.begin(), s.end()); }

// Switches the process to another time zone for one scope. The previous TZ is restored on exit, or
// removed if there was none, and tzset runs after each change so that the C library picks it up.
struct cZone {
    explicit cZone(const char* tz)
    {
        const char* old = std::getenv("TZ");
        // The old value is copied into a string because setenv may invalidate the pointer returned
        // by getenv.
        mHad = old != nullptr;
        if (old)
            mOld = old;
        ::setenv("TZ", tz, 1);
        ::tzset();
    }
    ~cZone()
    {
        if (mHad)
            ::setenv("TZ", mOld.c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }
    bool mHad;
    std::string mOld;
};

} // namespace

TEST(WinUtil, NTTest)
{
    EXPECT_TRUE(cWin32Util::IsNTPlatform());
    cFakeSystemBackend fake;
    fake.AnswerPlatform(VER_PLATFORM_WIN32_WINDOWS);
    EXPECT_FALSE(cWin32Util::IsNTPlatform());
    // A failed version query also counts as "not NT".
    fake.Fail("GetVersionExW", ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(cWin32Util::IsNTPlatform());
}

TEST(WinUtil, Year2038GuardAtTheLocalMoment)
{
    cFoundationPackage::GetInstance();
    // A zone with daylight saving time in January too.
    for (const char* tz : {"UTC0", "CET-1CEST,M3.5.0,M10.5.0/3", "AEST-10AEDT,M10.1.0,M4.1.0/3"}) {
        cZone zone(tz);
        // tm_year counts from 1900, so 138 means 2038, and month 0 with day 1 is January 1st. The
        // -1 for tm_isdst lets mktime work out daylight saving time, which the southern zone has
        // in January.
        struct tm limit = {};
        limit.tm_year = 138;
        limit.tm_mday = 1;
        limit.tm_isdst = -1;
        int64_t moment = static_cast<int64_t>(std::mktime(&limit));
        std::string err;
        CaptureText(eStream::Err, &err);
        // Local midnight itself is still allowed; one second later is too late.
        EXPECT_FALSE(IsYear2038Reached(moment)) << tz;
        EXPECT_TRUE(err.empty());
        EXPECT_TRUE(IsYear2038Reached(moment + 1)) << tz;
        CaptureText(eStream::Err, nullptr);
        EXPECT_EQ(err, "Korvane is not designed to run past the year 2038.\nNow exiting...\n");
    }
    EXPECT_FALSE(IsYear2038Reached());
}

TEST(WinUtil, Year2038GuardReadsTheLayersClock)
{
    cFoundationPackage::GetInstance();
    cZone zone("UTC0");
    cFakeSystemBackend clock;
    std::string err;
    CaptureText(eStream::Err, &err);
    clock.SetTime(2145916800); // 2038-01-01 00:00:00 UTC: not yet past
    EXPECT_FALSE(IsYear2038Reached());
    EXPECT_EQ(cTimeUtil::Now(), 2145916800);
    clock.SetTime(2145916801);
    EXPECT_TRUE(IsYear2038Reached());
    CaptureText(eStream::Err, nullptr);
    EXPECT_EQ(err, "Korvane is not designed to run past the year 2038.\nNow exiting...\n");
}

TEST(WinUtil, AccessTimeOfAReadOnlyFile)
{
    kvtest::cTempDir dir;
    std::string path = dir.WriteFile("ro", "x");
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    // The time goes in as a FILETIME and is read back through stat, so both the conversion and the
    // call are checked.
    FILETIME t = UnixTimeToFileTime(1100000000, 0);
    cFaultFsBackend fake;
    EXPECT_TRUE(cWin32Util::SetLastAccessTime(W(path), &t, nullptr));
    EXPECT_TRUE(cWin32Util::SetLastAccessTimeEx(W(path), &t, nullptr, false));
    // One call that sets the time alone: no opening, no attribute changes.
    EXPECT_EQ(fake.Calls(), (std::vector<std::string>{"SetFileAccessTimeW", "SetFileAccessTimeW"}));
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_atim.tv_sec, 1100000000);
    EXPECT_EQ(st.st_mode & 0777, 0444u);
    EXPECT_FALSE(cWin32Util::SetLastAccessTime(W(dir.Join("missing")), &t, nullptr));
}

TEST(WinUtil, AdjustPrivilege)
{
    const TCHAR* name = u"SeBackupPrivilege";
    if (kvtest::IsRoot()) {
        EXPECT_TRUE(cWin32Util::AdjustPrivilege(name, cWin32Util::PRIVILEGE_ENABLE));
        EXPECT_TRUE(cWin32Util::AdjustPrivilege(name, cWin32Util::PRIVILEGE_ENABLE)); // already: unchanged
        EXPECT_TRUE(cWin32Util::AdjustPrivilege(name, cWin32Util::PRIVILEGE_DISABLE));
    }
    EXPECT_TRUE(cWin32Util::AdjustPrivilege(name, 0));
    EXPECT_FALSE(cWin32Util::AdjustPrivilege(u"SeNoSuchPrivilege", 0));

    cFaultSecurityBackend fake;
    // Windows reports success from the adjusting call even when a privilege was not assigned, so
    // the helper must look beyond that return value.
    fake.RefuseAllPrivileges(); // the call succeeds, yet nothing is assigned
    EXPECT_FALSE(cWin32Util::AdjustPrivilege(name, cWin32Util::PRIVILEGE_ENABLE));
    fake.Fail("OpenProcessToken", ERROR_ACCESS_DENIED);
    EXPECT_FALSE(cWin32Util::AdjustPrivilege(name, cWin32Util::PRIVILEGE_DISABLE));
}

TEST(WinUtil, UseOrAllocateBuffer)
{
    char buffer[100];
    char* out = nullptr;
    unsigned size = 0;
    // The result tells the caller whether it owns the memory. A need of 100 fits the 100 bytes and
    // returns the caller's buffer; 101 gives a new array that must be released with delete[].
    EXPECT_FALSE(cWin32Util::UseOrAllocateBuffer(buffer, 100, out, size, 100));
    EXPECT_EQ(out, buffer);
    EXPECT_EQ(size, 100u);
    EXPECT_TRUE(cWin32Util::UseOrAllocateBuffer(buffer, 100, out, size, 101));
    EXPECT_NE(out, buffer);
    EXPECT_EQ(size, 101u);
    delete[] out;
}
