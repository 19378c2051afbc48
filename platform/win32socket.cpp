/*
 * Implements Winsock calls on Linux sockets and lists them as a module's exports. The exported
 * socket and host functions forward to the backend in use, while the address and byte-order
 * helpers and WsGetLastError work without it. A SOCKET is the Linux descriptor itself; the Linux
 * backend records those it opened in a bitset and refuses others. Its calls, WSAStartup apart,
 * first need a WSAStartup that is still in force. Errors from errno and the resolver are
 * translated through two tables into the last error, where WsGetLastError finds them.
 */
#include "platform/win32socket.h"
#include "platform/backendslot.h"
#include "platform/nodestructor.h"
#include "platform/uniquefd.h"
#include "platform/win32module.h"

#include <arpa/inet.h>
#include <atomic>
#include <bitset>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <mutex>
#include <poll.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

struct tErrnoRow {
    int err;
    int code;
};

// Several errno values may share a code, as EACCES and EPERM do. EWOULDBLOCK needs no row, since
// on Linux it is the same number as EAGAIN.
constexpr tErrnoRow kErrnoCodes[] = {
    {EINTR, WSAEINTR},
    {EBADF, WSAENOTSOCK},
    {EACCES, WSAEACCES},
    {EPERM, WSAEACCES},
    {EFAULT, WSAEFAULT},
    {EINVAL, WSAEINVAL},
    {EMFILE, WSAEMFILE},
    {ENFILE, WSAEMFILE},
    {EAGAIN, WSAEWOULDBLOCK},
    {EINPROGRESS, WSAEINPROGRESS},
    {EALREADY, WSAEALREADY},
    {ENOTSOCK, WSAENOTSOCK},
    {EDESTADDRREQ, WSAEDESTADDRREQ},
    {EMSGSIZE, WSAEMSGSIZE},
    {EPROTOTYPE, WSAEPROTOTYPE},
    {ENOPROTOOPT, WSAENOPROTOOPT},
    {EPROTONOSUPPORT, WSAEPROTONOSUPPORT},
    {ESOCKTNOSUPPORT, WSAESOCKTNOSUPPORT},
    {EOPNOTSUPP, WSAEOPNOTSUPP},
    {EPFNOSUPPORT, WSAEPFNOSUPPORT},
    {EAFNOSUPPORT, WSAEAFNOSUPPORT},
    {EADDRINUSE, WSAEADDRINUSE},
    {EADDRNOTAVAIL, WSAEADDRNOTAVAIL},
    {ENETDOWN, WSAENETDOWN},
    {ENETUNREACH, WSAENETUNREACH},
    {ENETRESET, WSAENETRESET},
    {ECONNABORTED, WSAECONNABORTED},
    {ECONNRESET, WSAECONNRESET},
    {EPIPE, WSAECONNRESET}, // the peer has closed the connection
    {ENOBUFS, WSAENOBUFS},
    {ENOMEM, WSAENOBUFS},
    {EISCONN, WSAEISCONN},
    {ENOTCONN, WSAENOTCONN},
    {ESHUTDOWN, WSAESHUTDOWN},
    {ETOOMANYREFS, WSAETOOMANYREFS},
    {ETIMEDOUT, WSAETIMEDOUT},
    {ECONNREFUSED, WSAECONNREFUSED},
    {ELOOP, WSAELOOP},
    {ENAMETOOLONG, WSAENAMETOOLONG},
    {EHOSTDOWN, WSAEHOSTDOWN},
    {EHOSTUNREACH, WSAEHOSTUNREACH},
};

struct tResolverRow {
    int eai;
    int code;
};

// Kept apart from the errno table because getaddrinfo returns codes of its own, which are not
// errno values.
constexpr tResolverRow kResolverCodes[] = {
    {EAI_NONAME, WSAHOST_NOT_FOUND},
    {EAI_AGAIN, WSATRY_AGAIN},
    {EAI_FAIL, WSANO_RECOVERY},
    {EAI_NODATA, WSANO_DATA},
    {EAI_ADDRFAMILY, WSANO_DATA},
    {EAI_MEMORY, WSAENOBUFS},
};

