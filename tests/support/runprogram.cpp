/*
 * Starts programs with fork and execve, either run to their end with the streams collected or left
 * in the background with output in files. RunProgram feeds the input and drains both outputs in
 * one poll loop, then reaps the child, with one deadline over both stages. Each child leads its
 * own process group, so a kill reaches what it started as well. A child that fails before execve
 * reports on its standard error and exits with 127.
 */
#include "tests/support/runprogram.h"

#include "tests/support/testsupport.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/capability.h>
#include <poll.h>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace kvtest {

namespace {

// Both ends close-on-exec; the child moves its ends onto 0, 1 and 2.
struct cPipe {
    // -1 marks an end as closed, so Close can be called twice and poll can be given the value as
    // it is.
    int fd[2] = {-1, -1};
    cPipe()
    {
        if (::pipe2(fd, O_CLOEXEC) != 0)
            throw std::runtime_error(std::string("pipe2: ") + std::strerror(errno));
    }
    ~cPipe()
    {
        Close(0);
        Close(1);
    }
    void Close(int end)
    {
        if (fd[end] >= 0)
            ::close(fd[end]);
        fd[end] = -1;
    }
};

// The pointers lead into the strings given, which must outlive the result and stay unchanged. The
// closing null is what execve needs to find the end.
std::vector<char*> Pointers(std::vector<std::string>& strings)
{
    std::vector<char*> pointers;
    for (std::string& s : strings)
        pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

// In the child, as root: the capabilities that pass over file modes go from
// the bounding set (so the program does not get them back when it starts)
// and from the sets the child holds. Only async-signal-safe calls.
bool DropFileOverride()
{
    if (::prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0) != 0
        || ::prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0) != 0)
        return false;
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    // Version 3 of the interface spreads the capabilities over two 32-bit words. Both of those
    // dropped here, numbers 1 and 2, lie in the first word, so the mask is 0xFFFFFFF9 and data[1]
    // goes back as it was read.
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (::syscall(SYS_capget, &header, data) != 0)
        return false;
    const uint32_t mask = ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    data[0].effective &= mask;
    data[0].permitted &= mask;
    data[0].inheritable &= mask;
    return ::syscall(SYS_capset, &header, data) == 0;
}

// Uses write and _exit only: exit would run the test's own exit handlers in the child and flush
// its copied output buffers a second time.
[[noreturn]] void ChildFails(const char* what)
{
    const char prefix[] = "runprogram: cannot ";
    (void)!::write(2, prefix, sizeof prefix - 1);
    (void)!::write(2, what, std::strlen(what));
    (void)!::write(2, "\n", 1);
    ::_exit(127);
}

} // namespace

std::vector<std::string> ProgramEnvironment(const std::vector<std::string>& changes)
{
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e)
        env.emplace_back(*e);
    for (const std::string& change : changes) {
        const std::string name = change.substr(0, change.find('='));
        // The '=' is part of the comparison, so a change to "TMP" leaves "TMPDIR" alone. The old
        // entry goes before the new one is added, so when a name is given twice the last change
        // holds.
        std::erase_if(env, [&](const std::string& e) { return e.compare(0, name.size() + 1, name + "=") == 0; });
        if (change.find('=') != std::string::npos)
            env.push_back(change);
    }
    return env;
}

std::string cProgramResult::Describe() const
{
    // The timeout comes first, since a program killed for it also has a signal set.
    std::string how = timedOut ? "timed out" : signal ? "signal " + std::to_string(signal)
                                                      : "exit " + std::to_string(exitCode);
    return how + "\n--- stdout ---\n" + out + "--- stderr ---\n" + err;
}

