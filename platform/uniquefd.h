// Inside the layer only: a Linux file descriptor with one owner, closed when
// its holder goes. Every descriptor the layer keeps for longer than the call
// that opens it lives in one of these; it is moved, never copied.
#pragma once

#include <cerrno>
#include <unistd.h>
#include <utility>

class cUniqueFd {
public:
    cUniqueFd() noexcept = default;
    // Takes over the descriptor (negative: none).
    explicit cUniqueFd(int fd) noexcept : mFd(fd) {}
    cUniqueFd(const cUniqueFd&) = delete;
    cUniqueFd& operator=(const cUniqueFd&) = delete;
    cUniqueFd(cUniqueFd&& other) noexcept : mFd(other.Release()) {}
    cUniqueFd& operator=(cUniqueFd&& other) noexcept
    {
        if (this != &other)
            Reset(other.Release());
        return *this;
    }
    // Closes the descriptor; errno is kept as it was, so a caller that
    // reports a failure after the descriptor goes still sees its cause.
    ~cUniqueFd() { Reset(); }

    int Get() const noexcept { return mFd; }
    bool IsOpen() const noexcept { return mFd >= 0; }
    explicit operator bool() const noexcept { return IsOpen(); }

    // Hands the descriptor to the caller, who closes it (or gives it to
    // another owner).
    [[nodiscard]] int Release() noexcept { return std::exchange(mFd, -1); }
    // Closes the descriptor held (if any, keeping errno) and takes the new one.
    void Reset(int fd = -1) noexcept
    {
        if (mFd >= 0) {
            const int saved = errno;
            ::close(mFd);
            errno = saved;
        }
        mFd = fd;
    }
    // Closes the descriptor now and answers close's result (0, or -1 with
    // errno set); the holder is empty afterwards whatever close answers.
    int Close() noexcept
    {
        if (mFd < 0)
            return 0;
        return ::close(std::exchange(mFd, -1));
    }

private:
    int mFd = -1;
};
