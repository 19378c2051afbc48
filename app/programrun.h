// What the console programs set up around a run: the console's title while
// the program runs, and the last words of a program whose exception found no
// handler.
#pragma once

#include "platform/tchar.h"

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
