/*
 * Writes a report to standard error when an exception goes unhandled, and makes failed allocations
 * throw. The reporter installs its filter when constructed; the filter hands the exception to
 * WriteReport, which gives the exception's name and code, the fault address, the registers and the
 * call stack, in that order. All parts append to one writer, which is flushed between stages, so
 * what is already written survives if a later stage fails. The allocation handler is separate and
 * has its own install and restore pair.
 */
#include "core/crashhandler.h"

#include <cstring>
#include <new>

namespace {

struct cExceptionName {
    DWORD code;
    const char* name;
};

const cExceptionName kNames[] = {
    {0x80000001, "GUARD_PAGE"},
    {0x80000002, "DATATYPE_MISALIGNMENT"},
    {0x80000003, "BREAKPOINT"},
    {0x80000004, "SINGLE_STEP"},
    {0xC0000005, "ACCESS_VIOLATION"},
    {0xC0000006, "IN_PAGE_ERROR"},
    {0xC0000008, "INVALID_HANDLE"},
    {0xC000001D, "ILLEGAL_INSTRUCTION"},
    {0xC0000025, "NONCONTINUABLE_EXCEPTION"},
    {0xC0000026, "INVALID_DISPOSITION"},
    {0xC000008C, "ARRAY_BOUNDS_EXCEEDED"},
    {0xC000008D, "FLT_DENORMAL_OPERAND"},
    {0xC000008E, "FLT_DIVIDE_BY_ZERO"},
    {0xC000008F, "FLT_INEXACT_RESULT"},
    {0xC0000090, "FLT_INVALID_OPERATION"},
    {0xC0000091, "FLT_OVERFLOW"},
    {0xC0000092, "FLT_STACK_CHECK"},
    {0xC0000093, "FLT_UNDERFLOW"},
    {0xC0000094, "INT_DIVIDE_BY_ZERO"},
    {0xC0000095, "INT_OVERFLOW"},
    {0xC0000096, "PRIV_INSTRUCTION"},
    {0xC00000FD, "STACK_OVERFLOW"},
};

// The report's text, gathered in a static buffer and written when full or
// at each line the report flushes.
class cReportWriter {
public:
    void Text(const char* s)
    {
        while (*s)
            Char(*s++);
    }
    void Char(char c)
    {
        // The buffer is emptied before the character is stored, so text longer than the buffer
        // goes out in several pieces and nothing is cut off.
        if (mUsed == sizeof mBuffer)
            Flush();
        mBuffer[mUsed++] = c;
    }
    // Digits are gathered lowest first and then written in reverse. With digits 4, the value 0x1f
    // is gathered as f, 1, 0, 0 and printed as 001f. The loop runs at least once, so zero prints
    // as 0, and 16 digits hold any 64-bit value.
    void Hex(uint64_t v, int digits = 0)
    {
        char tmp[16];
        int n = 0;
        do {
            tmp[n++] = "0123456789abcdef"[v & 0xF];
            v >>= 4;
        } while (v && n < 16);
        while (n < digits && n < 16)
            tmp[n++] = '0';
        while (n > 0)
            Char(tmp[--n]);
    }
    void Pointer(const void* p) { Hex(reinterpret_cast<uintptr_t>(p), 2 * sizeof(void*)); }
    void Line() { Char('\n'); }
    void Flush()
    {
        WriteToStandardError(mBuffer, mUsed);
        mUsed = 0;
    }

private:
    // Static, so a report needs neither heap memory nor 4096 bytes of the faulting thread's stack.
    // Every writer shares it, so only one report may be gathered at a time. The writer has no
    // destructor that flushes: text still held when it goes away is lost.
    static char mBuffer[4096];
    size_t mUsed = 0;
};

char cReportWriter::mBuffer[4096];

// Prints section:offset and the module, or a fixed sentence when the address lies in no known
// section. The caller passes withPointer as false when it has already printed the address itself.
void LogicalAddress(cReportWriter& out, const void* address, bool withPointer)
{
    cCodeLocation where;
    if (!DescribeCodeAddress(address, where) || where.section == 0) {
        out.Text("Unable to get logical address!");
        out.Line();
        return;
    }
    if (withPointer) {
        out.Pointer(address);
        out.Char(' ');
    }
    out.Hex(where.section);
    out.Char(':');
    out.Hex(where.offset);
    out.Char(' ');
    out.Text(where.module);
    out.Line();
}

void Register(cReportWriter& out, const char* name, uint64_t value)
{
    out.Text(name);
    out.Hex(value);
    out.Line();
}

std::new_handler gPreviousNewHandler = nullptr;

class cBadAllocation : public std::bad_alloc {
public:
    const char* what() const noexcept override { return "bad allocation"; }
};

// A new-handler that returned without freeing memory would make operator new try again without
// end, so this one throws. The exception derives from std::bad_alloc, so existing handlers catch
// it.
void ThrowBadAlloc() { throw cBadAllocation(); }

// The general registers in the order the report lists them.
const struct {
    const char* name;
    uint64_t CONTEXT::*value;
} kGeneralRegisters[] = {
    {"RAX:", &CONTEXT::Rax}, {"RBX:", &CONTEXT::Rbx}, {"RCX:", &CONTEXT::Rcx}, {"RDX:", &CONTEXT::Rdx},
    {"RSI:", &CONTEXT::Rsi}, {"RDI:", &CONTEXT::Rdi}, {"R8:", &CONTEXT::R8},   {"R9:", &CONTEXT::R9},
    {"R10:", &CONTEXT::R10}, {"R11:", &CONTEXT::R11}, {"R12:", &CONTEXT::R12}, {"R13:", &CONTEXT::R13},
    {"R14:", &CONTEXT::R14}, {"R15:", &CONTEXT::R15},
};

// The registers of the faulting thread.
void WriteRegisters(cReportWriter& out, const CONTEXT* c)
{
    out.Text("Registers: ");
    for (const auto& row : kGeneralRegisters)
        Register(out, row.name, c->*row.value);
    out.Text("CS:RIP:");
    out.Hex(c->SegCs);
    out.Char(':');
    out.Hex(c->Rip);
    out.Line();
    out.Text("SS:RSP:");
    out.Hex(c->SegSs);
    out.Char(':');
    out.Hex(c->Rsp);
    out.Text(" RBP");
    out.Hex(c->Rbp);
    out.Line();
    out.Text("DS:");
    out.Hex(c->SegDs);
    out.Text("ES:");
    out.Hex(c->SegEs);
    out.Text("FS:");
    out.Hex(c->SegFs);
    out.Text("GS:");
    out.Hex(c->SegGs);
    out.Line();
    Register(out, "Flags:", c->EFlags);
}

// Where the fault is, as a section and offset of the module that holds it.
void WriteFaultAddress(cReportWriter& out, const EXCEPTION_RECORD& record)
{
    cCodeLocation where;
    // Looked up here first, so that the label is not printed ahead of the failure text;
    // LogicalAddress then repeats the lookup.
    if (DescribeCodeAddress(record.ExceptionAddress, where) && where.section != 0) {
        out.Text("Fault Address: ");
        LogicalAddress(out, record.ExceptionAddress, true);
    } else {
        out.Text("Unable to get logical address!");
        out.Line();
    }
}

// The call stack, from the faulting frame outwards when it can be found
// among the frames of the signal's delivery.
void WriteCallStack(cReportWriter& out, const EXCEPTION_RECORD& record)
{
    void* frames[64];
    int count = CaptureCallStack(frames, 64);
    if (count <= 0)
        return;
    // When the fault address is not among the frames, first stays 0 and the whole captured stack
    // is listed, delivery frames included.
    int first = 0;
    for (int i = 0; i < count; ++i) {
        if (frames[i] == record.ExceptionAddress) {
            first = i;
            break;
        }
    }
    out.Line();
    out.Text("Call stack:");
    out.Text("Address           Function");
    out.Line();
    for (int i = first; i < count; ++i) {
        out.Pointer(frames[i]);
        out.Text("  ");
        // A return address points past its call: look up the call itself.
        const char* at = static_cast<const char*>(frames[i]) - (i == first ? 0 : 1);
        cCodeLocation frame;
        if (DescribeCodeAddress(at, frame) && frame.haveSymbol) {
            out.Text(frame.symbol);
            out.Char('+');
            out.Hex(frame.displacement);
            out.Line();
        } else {
            LogicalAddress(out, at, false);
        }
        // Flushing after each frame keeps the lines so far if looking up a later frame fails. At
        // least one frame is listed, so the heading is flushed too.
        out.Flush();
    }
}

} // namespace

