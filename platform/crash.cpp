/*
 * Turns fault signals into structured exceptions for one process-wide filter, and offers what a
 * filter needs for its report: describing a code address, capturing the call stack and writing to
 * standard error. SetUnhandledExceptionFilter sets memory aside and installs OnFault; on a signal,
 * OnFault builds the context and the record with FillContext and CodeOf, calls the filter and acts
 * on its answer. The demangling buffer is shared state that Prepare creates, so symbols come out
 * demangled only after a filter has been installed once.
 */
#include "platform/crash.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <dlfcn.h>
#include <elf.h>
#include <execinfo.h>
#include <link.h>
#include <ucontext.h>
#include <unistd.h>

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP};
constexpr int kSignalCount = sizeof kSignals / sizeof kSignals[0];

std::atomic<LPTOP_LEVEL_EXCEPTION_FILTER> gFilter{nullptr};
// Slot i holds the action kSignals[i] had before installation; it has meaning only while
// gInstalled is true.
struct sigaction gPrevious[kSignalCount];
bool gInstalled = false;
std::atomic<UINT> gErrorMode{0};

// The alternate stack, and the demangler's buffer: both set aside before any
// fault, since the handler must not allocate.
constexpr size_t kAltStackSize = 64 * 1024;
char* gAltStack = nullptr;
char* gDemangleBuffer = nullptr;
size_t gDemangleSize = 0;

DWORD CodeOf(int sig, const siginfo_t* info, uintptr_t sp)
{
    switch (sig) {
    case SIGSEGV: {
        uintptr_t a = reinterpret_cast<uintptr_t>(info->si_addr);
        // A fault from 64 KiB below the stack pointer to just under 4 KiB above it counts as
        // running off the stack. With sp at 0x7f0000100000, an access at 0x7f00000ffff8 is a stack
        // overflow, while one at address 0 is an access violation.
        if (a + 65536 >= sp && a < sp + 4096)
            return EXCEPTION_STACK_OVERFLOW;
        return EXCEPTION_ACCESS_VIOLATION;
    }
    case SIGBUS:
        return info->si_code == BUS_ADRALN ? EXCEPTION_DATATYPE_MISALIGNMENT : EXCEPTION_IN_PAGE_ERROR;
    case SIGILL:
        return info->si_code == ILL_PRVOPC || info->si_code == ILL_PRVREG ? EXCEPTION_PRIV_INSTRUCTION
                                                                          : EXCEPTION_ILLEGAL_INSTRUCTION;
    case SIGFPE:
        switch (info->si_code) {
        case FPE_INTDIV: return EXCEPTION_INT_DIVIDE_BY_ZERO;
        case FPE_INTOVF: return EXCEPTION_INT_OVERFLOW;
        case FPE_FLTDIV: return EXCEPTION_FLT_DIVIDE_BY_ZERO;
        case FPE_FLTOVF: return EXCEPTION_FLT_OVERFLOW;
        case FPE_FLTUND: return EXCEPTION_FLT_UNDERFLOW;
        case FPE_FLTRES: return EXCEPTION_FLT_INEXACT_RESULT;
        case FPE_FLTSUB: return EXCEPTION_ARRAY_BOUNDS_EXCEEDED;
        default: return EXCEPTION_FLT_INVALID_OPERATION;
        }
    case SIGTRAP:
        return info->si_code == TRAP_TRACE ? EXCEPTION_SINGLE_STEP : EXCEPTION_BREAKPOINT;
    default:
        return EXCEPTION_NONCONTINUABLE_EXCEPTION;
    }
}

