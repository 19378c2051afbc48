/*
 * Builds a socket address that fits sun_path, swapping a long directory part for an open
 * descriptor's path under /proc/self/fd.
 */
#include "platform/unixaddress.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>

namespace {

bool Fill(sockaddr_un& address, const std::string& path)
{
    if (path.size() >= sizeof address.sun_path) {
        errno = ENAMETOOLONG;
        return false;
    }
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    return true;
}

} // namespace

bool cUnixAddress::Set(const std::string& path)
{
    mDirectory.Reset();
    if (path.empty()) {
        errno = ENOENT;
        return false;
    }
    // Strictly less leaves room for the terminator: 107 bytes go in directly, 108 take the detour
    // below.
    if (path.size() < sizeof mAddress.sun_path)
        return Fill(mAddress, path);
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos || slash + 1 == path.size())
        return Fill(mAddress, path);
    const std::string directory = slash == 0 ? "/" : path.substr(0, slash);
    mDirectory.Reset(::open(directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!mDirectory)
        return false;
    // substr keeps the slash, so with descriptor 7 a path ending in /app.sock becomes
    // /proc/self/fd/7/app.sock.
    return Fill(mAddress, "/proc/self/fd/" + std::to_string(mDirectory.Get()) + path.substr(slash));
}
