/*
 * Starts Linux child processes behind Win32-style calls and write-only stdio pipes, and lets
 * callers wait for them and read their exit codes. A command is turned into native bytes and
 * collected in a cSpawn, which Spawn hands to posix_spawn. For a child that can be waited for, the
 * pid then belongs to a cChild, shared by the process and thread handles or kept in gPipes until
 * ClosePipe. Such a start first takes a counted hold that makes this process ignore SIGINT and
 * SIGQUIT, and the cChild gives it back once. Calls reach a replaceable backend, the Linux one by
 * default.
 */
#include "platform/win32process.h"
#include "platform/drivemap.h"
#include "platform/handles.h"
#include "platform/linuxfile.h"
#include "platform/nativetext.h"
#include "platform/nodestructor.h"
#include "platform/uniquefd.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

// --- SIGINT and SIGQUIT while a waited-for child runs -----------------------

std::mutex gSignalLock;
// Counts the holds outstanding. The two saved actions below mean something only while it is above
// zero; gSignalLock guards the three together.
int gSignalHolds = 0;
struct sigaction gOldInt;
struct sigaction gOldQuit;

void HoldInteractiveSignals()
{
    std::lock_guard<std::mutex> guard(gSignalLock);
    // The first hold alone swaps the actions. If a second child's hold swapped them again, it
    // would save SIG_IGN as the old action and the caller's own would be lost.
    if (gSignalHolds++ == 0) {
        struct sigaction ignore;
        std::memset(&ignore, 0, sizeof ignore);
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        ::sigaction(SIGINT, &ignore, &gOldInt);
        ::sigaction(SIGQUIT, &ignore, &gOldQuit);
    }
}

void ReleaseInteractiveSignals()
{
    std::lock_guard<std::mutex> guard(gSignalLock);
    // With two holds, the first release goes from 2 to 1 and changes nothing; the second reaches 0
    // and restores. A release at zero does nothing.
    if (gSignalHolds > 0 && --gSignalHolds == 0) {
        ::sigaction(SIGINT, &gOldInt, nullptr);
        ::sigaction(SIGQUIT, &gOldQuit, nullptr);
    }
}

void IgnoreBrokenPipes()
{
    static std::once_flag once;
    // Writing to a pipe whose reader has gone raises SIGPIPE, which by default ends the process;
    // once ignored, the write fails with EPIPE instead. An action the program has set for itself
    // is left alone.
    std::call_once(once, [] {
        struct sigaction current;
        if (::sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL)
            ::signal(SIGPIPE, SIG_IGN);
    });
}

// --- the spawn core -----------------------------------------------------------

// What one start asks for. Descriptors -1 are inherited as they are.
struct cSpawn {
    std::string program; // searched on PATH when it holds no '/'
    std::vector<std::string> arguments;
    // Borrowed: the vector has to outlive the call to Spawn.
    const std::vector<std::string>* environment = nullptr; // null: the caller's
    std::string directory;                                 // empty: the caller's
    int stdIn = -1;
    int stdOut = -1;
    int stdErr = -1;
    bool inputPipe = false; // standard input from a new pipe; *pipeWrite gets its write end
};

// A descriptor at 3 or above, close-on-exec, so that a dup2 onto 0, 1 or 2
// never meets itself.
cUniqueFd HighDescriptor(cUniqueFd fd)
{
    // pipe2 hands out the lowest free numbers, so it can return 0, 1 or 2 when the caller runs
    // with a standard stream closed.
    if (fd.Get() > 2)
        return fd;
    // The low one is closed on return, errno kept.
    return cUniqueFd(::fcntl(fd.Get(), F_DUPFD_CLOEXEC, 3));
}