// Returns SOCKET_ERROR so that int calls can end with it directly; calls with another failure
// value use it for the last error alone and return their own.
int Fail(int code)
{
    SetLastError(static_cast<DWORD>(code));
    return SOCKET_ERROR;
}

// Call it straight after the failed system call, before anything else can change errno. A value
// that the table lacks becomes WSAEINVAL.
int FailErrno()
{
    const int err = errno;
    for (const tErrnoRow& r : kErrnoCodes)
        if (r.err == err)
            return Fail(r.code);
    return Fail(WSAEINVAL);
}

// How many WSAStartup calls have not been matched by WSACleanup yet.
std::atomic<int> gStarted{0};

// Sets WSANOTINITIALISED itself when it answers false, so callers only return their failure value.
bool Started()
{
    if (gStarted.load(std::memory_order_acquire) > 0)
        return true;
    Fail(WSANOTINITIALISED);
    return false;
}

// The result of gethostbyname, one per thread.
struct tHostEntry {
    std::string name;
    std::vector<in_addr> addresses;
    std::vector<char*> addressList;
    char* aliases[1] = {nullptr};
    // Points into the members above, so the hostent handed out stays usable until the same
    // thread's next lookup rewrites them, or the thread ends.
    hostent entry{};
};
thread_local tHostEntry tHost;

// The monotonic clock does not jump when the system time is set, so deadlines built on it keep
// their length.
long long MonotonicNanoseconds()
{
    struct timespec now;
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// Polls until a descriptor is ready or, when timed, the deadline (of the
// monotonic clock) passes; a wait longer than one poll takes is resumed.
// poll's count, or -1 with errno set.
int PollUntil(std::vector<struct pollfd>& polled, bool timed, long long deadline)
{
    for (;;) {
        // A negative wait makes poll block without limit.
        int wait = -1;
        if (timed) {
            long long left = deadline - MonotonicNanoseconds();
            // Rounds up to whole milliseconds: 1,500,000 ns left becomes 2 ms. Rounding down would
            // make the last fraction of a millisecond a busy loop of zero waits.
            left = left > 0 ? (left + 999999) / 1000000 : 0;
            // poll takes an int, so a longer wait is cut to INT_MAX milliseconds, about 24 days,
            // and the test after poll starts the next stretch.
            wait = left > INT_MAX ? INT_MAX : static_cast<int>(left);
        }
        int n = ::poll(polled.data(), polled.size(), wait);
        // A signal does not end the wait; the next pass computes the remaining time afresh from
        // the deadline.
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0 && timed && deadline > MonotonicNanoseconds())
            continue;
        return n;
    }
}

class cLinuxSocketBackend : public iSocketBackend {
public:
    // Errors are returned directly and do not touch the last error, unlike in the other calls.
    // Each success has to be matched by one WSACleanup.
    int WSAStartup(WORD versionRequested, LPWSADATA data) override
    {
        // The major version is in the low byte: 0x0002 asks for 2.0.
        const int major = versionRequested & 0xFF;
        const int minor = versionRequested >> 8;
        if (major < 1)
            return WSAVERNOTSUPPORTED;
        if (!data)
            return WSAEFAULT;
        std::memset(data, 0, sizeof *data);
        // Offers the request, capped at 1.1: 1.0 gives 1.0, while 1.1 and 2.0 both give 1.1.
        data->wVersion = major > 1 || minor >= 1 ? MAKEWORD(1, 1) : MAKEWORD(1, 0);
        data->wHighVersion = MAKEWORD(1, 1);
        std::strcpy(data->szDescription, "Winsock 1.1 over BSD sockets");
        std::strcpy(data->szSystemStatus, "Running");
        data->iMaxSockets = FD_SETSIZE;
        data->iMaxUdpDg = 65507;
        // Counted last, so a refused call leaves nothing to undo.
        gStarted.fetch_add(1, std::memory_order_acq_rel);
        return 0;
    }

    int WSACleanup() override
    {
        int n = gStarted.load(std::memory_order_acquire);
        // A failed exchange reloads n, and the test runs again before the next try. Two threads
        // can therefore not both take the last count and drive it below zero.
        do {
            if (n <= 0)
                return Fail(WSANOTINITIALISED);
        } while (!gStarted.compare_exchange_weak(n, n - 1, std::memory_order_acq_rel));
        return 0;
    }

