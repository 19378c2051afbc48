// What the console programs set up around a run: the console's title while
// the program runs, the start-up object, the last words of a program whose
// exception found no handler, and the one routine that puts these around
// each program's own body.
#pragma once

#include "platform/tchar.h"

#include <functional>

class cAppInit;

// Gives the console the program's title while it lives; the title the
// console had comes back when it goes.
class cConsoleTitle {
public:
    explicit cConsoleTitle(const TCHAR* title);
    ~cConsoleTitle();
    cConsoleTitle(const cConsoleTitle&) = delete;
    cConsoleTitle& operator=(const cConsoleTitle&) = delete;

private:
    TSTRING mSaved;
};

// The body of every program's terminate handler: prints "### Internal
// Error." / "### Terminate Handler called." / "### Exiting..." on standard
// error, after what standard output holds so far, and ends the process at
// once with exitCode (no destructors run).
[[noreturn]] void TerminateProgram(int exitCode);

// What becomes of text standard output could not take when the run ends.
enum class eOutputCheck {
    kNone,      // nothing: the last flush is not checked
    kAlways,    // the write error is printed and the run fails
    kOnSuccess, // the same, but only for a run that would have succeeded
};

// How one console program starts and ends.
struct cProgramStart {
    // The console's title while the program runs; null leaves it alone.
    const TCHAR* title = nullptr;
    // The exit code of the 2038 check, the terminate handler and every
    // error the routine catches itself.
    int failureCode = 1;
    // The thread runs at the lowest priority.
    bool lowestPriority = false;
    // A start-up object (cAppInit) is made before the body runs and lives
    // until the run's last flush; without one the body sets up what it
    // needs itself.
    bool appInit = true;
    // Printed on standard error for std::bad_alloc; null: neither
    // std::bad_alloc nor any other std::exception is caught (it reaches the
    // terminate handler).
    const TCHAR* outOfMemoryText = u"*** Fatal exception: Out of memory *** Exiting...\n";
    eOutputCheck outputCheck = eOutputCheck::kAlways;
};

// A program's body: gets the start-up object (null when the program has
// none) and answers the exit code.
using tProgramBody = std::function<int(cAppInit* app)>;

// Runs a console program: sets the title, answers failureCode at once when
// the year 2038 is reached, installs the terminate handler, makes the
// start-up object and runs the body. An eError that leaves the body is
// printed by the error reporter; a std::bad_alloc prints outOfMemoryText,
// any other std::exception "*** Fatal exception: " with its text and
// "*** Exiting..." on a line of its own; each answers failureCode. Standard
// output is flushed and checked as outputCheck says before the code is
// answered.
int RunConsoleProgram(const cProgramStart& start, const tProgramBody& body);
