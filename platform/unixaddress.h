// The address of a Unix domain socket named by a path of any length.
//
// sun_path holds 107 bytes and a terminator; a longer path (a socket deep
// below a long temporary directory, say) is reached through a descriptor of
// its directory as "/proc/self/fd/N/NAME", which the address keeps open for
// as long as it lives. Used to send to a socket and to bind one.
#pragma once

#include "platform/uniquefd.h"

#include <string>
#include <sys/socket.h>
#include <sys/un.h>

class cUnixAddress {
public:
    // False with errno set when the path is empty, when its directory cannot
    // be opened, or when even the short form does not fit (ENAMETOOLONG).
    bool Set(const std::string& path);

    const sockaddr* Get() const { return reinterpret_cast<const sockaddr*>(&mAddress); }
    socklen_t Size() const { return sizeof mAddress; }

private:
    sockaddr_un mAddress{};
    cUniqueFd mDirectory;
};
