/*
 * Runs an Xvfb server as a child process for as long as a cXvfb object lives. The constructor
 * finds the program, spawns it with the write end of a pipe and waits for the display number to
 * arrive there. Only then is mDisplay filled; on a failure mWhy holds the reason instead, and the
 * destructor still ends a child that was started.
 */
#include "tests/support/xvfb.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace kvtest {

bool HaveProgram(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!dir.empty() && ::access((dir + "/" + name).c_str(), X_OK) == 0)
            return true;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return false;
}

cXvfb::cXvfb(int depth)
{
    if (!HaveProgram("Xvfb")) {
        mWhy = "Xvfb is not installed";
        return;
    }
    int fds[2];
    if (::pipe(fds) != 0) {
        mWhy = "no pipe";
        return;
    }
    // The server writes its display number to the pipe once it listens.
    std::string fd = std::to_string(fds[1]);
    std::string screen = "1024x768x" + std::to_string(depth);
    std::vector<std::string> args = {"Xvfb", "-displayfd", fd, "-screen", "0", screen, "-nolisten", "tcp", "-noreset"};
    std::vector<char*> argv;
    // argv points into the strings of args, which must stay unchanged until the spawn.
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    int err = ::posix_spawnp(&mPid, "Xvfb", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (err != 0) {
        ::close(fds[0]);
        // Keeps the destructor from signalling a process that was never started.
        mPid = -1;
        mWhy = "Xvfb could not be started";
        return;
    }
    std::string number;
    struct pollfd p = {fds[0], POLLIN, 0};
    // The number may come in pieces, so reading goes on to the newline. Each wait lasts at most
    // ten seconds; a server that exits early ends the loop sooner, as the write end is closed here
    // too.
    while (number.find('\n') == std::string::npos && ::poll(&p, 1, 10000) > 0) {
        char buf[32];
        ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n <= 0)
            break;
        number.append(buf, static_cast<size_t>(n));
    }
    ::close(fds[0]);
    if (number.empty() || number.find('\n') == std::string::npos) {
        mWhy = "Xvfb did not start";
        return;
    }
    // "99" and a newline become ":99".
    mDisplay = ":" + number.substr(0, number.find('\n'));
}

cXvfb::~cXvfb()
{
    if (mPid > 0) {
        ::kill(mPid, SIGTERM);
        int status;
        // Reaps the child so that no zombie stays behind; a wait broken by a signal is repeated.
        while (::waitpid(mPid, &status, 0) < 0 && errno == EINTR) {
        }
    }
}

} // namespace kvtest
