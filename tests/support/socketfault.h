// A socket backend for tests: forwards to the Linux backend, records the
// calls, and fails the calls a test plans with the Winsock code of its
// choice (Fail("connect", WSAECONNREFUSED)). A planned call is not made,
// except closesocket, which closes the socket all the same and then answers
// the failure; a planned WSAStartup answers the code.
#pragma once

#include "tests/support/faultbackend.h"
#include "platform/win32socket.h"

#include <vector>

class cFaultSocketBackend : public iSocketBackend, public cFaultPlan {
public:
    cFaultSocketBackend();
    ~cFaultSocketBackend() override;
    cFaultSocketBackend(const cFaultSocketBackend&) = delete;
    cFaultSocketBackend& operator=(const cFaultSocketBackend&) = delete;

    // The versions WSAStartup was asked for, in order.
    const std::vector<WORD>& Versions() const { return mVersions; }

    int WSAStartup(WORD versionRequested, LPWSADATA data) override;
    int WSACleanup() override;
    SOCKET socket(int af, int type, int protocol) override;
    int connect(SOCKET s, const sockaddr* name, int nameLength) override;
    int closesocket(SOCKET s) override;
    int send(SOCKET s, const char* buffer, int length, int flags) override;
    int recv(SOCKET s, char* buffer, int length, int flags) override;
    int select(int ignored, fd_set* readSet, fd_set* writeSet, fd_set* exceptSet, const timeval* timeout) override;
    int gethostname(char* name, int nameLength) override;
    hostent* gethostbyname(const char* name) override;

private:
    iSocketBackend* mPrevious;
    iSocketBackend& mReal;
    std::vector<WORD> mVersions;
};
