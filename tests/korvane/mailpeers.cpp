/*
 * Gives mail tests something to send to. cSmtpTestServer runs a Python server as a child process,
 * learns its port from a pipe and reads accepted mail back from files in a temporary directory.
 * cScriptedSmtpPeer accepts one connection on a thread and hands it to the test's script as a
 * cPeerConnection, which buffers input and logs what the client said; that log may be read once
 * Finish has joined the thread. cRecordingProgram writes a shell script whose output files show
 * how it was called.
 */
#include "tests/korvane/mailpeers.h"
#include "tests/support/testsupport.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

extern char** environ;

namespace kvtest {

namespace {

constexpr const char* kPython = "/usr/bin/python3";
// Bounds each single wait for the other side, so that a silent client or server fails a test
// instead of hanging it.
constexpr int kWaitMs = 10000;

// mkdtemp replaces the X's in the string itself, so templ holds the real name afterwards. An empty
// result means that no directory was made.
std::string NewDir(const char* what)
{
    const char* tmp = std::getenv("TMPDIR");
    std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + what + "XXXXXX";
    if (!::mkdtemp(templ.data()))
        return std::string();
    return templ;
}

std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

bool FileExists(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

} // namespace

// --- the SMTP server ----------------------------------------------------------

cSmtpTestServer::cSmtpTestServer(const std::vector<std::string>& refused)
{
    mDir = NewDir("kvsmtp");
    if (::access(kPython, X_OK) != 0) {
        mMissing = "/usr/bin/python3 is missing (scripts/install-deps installs python3-aiosmtpd)";
        return;
    }
    std::string refusedList;
    for (const std::string& r : refused)
        refusedList += (refusedList.empty() ? "" : ",") + r;
    // Both ends are close-on-exec, so the child keeps only the copy that adddup2 makes as its
    // standard output.
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) {
        mMissing = "no pipe for the SMTP server";
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, (mDir + "/server.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> args = {kPython, KV_SMTP_SERVER_SCRIPT, mDir, refusedList};
    // argv points into the strings of args, so args must neither change nor go before posix_spawn
    // returns.
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int err = ::posix_spawn(&pid, kPython, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (err != 0) {
        ::close(out[0]);
        mMissing = "/usr/bin/python3 could not be started";
        return;
    }
    mPid = pid;
    std::string line;
    pollfd p{out[0], POLLIN, 0};
    // The server's first output line is its port, and it may arrive in pieces. The parent's write
    // end is closed by now, so a server that dies early makes read return 0 and ends the loop at
    // once.
    while (line.find('\n') == std::string::npos && ::poll(&p, 1, kWaitMs) == 1) {
        char c[64];
        const ssize_t n = ::read(out[0], c, sizeof c);
        if (n <= 0)
            break;
        line.append(c, static_cast<size_t>(n));
    }
    ::close(out[0]);
    // atoi gives 0 for an empty line or for words, so a timeout and the "no-aiosmtpd" answer both
    // end in the branch below.
    mPort = std::atoi(line.c_str());
    if (mPort <= 0) {
        mMissing = line.rfind("no-aiosmtpd", 0) == 0
            ? "aiosmtpd is not installed for /usr/bin/python3 (Debian python3-aiosmtpd; scripts/install-deps installs it)"
            : "the SMTP server did not start: " + ReadFileBytes(mDir + "/server.log");
    }
}

cSmtpTestServer::~cSmtpTestServer()
{
    // mPid is -1 when nothing was started, and kill with -1 would signal every process it may
    // reach. Waiting for the child reaps it and makes sure it has stopped writing before its
    // directory is removed.
    if (mPid > 0) {
        ::kill(mPid, SIGTERM);
        int status;
        ::waitpid(mPid, &status, 0);
    }
    if (!mDir.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(mDir, ignored);
    }
}

std::vector<cReceivedMail> cSmtpTestServer::Messages() const
{
    std::vector<cReceivedMail> mails;
    // Mails are numbered from 1 as 1.env and 1.eml, then 2.env and so on; the first missing .env
    // ends the list. An .env file holds the sender on its first line and one recipient on each
    // further line.
    for (int n = 1;; ++n) {
        const std::string base = mDir + "/" + std::to_string(n);
        if (!FileExists(base + ".env"))
            break;
        cReceivedMail m;
        std::vector<std::string> envelope = SplitLines(ReadFileBytes(base + ".env"));
        if (!envelope.empty()) {
            m.mailFrom = envelope[0];
            m.rcptTo.assign(envelope.begin() + 1, envelope.end());
        }
        m.content = ReadFileBytes(base + ".eml");
        mails.push_back(m);
    }
    return mails;
}

// --- the scripted peer --------------------------------------------------------

void cPeerConnection::Say(const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a write to a
        // closed connection into an error, where SIGPIPE would end the test program.
        const ssize_t n = ::send(mFd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        done += static_cast<size_t>(n);
    }
    // Let the bytes leave as a segment of their own.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

// Appends whatever has arrived to mBuffer. Timeout, close and error all give false, so callers
// cannot tell them apart.
bool cPeerConnection::Fill(int milliseconds)
{
    pollfd p{mFd, POLLIN, 0};
    if (::poll(&p, 1, milliseconds) != 1)
        return false;
    char buffer[4096];
    const ssize_t n = ::recv(mFd, buffer, sizeof buffer, 0);
    if (n <= 0)
        return false;
    mBuffer.append(buffer, static_cast<size_t>(n));
    return true;
}

std::string cPeerConnection::ReadLine()
{
    size_t lf;
    // One read may bring several lines or half a line. What follows the line feed stays in mBuffer
    // for the next call, and a line that is never finished is not logged.
    while ((lf = mBuffer.find('\n')) == std::string::npos)
        if (!Fill(kWaitMs))
            return std::string();
    std::string line = mBuffer.substr(0, lf + 1);
    mBuffer.erase(0, lf + 1);
    mLines.push_back(line);
    return line;
}

std::string cPeerConnection::ReadData()
{
    size_t end;
    while ((end = mBuffer.find("\r\n.\r\n")) == std::string::npos)
        if (!Fill(kWaitMs))
            return std::string();
    // The 5 is the length of the end mark, which stays in the result. The whole message becomes
    // one entry of mLines.
    std::string data = mBuffer.substr(0, end + 5);
    mBuffer.erase(0, end + 5);
    mLines.push_back(data);
    return data;
}

bool cPeerConnection::ClientSpeaksWithin(int milliseconds)
{
    // Bytes that an earlier read brought along count too, as poll no longer sees them.
    if (!mBuffer.empty())
        return true;
    pollfd p{mFd, POLLIN, 0};
    return ::poll(&p, 1, milliseconds) == 1;
}

void cPeerConnection::WaitForClose()
{
    while (Fill(kWaitMs)) {
    }
}

void cPeerConnection::Close()
{
    if (mFd >= 0)
        ::close(mFd);
    // Lets a script close the connection itself: the call after the script then finds -1 and does
    // not close a descriptor twice.
    mFd = -1;
}

// The thread writes `lines` and the test reads them after the join, which is why no lock is
// needed.
struct cScriptedSmtpPeer::cImpl {
    int listener = -1;
    std::thread thread;
    std::vector<std::string> lines;
    bool finished = false;
};

cScriptedSmtpPeer::cScriptedSmtpPeer(std::function<void(cPeerConnection&)> script) : mImpl(new cImpl)
{
    mImpl->listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // With port 0 the system picks a free one, and getsockname tells which. Listening starts
    // before the thread does, so a client can connect as soon as the constructor returns. On
    // failure no thread is started and Port() stays 0.
    if (mImpl->listener < 0 || ::bind(mImpl->listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::listen(mImpl->listener, 1) != 0
        || ::getsockname(mImpl->listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return;
    mPort = ntohs(address.sin_port);
    // The thread holds the plain mImpl pointer, so it has to be joined before mImpl is deleted.
    mImpl->thread = std::thread([impl = mImpl, script = std::move(script)] {
        pollfd p{impl->listener, POLLIN, 0};
        if (::poll(&p, 1, kWaitMs) != 1)
            return;
        const int fd = ::accept4(impl->listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            return;
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        cPeerConnection connection(fd);
        script(connection);
        connection.Close();
        impl->lines = connection.Lines();
    });
}

const std::vector<std::string>& cScriptedSmtpPeer::Finish()
{
    // A thread is joinable once only, so a test may call Finish and the destructor may call it
    // again; it is also skipped when no thread was started.
    if (mImpl->thread.joinable())
        mImpl->thread.join();
    return mImpl->lines;
}

cScriptedSmtpPeer::~cScriptedSmtpPeer()
{
    Finish();
    if (mImpl->listener >= 0)
        ::close(mImpl->listener);
    delete mImpl;
}

int FreeLoopbackPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    // The socket was bound but never listened, so a connection to the port is refused after the
    // close. If no port could be had, the answer is 1.
    if (fd >= 0)
        ::close(fd);
    return bound ? ntohs(address.sin_port) : 1;
}

void AcceptOneMessage(cPeerConnection& c, std::string* data)
{
    c.Say("220 peer.kvtest.example ready\r\n");
    // Anything but DATA and QUIT gets the same 250. `data` is written on the peer's thread, so a
    // test should read it only after Finish.
    for (;;) {
        const std::string line = c.ReadLine();
        if (line.empty() || line.rfind("QUIT", 0) == 0)
            return;
        if (line.rfind("DATA", 0) == 0) {
            c.Say("354 go ahead\r\n");
            const std::string d = c.ReadData();
            if (data)
                *data = d;
            c.Say("250 accepted\r\n");
        } else {
            c.Say("250 ok\r\n");
        }
    }
}

// --- the recording program ----------------------------------------------------

cRecordingProgram::cRecordingProgram(const std::string& dir, int status) : mDir(dir), mPath(dir + "/record.sh")
{
    std::ofstream script(mPath);
    // printf repeats its format for each argument, which puts one on a line. cat creates the input
    // file even when standard input is empty, so Ran can rely on that file.
    script << "#!/bin/sh\n"
           << "printf '%s\\n' \"$@\" > '" << dir << "/args'\n"
           << "cat > '" << dir << "/input'\n"
           << "exit " << status << "\n";
    // Closing writes out the buffered text, so the script is complete before anyone can run it.
    script.close();
    ::chmod(mPath.c_str(), 0700);
}

bool cRecordingProgram::Ran() const { return FileExists(mDir + "/input"); }

std::vector<std::string> cRecordingProgram::Arguments() const { return SplitLines(ReadFileBytes(mDir + "/args")); }

std::string cRecordingProgram::Input() const { return ReadFileBytes(mDir + "/input"); }

} // namespace kvtest