// Starts the child; 0 and its pid, or the errno of the failure.
int Spawn(const cSpawn& s, pid_t& pid, cUniqueFd* pipeWrite)
{
    if (s.program.empty() || s.arguments.empty())
        return ENOENT;
    cUniqueFd readEnd;
    cUniqueFd writeEnd;
    if (s.inputPipe) {
        int pipeFds[2] = {-1, -1};
        if (::pipe2(pipeFds, O_CLOEXEC) != 0)
            return errno;
        readEnd = HighDescriptor(cUniqueFd(pipeFds[0]));
        writeEnd = HighDescriptor(cUniqueFd(pipeFds[1]));
        if (!readEnd || !writeEnd)
            return errno;
    }

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    // Ignored signals stay ignored across exec, so without this the child would inherit the
    // SIG_IGN set here for broken pipes and by the signal hold. The blocked-signal mask is
    // inherited too, hence the empty one below.
    for (int sig : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM})
        sigaddset(&defaults, sig);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    int stdIn = s.inputPipe ? readEnd.Get() : s.stdIn;
    const int wanted[3] = {stdIn, s.stdOut, s.stdErr};
    // The copy that dup2 makes carries no close-on-exec flag, so the child keeps it, while the
    // pipe's original ends close at exec.
    for (int target = 0; target < 3; ++target) {
        if (wanted[target] >= 0)
            posix_spawn_file_actions_adddup2(&actions, wanted[target], target);
    }
    // The child changes directory before its exec, so a relative program path holding a '/' is
    // looked up from the new directory.
    if (!s.directory.empty())
        posix_spawn_file_actions_addchdir_np(&actions, s.directory.c_str());

    // argv and envp point into the strings of s, which must stay unchanged until the spawn call
    // returns. Both lists end with a null pointer.
    std::vector<char*> argv;
    for (const std::string& a : s.arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    char** env = environ;
    if (s.environment) {
        for (const std::string& e : *s.environment)
            envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        env = envp.data();
    }

    // These calls return the error number rather than setting errno. The PATH searched is this
    // process's own, even when s.environment carries a different one.
    int err = s.program.find('/') == std::string::npos
                  ? ::posix_spawnp(&pid, s.program.c_str(), &actions, &attributes, argv.data(), env)
                  : ::posix_spawn(&pid, s.program.c_str(), &actions, &attributes, argv.data(), env);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);

    // The child has its own copy by now. If this process kept a read end open, writing after the
    // child's death would not fail with EPIPE.
    readEnd.Reset();
    if (s.inputPipe && err == 0)
        *pipeWrite = std::move(writeEnd);
    return err;
}

// The exit code of a wait status: the code, or 128 + n for signal n.
DWORD ExitCodeOfStatus(int status)
{
    if (WIFEXITED(status))
        return static_cast<DWORD>(WEXITSTATUS(status));
    // A child killed by SIGKILL (9) gives 137, the number a shell would report.
    if (WIFSIGNALED(status))
        return 128 + static_cast<DWORD>(WTERMSIG(status));
    return 255;
}

// Waits for a child without a time limit; its exit code, or -1 (errno set).
int WaitForChild(pid_t pid)
{
    int status = 0;
    for (;;) {
        pid_t r = ::waitpid(pid, &status, 0);
        if (r == pid)
            return static_cast<int>(ExitCodeOfStatus(status));
        // A caught signal interrupts waitpid with EINTR and the wait goes on; another error, such
        // as ECHILD for a child already reaped, ends it.
        if (r < 0 && errno != EINTR)
            return -1;
    }
}

// Reaps a child nobody will wait for, on a thread of its own.
void ReapInBackground(pid_t pid)
{
    // Without a waitpid the ended child would stay a zombie as long as this process lives. The
    // lambda copies the pid, so nothing of the caller's has to outlive the call.
    std::thread([pid] { WaitForChild(pid); }).detach();
}

// The Win32 code of a start that failed.
DWORD ErrorOfSpawn(int err)
{
    switch (err) {
    case ENOEXEC:
        return ERROR_BAD_EXE_FORMAT;
    case ELOOP:
        return ERROR_PATH_NOT_FOUND;
    default:
        return Win32ErrorFromErrno(err);
    }
}

// --- process handles ----------------------------------------------------------

