// A datagram socket of the test's own in place of the system log: the
// event log's records, one a datagram, read back in order.
#pragma once

#include <string>
#include <vector>

namespace kvtest {

class cTestLogSocket {
public:
    // Binds the socket at the path (which must not exist yet).
    explicit cTestLogSocket(const std::string& path);
    ~cTestLogSocket();
    cTestLogSocket(const cTestLogSocket&) = delete;
    cTestLogSocket& operator=(const cTestLogSocket&) = delete;

    // The next record; empty when none comes within the time.
    std::string Next(int milliseconds = 1000);
    // Every record that has come, in order (each within 200 ms of the one
    // before).
    std::vector<std::string> Records();

private:
    std::string mPath;
    int mFd = -1;
};

// The text of a record after its tag ("Korvane[pid]: ").
std::string RecordText(const std::string& record);

} // namespace kvtest
