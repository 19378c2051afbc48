/*
 * Checks the crash report by faulting on purpose in child processes and matching what they print,
 * and by passing a hand-made exception record to cCrashReporter directly. The last test covers
 * installing and removing the new handler.
 */
#include "core/crashhandler.h"
#include "tests/support/testsupport.h"

#include <csignal>
#include <fcntl.h>
#include <new>
#include <unistd.h>

// Kept out of line, and exported, so that the call stack names them; left
// alone by the sanitizers, so that the fault itself reaches the handler.
__attribute__((noinline, no_sanitize("address", "undefined"))) void KvCrashHere(volatile int* p)
{
    *p = 42;
}

int KvDivide(int a, int b);
void KvCrashHere(volatile int* p);
__attribute__((noinline, no_sanitize("undefined"))) int KvDivide(int a, int b)
{
    // The volatile copies keep the compiler from working out or dropping the division, so the
    // processor really executes it.
    volatile int x = a, y = b;
    return x / y;
}

TEST(CrashHandlerDeathTest, AccessViolationIsReported)
{
    // This style starts the test program anew for the child instead of only forking it, which
    // matters once other threads exist.
    testing::GTEST_FLAG(death_test_style) = "threadsafe";
    // The child must still die by the signal itself, so the handler has to let it through after
    // reporting. The pattern also depends on the test program being named core_tests.
    EXPECT_EXIT(
        {
            cCrashReporter::GetInstance();
            KvCrashHere(nullptr);
        },
        testing::KilledBySignal(SIGSEGV),
        "\\*+ Unhandled exception!! \\*+\n"
        "Exception: ACCESS_VIOLATION\\( 0xc0000005 \\)\n"
        "Fault Address: [0-9a-f]{16} [0-9a-f]+:[0-9a-f]+ [^\n]*core_tests\n"
        "Registers: RAX:[0-9a-f]+\n(.|\n)*Flags:[0-9a-f]+\n\n"
        "Call stack:Address           Function\n"
        "[0-9a-f]{16}  [^\n]*KvCrashHere[^\n]*\n");
}

TEST(CrashHandlerDeathTest, DivisionByZeroIsReported)
{
    testing::GTEST_FLAG(death_test_style) = "threadsafe";
    EXPECT_EXIT(
        {
            cCrashReporter::GetInstance();
            KvDivide(1, 0);
        },
        testing::KilledBySignal(SIGFPE), "Exception: INT_DIVIDE_BY_ZERO\\( 0xc0000094 \\)");
}

TEST(CrashHandler, UnknownCodesAndAddressesWithoutModule)
{
    EXPECT_STREQ(cCrashReporter::ExceptionName(0xC0000005), "ACCESS_VIOLATION");
    EXPECT_STREQ(cCrashReporter::ExceptionName(0xE0001234), "");

    // The report goes to standard error: catch it in a file.
    kvtest::cTempDir dir;
    std::string path = dir.Join("report");
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    // The real standard error is kept here and put back before the checks, so that their messages
    // do not end up in the file.
    int saved = ::dup(2);
    ::dup2(fd, 2);
    EXCEPTION_RECORD record{};
    record.ExceptionCode = 0xE0001234;
    record.ExceptionAddress = reinterpret_cast<void*>(0x10); // in no module
    // There is no context record, so the report has to be written without register values.
    EXCEPTION_POINTERS pointers{&record, nullptr};
    cCrashReporter::GetInstance().WriteReport(&pointers);
    ::dup2(saved, 2);
    ::close(saved);
    ::close(fd);
    std::string report = kvtest::ReadFileBytes(path);
    EXPECT_NE(report.find("Exception: ( 0xe0001234 )\n"), std::string::npos) << report;
    EXPECT_NE(report.find("Unable to get logical address!\n"), std::string::npos) << report;
}

TEST(CrashHandler, NewHandlerThrowsBadAllocation)
{
    InstallNewHandler();
    std::new_handler h = std::get_new_handler();
    ASSERT_NE(h, nullptr);
    try {
        // Calling the handler directly tests it without using up memory.
        h();
        FAIL();
    } catch (const std::bad_alloc& e) {
        EXPECT_STREQ(e.what(), "bad allocation");
    }
    RestoreNewHandler();
    // This holds only if no handler was set before InstallNewHandler ran.
    EXPECT_EQ(std::get_new_handler(), nullptr);
}
