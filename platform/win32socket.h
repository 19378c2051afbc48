// WSOCK32.DLL: the Winsock 1.1 calls of the programs, over BSD sockets.
//
// The calls are the entry points of the built-in module WSOCK32.DLL
// (platform/win32module.h): a caller loads the module and takes them with
// GetProcAddress under their Winsock names; the LPFN_ types below are their
// types. Winsock 1.1 is shaped on BSD sockets, so its structures and
// constants here are the C library's own, with the layouts and values
// Winsock gives them: sockaddr, sockaddr_in, in_addr, hostent, fd_set and
// timeval; AF_INET 2, SOCK_STREAM 1, SOCK_DGRAM 2, INADDR_NONE, FD_SETSIZE
// and the FD_ macros. (The C library makes htons, htonl, ntohs and ntohl
// macros: a caller names its pointers to those entry points otherwise.)
//
// On Linux:
//   - a SOCKET is the socket's descriptor, opened close-on-exec; a socket
//     whose descriptor would be at or above FD_SETSIZE is refused
//     (WSAEMFILE), so that every socket fits an fd_set; calls on anything
//     but a socket these calls opened fail with WSAENOTSOCK and never touch
//     another descriptor of the process;
//   - select runs on poll: the first argument is ignored, as in Winsock;
//     a null time-out waits without end; an interrupted wait goes on for
//     the time that is left;
//   - send loops over partial writes until the whole buffer is out, and
//     never raises SIGPIPE (MSG_NOSIGNAL): a connection the peer has closed
//     fails with WSAECONNRESET; recv and connect go on after a signal;
//   - gethostbyname resolves with getaddrinfo (IPv4 addresses, the
//     canonical name); its result lives in storage of the calling thread
//     until that thread's next call;
//   - WSAGetLastError is the thread's last error (as on NT), set by every
//     failing call to a Winsock code (WSAECONNREFUSED, ...);
//   - the calls but inet_addr and the byte-order ones need WSAStartup first
//     (else WSANOTINITIALISED); WSAStartup accepts versions 1.0 to 1.1 and
//     answers 1.1 to a caller asking for more.
#pragma once

#include "platform/win32base.h"

#include <netdb.h>
#include <netinet/in.h>
#include <span>
#include <sys/select.h>
#include <sys/socket.h>

struct cModuleExport;

using SOCKET = uintptr_t;
using USHORT = unsigned short;

constexpr SOCKET INVALID_SOCKET = ~static_cast<SOCKET>(0);
constexpr int SOCKET_ERROR = -1;

constexpr int WSADESCRIPTION_LEN = 256;
constexpr int WSASYS_STATUS_LEN = 128;

struct WSADATA {
    WORD wVersion;     // the version the caller is to use
    WORD wHighVersion; // the highest version the module offers
    char szDescription[WSADESCRIPTION_LEN + 1];
    char szSystemStatus[WSASYS_STATUS_LEN + 1];
    unsigned short iMaxSockets;
    unsigned short iMaxUdpDg;
    char* lpVendorInfo;
};
using LPWSADATA = WSADATA*;

// A version word: the major version in the low byte, the minor in the high.
constexpr WORD MAKEWORD(BYTE low, BYTE high) { return static_cast<WORD>(low | (high << 8)); }

