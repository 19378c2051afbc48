/*
 * Builds a small real tree for tests that need actual file-system objects, and throws if a FIFO or
 * socket cannot be made. Order matters: the file exists before its hard link, and the directory
 * before its inner file.
 */
#include "tests/fs/fstree.h"
#include "platform/unixaddress.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

namespace kvtest {

cFSTree::cFSTree()
{
    mDir.WriteFile("file", kFileText);
    std::filesystem::create_hard_link(Join("file"), Join("hard"));
    std::filesystem::create_directory(Join("dir"));
    mDir.WriteFile("dir/inner", "x");
    // The target is relative, so the link resolves inside the temporary directory wherever that
    // lies.
    std::filesystem::create_symlink(kLinkTarget, Join("link"));
    if (::mkfifo(Join("fifo").c_str(), 0600) != 0)
        throw std::runtime_error("mkfifo failed");
    mSocket = ::socket(AF_UNIX, SOCK_STREAM, 0);
    cUnixAddress address;
    if (mSocket < 0 || !address.Set(Join("sock")))
        throw std::runtime_error("no socket");
    // Binding is what creates the socket's file; without a listen call nothing can connect to it.
    if (::bind(mSocket, address.Get(), address.Size()) != 0)
        throw std::runtime_error("bind failed");
}

cFSTree::~cFSTree()
{
    if (mSocket >= 0)
        ::close(mSocket);
}

bool cFSTree::AddDevices(std::string& reason)
{
    if (!IsRoot()) {
        reason = "making device files needs root";
        return false;
    }
    if (::mknod(Join("chardev").c_str(), S_IFCHR | 0600, makedev(1, 3)) != 0
        || ::mknod(Join("blockdev").c_str(), S_IFBLK | 0600, makedev(7, 250)) != 0) {
        reason = std::string("mknod failed: ") + std::strerror(errno);
        return false;
    }
    return true;
}

} // namespace kvtest
