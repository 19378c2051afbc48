/*
 * Receives log records on a bound Unix datagram socket: Next waits for one datagram, Records
 * repeats that until a wait of 200 ms brings nothing, and RecordText cuts off the tag. An empty
 * string stands for "no record" throughout, so it also ends the loop in Records.
 */
#include "tests/korvane/logsocket.h"
#include "platform/unixaddress.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace kvtest {

cTestLogSocket::cTestLogSocket(const std::string& path) : mPath(path)
{
    mFd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    cUnixAddress address;
    EXPECT_TRUE(address.Set(path)) << path;
    EXPECT_EQ(::bind(mFd, address.Get(), address.Size()), 0) << path;
}

cTestLogSocket::~cTestLogSocket()
{
    ::close(mFd);
    ::unlink(mPath.c_str());
}

std::string cTestLogSocket::Next(int milliseconds)
{
    pollfd p{mFd, POLLIN, 0};
    if (::poll(&p, 1, milliseconds) != 1)
        return std::string();
    // One recv takes one whole datagram; bytes beyond 2048 are dropped, not kept for the next
    // call.
    char buffer[2048];
    const ssize_t n = ::recv(mFd, buffer, sizeof buffer, 0);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

std::vector<std::string> cTestLogSocket::Records()
{
    std::vector<std::string> records;
    for (std::string r; !(r = Next(200)).empty();)
        records.push_back(r);
    return records;
}

std::string RecordText(const std::string& record)
{
    const size_t tag = record.find("]: ");
    return tag == std::string::npos ? std::string() : record.substr(tag + 3);
}

} // namespace kvtest