void FillContext(const void* uc, CONTEXT& c, void*& pc)
{
    std::memset(&c, 0, sizeof c);
    pc = nullptr;
#if defined(__x86_64__)
    const mcontext_t& m = static_cast<const ucontext_t*>(uc)->uc_mcontext;
    c.Rax = m.gregs[REG_RAX];
    c.Rbx = m.gregs[REG_RBX];
    c.Rcx = m.gregs[REG_RCX];
    c.Rdx = m.gregs[REG_RDX];
    c.Rsi = m.gregs[REG_RSI];
    c.Rdi = m.gregs[REG_RDI];
    c.Rbp = m.gregs[REG_RBP];
    c.Rsp = m.gregs[REG_RSP];
    c.R8 = m.gregs[REG_R8];
    c.R9 = m.gregs[REG_R9];
    c.R10 = m.gregs[REG_R10];
    c.R11 = m.gregs[REG_R11];
    c.R12 = m.gregs[REG_R12];
    c.R13 = m.gregs[REG_R13];
    c.R14 = m.gregs[REG_R14];
    c.R15 = m.gregs[REG_R15];
    c.Rip = m.gregs[REG_RIP];
    c.EFlags = m.gregs[REG_EFL];
    // One register word packs four 16-bit selectors: CS in the low bits, then GS, FS and SS. DS
    // and ES are not in it and stay zero.
    uint64_t csgsfs = static_cast<uint64_t>(m.gregs[REG_CSGSFS]);
    c.SegCs = static_cast<uint16_t>(csgsfs);
    c.SegGs = static_cast<uint16_t>(csgsfs >> 16);
    c.SegFs = static_cast<uint16_t>(csgsfs >> 32);
    c.SegSs = static_cast<uint16_t>(csgsfs >> 48);
    pc = reinterpret_cast<void*>(c.Rip);
#else
    (void)uc;
#endif
}

void OnFault(int sig, siginfo_t* info, void* uc)
{
    // The filter's system calls may change errno, and the interrupted code must find it unchanged
    // if execution continues.
    int savedErrno = errno;
    CONTEXT context;
    void* pc;
    FillContext(uc, context, pc);
    EXCEPTION_RECORD record;
    std::memset(&record, 0, sizeof record);
    record.ExceptionCode = CodeOf(sig, info, static_cast<uintptr_t>(context.Rsp));
    // Without a program counter, as on machines other than x86-64, the address reported with the
    // signal stands in.
    record.ExceptionAddress = pc ? pc : info->si_addr;
    record.NumberParameters = 2;
    record.ExceptionInformation[1] = reinterpret_cast<uintptr_t>(info->si_addr);
    record.Signal = sig;
    EXCEPTION_POINTERS pointers{&record, &context};

    LONG disposition = EXCEPTION_CONTINUE_SEARCH;
    LPTOP_LEVEL_EXCEPTION_FILTER filter = gFilter.load();
    if (filter)
        disposition = filter(&pointers);
    errno = savedErrno;
    // Returning resumes the thread where it was interrupted, so a faulting instruction runs again.
    // The context is a copy: changes the filter makes to it do not reach the registers.
    if (disposition == EXCEPTION_CONTINUE_EXECUTION)
        return;
    // _exit skips the atexit handlers and stdio flushing, which must not run in a signal handler.
    // The status is the low byte of the code with the top bit set: 0xC0000005 gives 0x85, or 133.
    if (disposition == EXCEPTION_EXECUTE_HANDLER)
        ::_exit(static_cast<int>(record.ExceptionCode & 0xFF) | 0x80);
    // The default action: the signal is blocked while this handler runs, so
    // it arrives, with its default action, as soon as the handler returns.
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

// Allocates on the first call only; a later installation reuses the same buffers and just
// registers the stack again.
void Prepare()
{
    if (!gAltStack) {
        gAltStack = static_cast<char*>(std::malloc(kAltStackSize));
        gDemangleSize = 4096;
        gDemangleBuffer = static_cast<char*>(std::malloc(gDemangleSize));
        // The first backtrace loads the unwinder; do it now, not in a fault.
        void* frames[4];
        ::backtrace(frames, 4);
    }
    stack_t ss;
    std::memset(&ss, 0, sizeof ss);
    ss.ss_sp = gAltStack;
    ss.ss_size = kAltStackSize;
    ::sigaltstack(&ss, nullptr);
}

} // namespace

