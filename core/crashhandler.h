// The crash handler: when a fault (an access violation, an illegal
// instruction, a division by zero, ...) reaches no handler, a report of the
// exception, the fault address, the registers and the call stack is written
// to standard error, and the system's own handling follows (the process ends
// with the signal). Also the new-handler that turns a failed allocation into
// std::bad_alloc.
//
// The report is formatted in a static buffer and written with write(2): it
// allocates nothing and never raises, so it works even when the heap is
// damaged. Numbers are lower-case hexadecimal; addresses have 16 digits.
#pragma once

#include "platform/crash.h"

class cCrashReporter {
public:
    // The process-wide reporter; the first call installs its filter. Each
    // program's start-up calls it.
    static cCrashReporter& GetInstance();

    // The filter installed in the system: writes the report and lets the
    // system's handling go on (EXCEPTION_CONTINUE_SEARCH).
    static LONG FilterException(EXCEPTION_POINTERS* exception);
    void WriteReport(const EXCEPTION_POINTERS* exception) const;

    // The name written for an exception code; empty when it has none.
    static const char* ExceptionName(DWORD code);

    cCrashReporter(const cCrashReporter&) = delete;
    cCrashReporter& operator=(const cCrashReporter&) = delete;

private:
    cCrashReporter();
    ~cCrashReporter();
    LPTOP_LEVEL_EXCEPTION_FILTER mPrevious;
};

// Sets the runtime's new-handler to one that throws std::bad_alloc ("bad
// allocation"), keeping the previous one; RestoreNewHandler puts it back.
void InstallNewHandler();
void RestoreNewHandler();
