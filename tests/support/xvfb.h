// An X server of the test's own (Xvfb, 1024 x 768), for tests of windows.
#pragma once

#include <string>
#include <sys/types.h>

namespace kvtest {

class cXvfb {
public:
    // Starts a server with the given depth (8 gives a PseudoColor visual,
    // 24 a TrueColor one).
    explicit cXvfb(int depth);
    ~cXvfb();
    cXvfb(const cXvfb&) = delete;
    cXvfb& operator=(const cXvfb&) = delete;

    bool Ok() const { return !mDisplay.empty(); }
    // ":N", for DISPLAY.
    const std::string& Display() const { return mDisplay; }
    // Why the server is not there.
    const std::string& Why() const { return mWhy; }

private:
    pid_t mPid = -1;
    std::string mDisplay;
    std::string mWhy;
};

// Whether a program is found on PATH.
bool HaveProgram(const std::string& name);

} // namespace kvtest

// Starts an X server for the test, or skips it with the reason.
#define KV_USE_XVFB(var, depth)                                                                  \
    kvtest::cXvfb var(depth);                                                                    \
    if (!var.Ok())                                                                               \
        GTEST_SKIP() << "no X server for the test: " << var.Why() << " (Debian xvfb)"