// One child that the caller may wait for. The pid is waited for only while
// the child is not yet reaped, so it never names another process.
class cChild {
public:
    // Where pidfd_open fails, mPidFd holds no descriptor and Wait falls back to waitid or short
    // sleeps. Passing true for holdsSignals hands over a hold the caller has already taken.
    cChild(pid_t pid, bool holdsSignals)
        : mPid(pid), mPidFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0))), mHoldsSignals(holdsSignals)
    {
    }
    ~cChild()
    {
        std::lock_guard<std::mutex> guard(mLock);
        mPidFd.Reset();
        // A child not yet reaped goes to a background thread, so dropping the last reference
        // neither blocks until it ends nor leaves a zombie.
        if (!mReaped)
            ReapInBackground(mPid);
        ReleaseSignalsLocked();
    }
    cChild(const cChild&) = delete;
    cChild& operator=(const cChild&) = delete;

    pid_t Pid() const { return mPid; }

    // True when the child has ended; waits at most `milliseconds`.
    bool Wait(DWORD milliseconds)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        for (;;) {
            // Reaping is tried before the deadline is looked at, so a wait of 0 milliseconds is a
            // plain query of whether the child has ended.
            if (TryReap())
                return true;
            int left = -1;
            if (milliseconds != INFINITE) {
                // The remainder is worked out afresh on each pass, because poll can return early
                // when a signal arrives.
                auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now());
                if (rest.count() <= 0)
                    return false;
                // poll takes an int, while a DWORD can exceed its range. One sleep is capped at 1
                // << 30 ms, about 12 days, and the loop then goes round again.
                left = static_cast<int>(std::min<long long>(rest.count(), 1 << 30));
            }
            if (mPidFd) {
                // A pidfd becomes readable when its process ends. poll does not reap, so the next
                // TryReap still finds the status.
                struct pollfd p = {mPidFd.Get(), POLLIN, 0};
                ::poll(&p, 1, left);
            } else if (left < 0) {
                // WNOWAIT leaves the child waitable, so the status is still there for TryReap to
                // collect. mLock is not held during the block, and other threads can go on asking
                // for the exit code.
                siginfo_t info;
                ::waitid(P_PID, static_cast<id_t>(mPid), &info, WEXITED | WNOWAIT);
            } else {
                // With neither a pidfd nor an endless wait, the child is checked at intervals of
                // about 5 ms, or less near the deadline.
                std::this_thread::sleep_for(std::chrono::milliseconds(std::min(left, 5)));
            }
        }
    }

    // The exit code, STILL_ACTIVE while the child runs.
    DWORD ExitCode()
    {
        // Reaping first lets a child that ended without a Wait be noticed. Codes from
        // ExitCodeOfStatus lie between 0 and 255, so none can be mistaken for STILL_ACTIVE (259).
        TryReap();
        std::lock_guard<std::mutex> guard(mLock);
        return mReaped ? mExitCode : STILL_ACTIVE;
    }

    // The caller no longer waits: SIGINT and SIGQUIT are its own again.
    void ReleaseSignals()
    {
        std::lock_guard<std::mutex> guard(mLock);
        ReleaseSignalsLocked();
    }

private:
    bool TryReap()
    {
        // The lock keeps two waiting threads from both calling waitpid: the second finds mReaped
        // set and returns true with the exit code already stored.
        std::lock_guard<std::mutex> guard(mLock);
        if (mReaped)
            return true;
        int status = 0;
        pid_t r;
        do {
            r = ::waitpid(mPid, &status, WNOHANG);
        } while (r < 0 && errno == EINTR);
        if (r == mPid) {
            mExitCode = ExitCodeOfStatus(status);
        } else if (r < 0) {
            mExitCode = 255; // reaped elsewhere (SIGCHLD ignored): the code is lost
        } else {
            return false;
        }
        // Once waitpid has succeeded the kernel may give the pid to another process. Setting
        // mReaped under the same lock keeps later TryReap calls and the destructor from waiting on
        // it.
        mReaped = true;
        ReleaseSignalsLocked();
        return true;
    }

    // mLock must be held. Clearing the flag makes the release happen once, whichever comes first:
    // the reaping, the process handle's Release or the destructor.
    void ReleaseSignalsLocked()
    {
        if (mHoldsSignals) {
            mHoldsSignals = false;
            ReleaseInteractiveSignals();
        }
    }

    std::mutex mLock;
    pid_t mPid;
    cUniqueFd mPidFd;
    bool mReaped = false;
    bool mHoldsSignals;
    DWORD mExitCode = STILL_ACTIVE;
};

