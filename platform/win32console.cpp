/*
 * Offers Win32-style console calls on a Linux terminal: opening it, reading and changing its echo,
 * line and signal modes, dropping unread input and handing out handles for the standard streams.
 * The first SetConsoleMode that departs from the current settings saves them and installs signal
 * handlers. The settings come back when the original mode is asked for again, at exit, or on one
 * of the handled signals. There is one saved set for the whole process, not one per handle.
 * Callers reach the backend through ConsoleBackend, which SetConsoleBackend can point elsewhere.
 */
#include "platform/win32console.h"
#include "platform/linuxfile.h"
#include "platform/nodestructor.h"
#include "platform/uniquefd.h"
#include "platform/win32file.h"
#include "platform/win32process.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <termios.h>
#include <unistd.h>

namespace {

// The terminal's settings before the first change, and the descriptor to put
// them back on. Written under gLock; the signal handler reads them only while
// gArmed is set.
std::mutex gLock;
// While this is set, gSavedFd, gOriginal and gPrevious hold what RestoreSaved needs.
std::atomic<bool> gArmed{false};
int gSavedFd = -1;
struct termios gOriginal;

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
struct sigaction gPrevious[std::size(kSignals)];

tcflag_t ModeFlags(DWORD mode)
{
    tcflag_t flags = 0;
    if (mode & ENABLE_ECHO_INPUT)
        flags |= ECHO;
    if (mode & ENABLE_LINE_INPUT)
        flags |= ICANON;
    if (mode & ENABLE_PROCESSED_INPUT)
        flags |= ISIG;
    return flags;
}

// The only local flags SetConsoleMode touches; ModeFlags must not return a bit outside this set.
constexpr tcflag_t kModeFlags = ECHO | ICANON | ISIG;

// Puts back the saved settings and the previous signal dispositions. Only
// async-signal-safe calls: it runs in the signal handler too.
void RestoreSaved()
{
    // The exchange lets one caller alone do the restoring, so a signal that arrives during a
    // normal restore finds nothing left to do.
    if (!gArmed.exchange(false))
        return;
    ::tcsetattr(gSavedFd, TCSANOW, &gOriginal);
    for (size_t i = 0; i < std::size(kSignals); ++i)
        ::sigaction(kSignals[i], &gPrevious[i], nullptr);
    cUniqueFd(std::exchange(gSavedFd, -1)).Reset(); // errno kept, as a handler must
}

void OnSignal(int signal)
{
    int saved = errno;
    RestoreSaved();
    ::raise(signal); // delivered with its previous disposition once this returns
    errno = saved;
}

void RestoreAtExit()
{
    std::lock_guard<std::mutex> guard(gLock);
    RestoreSaved();
}

// Saves the settings and arms the handlers; false with the last error set.
bool Arm(int fd, const struct termios& original)
{
    static const bool registered = (std::atexit(RestoreAtExit), true);
    (void)registered;
    // A private copy, so the settings can still be restored after the caller closes its handle.
    // Starting at 3 keeps it out of the place of a closed standard stream.
    int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (copy < 0) {
        SetLastErrorFromErrno();
        return false;
    }
    gSavedFd = copy;
    gOriginal = original;
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    // Blocks all the handled signals while the handler runs, so a second one can't interrupt the
    // restore.
    for (int s : kSignals)
        sigaddset(&action.sa_mask, s);
    for (size_t i = 0; i < std::size(kSignals); ++i)
        ::sigaction(kSignals[i], &action, &gPrevious[i]);
    // Set last, because RestoreSaved relies on everything stored above once it sees the flag.
    gArmed.store(true);
    return true;
}

// The terminal behind a handle; -1 with ERROR_INVALID_HANDLE for anything
// else.
int TerminalOf(HANDLE console)
{
    int fd = LinuxFileDescriptor(console);
    if (fd < 0)
        return -1;
    if (!::isatty(fd)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return -1;
    }
    return fd;
}

class cLinuxConsoleBackend : public iConsoleBackend {
public:
    HANDLE OpenConsoleInput(DWORD access, DWORD shareMode, DWORD disposition) override;
    BOOL GetConsoleMode(HANDLE console, LPDWORD mode) override;
    BOOL SetConsoleMode(HANDLE console, DWORD mode) override;
    BOOL FlushConsoleInputBuffer(HANDLE console) override;
    HANDLE GetStdHandle(DWORD which) override;

private:
    std::mutex mStdLock;
    // Indexed by standard descriptor number, 0 to 2; null until first asked for.
    HANDLE mStd[3] = {nullptr, nullptr, nullptr};
};

HANDLE cLinuxConsoleBackend::OpenConsoleInput(DWORD access, DWORD, DWORD disposition)
{
    if (disposition != OPEN_EXISTING) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    int fd;
    do
        fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        // ENXIO is what open answers when the process has no controlling terminal.
        SetLastError(errno == ENXIO || errno == ENOENT ? ERROR_FILE_NOT_FOUND : Win32ErrorFromErrno(errno));
        return INVALID_HANDLE_VALUE;
    }
    auto file = std::make_shared<cLinuxFile>(cUniqueFd(fd), (access & (GENERIC_READ | GENERIC_ALL)) != 0,
                                             (access & (GENERIC_WRITE | GENERIC_ALL)) != 0, false);
    file->readsOnce = true;
    SetLastError(ERROR_SUCCESS);
    return RegisterHandle(std::move(file));
}

