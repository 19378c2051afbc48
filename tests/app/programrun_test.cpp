/*
 * Checks how RunConsoleProgram turns each way a program body can end into an exit code and
 * standard-error text. The test sets a global, runs the entry through RunEntryHere, and the lambda
 * inside reads that global to decide whether to return or which exception to throw. The global
 * must therefore be set before each run, since the entry's fixed signature carries no test data.
 */
#include "app/programrun.h"
#include "core/coreerrors.h"
#include "tests/support/app/entryrun.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

namespace {

enum class eEnd { kReturns, kError, kOutOfMemory, kException };

eEnd gEnd = eEnd::kReturns;

// A program that ends as gEnd says, with failure code 7.
int EndingEntry(int, TCHAR*[])
{
    cProgramStart start;
    start.failureCode = 7;
    start.outOfMemoryText = u"out of memory\n";
    start.outputCheck = eOutputCheck::kNone;
    return RunConsoleProgram(start, [](cAppInit* app) -> int {
        // No row expects 99, so a null app fails each case by its exit code instead of passing
        // unnoticed.
        if (!app)
            return 99;
        switch (gEnd) {
        case eEnd::kError:
            throw eFileWrite(u"the disk is gone");
        case eEnd::kOutOfMemory:
            throw std::bad_alloc();
        case eEnd::kException:
            throw std::runtime_error("broken");
        case eEnd::kReturns:
            break;
        }
        return 3;
    });
}

TEST(ProgramRun, EveryEndAnswersItsCodeAndText)
{
    const struct {
        eEnd end;
        int exitCode;
        const char* errContains;
    } cases[] = {
        {eEnd::kReturns, 3, ""},
        {eEnd::kError, 7, "the disk is gone"},
        {eEnd::kOutOfMemory, 7, "out of memory\n"},
        {eEnd::kException, 7, "*** Fatal exception: broken\n*** Exiting...\n"},
    };
    for (const auto& c : cases) {
        gEnd = c.end;
        const kvtest::cEntryResult r = kvtest::RunEntryHere(EndingEntry, "ending", {});
        EXPECT_EQ(r.exitCode, c.exitCode) << r.Describe();
        // An empty text is found at position 0 of any string, so this cannot fail for kReturns;
        // the exact comparison below covers that row.
        EXPECT_NE(r.err.find(c.errContains), std::string::npos) << r.Describe();
        if (c.end == eEnd::kReturns)
            EXPECT_EQ(r.err, "") << r.Describe();
    }
}

} // namespace