// The process and the thread handle both stand for the child.
class cChildHandle : public cHandleObject {
public:
    explicit cChildHandle(std::shared_ptr<cChild> child) : child(std::move(child)) {}
    std::shared_ptr<cChild> child;
};
class cProcessHandle : public cChildHandle {
public:
    using cChildHandle::cChildHandle;
    BOOL Release() override
    {
        // Gives up the signal hold and nothing else; the child runs on, and the thread handle may
        // still refer to it.
        child->ReleaseSignals();
        return TRUE;
    }
};
// Does not override Release, so letting go of the thread handle leaves the signals held for a
// caller still waiting on the process.
class cThreadHandle : public cChildHandle {
public:
    using cChildHandle::cChildHandle;
};

// --- pipes --------------------------------------------------------------------

std::mutex gPipeLock;
// Guarded by gPipeLock. An entry lives from StartPipe until ClosePipe takes it out.
std::map<FILE*, std::shared_ptr<cChild>> gPipes;

FILE* StartPipe(cSpawn& s)
{
    IgnoreBrokenPipes();
    s.inputPipe = true;
    // Taken before the spawn, so that there is no moment in which the child already runs and a
    // Ctrl+C would still interrupt this process.
    HoldInteractiveSignals();
    pid_t pid = 0;
    cUniqueFd writeEnd;
    int err = Spawn(s, pid, &writeEnd);
    if (err != 0) {
        ReleaseInteractiveSignals();
        errno = err;
        return nullptr;
    }
    auto child = std::make_shared<cChild>(pid, true);
    FILE* stream = ::fdopen(writeEnd.Get(), "w");
    if (!stream) {
        int saved = errno;
        // Closing the write end gives the child end of input. A child reading to the end would
        // otherwise never finish, and the endless wait below would not return.
        writeEnd.Reset();
        child->Wait(INFINITE);
        errno = saved;
        return nullptr;
    }
    (void)writeEnd.Release(); // the stream closes it
    std::lock_guard<std::mutex> guard(gPipeLock);
    gPipes[stream] = std::move(child);
    return stream;
}

// --- command lines --------------------------------------------------------------

bool IsBlank(TCHAR c) { return c == u' ' || c == u'\t'; }

// True for "X:\..." or "X:/...", X an ASCII letter: a name in drive form.
bool IsDriveForm(TSTRINGVIEW s)
{
    // The separator is required: C:\a is in drive form, while C:a is left as ordinary text.
    return s.size() >= 3 && HasDrivePrefix(s) && (s[2] == u'\\' || s[2] == u'/');
}

// An argument as the child gets it: a name in drive form becomes its path
// (left as it stands when its drive is not mapped); any other text its bytes.
bool ArgumentBytes(TSTRINGVIEW argument, std::string& out)
{
    if (IsDriveForm(argument)) {
        // Text that only looks like a mapped name is no failure here, so the last error is put
        // back before the plain conversion is tried.
        DWORD saved = GetLastError();
        if (NameToPath(argument, out))
            return true;
        SetLastError(saved);
    }
    if (!WideToNative(argument, out)) {
        SetLastError(ERROR_INVALID_NAME);
        return false;
    }
    return true;
}

