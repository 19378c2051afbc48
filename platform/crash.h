// Structured exceptions on signals, and what a crash report needs to know
// about code addresses.
//
// SetUnhandledExceptionFilter installs handlers (sigaction, on an alternate
// stack so that a stack overflow can still be reported) for SIGSEGV, SIGBUS,
// SIGILL, SIGFPE and SIGTRAP. A fault becomes an exception record whose code
// is chosen from the signal and its si_code (SIGSEGV: ACCESS_VIOLATION, or
// STACK_OVERFLOW when the fault lies at the stack pointer; SIGBUS:
// DATATYPE_MISALIGNMENT or IN_PAGE_ERROR; SIGILL: ILLEGAL_INSTRUCTION or
// PRIV_INSTRUCTION; SIGFPE: the integer and floating-point codes; SIGTRAP:
// BREAKPOINT or SINGLE_STEP) and a context with the registers. The filter
// runs on the faulting thread inside the signal handler: it may only use
// async-signal-safe means (no allocation, no stdio). After it returns
// EXCEPTION_CONTINUE_SEARCH the signal's default action follows (the process
// ends with the signal, and a core dump where the system is set to write
// one).
#pragma once

#include "platform/win32base.h"

#include <cstddef>
#include <cstdint>

enum : DWORD {
    EXCEPTION_GUARD_PAGE = 0x80000001,
    EXCEPTION_DATATYPE_MISALIGNMENT = 0x80000002,
    EXCEPTION_BREAKPOINT = 0x80000003,
    EXCEPTION_SINGLE_STEP = 0x80000004,
    EXCEPTION_ACCESS_VIOLATION = 0xC0000005,
    EXCEPTION_IN_PAGE_ERROR = 0xC0000006,
    EXCEPTION_INVALID_HANDLE = 0xC0000008,
    EXCEPTION_ILLEGAL_INSTRUCTION = 0xC000001D,
    EXCEPTION_NONCONTINUABLE_EXCEPTION = 0xC0000025,
    EXCEPTION_INVALID_DISPOSITION = 0xC0000026,
    EXCEPTION_ARRAY_BOUNDS_EXCEEDED = 0xC000008C,
    EXCEPTION_FLT_DENORMAL_OPERAND = 0xC000008D,
    EXCEPTION_FLT_DIVIDE_BY_ZERO = 0xC000008E,
    EXCEPTION_FLT_INEXACT_RESULT = 0xC000008F,
    EXCEPTION_FLT_INVALID_OPERATION = 0xC0000090,
    EXCEPTION_FLT_OVERFLOW = 0xC0000091,
    EXCEPTION_FLT_STACK_CHECK = 0xC0000092,
    EXCEPTION_FLT_UNDERFLOW = 0xC0000093,
    EXCEPTION_INT_DIVIDE_BY_ZERO = 0xC0000094,
    EXCEPTION_INT_OVERFLOW = 0xC0000095,
    EXCEPTION_PRIV_INSTRUCTION = 0xC0000096,
    EXCEPTION_STACK_OVERFLOW = 0xC00000FD,
};

struct EXCEPTION_RECORD {
    DWORD ExceptionCode;
    DWORD ExceptionFlags;
    EXCEPTION_RECORD* ExceptionRecord;
    void* ExceptionAddress; // the faulting instruction
    DWORD NumberParameters;
    uintptr_t ExceptionInformation[2]; // [0] 0 read, 1 write (unknown here: 0); [1] the data address
    int Signal;                        // the signal it came from
};

// The registers at the fault (x86-64 names; zero where the machine has no
// such register).
struct CONTEXT {
    uint64_t Rax, Rbx, Rcx, Rdx, Rsi, Rdi, Rbp, Rsp;
    uint64_t R8, R9, R10, R11, R12, R13, R14, R15;
    uint64_t Rip;
    uint64_t EFlags;
    uint16_t SegCs, SegSs, SegDs, SegEs, SegFs, SegGs;
};

struct EXCEPTION_POINTERS {
    EXCEPTION_RECORD* ExceptionRecord;
    CONTEXT* ContextRecord;
};

constexpr LONG EXCEPTION_EXECUTE_HANDLER = 1;
constexpr LONG EXCEPTION_CONTINUE_SEARCH = 0;
constexpr LONG EXCEPTION_CONTINUE_EXECUTION = -1;

using LPTOP_LEVEL_EXCEPTION_FILTER = LONG (*)(EXCEPTION_POINTERS*);

// Installs the process's filter and returns the one it replaces (null: none).
// A null filter removes the handlers and restores the previous actions.
LPTOP_LEVEL_EXCEPTION_FILTER SetUnhandledExceptionFilter(LPTOP_LEVEL_EXCEPTION_FILTER filter);

constexpr UINT SEM_FAILCRITICALERRORS = 0x0001;
constexpr UINT SEM_NOGPFAULTERRORBOX = 0x0002;
// There is no fault dialog here: the mode is kept and answered, nothing more.
UINT SetErrorMode(UINT mode);

// Where a code address lies, found without allocating: the module (the ELF
// object mapped there), the 1-based number of its loadable segment that
// holds the address and the offset into that segment, and the nearest
// exported symbol (demangled) with the displacement from it.
struct cCodeLocation {
    bool haveModule;
    char module[520];
    unsigned section;
    uintptr_t offset;
    bool haveSymbol;
    char symbol[512];
    uintptr_t displacement;
};
bool DescribeCodeAddress(const void* address, cCodeLocation& location);

// The return addresses of the calling thread's stack, innermost first.
// Async-signal-safe once SetUnhandledExceptionFilter has run.
int CaptureCallStack(void** frames, int maxFrames);

// Writes all bytes to the standard error descriptor with write(2).
void WriteToStandardError(const char* bytes, size_t count);