BOOL cLinuxConsoleBackend::GetConsoleMode(HANDLE console, LPDWORD mode)
{
    int fd = TerminalOf(console);
    if (fd < 0)
        return FALSE;
    if (!mode) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    struct termios t;
    if (::tcgetattr(fd, &t) != 0) {
        SetLastErrorFromErrno();
        return FALSE;
    }
    DWORD answer = 0;
    if (t.c_lflag & ECHO)
        answer |= ENABLE_ECHO_INPUT;
    if (t.c_lflag & ICANON)
        answer |= ENABLE_LINE_INPUT;
    if (t.c_lflag & ISIG)
        answer |= ENABLE_PROCESSED_INPUT;
    *mode = answer;
    return TRUE;
}

BOOL cLinuxConsoleBackend::SetConsoleMode(HANDLE console, DWORD mode)
{
    if (!(mode & ENABLE_ECHO_INPUT))
        ProtectProcessMemory(); // a secret is to be typed
    int fd = TerminalOf(console);
    if (fd < 0)
        return FALSE;
    std::lock_guard<std::mutex> guard(gLock);
    struct termios now;
    if (::tcgetattr(fd, &now) != 0) {
        SetLastErrorFromErrno();
        return FALSE;
    }
    // Compares with the settings from before the first change, not the current ones, so asking for
    // the original mode again ends the change and removes the handlers.
    const struct termios& original = gArmed.load() ? gOriginal : now;
    if ((original.c_lflag & kModeFlags) == ModeFlags(mode)) {
        if (gArmed.load()) {
            RestoreSaved();
            return TRUE;
        }
        return TRUE; // nothing changes
    }
    // Starts from the current settings, so everything outside the three mode flags is kept.
    struct termios wanted = now;
    wanted.c_lflag = (wanted.c_lflag & ~kModeFlags) | ModeFlags(mode);
    // Arming comes before the change, so a signal just after it still finds settings to restore. A
    // second change doesn't arm again, which would save the already changed settings as the
    // original.
    if (!gArmed.load() && !Arm(fd, now))
        return FALSE;
    if (::tcsetattr(fd, TCSANOW, &wanted) != 0) {
        // The error is recorded first because the calls in RestoreSaved may change errno.
        SetLastErrorFromErrno();
        RestoreSaved();
        return FALSE;
    }
    return TRUE;
}

BOOL cLinuxConsoleBackend::FlushConsoleInputBuffer(HANDLE console)
{
    int fd = TerminalOf(console);
    if (fd < 0)
        return FALSE;
    if (::tcflush(fd, TCIFLUSH) != 0) {
        SetLastErrorFromErrno();
        return FALSE;
    }
    return TRUE;
}

HANDLE cLinuxConsoleBackend::GetStdHandle(DWORD which)
{
    int index;
    switch (which) {
    case STD_INPUT_HANDLE:
        index = 0;
        break;
    case STD_OUTPUT_HANDLE:
        index = 1;
        break;
    case STD_ERROR_HANDLE:
        index = 2;
        break;
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    std::lock_guard<std::mutex> guard(mStdLock);
    // Repeated calls share one handle; if it no longer leads to a descriptor, a new one is made.
    if (mStd[index] && LinuxFileDescriptor(mStd[index]) >= 0)
        return mStd[index];
    // The handle gets a duplicate, so closing it leaves the real standard stream open. EBADF here
    // means that stream is itself closed.
    int fd = ::fcntl(index, F_DUPFD_CLOEXEC, 3);
    if (fd < 0) {
        SetLastError(errno == EBADF ? ERROR_INVALID_HANDLE : Win32ErrorFromErrno(errno));
        return INVALID_HANDLE_VALUE;
    }
    auto file = std::make_shared<cLinuxFile>(cUniqueFd(fd), index == 0, index != 0, false);
    file->readsOnce = true;
    mStd[index] = RegisterHandle(std::move(file));
    return mStd[index];
}

std::atomic<iConsoleBackend*> gBackend{nullptr};

} // namespace

bool IsConsoleInputName(LPCWSTR fileName)
{
    static const char16_t kName[] = u"CONIN$";
    if (!fileName)
        return false;
    // Folds only ASCII letters and stops at the first difference, so it never reads past the end
    // of either name: conin$ matches, while CONIN$x fails where x meets the terminator.
    for (size_t i = 0;; ++i) {
        char16_t a = fileName[i], b = kName[i];
        if (a >= u'a' && a <= u'z')
            a = static_cast<char16_t>(a - u'a' + u'A');
        if (a != b)
            return false;
        if (b == 0)
            return true;
    }
}

iConsoleBackend& LinuxConsoleBackend()
{
    static tNoDestructor<cLinuxConsoleBackend> backend;
    return *backend;
}

iConsoleBackend& ConsoleBackend()
{
    iConsoleBackend* b = gBackend.load(std::memory_order_acquire);
    return b ? *b : LinuxConsoleBackend();
}

// Null selects the Linux backend again. The result is never null and can be passed back later to
// undo the change; neither backend is deleted here.
iConsoleBackend* SetConsoleBackend(iConsoleBackend* backend)
{
    iConsoleBackend* old = gBackend.exchange(backend, std::memory_order_acq_rel);
    return old ? old : &LinuxConsoleBackend();
}
