// What a traced run changed: the files and directories it created, wrote,
// renamed, removed or changed the mode, owner, times or extended attributes
// of, and the local sockets it bound, connected or sent to, read from the
// log that strace writes (Debian strace) for the run and everything it
// started.
//
//     cProgramOptions options{.args = TraceArguments(log, {program, ...})};
//     RunProgram(TraceProgram(), options);
//     for (const cTracedChange& c : ReadTracedChanges(log, cwd)) ...
#pragma once

#include <string>
#include <vector>

namespace kvtest {

// The tracer, and whether it can trace a process here (it may be missing,
// or ptrace refused).
std::string TraceProgram();
bool CanTrace();

// The tracer's arguments that run the command and log its calls to the
// file named.
std::vector<std::string> TraceArguments(const std::string& log, const std::vector<std::string>& command);

struct cTracedChange {
    std::string call; // the system call, "openat", "unlink", "connect", ...
    std::string path; // absolute, with "." and ".." taken out
    std::string line; // the log's line, for failure messages
};

// Every call in the log that succeeded and changed something by its path,
// in order. cwd is the directory the traced command started in; relative
// paths are taken against each process's own working directory as the log
// shows it. A change whose path cannot be told is given with the path
// "(unknown)".
std::vector<cTracedChange> ReadTracedChanges(const std::string& log, const std::string& cwd);

// True when path is dir or lies below it.
bool IsWithin(const std::string& path, const std::string& dir);

} // namespace kvtest