    SOCKET socket(int af, int type, int protocol) override
    {
        if (!Started())
            return INVALID_SOCKET;
        if (af != AF_INET) {
            Fail(WSAEAFNOSUPPORT);
            return INVALID_SOCKET;
        }
        if (type != SOCK_STREAM && type != SOCK_DGRAM) {
            Fail(WSAESOCKTNOSUPPORT);
            return INVALID_SOCKET;
        }
        // SOCK_CLOEXEC keeps the socket from being inherited by programs this process executes.
        cUniqueFd fd(::socket(AF_INET, type | SOCK_CLOEXEC, protocol));
        if (!fd) {
            FailErrno();
            return INVALID_SOCKET;
        }
        // mOpen has only FD_SETSIZE bits as well, so the check must also come before the
        // descriptor is recorded.
        if (fd.Get() >= FD_SETSIZE) { // it would not fit an fd_set
            fd.Reset();
            Fail(WSAEMFILE);
            return INVALID_SOCKET;
        }
        std::lock_guard<std::mutex> guard(mLock);
        mOpen.set(static_cast<size_t>(fd.Get()));
        // From here the caller owns it, until closesocket.
        return static_cast<SOCKET>(fd.Release());
    }

    int connect(SOCKET s, const sockaddr* name, int nameLength) override
    {
        int fd = Descriptor(s);
        if (fd < 0)
            return SOCKET_ERROR;
        if (!name || nameLength < static_cast<int>(sizeof(sockaddr_in)))
            return Fail(WSAEFAULT);
        if (name->sa_family != AF_INET)
            return Fail(WSAEAFNOSUPPORT);
        // The length passed is always that of sockaddr_in; a larger nameLength is accepted and the
        // excess ignored.
        if (::connect(fd, name, sizeof(sockaddr_in)) == 0)
            return 0;
        if (errno != EINTR)
            return FailErrno();
        // Interrupted: the connection goes on being made; wait for its end.
        struct pollfd p = {fd, POLLOUT, 0};
        // Calling connect again would report that an attempt is already under way, not its
        // outcome. The socket turns writable when the attempt ends, whether it succeeded or
        // failed.
        while (::poll(&p, 1, -1) < 0) {
            if (errno != EINTR)
                return FailErrno();
        }
        int err = 0;
        socklen_t length = sizeof err;
        // Being writable does not mean being connected; SO_ERROR tells how the attempt ended.
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &length) != 0)
            return FailErrno();
        if (err != 0) {
            // SO_ERROR delivers an errno value, so storing it there lets FailErrno translate it:
            // ECONNREFUSED becomes WSAECONNREFUSED.
            errno = err;
            return FailErrno();
        }
        return 0;
    }

    int closesocket(SOCKET s) override
    {
        int fd = Descriptor(s);
        if (fd < 0)
            return SOCKET_ERROR;
        {
            // The bit is cleared before the close. The other way round, another thread's socket()
            // could receive the freed number and set its bit, and this line would then erase it.
            std::lock_guard<std::mutex> guard(mLock);
            mOpen.reset(static_cast<size_t>(fd));
        }
        // Linux closes the descriptor even when close reports an error.
        if (cUniqueFd(fd).Close() != 0 && errno != EINTR)
            return FailErrno();
        return 0;
    }

    // Repeats until the whole length is handed over: if the system takes 600 of 1000 bytes, the
    // next pass sends the remaining 400 from offset 600.
    int send(SOCKET s, const char* buffer, int length, int flags) override
    {
        int fd = TransferDescriptor(s, buffer, length, flags, MSG_OOB | MSG_DONTROUTE);
        if (fd < 0)
            return SOCKET_ERROR;
        int done = 0;
        while (done < length) {
            // MSG_NOSIGNAL turns the SIGPIPE of a closed connection into EPIPE, which the table
            // reports as WSAECONNRESET; without it the signal would end the process by default.
            ssize_t n = ::send(fd, buffer + done, static_cast<size_t>(length - done), flags | MSG_NOSIGNAL);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return FailErrno();
            }
            done += static_cast<int>(n);
        }
        return done;
    }

    // Returns what one successful receive delivers, which may be less than length; on a stream, 0
    // means that the peer has finished sending. Only an interrupted call is repeated.
    int recv(SOCKET s, char* buffer, int length, int flags) override
    {
        int fd = TransferDescriptor(s, buffer, length, flags, MSG_OOB | MSG_PEEK);
        if (fd < 0)
            return SOCKET_ERROR;
        for (;;) {
            ssize_t n = ::recv(fd, buffer, static_cast<size_t>(length), flags);
            if (n >= 0)
                return static_cast<int>(n);
            if (errno != EINTR)
                return FailErrno();
        }
    }

    // Turns the sets into a poll list, waits, and writes the ready sockets back into the same
    // sets. The first parameter is ignored, as in Winsock; every descriptor below FD_SETSIZE is
    // examined instead.
    int select(int, fd_set* readSet, fd_set* writeSet, fd_set* exceptSet, const timeval* timeout) override
    {
        if (!Started())
            return SOCKET_ERROR;
        fd_set* const sets[3] = {readSet, writeSet, exceptSet};
        constexpr short kEvents[3] = {POLLIN, POLLOUT, POLLPRI};
        // What poll reports that makes a socket ready for each set: a read
        // also ends at the end of the stream or an error, a write too.
        constexpr short kReady[3] = {POLLIN | POLLHUP | POLLERR, POLLOUT | POLLHUP | POLLERR, POLLPRI};
        // Holds one entry for each descriptor, with the events of all its sets combined: a socket
        // in both readSet and writeSet is polled once, for POLLIN | POLLOUT.
        std::vector<struct pollfd> polled;
        for (int fd = 0; fd < FD_SETSIZE; ++fd) {
            short events = 0;
            for (int i = 0; i < 3; ++i)
                if (sets[i] && FD_ISSET(fd, sets[i]))
                    events |= kEvents[i];
            if (!events)
                continue;
            // A single foreign descriptor fails the whole call, before any waiting.
            if (!Ours(fd))
                return Fail(WSAENOTSOCK);
            polled.push_back({fd, events, 0});
        }
        // With no socket in any set the call fails at once, even when a timeout is given, so it
        // cannot serve as a sleep.
        if (polled.empty())
            return Fail(WSAEINVAL);
        long long deadline = 0;
        if (timeout) {
            if (timeout->tv_sec < 0 || timeout->tv_usec < 0)
                return Fail(WSAEINVAL);
            // The timeout becomes a fixed point in time, so resumed polls do not lengthen it. One
            // of 1 s and 500,000 us adds 1,500,000,000 ns.
            deadline = MonotonicNanoseconds() + static_cast<long long>(timeout->tv_sec) * 1000000000LL +
                       static_cast<long long>(timeout->tv_usec) * 1000LL;
        }
        if (PollUntil(polled, timeout != nullptr, deadline) < 0)
            return FailErrno();
        // Catches a descriptor that was closed after the ownership check.
        for (const struct pollfd& p : polled)
            if (p.revents & POLLNVAL)
                return Fail(WSAENOTSOCK);
        // The sets are cleared only after the last failure return, so a failed call leaves them as
        // the caller filled them. polled still remembers what was asked for.
        for (fd_set* set : sets)
            if (set)
                FD_ZERO(set);
        int ready = 0;
        for (const struct pollfd& p : polled) {
            for (int i = 0; i < 3; ++i) {
                // The first test keeps a result out of sets the socket was not in, whose pointer
                // may be null; poll reports POLLHUP and POLLERR unasked.
                if ((p.events & kEvents[i]) && (p.revents & kReady[i])) {
                    FD_SET(p.fd, sets[i]);
                    // Counts set memberships, not sockets: one that is both readable and writable
                    // adds 2.
                    ++ready;
                }
            }
        }
        return ready;
    }

    int gethostname(char* name, int nameLength) override
    {
        if (!Started())
            return SOCKET_ERROR;
        if (!name || nameLength <= 0)
            return Fail(WSAEFAULT);
        // Zero-filled, with one byte withheld from the call, so the name is terminated even if it
        // fills the rest.
        char host[HOST_NAME_MAX + 1] = {};
        if (::gethostname(host, sizeof host - 1) != 0)
            return FailErrno();
        size_t length = std::strlen(host);
        // A name is never cut: "host" needs a nameLength of at least 5, and less fails with
        // WSAEFAULT.
        if (length + 1 > static_cast<size_t>(nameLength))
            return Fail(WSAEFAULT);
        std::memcpy(name, host, length + 1);
        return 0;
    }

    // Resolves a name, or the local host for null, to IPv4 addresses. The hostent belongs to the
    // calling thread's tHost: the caller must not free it and must copy what has to outlive the
    // next lookup.
    hostent* gethostbyname(const char* name) override
    {
        if (!Started())
            return nullptr;
        char local[HOST_NAME_MAX + 1] = {};
        if (!name) { // the local host
            if (::gethostname(local, sizeof local - 1) != 0) {
                FailErrno();
                return nullptr;
            }
            name = local;
        }
        struct addrinfo hints;
        std::memset(&hints, 0, sizeof hints);
        hints.ai_family = AF_INET;
        // Naming one socket type stops getaddrinfo from listing each address once per type.
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = AI_CANONNAME;
        struct addrinfo* found = nullptr;
        int rc = ::getaddrinfo(name, nullptr, &hints, &found);
        if (rc != 0) {
            // Here the cause is in errno rather than in the return value.
            if (rc == EAI_SYSTEM) {
                FailErrno();
                return nullptr;
            }
            // Used for resolver codes that the table lacks.
            int code = WSANO_RECOVERY;
            for (const tResolverRow& r : kResolverCodes)
                if (r.eai == rc)
                    code = r.code;
            Fail(code);
            return nullptr;
        }
        tHostEntry& h = tHost;
        // Copied now because the canonical name belongs to the list that is freed below.
        h.name = found->ai_canonname ? found->ai_canonname : name;
        h.addresses.clear();
        for (const struct addrinfo* a = found; a; a = a->ai_next) {
            if (a->ai_family != AF_INET)
                continue;
            in_addr address = reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr;
            bool seen = false;
            for (const in_addr& known : h.addresses)
                seen = seen || known.s_addr == address.s_addr;
            if (!seen)
                h.addresses.push_back(address);
        }
        ::freeaddrinfo(found);
        if (h.addresses.empty()) {
            Fail(WSANO_DATA);
            return nullptr;
        }
        // Pointers are taken only once addresses is complete, since a push_back that reallocates
        // would leave earlier ones dangling.
        h.addressList.clear();
        for (in_addr& a : h.addresses)
            h.addressList.push_back(reinterpret_cast<char*>(&a));
        // hostent carries no count, so a null pointer marks the end of the list.
        h.addressList.push_back(nullptr);
        h.entry.h_name = h.name.data();
        h.entry.h_aliases = h.aliases;
        h.entry.h_addrtype = AF_INET;
        h.entry.h_length = sizeof(in_addr);
        h.entry.h_addr_list = h.addressList.data();
        return &h.entry;
    }

