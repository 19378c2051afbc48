/*
 * Runs a child on a pseudo-terminal and plays the user at the master side. Output gathers in one
 * string, and a mark in it separates what WaitFor has matched from what is new. Wait reaps the
 * child and collects the rest; without it the destructor kills and reaps.
 */
#include "tests/support/terminal.h"
#include "tests/support/runprogram.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace kvtest {

cTerminalChild::cTerminalChild(const std::function<int()>& body, int stdinFd)
{
    // Text still buffered at the fork would exist in both processes and could be written twice.
    std::fflush(nullptr);
    mPid = forkpty(&mMaster, nullptr, nullptr, nullptr);
    if (mPid == 0) {
        if (stdinFd >= 0)
            dup2(stdinFd, 0);
        int result = 99;
        try {
            result = body();
        } catch (...) {
            result = 98;
        }
        // _exit does not flush stdio, so this is done by hand; it also skips the exit handlers and
        // static destructors copied from the test program.
        std::fflush(nullptr);
        _exit(result);
    }
}

cTerminalChild::cTerminalChild(const std::string& program, const std::vector<std::string>& args,
                               const std::vector<std::string>& env)
{
    std::vector<std::string> argStrings{program};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<std::string> envStrings = ProgramEnvironment(env);
    // These arrays point into the strings above, which must stay unchanged until execve. All of it
    // is built before the fork, leaving the child little to do.
    std::vector<char*> argv, envp;
    for (std::string& s : argStrings)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    for (std::string& s : envStrings)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    std::fflush(nullptr);
    mPid = forkpty(&mMaster, nullptr, nullptr, nullptr);
    if (mPid == 0) {
        ::execve(program.c_str(), argv.data(), envp.data());
        // Reached when execve fails; 127 is also the shell's code for a command not found.
        _exit(127);
    }
}

cTerminalChild::~cTerminalChild()
{
    // The test for a positive pid matters: after a failed fork it is -1, and kill would then
    // signal every process it may.
    if (mPid > 0 && !mWaited) {
        kill(mPid, SIGKILL);
        waitpid(mPid, nullptr, 0);
    }
    if (mMaster >= 0)
        close(mMaster);
}

bool cTerminalChild::WaitFor(const std::string& text)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (mOutput.find(text, mSeen) == std::string::npos) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        pollfd p{mMaster, POLLIN, 0};
        // Waiting in slices of 100 ms lets the loop check the deadline while the child is silent.
        if (poll(&p, 1, 100) > 0) {
            char buf[256];
            ssize_t n = read(mMaster, buf, sizeof buf);
            if (n <= 0)
                return false;
            mOutput.append(buf, static_cast<size_t>(n));
        }
    }
    // The next search starts behind this match: "Name:" found at 0 moves the mark to 5, so the
    // same prompt cannot match twice.
    mSeen = mOutput.find(text, mSeen) + text.size();
    return true;
}

void cTerminalChild::TypeWhenReading(const std::string& line)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Echo goes off before the read begins, and input typed in between could be discarded by the
    // mode change, so both must hold.
    while (std::chrono::steady_clock::now() < deadline && !(EchoOff() && InRead()))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(EchoOff() && InRead()) << "the child never read its line without echo";
    ASSERT_EQ(write(mMaster, line.data(), line.size()), static_cast<ssize_t>(line.size()));
}

bool cTerminalChild::EchoOff() const
{
    // On Linux the master reports the settings of the terminal the child uses.
    termios t;
    return tcgetattr(mMaster, &t) == 0 && !(t.c_lflag & ECHO);
}

bool cTerminalChild::EchoOn() const
{
    termios t;
    return tcgetattr(mMaster, &t) == 0 && (t.c_lflag & ECHO) && (t.c_lflag & ICANON);
}

bool cTerminalChild::InRead() const
{
    // The first word is the number of the system call the child is blocked in, 0 being read on
    // x86-64. A child that is not blocked shows "running", which compares false.
    std::ifstream in("/proc/" + std::to_string(mPid) + "/syscall");
    std::string nr;
    if (in >> nr)
        return nr == "0";
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return true;
}

int cTerminalChild::Wait()
{
    int status = 0;
    waitpid(mPid, &status, 0);
    // Keeps the destructor from signalling a pid that is already reaped and may be reused.
    mWaited = true;
    char buf[256];
    pollfd p{mMaster, POLLIN, 0};
    // The child has ended, so no waiting is needed; a hang-up also wakes poll, and the failing
    // read then ends the loop.
    while (poll(&p, 1, 0) > 0) {
        ssize_t n = read(mMaster, buf, sizeof buf);
        if (n <= 0)
            break;
        mOutput.append(buf, static_cast<size_t>(n));
    }
    return status;
}

// An exit with 98 has the wait status 0x6200 and gives 98; a death by SIGKILL gives -1.
int ExitCode(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

} // namespace kvtest