// Only a change between no filter and some filter touches the signal actions; replacing one filter
// by another just swaps the pointer. Installing twice would save OnFault itself in gPrevious, and
// removal could no longer restore the real earlier actions.
LPTOP_LEVEL_EXCEPTION_FILTER SetUnhandledExceptionFilter(LPTOP_LEVEL_EXCEPTION_FILTER filter)
{
    // The filter is stored before the handlers go in, so a fault right after installation already
    // finds it.
    LPTOP_LEVEL_EXCEPTION_FILTER old = gFilter.exchange(filter);
    if (filter && !gInstalled) {
        Prepare();
        struct sigaction sa;
        std::memset(&sa, 0, sizeof sa);
        sa.sa_sigaction = OnFault;
        sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&sa.sa_mask);
        for (int i = 0; i < kSignalCount; ++i)
            ::sigaction(kSignals[i], &sa, &gPrevious[i]);
        gInstalled = true;
    } else if (!filter && gInstalled) {
        for (int i = 0; i < kSignalCount; ++i)
            ::sigaction(kSignals[i], &gPrevious[i], nullptr);
        gInstalled = false;
    }
    return old;
}

UINT SetErrorMode(UINT mode) { return gErrorMode.exchange(mode); }

bool DescribeCodeAddress(const void* address, cCodeLocation& location)
{
    // Zeroing also provides the terminators: each strncpy below copies at most one byte less than
    // its buffer holds.
    std::memset(&location, 0, sizeof location);
    Dl_info info;
    if (!address || ::dladdr(address, &info) == 0 || !info.dli_fbase)
        return false;
    if (info.dli_fname) {
        std::strncpy(location.module, info.dli_fname, sizeof location.module - 1);
        location.haveModule = true;
    }
    uintptr_t base = reinterpret_cast<uintptr_t>(info.dli_fbase);
    uintptr_t offset = reinterpret_cast<uintptr_t>(address) - base;
    // This offset from the load base stands if no segment matches; section then stays 0.
    location.offset = offset;
    // The loadable segments of the object, from its ELF header as mapped.
    const auto* ehdr = reinterpret_cast<const ElfW(Ehdr)*>(base);
    if (std::memcmp(ehdr->e_ident, ELFMAG, SELFMAG) == 0) {
        const auto* phdr = reinterpret_cast<const ElfW(Phdr)*>(base + ehdr->e_phoff);
        unsigned number = 0;
        for (int i = 0; i < ehdr->e_phnum; ++i) {
            if (phdr[i].p_type != PT_LOAD)
                continue;
            ++number;
            // For a second loadable segment at 0x1000 with size 0x500, offset 0x1234 gives section
            // 2 and offset 0x234.
            if (offset >= phdr[i].p_vaddr && offset < phdr[i].p_vaddr + phdr[i].p_memsz) {
                location.section = number;
                location.offset = offset - phdr[i].p_vaddr;
                break;
            }
        }
    }
    if (info.dli_sname && info.dli_saddr) {
        int status = -1;
        size_t size = gDemangleSize;
        // The demangler may reallocate the buffer it is given, which is why that buffer comes from
        // malloc. When it fails, as for a plain C name, the raw symbol is used.
        char* out = gDemangleBuffer ? abi::__cxa_demangle(info.dli_sname, gDemangleBuffer, &size, &status) : nullptr;
        if (out && status == 0) {
            gDemangleBuffer = out; // the demangler may have grown it
            gDemangleSize = size > gDemangleSize ? size : gDemangleSize;
            std::strncpy(location.symbol, out, sizeof location.symbol - 1);
        } else {
            std::strncpy(location.symbol, info.dli_sname, sizeof location.symbol - 1);
        }
        location.displacement = reinterpret_cast<uintptr_t>(address) - reinterpret_cast<uintptr_t>(info.dli_saddr);
        location.haveSymbol = true;
    }
    return location.haveModule;
}

int CaptureCallStack(void** frames, int maxFrames) { return ::backtrace(frames, maxFrames); }

// write may take fewer bytes than asked, so the loop goes on with the rest. An interrupted call is
// repeated; another error, or a zero result, ends the output without telling the caller.
void WriteToStandardError(const char* bytes, size_t count)
{
    while (count > 0) {
        ssize_t n = ::write(STDERR_FILENO, bytes, count);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        bytes += n;
        count -= static_cast<size_t>(n);
    }
}
