/*
 * Answers a program's questions about the machine, its user and the clock from Linux calls, and
 * reports failures through the last error. Callers get the backend from SystemBackend(), which
 * reads one shared atomic pointer and falls back to a single Linux instance while that is null.
 * The two name queries convert native text to UTF-16 and can be called twice: a null or short
 * buffer fails but leaves the needed size in *size, terminator included.
 */
#include "platform/win32system.h"
#include "platform/nativetext.h"
#include "platform/nodestructor.h"
#include "platform/win32fs.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <netdb.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

class cLinuxSystemBackend : public iSystemBackend {
public:
    BOOL GetComputerNameW(LPWSTR buffer, LPDWORD size) override
    {
        if (!size) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        // The last byte is never offered to gethostname, so the zeroed array stays terminated even
        // if the name is cut.
        char host[HOST_NAME_MAX + 2] = {};
        if (::gethostname(host, sizeof host - 1) != 0) {
            SetLastErrorFromErrno();
            return FALSE;
        }
        std::string label(host);
        // Only the first label counts: "box.example.org" gives "box". Without a dot, find returns
        // npos and the whole name stays.
        label = label.substr(0, label.find('.'));
        TSTRING name = NativeToWide(label);
        if (!buffer || *size < name.size() + 1) {
            *size = static_cast<DWORD>(name.size() + 1);
            SetLastError(ERROR_BUFFER_OVERFLOW);
            return FALSE;
        }
        // For "box" the success size is 3, without the terminator, though a short buffer is told
        // 4.
        std::char_traits<char16_t>::copy(buffer, name.data(), name.size());
        buffer[name.size()] = 0;
        *size = static_cast<DWORD>(name.size());
        return TRUE;
    }

    BOOL GetUserNameW(LPWSTR buffer, LPDWORD size) override
    {
        if (!size) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        std::vector<char> buf(1024);
        struct passwd pw;
        struct passwd* found = nullptr;
        int rc;
        // The strings of pw point into buf, so buf must live until pw_name is converted; each
        // ERANGE doubles it and asks again.
        while ((rc = ::getpwuid_r(::geteuid(), &pw, buf.data(), buf.size(), &found)) == ERANGE)
            buf.resize(buf.size() * 2);
        // A user id without an entry gives rc 0 and a null found, so both are tested.
        if (rc != 0 || !found) {
            SetLastError(ERROR_NONE_MAPPED);
            return FALSE;
        }
        TSTRING name = NativeToWide(found->pw_name);
        if (!buffer || *size < name.size() + 1) {
            *size = static_cast<DWORD>(name.size() + 1);
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return FALSE;
        }
        // Unlike GetComputerNameW, the size reported on success counts the terminator.
        std::char_traits<char16_t>::copy(buffer, name.data(), name.size());
        buffer[name.size()] = 0;
        *size = static_cast<DWORD>(name.size() + 1);
        return TRUE;
    }

    BOOL GetVersionExW(LPOSVERSIONINFOW info) override
    {
        // The caller must fill in the structure's size beforehand; any other size is refused.
        if (!info || info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOW)) {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return FALSE;
        }
        info->dwMajorVersion = 4;
        info->dwMinorVersion = 0;
        info->dwBuildNumber = 1381;
        info->dwPlatformId = VER_PLATFORM_WIN32_NT;
        static const char16_t kServicePack[] = u"Service Pack 6";
        std::memset(info->szCSDVersion, 0, sizeof info->szCSDVersion);
        // Copies 14 units (30 bytes / 2 - 1); the memset supplies the terminator.
        std::char_traits<char16_t>::copy(info->szCSDVersion, kServicePack, sizeof kServicePack / 2 - 1);
        return TRUE;
    }

    void Sleep(DWORD milliseconds) override
    {
        struct timespec left;
        left.tv_sec = milliseconds / 1000;
        // 1500 ms becomes 1 s and 500000000 ns; nanosleep refuses a nanosecond part of a full
        // second or more.
        left.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
        // A signal leaves the unslept time in left, so the loop sleeps only the remainder.
        while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
        }
    }

    BOOL GetHostAddress(LPDWORD address) override
    {
        if (!address) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        char host[HOST_NAME_MAX + 2] = {};
        if (::gethostname(host, sizeof host - 1) != 0) {
            SetLastErrorFromErrno();
            return FALSE;
        }
        struct addrinfo hints;
        std::memset(&hints, 0, sizeof hints);
        // Restricting the lookup to IPv4 is what makes the sockaddr_in cast below valid; the first
        // result is used.
        hints.ai_family = AF_INET;
        struct addrinfo* result = nullptr;
        if (::getaddrinfo(host, nullptr, &hints, &result) != 0 || !result) {
            SetLastError(ERROR_BAD_NETPATH);
            return FALSE;
        }
        const auto* in = reinterpret_cast<const struct sockaddr_in*>(result->ai_addr);
        *address = in->sin_addr.s_addr; // network byte order, as it comes
        ::freeaddrinfo(result);
        return TRUE;
    }

    void GetSystemTimeAsFileTime(LPFILETIME time) override
    {
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME, &now);
        *time = UnixTimeToFileTime(now.tv_sec, static_cast<LONG>(now.tv_nsec));
    }
};

// Null stands for the Linux backend.
std::atomic<iSystemBackend*> gBackend{nullptr};

} // namespace

LONGLONG CurrentUnixTime()
{
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    LONGLONG seconds = 0;
    LONG nanoseconds = 0;
    FileTimeToUnixTime(now, seconds, nanoseconds);
    return seconds;
}

iSystemBackend& LinuxSystemBackend()
{
    static tNoDestructor<cLinuxSystemBackend> backend;
    return *backend;
}

iSystemBackend& SystemBackend()
{
    iSystemBackend* b = gBackend.load(std::memory_order_acquire);
    return b ? *b : LinuxSystemBackend();
}

iSystemBackend* SetSystemBackend(iSystemBackend* backend)
{
    // Never returns null, so the result can be passed back later to restore the previous backend.
    iSystemBackend* old = gBackend.exchange(backend, std::memory_order_acq_rel);
    return old ? old : &LinuxSystemBackend();
}
