// WSOCK32 as a mail sender uses it: loaded by name, its entry points taken
// with GetProcAddress, talking to a small peer of the test's own on loopback.
#include "platform/win32module.h"
#include "platform/win32socket.h"
#include "tests/support/socketfault.h"
#include "tests/support/testsupport.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <string>
#include <sys/resource.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// A TCP listener on 127.0.0.1 at a free port that runs a script on the one
// connection it accepts, on a thread of its own.
class cPeer {
public:
    // The socket is already listening when the constructor returns, so a client may connect at
    // once, even before the thread runs. The thread uses this object, which therefore has to stay
    // where it is.
    explicit cPeer(std::function<void(int)> script)
    {
        mListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        struct sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof a;
        // Port 0 in the address lets the system pick a free one, and getsockname then reads back
        // which it was.
        if (::bind(mListen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(mListen, 1) != 0 ||
            ::getsockname(mListen, reinterpret_cast<sockaddr*>(&a), &length) != 0)
            ADD_FAILURE() << "no listener: " << std::strerror(errno);
        mPort = ntohs(a.sin_port);
        mThread = std::thread([this, script] {
            // Bounded: a client that never comes does not hold the test.
            struct pollfd p = {mListen, POLLIN, 0};
            if (::poll(&p, 1, 10000) != 1)
                return;
            int fd = ::accept4(mListen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                return;
            // The descriptor is closed as soon as the script returns, which the client sees as the
            // end of the stream; a script must not close it itself.
            script(fd);
            ::close(fd);
        });
    }
    ~cPeer()
    {
        // The thread has to be finished before the listener it polls is closed, and before the
        // members it uses go away.
        Join();
        ::close(mListen);
    }

    // Waits until the script is through.
    void Join()
    {
        // Makes a second call harmless: a test may join early to read the script's results, and
        // the destructor joins again.
        if (mThread.joinable())
            mThread.join();
    }

    uint16_t Port() const { return mPort; }

private:
    int mListen = -1;
    uint16_t mPort = 0;
    std::thread mThread;
};

void SendAll(int fd, const std::string& text)
{
    // MSG_NOSIGNAL turns a client that has gone away into a failed check instead of a SIGPIPE. One
    // call is expected to take the whole text, which suits the short lines sent here.
    EXPECT_EQ(::send(fd, text.data(), text.size(), MSG_NOSIGNAL), static_cast<ssize_t>(text.size()));
}

// Reads up to and with the next line end (or the end of the stream).
std::string ReadLine(int fd)
{
    std::string line;
    char c;
    // Reads a byte at a time so that nothing after the line end is taken from the stream.
    while (line.find('\n') == std::string::npos) {
        ssize_t n = ::recv(fd, &c, 1, 0);
        if (n < 0 && errno == EINTR)
            continue;
        // The end of the stream and an error both return what has been read so far, possibly
        // without a line end.
        if (n <= 0)
            break;
        line.push_back(c);
    }
    return line;
}

template <class T>
T Entry(HMODULE module, const char* name)
{
    // T is the function pointer type the caller expects; it has to match the export, as the cast
    // checks nothing. A missing name is reported as a failure with that name.
    T proc = reinterpret_cast<T>(GetProcAddress(module, name));
    EXPECT_NE(proc, nullptr) << name;
    return proc;
}

// The module and the entry points a mail sender takes, started for 1.0.
struct cWinsock {
    cWinsock()
    {
        module = LoadLibraryW(u"WSOCK32.DLL");
        EXPECT_NE(module, nullptr);
        startup = Entry<LPFN_WSASTARTUP>(module, "WSAStartup");
        cleanup = Entry<LPFN_WSACLEANUP>(module, "WSACleanup");
        lastError = Entry<LPFN_WSAGETLASTERROR>(module, "WSAGetLastError");
        socket = Entry<LPFN_SOCKET>(module, "socket");
        connect = Entry<LPFN_CONNECT>(module, "connect");
        closesocket = Entry<LPFN_CLOSESOCKET>(module, "closesocket");
        send = Entry<LPFN_SEND>(module, "send");
        recv = Entry<LPFN_RECV>(module, "recv");
        select = Entry<LPFN_SELECT>(module, "select");
        gethostname = Entry<LPFN_GETHOSTNAME>(module, "gethostname");
        gethostbyname = Entry<LPFN_GETHOSTBYNAME>(module, "gethostbyname");
        inetAddr = Entry<LPFN_INET_ADDR>(module, "inet_addr");
        toNet16 = Entry<LPFN_HTONS>(module, "htons");
        // MAKEWORD puts the major version in the low byte. The result decides whether the
        // destructor owes a matching cleanup.
        started = startup(MAKEWORD(1, 0), &data) == 0;
        EXPECT_TRUE(started);
    }
    ~cWinsock()
    {
        // Only a start that succeeded is paired with a cleanup, and it comes before FreeLibrary
        // because the pointer leads into the module.
        if (started) {
            EXPECT_EQ(cleanup(), 0);
        }
        EXPECT_TRUE(FreeLibrary(module));
    }

    // A socket connected to the port on 127.0.0.1; INVALID_SOCKET (the
    // error in lastError) when the connection fails.
    SOCKET Connect(uint16_t port)
    {
        SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
        EXPECT_NE(s, INVALID_SOCKET);
        struct sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_port = toNet16(port);
        a.sin_addr.s_addr = inetAddr("127.0.0.1");
        if (connect(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
            // The error is taken before closesocket, which might change it, and put back
            // afterwards so that callers can still read it.
            int error = lastError();
            closesocket(s);
            SetLastError(static_cast<DWORD>(error));
            return INVALID_SOCKET;
        }
        return s;
    }

    // select for reading on the one socket.
    int WaitReadable(SOCKET s, long seconds, long microseconds = 0)
    {
        fd_set read;
        FD_ZERO(&read);
        FD_SET(static_cast<int>(s), &read);
        timeval timeout = {seconds, microseconds};
        int n = select(static_cast<int>(s) + 1, &read, nullptr, nullptr, &timeout);
        if (n >= 0) {
            // The set must agree with the count: after a timeout the socket's bit has to be
            // cleared.
            EXPECT_EQ(FD_ISSET(static_cast<int>(s), &read) != 0, n == 1);
        }
        return n;
    }

    std::string Receive(SOCKET s)
    {
        char buf[512];
        int n = recv(s, buf, sizeof buf, 0);
        // An empty text stands for both the end of the stream and an error; tests that need the
        // difference call recv directly.
        return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
    }

    HMODULE module = nullptr;
    WSADATA data{};
    bool started = false;
    LPFN_WSASTARTUP startup;
    LPFN_WSACLEANUP cleanup;
    LPFN_WSAGETLASTERROR lastError;
    // These members hide the system functions of the same names: within the struct a plain socket
    // or connect goes through the module, and only the form with :: reaches the system.
    LPFN_SOCKET socket;
    LPFN_CONNECT connect;
    LPFN_CLOSESOCKET closesocket;
    LPFN_SEND send;
    LPFN_RECV recv;
    LPFN_SELECT select;
    LPFN_GETHOSTNAME gethostname;
    LPFN_GETHOSTBYNAME gethostbyname;
    LPFN_INET_ADDR inetAddr;
    LPFN_HTONS toNet16;
};

// A port on 127.0.0.1 that nothing listens on.
uint16_t ClosedPort()
{
    // Binds to a port the system picks, notes the number and closes without ever listening, so a
    // connection to it is refused. Nothing reserves the port afterwards, so it should be used at
    // once.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
    ::close(fd);
    return ntohs(a.sin_port);
}

} // namespace

TEST(Win32Socket, ADialogueOverLoopback)
{
    // The peer is declared before the client, so the client is destroyed first and the peer's
    // thread is joined last.
    cPeer peer([](int fd) {
        SendAll(fd, "220 ready\r\n");
        if (ReadLine(fd) == "HELO here\r\n")
            SendAll(fd, "250-first\r\n250 last\r\n");
    });
    cWinsock ws;
    EXPECT_EQ(ws.data.wVersion, MAKEWORD(1, 0));
    EXPECT_EQ(ws.data.wHighVersion, MAKEWORD(1, 1));
    SOCKET s = ws.Connect(peer.Port());
    ASSERT_NE(s, INVALID_SOCKET) << ws.lastError();
    ASSERT_EQ(ws.WaitReadable(s, 10), 1);
    EXPECT_EQ(ws.Receive(s), "220 ready\r\n");
    const std::string helo = "HELO here\r\n";
    EXPECT_EQ(ws.send(s, helo.data(), static_cast<int>(helo.size()), 0), static_cast<int>(helo.size()));
    // One reply of two lines may come in one piece or in two.
    std::string reply, piece;
    // Ends when the last line is there, after ten silent seconds, or when the stream ends, so a
    // broken peer leads to a failed comparison and not to a hang.
    while (reply.find("250 last") == std::string::npos && ws.WaitReadable(s, 10) == 1 &&
           !(piece = ws.Receive(s)).empty())
        reply += piece;
    EXPECT_EQ(reply, "250-first\r\n250 last\r\n");
    // The peer has closed: readable, and the stream ends.
    EXPECT_EQ(ws.WaitReadable(s, 10), 1);
    char c;
    EXPECT_EQ(ws.recv(s, &c, 1, 0), 0);
    EXPECT_EQ(ws.closesocket(s), 0);
    // The number is no longer a socket after the first close, so the second one must be refused.
    EXPECT_EQ(ws.closesocket(s), SOCKET_ERROR);
    EXPECT_EQ(ws.lastError(), WSAENOTSOCK);
}

TEST(Win32Socket, SelectTimesOutOnASilentPeer)
{
    // The peer blocks on this pipe, which keeps the connection open and silent until the test
    // writes a byte.
    int done[2];
    ASSERT_EQ(::pipe2(done, O_CLOEXEC), 0);
    cPeer peer([&](int) {
        char c;
        (void)::read(done[0], &c, 1); // silent until the test is through
    });
    cWinsock ws;
    SOCKET s = ws.Connect(peer.Port());
    ASSERT_NE(s, INVALID_SOCKET);
    EXPECT_EQ(ws.WaitReadable(s, 0, 200000), 0);
    EXPECT_EQ(ws.WaitReadable(s, 0, 0), 0); // a poll
    // Writable at once; the set's first argument is ignored, as in Winsock.
    fd_set write;
    FD_ZERO(&write);
    FD_SET(static_cast<int>(s), &write);
    timeval timeout = {1, 0};
    EXPECT_EQ(ws.select(0, nullptr, &write, nullptr, &timeout), 1);
    EXPECT_TRUE(FD_ISSET(static_cast<int>(s), &write));
    // Nothing to wait for, or a descriptor that is no socket of these calls.
    EXPECT_EQ(ws.select(0, nullptr, nullptr, nullptr, &timeout), SOCKET_ERROR);
    EXPECT_EQ(ws.lastError(), WSAEINVAL);
    fd_set read;
    FD_ZERO(&read);
    // The pipe end is an open descriptor, but not one that the module's socket call returned.
    FD_SET(done[0], &read);
    EXPECT_EQ(ws.select(0, &read, nullptr, nullptr, &timeout), SOCKET_ERROR);
    EXPECT_EQ(ws.lastError(), WSAENOTSOCK);
    char c = 'x';
    // If this byte did get through, it would also wake the peer, which waits on the other end.
    EXPECT_EQ(ws.send(static_cast<SOCKET>(done[1]), &c, 1, 0), SOCKET_ERROR); // never another descriptor
    EXPECT_EQ(ws.lastError(), WSAENOTSOCK);
    EXPECT_EQ(ws.closesocket(s), 0);
    // Lets the peer's script return; without it the peer's destructor would wait for the thread
    // without end.
    ASSERT_EQ(::write(done[1], "x", 1), 1);
    ::close(done[0]);
    ::close(done[1]);
}

TEST(Win32Socket, APeerThatClosesNeverKillsTheProcess)
{
    // The old handling is kept and restored at the end. The default is set explicitly because an
    // inherited "ignore" would hide a SIGPIPE raised by send.
    struct sigaction dfl = {}, old = {};
    dfl.sa_handler = SIG_DFL;
    ::sigaction(SIGPIPE, &dfl, &old); // SIGPIPE would end the process
    cPeer peer([](int fd) {
        // Linger switched on with a time of 0 makes close send a reset instead of an orderly end.
        struct linger hard = {1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard); // close with a reset
    });
    cWinsock ws;
    SOCKET s = ws.Connect(peer.Port());
    ASSERT_NE(s, INVALID_SOCKET);
    // The socket becomes readable once the reset has arrived, so the sends below meet a connection
    // that is already gone.
    ASSERT_EQ(ws.WaitReadable(s, 10), 1);
    const std::string line = "MAIL FROM:<a@b>\r\n";
    int rc = 0;
    // Tries for about a second at most, 100 times 10 ms, and stops at the first failure so that
    // lastError still belongs to it.
    for (int i = 0; i < 100 && rc != SOCKET_ERROR; ++i) {
        rc = ws.send(s, line.data(), static_cast<int>(line.size()), 0);
        if (rc != SOCKET_ERROR)
            ::usleep(10000);
    }
    EXPECT_EQ(rc, SOCKET_ERROR);
    EXPECT_EQ(ws.lastError(), WSAECONNRESET);
    EXPECT_EQ(ws.closesocket(s), 0);
    ::sigaction(SIGPIPE, &old, nullptr);
}

TEST(Win32Socket, ARefusedConnection)
{
    cWinsock ws;
    EXPECT_EQ(ws.Connect(ClosedPort()), INVALID_SOCKET);
    // Read with GetLastError because Connect puts the connection error back there after closing
    // the socket.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(WSAECONNREFUSED));
}

TEST(Win32Socket, SendWritesTheWholeBufferThroughInterruptions)
{
    std::string received;
    cPeer peer([&](int fd) {
        char buf[4096];
        for (;;) {
            ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            received.append(buf, static_cast<size_t>(n));
            // A read is at most 4096 bytes, so whenever the total passes a multiple of 256 KiB the
            // remainder is below that size, and the reader pauses.
            if (received.size() % (256 * 1024) < sizeof buf)
                ::usleep(2000); // a slow reader: the sender's buffer fills
        }
    });
    // A timer signal without SA_RESTART interrupts the sender again and again.
    struct sigaction tick = {}, old = {};
    // The handler is empty but has to exist: by default SIGALRM ends the process, and an ignored
    // signal would interrupt nothing.
    tick.sa_handler = [](int) {};
    ::sigaction(SIGALRM, &tick, &old);
    // First tick and interval are both 1000 microseconds; the all-zero value disarms the timer.
    struct itimerval every = {{0, 1000}, {0, 1000}}, off = {};
    // 8 MiB is meant to be more than the socket buffers hold, so the send has to block and be
    // interrupted on the way.
    std::string message(8 * 1024 * 1024, '\0');
    // The i / 4096 part shifts the pattern from block to block, so lost or swapped blocks show.
    // Byte 0 is 'a'; byte 4096 is (28672 + 1) % 26 = 21, a 'v'.
    for (size_t i = 0; i < message.size(); ++i)
        message[i] = static_cast<char>('a' + (i * 7 + i / 4096) % 26);
    {
        // The inner scope ends the client side before the join: closing the socket gives the peer
        // the end of the stream it reads for.
        cWinsock ws;
        SOCKET s = ws.Connect(peer.Port());
        ASSERT_NE(s, INVALID_SOCKET);
        ::setitimer(ITIMER_REAL, &every, nullptr);
        int sent = ws.send(s, message.data(), static_cast<int>(message.size()), 0);
        ::setitimer(ITIMER_REAL, &off, nullptr);
        EXPECT_EQ(sent, static_cast<int>(message.size())) << ws.lastError();
        EXPECT_EQ(ws.closesocket(s), 0);
    }
    ::sigaction(SIGALRM, &old, nullptr);
    // The peer's thread writes to received, so the text may be read only after the join.
    peer.Join();
    ASSERT_EQ(received.size(), message.size());
    // A plain comparison inside EXPECT_TRUE keeps a mismatch from printing both 8 MiB texts.
    EXPECT_TRUE(received == message);
}

TEST(Win32Socket, SocketsFitAnFdSet)
{
    // Fill every free descriptor below FD_SETSIZE, so that the next one the
    // system hands out lies above.
    struct rlimit limit;
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    const struct rlimit old = limit;
    // The test needs some descriptors above FD_SETSIZE: with 1024 the limit has to be 1040. A hard
    // limit below that cannot be raised without privileges.
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < FD_SETSIZE + 16)
        GTEST_SKIP() << "the descriptor limit (" << limit.rlim_max << ") does not reach past FD_SETSIZE";
    if (limit.rlim_cur < FD_SETSIZE + 16) {
        limit.rlim_cur = FD_SETSIZE + 16;
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
    }
    // Loaded and started while descriptors are still free, so that only the socket call meets the
    // full table.
    cWinsock ws;
    std::vector<int> filler;
    // F_GETFD fails for a free number, and dup2 then occupies exactly that one. Only numbers taken
    // here go into filler, so the cleanup does not close anything that was open before.
    for (int fd = 0; fd < FD_SETSIZE; ++fd)
        if (::fcntl(fd, F_GETFD) < 0 && ::dup2(2, fd) == fd)
            filler.push_back(fd);
    // The system can still supply a descriptor, but one too large for an fd_set: FD_SET would
    // write outside the set. The call has to refuse it with WSAEMFILE.
    SOCKET s = ws.socket(AF_INET, SOCK_STREAM, 0);
    EXPECT_EQ(s, INVALID_SOCKET);
    EXPECT_EQ(ws.lastError(), WSAEMFILE);
    const int next = ::dup(2); // the refused socket's descriptor was closed again
    EXPECT_GE(next, FD_SETSIZE);
    ::close(next);
    for (int fd : filler)
        ::close(fd);
    // With the low numbers free again the same call succeeds, so the refusal left nothing behind.
    s = ws.socket(AF_INET, SOCK_STREAM, 0);
    EXPECT_NE(s, INVALID_SOCKET);
    EXPECT_LT(s, static_cast<SOCKET>(FD_SETSIZE));
    EXPECT_EQ(ws.closesocket(s), 0);
    ::setrlimit(RLIMIT_NOFILE, &old);
}

TEST(Win32Socket, CallsNeedWinsockStarted)
{
    // Loaded without cWinsock, whose constructor would already start Winsock.
    HMODULE module = LoadLibraryW(u"WSOCK32.DLL");
    ASSERT_NE(module, nullptr);
    auto startup = Entry<LPFN_WSASTARTUP>(module, "WSAStartup");
    auto cleanup = Entry<LPFN_WSACLEANUP>(module, "WSACleanup");
    auto socket = Entry<LPFN_SOCKET>(module, "socket");
    auto lastError = Entry<LPFN_WSAGETLASTERROR>(module, "WSAGetLastError");
    EXPECT_EQ(socket(AF_INET, SOCK_STREAM, 0), INVALID_SOCKET);
    EXPECT_EQ(lastError(), WSANOTINITIALISED);
    // A cleanup without a start is an error and must not push the count of starts below zero.
    EXPECT_EQ(cleanup(), SOCKET_ERROR);
    EXPECT_EQ(lastError(), WSANOTINITIALISED);

    WSADATA data;
    // Below 1.0 there is nothing to offer, so the start is refused and does not count as one to be
    // cleaned up.
    EXPECT_EQ(startup(MAKEWORD(0, 9), &data), WSAVERNOTSUPPORTED);
    EXPECT_EQ(startup(MAKEWORD(2, 2), &data), 0); // more than 1.1: 1.1 is offered
    EXPECT_EQ(data.wVersion, MAKEWORD(1, 1));
    EXPECT_EQ(startup(MAKEWORD(1, 0), &data), 0); // starts nest
    // Two starts have succeeded, for 2.2 and for 1.0, so this first cleanup leaves one and the
    // socket below can still be made.
    EXPECT_EQ(cleanup(), 0);
    SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    EXPECT_NE(s, INVALID_SOCKET);
    // AF_INET + 8 is 10 on Linux, the number of AF_INET6: a family the system may know, but which
    // WSOCK32 is expected to refuse.
    EXPECT_EQ(socket(AF_INET + 8, SOCK_STREAM, 0), INVALID_SOCKET);
    EXPECT_EQ(lastError(), WSAEAFNOSUPPORT);
    EXPECT_EQ(Entry<LPFN_CLOSESOCKET>(module, "closesocket")(s), 0);
    EXPECT_EQ(cleanup(), 0);
    // The second cleanup ended the last start, so a third has nothing to match.
    EXPECT_EQ(cleanup(), SOCKET_ERROR);
    EXPECT_TRUE(FreeLibrary(module));
}

TEST(Win32Socket, NamesAndAddresses)
{
    cWinsock ws;
    struct {
        const char* text;
        const char* address; // dotted, or null for INADDR_NONE
    } const addresses[] = {
        {"127.0.0.1", "127.0.0.1"},  {"10.1", "10.0.0.1"},   {"0x7f.1", "127.0.0.1"},
        {"1.2.3.256", nullptr},      {"1.2.3.4.5", nullptr}, {"mail.example", nullptr},
        {"", nullptr},               {nullptr, nullptr},
    };
    for (const auto& a : addresses) {
        SCOPED_TRACE(a.text ? a.text : "(null)");
        EXPECT_EQ(ws.inetAddr(a.text), a.address ? ::inet_addr(a.address) : INADDR_NONE);
    }

    hostent* h = ws.gethostbyname("localhost");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->h_addrtype, AF_INET);
    EXPECT_EQ(h->h_length, 4);
    ASSERT_NE(h->h_addr_list[0], nullptr);
    // The list holds plain byte pointers, so the address is copied out instead of being read
    // through a cast; it is in network byte order, as inet_addr gives it.
    in_addr first;
    std::memcpy(&first, h->h_addr_list[0], sizeof first);
    EXPECT_EQ(first.s_addr, ::inet_addr("127.0.0.1"));
    EXPECT_EQ(h->h_aliases[0], nullptr);
    // A dotted address is answered as an address.
    h = ws.gethostbyname("192.0.2.7");
    ASSERT_NE(h, nullptr);
    std::memcpy(&first, h->h_addr_list[0], sizeof first);
    EXPECT_EQ(first.s_addr, ::inet_addr("192.0.2.7"));
    // The empty label between the dots makes the name invalid.
    EXPECT_EQ(ws.gethostbyname("a..b"), nullptr); // no such name (and no question to a name server)
    EXPECT_EQ(ws.lastError(), WSAHOST_NOT_FOUND);