// The program's path: drive form translated (an unmapped drive fails).
bool ProgramBytes(TSTRINGVIEW program, std::string& out)
{
    if (program.empty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    // A drive prefix is enough here, without a separator: C:a as a program goes through
    // NameToPath, while the same text as an argument keeps its characters.
    if (HasDrivePrefix(program))
        return NameToPath(program, out);
    if (!WideToNative(program, out)) {
        SetLastError(ERROR_INVALID_NAME);
        return false;
    }
    return true;
}

// The program and arguments of a command line; false with the last error set.
bool PrepareCommand(LPCWSTR applicationName, TSTRINGVIEW commandLine, bool haveCommandLine, cSpawn& s)
{
    std::vector<TSTRING> words = haveCommandLine ? SplitCommandLine(commandLine) : std::vector<TSTRING>{};
    // An application name takes precedence over the first word but does not replace it: with
    // /bin/ls and the command line "ls -l", /bin/ls runs and its arguments are ls and -l. Without
    // any words, the program's name becomes the first argument.
    TSTRING program = applicationName ? TSTRING(applicationName) : (words.empty() ? TSTRING() : words[0]);
    if (words.empty())
        words.push_back(program);
    if (!ProgramBytes(program, s.program))
        return false;
    for (size_t i = 0; i < words.size(); ++i) {
        std::string bytes;
        // The first word was the program and has been translated above, so the same bytes serve as
        // the child's first argument.
        if (i == 0 && !applicationName) {
            bytes = s.program;
        } else if (!ArgumentBytes(words[i], bytes)) {
            return false;
        }
        s.arguments.push_back(std::move(bytes));
    }
    return true;
}

// The strings of an environment block, up to the empty one.
bool EnvironmentStrings(LPVOID block, bool wide, std::vector<std::string>& out)
{
    // The strings lie end to end, each with its terminator: A=1, zero, B=2, zero, zero gives two
    // entries. An empty block gives an empty list, and the child then starts without variables.
    // Narrow strings are taken as native bytes, without conversion.
    if (wide) {
        const TCHAR* p = static_cast<const TCHAR*>(block);
        while (*p) {
            TSTRINGVIEW entry(p);
            std::string bytes;
            if (!WideToNative(entry, bytes)) {
                SetLastError(ERROR_INVALID_PARAMETER);
                return false;
            }
            out.push_back(std::move(bytes));
            p += entry.size() + 1;
        }
    } else {
        const char* p = static_cast<const char*>(block);
        while (*p) {
            out.emplace_back(p);
            p += out.back().size() + 1;
        }
    }
    return true;
}

// --- the Linux backend ------------------------------------------------------------

class cLinuxProcessBackend : public iProcessBackend {
public:
    // The security attributes and the inheritance flag have no effect, and of creationFlags only
    // CREATE_UNICODE_ENVIRONMENT is looked at.
    BOOL CreateProcessW(LPCWSTR applicationName, LPWSTR commandLine, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES,
                        BOOL, DWORD creationFlags, LPVOID environment, LPCWSTR currentDirectory,
                        LPSTARTUPINFOW startupInfo, LPPROCESS_INFORMATION processInformation) override
    {
        if (!processInformation || (!applicationName && !commandLine)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        cSpawn s;
        if (!PrepareCommand(applicationName, commandLine ? TSTRINGVIEW(commandLine) : TSTRINGVIEW(),
                            commandLine != nullptr, s))
            return FALSE;
        // Declared outside the block below because s keeps a pointer to it until Spawn returns.
        std::vector<std::string> env;
        if (environment) {
            if (!EnvironmentStrings(environment, (creationFlags & CREATE_UNICODE_ENVIRONMENT) != 0, env))
                return FALSE;
            s.environment = &env;
        }
        if (currentDirectory && !NameToPath(currentDirectory, s.directory))
            return FALSE;
        // With this flag set, each of the three handles must yield a descriptor; one that does not
        // fails the call before anything is started.
        if (startupInfo && (startupInfo->dwFlags & STARTF_USESTDHANDLES)) {
            int* targets[3] = {&s.stdIn, &s.stdOut, &s.stdErr};
            HANDLE given[3] = {startupInfo->hStdInput, startupInfo->hStdOutput, startupInfo->hStdError};
            for (int i = 0; i < 3; ++i) {
                *targets[i] = LinuxFileDescriptor(given[i]);
                if (*targets[i] < 0)
                    return FALSE;
            }
        }

        // Until the cChild exists, a failure has to give this hold back itself.
        HoldInteractiveSignals();
        pid_t pid = 0;
        int err = Spawn(s, pid, nullptr);
        if (err != 0) {
            ReleaseInteractiveSignals();
            SetLastError(ErrorOfSpawn(err));
            return FALSE;
        }
        auto child = std::make_shared<cChild>(pid, true);
        // Both handles share one cChild, so the status is collected once and seen through either.
        processInformation->hProcess = RegisterHandle(std::make_shared<cProcessHandle>(child));
        processInformation->hThread = RegisterHandle(std::make_shared<cThreadHandle>(child));
        processInformation->dwProcessId = static_cast<DWORD>(pid);
        // On Linux the first thread of a process has the pid as its thread id.
        processInformation->dwThreadId = static_cast<DWORD>(pid);
        return TRUE;
    }

    DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) override
    {
        std::shared_ptr<cChildHandle> h = LookupHandle<cChildHandle>(handle);
        if (!h)
            return WAIT_FAILED;
        return h->child->Wait(milliseconds) ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
    }

    BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode) override
    {
        std::shared_ptr<cProcessHandle> h = LookupHandle<cProcessHandle>(process);
        if (!h)
            return FALSE;
        if (!exitCode) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        *exitCode = h->child->ExitCode();
        return TRUE;
    }

    UINT WinExec(LPCSTR commandLine, UINT) override
    {
        cSpawn s;
        if (!commandLine || !PrepareCommand(nullptr, NativeToWide(commandLine), true, s)) {
            DWORD code = commandLine ? GetLastError() : ERROR_INVALID_PARAMETER;
            SetLastError(code == ERROR_PATH_NOT_FOUND ? ERROR_PATH_NOT_FOUND : ERROR_BAD_FORMAT);
            return code == ERROR_PATH_NOT_FOUND ? 3 : 11;
        }
        pid_t pid = 0;
        int err = Spawn(s, pid, nullptr);
        if (err != 0) {
            DWORD code = ErrorOfSpawn(err);
            UINT answer = code == ERROR_FILE_NOT_FOUND ? 2 : code == ERROR_PATH_NOT_FOUND ? 3 : 11;
            // The answers 2, 3 and 11 are also the numbers of the Win32 errors for file not found,
            // path not found and bad format, so one value serves both purposes.
            SetLastError(answer);
            return answer;
        }
        // No handle is given out, so no caller could wait for this child. For the same reason no
        // signal hold was taken.
        ReapInBackground(pid);
        return 33;
    }

    FILE* OpenCommandPipe(const TCHAR* command, const TCHAR* mode) override
    {
        // The three write modes are treated alike, since StartPipe opens the stream with "w"; a
        // null mode counts as empty and is refused.
        TSTRINGVIEW m = mode ? TSTRINGVIEW(mode) : TSTRINGVIEW();
        if (!command || !(m == u"w" || m == u"wt" || m == u"wb")) {
            errno = EINVAL;
            return nullptr;
        }
        cSpawn s;
        std::string bytes;
        if (!WideToNative(command, bytes)) {
            errno = EILSEQ;
            return nullptr;
        }
        s.program = "/bin/sh";
        // The whole command is one argument after -c, which leaves splitting, quoting and
        // expansion to the shell.
        s.arguments = {"sh", "-c", bytes};
        return StartPipe(s);
    }

    FILE* OpenProgramPipe(const std::vector<std::string>& arguments) override
    {
        if (arguments.empty() || arguments[0].empty()) {
            errno = EINVAL;
            return nullptr;
        }
        cSpawn s;
        // No shell takes part: blanks and quotes in the arguments reach the program as they are,
        // and a name without '/' is searched on PATH.
        s.program = arguments[0];
        s.arguments = arguments;
        return StartPipe(s);
    }

    int ClosePipe(FILE* stream) override
    {
        std::shared_ptr<cChild> child;
        {
            std::lock_guard<std::mutex> guard(gPipeLock);
            auto it = gPipes.find(stream);
            if (it == gPipes.end()) {
                errno = EINVAL;
                return -1;
            }
            // The entry goes before the stream is closed, because after fclose the same FILE
            // address may come back from a new StartPipe and would meet the old key. Closing a
            // stream twice finds no entry and gives EINVAL.
            child = std::move(it->second);
            gPipes.erase(it);
        }
        // fclose flushes what is buffered and closes the write end. It has to come before the
        // wait, since a child that reads to the end of its input would not finish otherwise.
        bool written = std::fclose(stream) == 0;
        int saved = errno;
        child->Wait(INFINITE);
        DWORD code = child->ExitCode();
        // Lost output outweighs the child's exit code. errno was saved because the wait may change
        // it.
        if (!written) {
            errno = saved;
            return -1;
        }
        return static_cast<int>(code);
    }
};