// Winsock's error codes, as WSAGetLastError answers them.
enum : int {
    WSAEINTR = 10004,
    WSAEBADF = 10009,
    WSAEACCES = 10013,
    WSAEFAULT = 10014,
    WSAEINVAL = 10022,
    WSAEMFILE = 10024,
    WSAEWOULDBLOCK = 10035,
    WSAEINPROGRESS = 10036,
    WSAEALREADY = 10037,
    WSAENOTSOCK = 10038,
    WSAEDESTADDRREQ = 10039,
    WSAEMSGSIZE = 10040,
    WSAEPROTOTYPE = 10041,
    WSAENOPROTOOPT = 10042,
    WSAEPROTONOSUPPORT = 10043,
    WSAESOCKTNOSUPPORT = 10044,
    WSAEOPNOTSUPP = 10045,
    WSAEPFNOSUPPORT = 10046,
    WSAEAFNOSUPPORT = 10047,
    WSAEADDRINUSE = 10048,
    WSAEADDRNOTAVAIL = 10049,
    WSAENETDOWN = 10050,
    WSAENETUNREACH = 10051,
    WSAENETRESET = 10052,
    WSAECONNABORTED = 10053,
    WSAECONNRESET = 10054,
    WSAENOBUFS = 10055,
    WSAEISCONN = 10056,
    WSAENOTCONN = 10057,
    WSAESHUTDOWN = 10058,
    WSAETOOMANYREFS = 10059,
    WSAETIMEDOUT = 10060,
    WSAECONNREFUSED = 10061,
    WSAELOOP = 10062,
    WSAENAMETOOLONG = 10063,
    WSAEHOSTDOWN = 10064,
    WSAEHOSTUNREACH = 10065,
    WSASYSNOTREADY = 10091,
    WSAVERNOTSUPPORTED = 10092,
    WSANOTINITIALISED = 10093,
    WSAHOST_NOT_FOUND = 11001,
    WSATRY_AGAIN = 11002,
    WSANO_RECOVERY = 11003,
    WSANO_DATA = 11004,
};

// The entry points' types.
using LPFN_WSASTARTUP = int (*)(WORD versionRequested, LPWSADATA data);
using LPFN_WSACLEANUP = int (*)();
using LPFN_WSAGETLASTERROR = int (*)();
using LPFN_SOCKET = SOCKET (*)(int af, int type, int protocol);
using LPFN_CONNECT = int (*)(SOCKET s, const sockaddr* name, int nameLength);
using LPFN_CLOSESOCKET = int (*)(SOCKET s);
using LPFN_SEND = int (*)(SOCKET s, const char* buffer, int length, int flags);
using LPFN_RECV = int (*)(SOCKET s, char* buffer, int length, int flags);
using LPFN_SELECT = int (*)(int ignored, fd_set* readSet, fd_set* writeSet, fd_set* exceptSet,
                            const timeval* timeout);
using LPFN_GETHOSTNAME = int (*)(char* name, int nameLength);
using LPFN_GETHOSTBYNAME = hostent* (*)(const char* name);
using LPFN_INET_ADDR = ULONG (*)(const char* text);
using LPFN_HTONL = ULONG (*)(ULONG value);
using LPFN_NTOHL = ULONG (*)(ULONG value);
using LPFN_HTONS = USHORT (*)(USHORT value);
using LPFN_NTOHS = USHORT (*)(USHORT value);

// The socket area's backend: the calls that reach the system. Each has the
// contract of the entry point of the same name (failures answer
// SOCKET_ERROR, INVALID_SOCKET or null with the last error set to a Winsock
// code; WSAStartup answers the code itself).
class iSocketBackend {
public:
    virtual ~iSocketBackend() = default;
    virtual int WSAStartup(WORD versionRequested, LPWSADATA data) = 0;
    virtual int WSACleanup() = 0;
    virtual SOCKET socket(int af, int type, int protocol) = 0;
    virtual int connect(SOCKET s, const sockaddr* name, int nameLength) = 0;
    virtual int closesocket(SOCKET s) = 0;
    virtual int send(SOCKET s, const char* buffer, int length, int flags) = 0;
    virtual int recv(SOCKET s, char* buffer, int length, int flags) = 0;
    virtual int select(int ignored, fd_set* readSet, fd_set* writeSet, fd_set* exceptSet,
                       const timeval* timeout) = 0;
    virtual int gethostname(char* name, int nameLength) = 0;
    virtual hostent* gethostbyname(const char* name) = 0;
};

// The backend in use; the Linux backend unless a test installed another.
iSocketBackend& SocketBackend();
// The Linux backend (tests' backends forward to it).
iSocketBackend& LinuxSocketBackend();
// Installs a backend (null: the Linux backend) and returns the one it
// replaces. The caller keeps ownership.
iSocketBackend* SetSocketBackend(iSocketBackend* backend);

// The entry points of WSOCK32.DLL: WSAStartup, WSACleanup, WSAGetLastError,
// socket, connect, closesocket, send, recv, select, gethostname,
// gethostbyname, inet_addr, htonl, ntohl, htons, ntohs.
std::span<const cModuleExport> WinsockExports();