private:
    // Takes mLock itself, so it must not be called with the lock held: std::mutex is not
    // recursive. The range test comes first because bitset::test throws on an index outside the
    // set.
    bool Ours(int fd)
    {
        std::lock_guard<std::mutex> guard(mLock);
        return fd >= 0 && fd < FD_SETSIZE && mOpen.test(static_cast<size_t>(fd));
    }

    // The descriptor of a socket these calls opened; -1 (last error set)
    // before WSAStartup or for anything else.
    int Descriptor(SOCKET s)
    {
        if (!Started())
            return -1;
        // The range is tested before the cast to int, so a large value cannot be narrowed into
        // some valid descriptor.
        if (s >= FD_SETSIZE || !Ours(static_cast<int>(s))) {
            Fail(WSAENOTSOCK);
            return -1;
        }
        return static_cast<int>(s);
    }

    // The same for a send or a receive, whose buffer and flags it checks too.
    int TransferDescriptor(SOCKET s, const void* buffer, int length, int flags, int allowedFlags)
    {
        int fd = Descriptor(s);
        if (fd < 0)
            return -1;
        // A null buffer is accepted when length is 0.
        if (length < 0 || (!buffer && length > 0)) {
            Fail(WSAEFAULT);
            return -1;
        }
        // A flag outside the set allowed for the call is refused rather than passed on to Linux:
        // MSG_PEEK is accepted for recv but not for send.
        if (flags & ~allowedFlags) {
            Fail(WSAEOPNOTSUPP);
            return -1;
        }
        return fd;
    }

    // Guards mOpen. It is held only while bits are read or changed, not across a blocking system
    // call, so a waiting recv does not hold up other sockets.
    std::mutex mLock;
    // Bit n is set from the moment socket() hands out descriptor n until closesocket() takes it
    // back.
    std::bitset<FD_SETSIZE> mOpen;
};

