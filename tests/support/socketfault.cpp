/*
 * Stands in for the socket backend during its lifetime and passes calls to the Linux backend
 * unless the fault plan claims them. Each method answers a planned failure with the value Winsock
 * uses for that call, and the code is left as the last error. Nested instances must end in reverse
 * order, since each restores the backend it found.
 */
#include "tests/support/socketfault.h"

cFaultSocketBackend::cFaultSocketBackend() : cFaultPlan({"WSACleanup", "WSAStartup", "closesocket", "connect", "gethostbyname", "gethostname", "recv", "select", "send", "socket"}), mPrevious(SetSocketBackend(this)), mReal(LinuxSocketBackend()) {}

cFaultSocketBackend::~cFaultSocketBackend() { SetSocketBackend(mPrevious); }

int cFaultSocketBackend::WSAStartup(WORD versionRequested, LPWSADATA data)
{
    // Recorded ahead of the plan, so a refused startup still shows its version.
    mVersions.push_back(versionRequested);
    // WSAStartup reports its error as the return value, so the planned code is fetched from the
    // last error and returned.
    if (Take("WSAStartup"))
        return static_cast<int>(GetLastError());
    return mReal.WSAStartup(versionRequested, data);
}

int cFaultSocketBackend::WSACleanup()
{
    if (Take("WSACleanup"))
        return SOCKET_ERROR;
    return mReal.WSACleanup();
}

SOCKET cFaultSocketBackend::socket(int af, int type, int protocol)
{
    if (Take("socket"))
        return INVALID_SOCKET;
    return mReal.socket(af, type, protocol);
}

int cFaultSocketBackend::connect(SOCKET s, const sockaddr* name, int nameLength)
{
    if (Take("connect"))
        return SOCKET_ERROR;
    return mReal.connect(s, name, nameLength);
}

int cFaultSocketBackend::closesocket(SOCKET s)
{
    const bool fail = Take("closesocket");
    // The real close below may change the last error, so the planned code is kept here and set
    // again afterwards. The descriptor is released even when the test sees a failure.
    const DWORD planned = GetLastError();
    int rc = mReal.closesocket(s);
    if (fail) {
        SetLastError(planned);
        return SOCKET_ERROR;
    }
    return rc;
}

int cFaultSocketBackend::send(SOCKET s, const char* buffer, int length, int flags)
{
    if (Take("send"))
        return SOCKET_ERROR;
    return mReal.send(s, buffer, length, flags);
}

int cFaultSocketBackend::recv(SOCKET s, char* buffer, int length, int flags)
{
    if (Take("recv"))
        return SOCKET_ERROR;
    return mReal.recv(s, buffer, length, flags);
}

int cFaultSocketBackend::select(int ignored, fd_set* readSet, fd_set* writeSet, fd_set* exceptSet,
                                const timeval* timeout)
{
    if (Take("select"))
        return SOCKET_ERROR;
    return mReal.select(ignored, readSet, writeSet, exceptSet, timeout);
}

int cFaultSocketBackend::gethostname(char* name, int nameLength)
{
    if (Take("gethostname"))
        return SOCKET_ERROR;
    return mReal.gethostname(name, nameLength);
}

hostent* cFaultSocketBackend::gethostbyname(const char* name)
{
    // This call reports failure by a null pointer, not by SOCKET_ERROR.
    if (Take("gethostbyname"))
        return nullptr;
    return mReal.gethostbyname(name);
}
