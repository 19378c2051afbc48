/*
 * Wraps a command in strace and turns the resulting log into a list of changed paths.
 * TraceArguments fixes the log's form, and the parser leans on it: the process id at the start of
 * each line comes from -f with -o, the path behind a descriptor from -y. ReadTracedChanges goes
 * through the log once, joins calls that were split in two, has ParseCall take each apart and
 * resolves the paths it names. The working directory of each process is carried from line to line,
 * so the log must be read in order. An empty string means "path not known" throughout the helpers,
 * and becomes "(unknown)" only at the end.
 */
#include "tests/system/syscalltrace.h"

#include "tests/support/runprogram.h"

#include <fstream>
#include <map>
#include <sstream>
#include <unistd.h>

namespace kvtest {

namespace {

const char* const kTracer = "/usr/bin/strace";

// The calls that change something by a path or a socket address.
const char* const kTracedCalls = "open,openat,creat,mkdir,mkdirat,rmdir,unlink,unlinkat,rename,renameat,renameat2,"
                                 "link,linkat,symlink,symlinkat,mknod,mknodat,chmod,fchmod,fchmodat,chown,fchown,"
                                 "lchown,fchownat,truncate,ftruncate,utimes,utimensat,setxattr,lsetxattr,fsetxattr,"
                                 "removexattr,lremovexattr,fremovexattr,bind,connect,sendto,sendmsg,chdir,fchdir,"
                                 "clone,clone3,fork,vfork";

// "." and ".." taken out of an absolute path, lexically.
std::string Normalize(const std::string& path)
{
    // The parts act as a stack: "/a/./b/../c" pushes a and b, pops b and pushes c, giving "/a/c".
    // Symbolic links are not looked up, so the result can differ from what the kernel would reach
    // through one.
    std::vector<std::string> parts;
    std::stringstream in(path);
    std::string part;
    while (std::getline(in, part, '/')) {
        if (part.empty() || part == ".")
            continue;
        // ".." at the root stays at the root, so "/../a" gives "/a".
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    std::string result;
    for (const std::string& p : parts)
        result += "/" + p;
    return result.empty() ? "/" : result;
}

// An absolute path needs no base. A relative one with an empty base gives an empty string, because
// the directory is not known; an empty path gives the base itself.
std::string Resolve(const std::string& base, const std::string& path)
{
    if (!path.empty() && path[0] == '/')
        return Normalize(path);
    if (base.empty())
        return std::string();
    return Normalize(base + "/" + path);
}

// A C string as strace prints it, quotes and escapes taken off.
std::string Unquote(const std::string& text)
{
    // An argument that is not a string, such as NULL, has no opening quote and comes back empty.
    if (text.size() < 2 || text.front() != '"')
        return std::string();
    std::string out;
    for (size_t i = 1; i + 1 < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        const char c = text[++i];
        if (c == 'n')
            out += '\n';
        else if (c == 't')
            out += '\t';
        else if (c == 'x' && i + 2 < text.size()) {
            // On "\x41" i stands at the x: the two digits after it are read as hexadecimal, and i
            // is left on the last of them for the loop to step past.
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else if (c >= '0' && c <= '7') {
            // Octal escapes have one to three digits, so the digits are counted first: "\12" gives
            // n = 2 and the byte 10.
            size_t n = 1;
            while (n < 3 && i + n < text.size() && text[i + n] >= '0' && text[i + n] <= '7')
                ++n;
            out += static_cast<char>(std::stoi(text.substr(i, n), nullptr, 8));
            i += n - 1;
        } else
            out += c;
    }
    return out;
}

// The path strace shows for a descriptor: "3</dir/file>" or
// "AT_FDCWD</dir>"; empty when it shows none.
std::string DescriptorPath(const std::string& arg)
{
    // In "3</dir/file>" the "</" is found at 1, and the 9 characters from 2 on are the path. The
    // search comes first in the test below, so back() is not reached for an empty argument.
    const size_t open = arg.find("</");
    if (open == std::string::npos || arg.back() != '>')
        return std::string();
    return Normalize(arg.substr(open + 1, arg.size() - open - 2));
}

// A descriptor of no file system: a memory file, a pipe, a socket or an
// anonymous inode ("4</memfd:name (deleted)>", "5<pipe:[123]>").
bool IsAnonymousDescriptor(const std::string& arg)
{
    // A memory file is shown with a leading slash, which DescriptorPath would take for a real
    // path. Callers therefore have to ask here before they use that path.
    for (const char* kind : {"</memfd:", "<memfd:", "<pipe:", "<socket:", "<anon_inode:"})
        if (arg.find(kind) != std::string::npos)
            return true;
    return false;
}

// The arguments between the call's parentheses, split at the commas that
// stand outside quotes, braces, brackets and descriptor paths.
std::vector<std::string> SplitArguments(const std::string& text)
{
    std::vector<std::string> args;
    std::string current;
    int depth = 0;
    bool quoted = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            // Quotes and escapes are kept for Unquote to take off later. The character after a
            // backslash is copied unseen, so an escaped quote does not end the string.
            current += c;
            if (c == '\\' && i + 1 < text.size())
                current += text[++i];
            else if (c == '"')
                quoted = false;
            continue;
        }
        if (c == '"')
            quoted = true;
        else if (c == '{' || c == '[' || c == '<')
            ++depth;
        else if (c == '}' || c == ']' || c == '>')
            --depth;
        else if (c == ',' && depth == 0) {
            args.push_back(current);
            current.clear();
            // The blank after the comma is dropped, since later tests look for a quote or
            // "AT_FDCWD" at the very start of an argument.
            if (i + 1 < text.size() && text[i + 1] == ' ')
                ++i;
            continue;
        }
        current += c;
    }
    if (!current.empty())
        args.push_back(current);
    return args;
}

// A call as the log prints it, nothing decoded yet. The result keeps the path strace puts after a
// new descriptor, as in "3</dir/file>".
struct cCall {
    std::string name;
    std::vector<std::string> args;
    std::string result;
};

// "name(args) = result"; false for what is not a finished call (signals).
bool ParseCall(const std::string& text, cCall& call)
{
    const size_t open = text.find('(');
    // Lines starting with "-" or "+" are strace's own notes on signals and exits, not calls.
    if (open == std::string::npos || open == 0 || text[0] == '-' || text[0] == '+')
        return false;
    call.name = text.substr(0, open);
    // The closing parenthesis is the last one before the " = " of the result.
    const size_t equals = text.rfind(") = ");
    if (equals == std::string::npos || equals < open)
        return false;
    call.args = SplitArguments(text.substr(open + 1, equals - open - 1));
    call.result = text.substr(equals + 4);
    return true;
}

// Looks for the flag names in the printed list, so "O_RDONLY|O_CREAT" counts because the call may
// create the file, while "O_RDONLY|O_CLOEXEC" does not.
bool OpensForWriting(const std::string& flags)
{
    for (const char* flag : {"O_WRONLY", "O_RDWR", "O_CREAT", "O_TRUNC"})
        if (flags.find(flag) != std::string::npos)
            return true;
    return false;
}

// Finds the path of a local socket anywhere in the text, so it works for a plain address and for
// one nested in the message header of sendmsg. Other address families give an empty string.
std::string SocketPath(const std::string& address)
{
    if (address.find("AF_UNIX") == std::string::npos)
        return std::string();
    const size_t at = address.find("sun_path=");
    if (at == std::string::npos)
        return std::string();
    std::string quoted = address.substr(at + 9);
    // The search starts at 1 to pass the opening quote. An abstract name is printed as @"name":
    // the piece cut out is then @", which Unquote turns into an empty string, so no path is
    // reported.
    const size_t end = quoted.find("\"", 1);
    return end == std::string::npos ? std::string() : Unquote(quoted.substr(0, end + 1));
}

} // namespace

std::string TraceProgram() { return kTracer; }

bool CanTrace()
{
    if (access(kTracer, X_OK) != 0)
        return false;
    // An executable strace may still be refused ptrace, so a trivial command is really traced.
    // strace passes on that command's exit code.
    const cProgramResult r = RunProgram(kTracer, {.args = {"-o", "/dev/null", "true"}, .timeoutSeconds = 20});
    return r.exitCode == 0;
}

// The command has to come last, after strace's options. -s raises the length at which strings are
// cut short, and -y supplies the paths that DescriptorPath reads.
std::vector<std::string> TraceArguments(const std::string& log, const std::vector<std::string>& command)
{
    std::vector<std::string> args = {"-f", "-qq", "-y", "-s", "4096", "-e", std::string("trace=") + kTracedCalls,
                                     "-e", "signal=none", "-o", log};
    args.insert(args.end(), command.begin(), command.end());
    return args;
}

// The slash test keeps "/tmp/ab" out of "/tmp/a". The comparison is of plain text, so dir must
// come normalized and without a slash at its end.
bool IsWithin(const std::string& path, const std::string& dir)
{
    return path == dir || (path.size() > dir.size() && path.compare(0, dir.size(), dir) == 0 && path[dir.size()] == '/');
}

std::vector<cTracedChange> ReadTracedChanges(const std::string& log, const std::string& cwd)
{
    std::ifstream in(log);
    std::map<std::string, std::string> pending; // pid: the start of an unfinished call
    std::map<std::string, std::string> cwds;    // pid: its working directory
    std::string firstPid;
    std::vector<cTracedChange> changes;
    std::string line;
    while (std::getline(in, line)) {
        const size_t blank = line.find(' ');
        if (blank == std::string::npos)
            continue;
        const std::string pid = line.substr(0, blank);
        std::string text = line.substr(line.find_first_not_of(' ', blank));
        // The first process in the log is the command itself, the only one whose directory the
        // caller knows.
        if (firstPid.empty()) {
            firstPid = pid;
            cwds[pid] = Normalize(cwd);
        }
        const std::string unfinished = " <unfinished ...>";
        if (text.size() > unfinished.size() && text.compare(text.size() - unfinished.size(), unfinished.size(),
                                                            unfinished) == 0) {
            // strace splits a call when another process's line comes between. The start waits
            // under its pid, since one process has just one call under way at a time.
            pending[pid] = text.substr(0, text.size() - unfinished.size());
            continue;
        }
        if (text.rfind("<... ", 0) == 0) {
            const size_t resumed = text.find(" resumed>");
            if (resumed == std::string::npos)
                continue;
            // 9 is the length of " resumed>"; what follows it completes the saved start into one
            // whole line for ParseCall.
            text = pending[pid] + text.substr(resumed + 9);
            pending.erase(pid);
        }
        cCall call;
        // Calls that failed (-1) or returned no value (?) are dropped before they can count as a
        // change or move a working directory.
        if (!ParseCall(text, call) || call.result.rfind("-1", 0) == 0 || call.result.rfind("?", 0) == 0)
            continue;

        // Every call relative to the working directory shows it.
        for (const std::string& arg : call.args)
            if (arg.rfind("AT_FDCWD<", 0) == 0)
                cwds[pid] = DescriptorPath(arg);
        // The reference stays valid when a child is added below, as inserting into a std::map
        // moves no entries. A pid not seen before gets an empty directory here.
        const std::string& base = cwds[pid];
        const auto arg = [&](size_t i) { return i < call.args.size() ? call.args[i] : std::string(); };
        const auto at = [&](size_t dirfd, size_t path) {
            const std::string dir = arg(dirfd).rfind("AT_FDCWD", 0) == 0 ? base : DescriptorPath(arg(dirfd));
            return Resolve(dir, Unquote(arg(path)));
        };
        std::vector<std::string> paths;
        const std::string& n = call.name;
        if (n == "clone" || n == "clone3" || n == "fork" || n == "vfork") {
            // The child starts in its parent's directory, unless its own
            // calls showed it already.
            const std::string child = call.result.substr(0, call.result.find(' '));
            if (cwds[child].empty())
                cwds[child] = base;
        } else if (n == "chdir") {
            cwds[pid] = Resolve(base, Unquote(arg(0)));
        } else if (n == "fchdir") {
            cwds[pid] = DescriptorPath(arg(0));
        } else if (n == "open" || n == "creat") {
            // The path shown for the returned descriptor is preferred, being the file actually
            // opened; the argument is used only when none is shown.
            if (n == "creat" || OpensForWriting(arg(1)))
                paths.push_back(DescriptorPath(call.result).empty() ? Resolve(base, Unquote(arg(0)))
                                                                    : DescriptorPath(call.result));
        } else if (n == "openat") {
            if (OpensForWriting(arg(2)))
                paths.push_back(DescriptorPath(call.result).empty() ? at(0, 1) : DescriptorPath(call.result));
        } else if (n == "mkdir" || n == "rmdir" || n == "unlink" || n == "chmod" || n == "chown" || n == "lchown"
                   || n == "truncate" || n == "mknod" || n == "utimes" || n == "setxattr" || n == "lsetxattr"
                   || n == "removexattr" || n == "lremovexattr") {
            paths.push_back(Resolve(base, Unquote(arg(0))));
        } else if (n == "rename") {
            paths.push_back(Resolve(base, Unquote(arg(0))));
            paths.push_back(Resolve(base, Unquote(arg(1))));
        } else if (n == "link" || n == "symlink") {
            // The first argument is left out: link does not change the name it links from, and for
            // symlink it is just the link's content.
            paths.push_back(Resolve(base, Unquote(arg(1))));
        } else if (n == "mkdirat" || n == "unlinkat" || n == "fchmodat" || n == "fchownat" || n == "mknodat") {
            paths.push_back(at(0, 1));
        } else if (n == "utimensat") {
            // With a NULL path the call sets the times of the open descriptor itself.
            paths.push_back(arg(1) == "NULL" ? DescriptorPath(arg(0)) : at(0, 1));
        } else if (n == "renameat" || n == "renameat2") {
            paths.push_back(at(0, 1));
            paths.push_back(at(2, 3));
        } else if (n == "linkat") {
            paths.push_back(at(2, 3));
        } else if (n == "symlinkat") {
            paths.push_back(at(1, 2));
        } else if (n == "fchmod" || n == "fchown" || n == "ftruncate" || n == "fsetxattr" || n == "fremovexattr") {
            if (!IsAnonymousDescriptor(arg(0)))
                paths.push_back(DescriptorPath(arg(0)));
        } else if (n == "bind" || n == "connect") {
            const std::string socket = SocketPath(arg(1));
            if (!socket.empty())
                paths.push_back(Resolve(base, socket));
        } else if (n == "sendto") {
            const std::string socket = SocketPath(arg(4));
            if (!socket.empty())
                paths.push_back(Resolve(base, socket));
        } else if (n == "sendmsg") {
            const std::string socket = SocketPath(arg(1));
            if (!socket.empty())
                paths.push_back(Resolve(base, socket));
        }
        // An unknown path is still reported, so the change is not lost. A rename gives two entries
        // with the same line.
        for (const std::string& path : paths)
            changes.push_back({n, path.empty() ? "(unknown)" : path, line});
    }
    return changes;
}

} // namespace kvtest