// The entry points as the module exports them.
int WsStartup(WORD versionRequested, LPWSADATA data) { return SocketBackend().WSAStartup(versionRequested, data); }
int WsCleanup() { return SocketBackend().WSACleanup(); }
// Socket errors share the last error with the other Win32 calls, so read it before making another
// call that may set it.
int WsGetLastError() { return static_cast<int>(GetLastError()); }
SOCKET WsSocket(int af, int type, int protocol) { return SocketBackend().socket(af, type, protocol); }
int WsConnect(SOCKET s, const sockaddr* name, int nameLength) { return SocketBackend().connect(s, name, nameLength); }
int WsCloseSocket(SOCKET s) { return SocketBackend().closesocket(s); }
int WsSend(SOCKET s, const char* buffer, int length, int flags)
{
    return SocketBackend().send(s, buffer, length, flags);
}
int WsRecv(SOCKET s, char* buffer, int length, int flags) { return SocketBackend().recv(s, buffer, length, flags); }
int WsSelect(int ignored, fd_set* readSet, fd_set* writeSet, fd_set* exceptSet, const timeval* timeout)
{
    return SocketBackend().select(ignored, readSet, writeSet, exceptSet, timeout);
}
int WsGetHostName(char* name, int nameLength) { return SocketBackend().gethostname(name, nameLength); }
hostent* WsGetHostByName(const char* name) { return SocketBackend().gethostbyname(name); }