    char host[256];
    ASSERT_EQ(ws.gethostname(host, sizeof host), 0);
    // Filled with zeros and read with one byte less, so the text is terminated even if the name is
    // cut.
    char own[256] = {};
    ::gethostname(own, sizeof own - 1);
    EXPECT_STREQ(host, own);
    // A size equal to the name's length lacks the byte for the terminator; the call must fail
    // rather than return an unterminated name.
    EXPECT_EQ(ws.gethostname(host, static_cast<int>(std::strlen(own))), SOCKET_ERROR); // no room for the end
    EXPECT_EQ(ws.lastError(), WSAEFAULT);
}

TEST(Win32Socket, FakeBackendFailsPlannedCalls)
{
    cFaultSocketBackend fake;
    {
        fake.Fail("WSAStartup", WSASYSNOTREADY);
        HMODULE module = LoadLibraryW(u"WSOCK32.DLL");
        WSADATA data;
        EXPECT_EQ(Entry<LPFN_WSASTARTUP>(module, "WSAStartup")(MAKEWORD(1, 0), &data), WSASYSNOTREADY);
        EXPECT_TRUE(FreeLibrary(module));
    }
    cPeer peer([](int) {});
    // The planned failure was used up by the one call above, so this start succeeds.
    cWinsock ws;
    // Both starts were recorded, the failed one as well.
    EXPECT_EQ(fake.Versions(), (std::vector<WORD>{MAKEWORD(1, 0), MAKEWORD(1, 0)}));
    fake.Fail("connect", WSAETIMEDOUT);
    EXPECT_EQ(ws.Connect(peer.Port()), INVALID_SOCKET);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(WSAETIMEDOUT));
    // Only one connect was planned to fail; the next one reaches the peer, which accepts a single
    // connection.
    SOCKET s = ws.Connect(peer.Port());
    ASSERT_NE(s, INVALID_SOCKET);
    fake.Fail("closesocket", WSAENETDOWN);
    // An error from closesocket does not mean that the socket is still open, so a caller must not
    // try again with the same number.
    EXPECT_EQ(ws.closesocket(s), SOCKET_ERROR);
    EXPECT_EQ(ws.lastError(), WSAENETDOWN);
    EXPECT_EQ(ws.closesocket(s), SOCKET_ERROR); // closed all the same
    EXPECT_EQ(ws.lastError(), WSAENOTSOCK);
    fake.Fail("gethostname", WSAENETDOWN);
    char host[256];
    EXPECT_EQ(ws.gethostname(host, sizeof host), SOCKET_ERROR);
    EXPECT_EQ(ws.lastError(), WSAENETDOWN);
    // Counts the connect that was made to fail and the one that went through.
    EXPECT_EQ(fake.Count("connect"), 2);
}