cCrashReporter::cCrashReporter() : mPrevious(SetUnhandledExceptionFilter(&cCrashReporter::FilterException)) {}

cCrashReporter::~cCrashReporter() { SetUnhandledExceptionFilter(mPrevious); }

cCrashReporter& cCrashReporter::GetInstance()
{
    // The first call installs the filter; destruction at program exit puts the previous one back.
    static cCrashReporter reporter;
    return reporter;
}

LONG cCrashReporter::FilterException(EXCEPTION_POINTERS* exception)
{
    GetInstance().WriteReport(exception);
    // The exception stays unhandled, so the process still ends as it would have without the
    // report.
    return EXCEPTION_CONTINUE_SEARCH;
}

const char* cCrashReporter::ExceptionName(DWORD code)
{
    for (const cExceptionName& row : kNames)
        if (row.code == code)
            return row.name;
    return ""; // the system has no text for other codes here
}

void cCrashReporter::WriteReport(const EXCEPTION_POINTERS* exception) const
{
    SetErrorMode(SEM_NOGPFAULTERRORBOX);
    cReportWriter out;
    out.Text("*************** Unhandled exception!! ***************");
    out.Line();
    out.Flush();
    if (!exception || !exception->ExceptionRecord)
        return;
    const EXCEPTION_RECORD& record = *exception->ExceptionRecord;

    // An access violation reads "Exception: ACCESS_VIOLATION( 0xc0000005 )". A code outside the
    // table leaves the name empty, and the number still identifies it.
    out.Text("Exception: ");
    out.Text(ExceptionName(record.ExceptionCode));
    out.Text("( 0x");
    out.Hex(record.ExceptionCode);
    out.Text(" )");
    out.Line();
    out.Flush();

    WriteFaultAddress(out, record);
    if (const CONTEXT* c = exception->ContextRecord)
        WriteRegisters(out, c);
    out.Flush();
    WriteCallStack(out, record);
}

// Call once before RestoreNewHandler: a second call would save ThrowBadAlloc as the previous
// handler and lose the real one.
void InstallNewHandler() { gPreviousNewHandler = std::set_new_handler(&ThrowBadAlloc); }

void RestoreNewHandler() { std::set_new_handler(gPreviousNewHandler); }