// Dotted IPv4 text to an address in network order, in the forms BSD accepts
// (a.b.c.d, a.b.c, a.b, a; decimal, octal or hexadecimal parts); INADDR_NONE
// for anything else.
ULONG WsInetAddr(const char* text)
{
    struct in_addr address;
    if (!text || ::inet_aton(text, &address) == 0)
        return INADDR_NONE;
    return address.s_addr;
}

// On a little-endian machine 0x01020304 becomes 0x04030201; on a big-endian one these four return
// their argument unchanged.
ULONG WsHtonl(ULONG value) { return htonl(value); }
ULONG WsNtohl(ULONG value) { return ntohl(value); }
USHORT WsHtons(USHORT value) { return htons(value); }
USHORT WsNtohs(USHORT value) { return ntohs(value); }

cBackendSlot<iSocketBackend, LinuxSocketBackend> gBackend;

} // namespace

std::span<const cModuleExport> WinsockExports()
{
    // Static because the returned span only refers to the array, which must outlive the call. The
    // names are what callers look up, so they keep Winsock's spelling while the functions carry
    // the Ws prefix.
    static const cModuleExport exports[] = {
        ModuleExport("WSAStartup", &WsStartup),
        ModuleExport("WSACleanup", &WsCleanup),
        ModuleExport("WSAGetLastError", &WsGetLastError),
        ModuleExport("socket", &WsSocket),
        ModuleExport("connect", &WsConnect),
        ModuleExport("closesocket", &WsCloseSocket),
        ModuleExport("send", &WsSend),
        ModuleExport("recv", &WsRecv),
        ModuleExport("select", &WsSelect),
        ModuleExport("gethostname", &WsGetHostName),
        ModuleExport("gethostbyname", &WsGetHostByName),
        ModuleExport("inet_addr", &WsInetAddr),
        ModuleExport("htonl", &WsHtonl),
        ModuleExport("ntohl", &WsNtohl),
        ModuleExport("htons", &WsHtons),
        ModuleExport("ntohs", &WsNtohs),
    };
    return exports;
}

iSocketBackend& LinuxSocketBackend()
{
    // Built on the first call, and the same object from then on, so all callers share one record
    // of open sockets.
    static tNoDestructor<cLinuxSocketBackend> backend;
    return *backend;
}

iSocketBackend& SocketBackend() { return gBackend.Get(); }

iSocketBackend* SetSocketBackend(iSocketBackend* backend) { return gBackend.Set(backend); }
