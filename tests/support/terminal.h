// A child process on a new pseudo-terminal, the way a user at a console runs
// a program: the test reads what the child writes to the terminal, waits
// until the child reads a line with echo off, and types the line.
#pragma once

#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace kvtest {

class cTerminalChild {
public:
    // Forks onto the terminal; the child runs body and exits with its
    // result (98 when it throws). With stdinFd the child's standard input is
    // that descriptor instead of the terminal.
    explicit cTerminalChild(const std::function<int()>& body, int stdinFd = -1);
    // Starts the program (its path, its arguments from argv[1] on) on the
    // terminal; env as for RunProgram: "NAME=value" sets, "NAME" removes.
    cTerminalChild(const std::string& program, const std::vector<std::string>& args,
                   const std::vector<std::string>& env);
    // Kills a child still running.
    ~cTerminalChild();
    cTerminalChild(const cTerminalChild&) = delete;
    cTerminalChild& operator=(const cTerminalChild&) = delete;

    bool Started() const { return mPid > 0; }

    // Reads from the terminal until what the child wrote since the last
    // match holds the text (true), or 10 seconds pass.
    bool WaitFor(const std::string& text);
    // Waits until the child sits in a read with echo off, then types the
    // line (a test failure when it never does).
    void TypeWhenReading(const std::string& line);

    bool EchoOff() const;
    // Echo and line input both on, as a terminal is left for the user.
    bool EchoOn() const;
    // The child sits in read(2); where the system does not tell, a pause
    // stands in.
    bool InRead() const;

    // Waits for the child to end and reads what is left; the wait status.
    int Wait();
    pid_t Pid() const { return mPid; }
    // Everything the child wrote to the terminal (line ends as the terminal
    // gives them: "\r\n").
    const std::string& Output() const { return mOutput; }

private:
    pid_t mPid = -1;
    int mMaster = -1;
    bool mWaited = false;
    std::string mOutput;
    size_t mSeen = 0;
};

// The exit code of a wait status; -1 when the child did not exit.
int ExitCode(int status);

} // namespace kvtest