// Null stands for the Linux backend. The pointer is borrowed, so a backend set here has to outlive
// its use.
std::atomic<iProcessBackend*> gBackend{nullptr};

} // namespace

iProcessBackend& LinuxProcessBackend()
{
    static tNoDestructor<cLinuxProcessBackend> backend;
    return *backend;
}

iProcessBackend& ProcessBackend()
{
    iProcessBackend* b = gBackend.load(std::memory_order_acquire);
    return b ? *b : LinuxProcessBackend();
}

iProcessBackend* SetProcessBackend(iProcessBackend* backend)
{
    // Passing null goes back to the Linux backend. The result is never null, so a caller can hand
    // it in again later to restore what was there.
    iProcessBackend* old = gBackend.exchange(backend, std::memory_order_acq_rel);
    return old ? old : &LinuxProcessBackend();
}

std::vector<TSTRING> SplitCommandLine(TSTRINGVIEW line)
{
    std::vector<TSTRING> words;
    size_t i = 0;
    const size_t n = line.size();
    auto skipBlanks = [&] {
        while (i < n && IsBlank(line[i]))
            ++i;
    };

    // The program: quotes group, nothing is escaped.
    skipBlanks();
    if (i >= n)
        return words;
    {
        TSTRING word;
        bool quoted = false;
        // Backslashes are ordinary characters in this first word: "C:\My Dir\a.exe" with its
        // quotes becomes C:\My Dir\a.exe.
        for (; i < n && (quoted || !IsBlank(line[i])); ++i) {
            if (line[i] == u'"')
                quoted = !quoted;
            else
                word += line[i];
        }
        words.push_back(std::move(word));
    }

    for (;;) {
        skipBlanks();
        if (i >= n)
            break;
        TSTRING word;
        bool quoted = false;
        // A blank ends the word only outside quotes, and a bare pair of quotes yields an empty
        // word.
        while (i < n && (quoted || !IsBlank(line[i]))) {
            if (line[i] == u'\\') {
                size_t slashes = 0;
                while (i < n && line[i] == u'\\') {
                    ++slashes;
                    ++i;
                }
                // Backslashes are special only in front of a quote: each pair gives one, and an
                // odd one left over makes the quote literal. So a\\\"b, with three, becomes a\"b.
                // After an even number the quote stays for the next pass, which treats it as a
                // delimiter.
                if (i < n && line[i] == u'"') {
                    word.append(slashes / 2, u'\\');
                    if (slashes % 2) {
                        word += u'"';
                        ++i;
                    }
                } else {
                    word.append(slashes, u'\\');
                }
            } else if (line[i] == u'"') {
                // Within quotes a doubled quote stands for one and the quoting goes on: "a""b"
                // becomes a"b.
                if (quoted && i + 1 < n && line[i + 1] == u'"') {
                    word += u'"';
                    i += 2;
                } else {
                    quoted = !quoted;
                    ++i;
                }
            } else {
                word += line[i++];
            }
        }
        words.push_back(std::move(word));
    }
    return words;
}

TSTRING QuoteCommandLineArgument(TSTRINGVIEW argument)
{
    // The result is meant to come back from SplitCommandLine as the same single word, in a place
    // after the program, where its escapes apply. An empty argument gets quotes because it would
    // vanish without them.
    if (!argument.empty() && argument.find_first_of(u" \t\"") == TSTRINGVIEW::npos)
        return TSTRING(argument);
    TSTRING out = u"\"";
    size_t slashes = 0;
    for (TCHAR c : argument) {
        if (c == u'\\') {
            ++slashes;
            continue;
        }
        // Backslashes are held back until the next character is known. Before a quote they are
        // doubled and one more escapes the quote, so one backslash and a quote become three
        // backslashes and a quote; before other characters they stay as they were.
        if (c == u'"')
            out.append(slashes * 2 + 1, u'\\');
        else
            out.append(slashes, u'\\');
        slashes = 0;
        out += c;
    }
    out.append(slashes * 2, u'\\');
    out += u'"';
    return out;
}

// With the dumpable flag off, the kernel writes no core dump of this process, and other processes
// without the ptrace capability cannot attach to it. An exec sets the flag anew, so started
// programs do not inherit it. The result of the call is not checked.
void ProtectProcessMemory() { ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0); }
