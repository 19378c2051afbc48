// Runs a program as a real process, the way a user or a script does, and
// gives back how it ended and what it wrote on each stream.
//
// The programs under test are known by their built paths: KV_PROGRAM_<NAME>
// (KV_PROGRAM_KVDIGEST, ...) is defined in each test program that runs the
// program (kv_test_programs, tests/CMakeLists.txt).
//
//     cProgramResult r = RunProgram(KV_PROGRAM_KVDIGEST, {.args = {"-t", path}, .env = SandboxEnvironment(dir)});
//     EXPECT_EQ(r.exitCode, 0) << r.Describe();
#pragma once

#include <string>
#include <vector>

namespace kvtest {

struct cProgramOptions {
    // argv[1] on; argv[0] is the program's path.
    std::vector<std::string> args{};
    // Over the test's own environment: "NAME=value" sets a variable, a bare
    // "NAME" removes it.
    std::vector<std::string> env{};
    // Written to the standard input, which is then closed (at once when empty).
    std::string input{};
    // The directory the program starts in; empty: the test's own.
    std::string workingDirectory{};
    // After this long the program and everything it started are killed.
    int timeoutSeconds = 60;
    // Run as root, the program gives up the capabilities that read and
    // search past file modes, so a file's mode holds for it as for any other
    // user. It stays root otherwise. No effect when the test is not root.
    bool fileModesApply = false;
};

struct cProgramResult {
    int exitCode = -1;     // the exit status; -1 when the program did not exit
    int signal = 0;        // the signal that ended it, 0 when it exited
    bool timedOut = false; // killed for running past the timeout
    std::string out;       // standard output, as bytes
    std::string err;       // standard error, as bytes

    // How it ended and what it wrote, for test failure messages.
    std::string Describe() const;
};

// Starts the program in a process group of its own with the options given;
// returns when it has ended and both its output streams are closed, or when
// the timeout killed it. A program that cannot be started exits with 127 and
// says why on its standard error.
cProgramResult RunProgram(const std::string& program, const cProgramOptions& options = {});

// The test's own environment with the changes applied: "NAME=value" sets a
// variable, a bare "NAME" removes it.
std::vector<std::string> ProgramEnvironment(const std::vector<std::string>& changes);

// A program started in the background, for tests that act on it while it
// runs (a window's program, say): standard input is /dev/null, standard
// output and error go to files in the directory given. Destroying it kills
// the program and everything it started, if it still runs.
class cBackgroundProgram {
public:
    // Only args, env and workingDirectory of the options apply.
    cBackgroundProgram(const std::string& program, const cProgramOptions& options, const std::string& outputDir);
    ~cBackgroundProgram();
    cBackgroundProgram(const cBackgroundProgram&) = delete;
    cBackgroundProgram& operator=(const cBackgroundProgram&) = delete;

    // The exit code (128 + n for a death by signal n) once the program has
    // ended within the milliseconds given, else -1.
    int Wait(int milliseconds);
    bool Running() { return Wait(0) == -1; }
    // What the program wrote so far.
    std::string Out() const;
    std::string Err() const;

private:
    int mPid = -1;
    bool mDone = false;
    int mCode = -1;
    std::string mOut;
    std::string mErr;
};

// Environment entries that keep a program off the host: the registry
// directory, the log socket, the WIN.INI stand-in, the mail program (a path
// that runs nothing) and the temporary directory, all inside dir; the
// temporary directory is created.
std::vector<std::string> SandboxEnvironment(const std::string& dir);
// The same for a program run under a tracer, with the C locale and no leak
// check (a sanitizer build's leak checker cannot work under ptrace).
std::vector<std::string> TracedEnvironment(const std::string& dir);

} // namespace kvtest