cProgramResult RunProgram(const std::string& program, const cProgramOptions& options)
{
    std::vector<std::string> argStrings{program};
    argStrings.insert(argStrings.end(), options.args.begin(), options.args.end());
    std::vector<std::string> envStrings = ProgramEnvironment(options.env);
    // Built before the fork, so that the child need not allocate memory: another thread of the
    // test could have held the allocator's lock at that moment.
    std::vector<char*> argv = Pointers(argStrings), envp = Pointers(envStrings);
    const bool dropOverride = options.fileModesApply && ::geteuid() == 0;

    cPipe in, out, err;
    // A program that stops reading its input must not end the test.
    struct sigaction ignore{}, previous{};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &previous);

    const pid_t pid = ::fork();
    if (pid < 0) {
        ::sigaction(SIGPIPE, &previous, nullptr);
        throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    }
    if (pid == 0) {
        ::setpgid(0, 0);
        // An ignored signal stays ignored across execve, so the program would otherwise start with
        // SIGPIPE ignored.
        struct sigaction defaults{};
        defaults.sa_handler = SIG_DFL;
        ::sigaction(SIGPIPE, &defaults, nullptr);
        // The signal mask also passes through execve; the program starts with nothing blocked.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        // The copies made by dup2 do not carry close-on-exec, so they stay open in the program.
        if (::dup2(in.fd[0], 0) < 0 || ::dup2(out.fd[1], 1) < 0 || ::dup2(err.fd[1], 2) < 0)
            ChildFails("set up the standard streams");
        ::close_range(3, ~0u, 0);
        if (!options.workingDirectory.empty() && ::chdir(options.workingDirectory.c_str()) != 0)
            ChildFails("change to the working directory");
        // Comes after the change of directory, which may still need the override.
        if (dropOverride && !DropFileOverride())
            ChildFails("give up the file-override capabilities");
        ::execve(argv[0], argv.data(), envp.data());
        ChildFails("execute the program");
    }
    // The parent must give up the child's ends: while it held a write end of its own, the outputs
    // would never report their end.
    in.Close(0);
    out.Close(1);
    err.Close(1);

    cProgramResult result;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.timeoutSeconds);
    size_t written = 0;
    // With no input the program sees end of file at once. Otherwise the pipe is made non-blocking,
    // so that a large input cannot hold up the parent while the program waits for its output to be
    // read.
    if (options.input.empty())
        in.Close(1);
    else
        ::fcntl(in.fd[1], F_SETFL, O_NONBLOCK);
    char buffer[65536];
    while (out.fd[0] >= 0 || err.fd[0] >= 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            result.timedOut = true;
            break;
        }
        // poll passes over negative descriptors and reports no events for them, so closed streams
        // keep their places and the indexes below stay fixed.
        pollfd fds[3] = {{out.fd[0], POLLIN, 0}, {err.fd[0], POLLIN, 0}, {in.fd[1], POLLOUT, 0}};
        if (::poll(fds, 3, static_cast<int>(left.count())) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // A hang-up is read too, because data may remain in the pipe; only a read of 0 bytes
            // marks the end.
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            cPipe& pipe = i == 0 ? out : err;
            const ssize_t n = ::read(pipe.fd[0], buffer, sizeof buffer);
            if (n > 0)
                (i == 0 ? result.out : result.err).append(buffer, static_cast<size_t>(n));
            else if (n == 0 || errno != EINTR)
                pipe.Close(0);
        }
        if (fds[2].revents & (POLLOUT | POLLERR | POLLHUP)) {
            const ssize_t n = ::write(in.fd[1], options.input.data() + written, options.input.size() - written);
            if (n > 0)
                written += static_cast<size_t>(n);
            // A full pipe or an interrupted call is tried again on the next turn. Other errors,
            // such as EPIPE from a program that stopped reading, end the input without failing the
            // run.
            if ((n < 0 && errno != EAGAIN && errno != EINTR) || written == options.input.size())
                in.Close(1);
        }
    }
    in.Close(1);

    // The streams are closed: the program has ended or is about to; past the
    // deadline it is killed with everything it started.
    int status = 0;
    for (;;) {
        if (result.timedOut)
            ::kill(-pid, SIGKILL);
        // Before the deadline this only looks, about once a millisecond, since a program can close
        // its streams and go on running. After the kill it can block.
        const pid_t done = ::waitpid(pid, &status, result.timedOut ? 0 : WNOHANG);
        if (done == pid)
            break;
        if (done < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        // The kill itself happens at the top of the next turn.
        if (std::chrono::steady_clock::now() >= deadline)
            result.timedOut = true;
        else
            ::usleep(1000);
    }
    if (result.timedOut)
        ::kill(-pid, SIGKILL);
    ::sigaction(SIGPIPE, &previous, nullptr);
    // Just one of the two fields is set; after a death by signal exitCode keeps its -1.
    if (WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.signal = WTERMSIG(status);
    return result;
}

cBackgroundProgram::cBackgroundProgram(const std::string& program, const cProgramOptions& options,
                                       const std::string& outputDir) :
    mOut(outputDir + "/stdout"), mErr(outputDir + "/stderr")
{
    std::vector<std::string> argStrings{program};
    argStrings.insert(argStrings.end(), options.args.begin(), options.args.end());
    std::vector<std::string> envStrings = ProgramEnvironment(options.env);
    std::vector<char*> argv = Pointers(argStrings), envp = Pointers(envStrings);
    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    if (pid == 0) {
        ::setpgid(0, 0);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        // The child opens its own files, so a failure here shows as exit code 127 and not as an
        // exception in the test.
        const int in = ::open("/dev/null", O_RDONLY);
        const int out = ::open(mOut.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open(mErr.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0 || err < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0)
            ChildFails("set up the standard streams");
        ::close_range(3, ~0u, 0);
        if (!options.workingDirectory.empty() && ::chdir(options.workingDirectory.c_str()) != 0)
            ChildFails("change to the working directory");
        ::execve(argv[0], argv.data(), envp.data());
        ChildFails("execute the program");
    }
    mPid = pid;
}

cBackgroundProgram::~cBackgroundProgram()
{
    // Once Wait has reaped the program, its process number may belong to another one, so mDone
    // keeps the kill from being sent.
    if (mPid > 0 && !mDone) {
        ::kill(-mPid, SIGKILL);
        ::waitpid(mPid, nullptr, 0);
    }
}

// Checks first and sleeps afterwards, so 0 milliseconds means a single look without delay. Time
// counts in steps of 10: Wait(25) gives up after the check at 30. A program can be reaped only
// once, so later calls return the stored code.
int cBackgroundProgram::Wait(int milliseconds)
{
    for (int waited = 0; mPid > 0 && !mDone; waited += 10) {
        int status;
        if (::waitpid(mPid, &status, WNOHANG) == mPid) {
            mDone = true;
            // Death by signal 9 gives 137, as a shell reports it.
            mCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        if (waited >= milliseconds)
            return -1;
        ::usleep(10000);
    }
    return mCode;
}

std::string cBackgroundProgram::Out() const { return ReadFileBytes(mOut); }
std::string cBackgroundProgram::Err() const { return ReadFileBytes(mErr); }

std::vector<std::string> SandboxEnvironment(const std::string& dir)
{
    const std::string tmp = dir + "/tmp";
    // A directory left by an earlier call is accepted, so the same dir can be used for several
    // runs.
    if (::mkdir(tmp.c_str(), 0700) != 0 && errno != EEXIST)
        throw std::runtime_error("cannot create " + tmp);
    return {
        "KORVANE_REGISTRY=" + dir + "/registry",
        "KORVANE_LOGSOCKET=" + dir + "/log.socket",
        "KORVANE_WININI=" + dir + "/win.ini",
        "KORVANE_SENDMAIL=" + dir + "/no-sendmail",
        "TMPDIR=" + tmp,
    };
}

std::vector<std::string> TracedEnvironment(const std::string& dir)
{
    std::vector<std::string> env = SandboxEnvironment(dir);
    env.push_back("LC_ALL=C");
    const char* asan = std::getenv("ASAN_OPTIONS");
    // Added after the caller's own options, because the sanitizer lets the later setting win:
    // "a=1" becomes "a=1:detect_leaks=0".
    env.push_back(std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") + "detect_leaks=0");
    return env;
}

} // namespace kvtest
