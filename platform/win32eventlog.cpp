/*
 * Turns event reports into syslog datagrams on a local socket. Registration creates an unconnected
 * socket and stores it with the source name and socket path in a handle object; each report looks
 * that object up, checks its arguments, joins the strings, builds one bounded record and sends it
 * without waiting. Source objects are constant after construction, so reports share no changing
 * state. The calls reach the Linux backend through a slot that can hold a replacement.
 */
#include "platform/win32eventlog.h"
#include "platform/backendslot.h"
#include "platform/handles.h"
#include "platform/nativetext.h"
#include "platform/nodestructor.h"
#include "platform/uniquefd.h"
#include "platform/unixaddress.h"
#include "platform/wchar.h"
#include "platform/win32system.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr const char* kDefaultLogSocket = "/dev/log";
// The longest record RFC 3164 allows.
constexpr size_t kMaxRecord = 1024;
constexpr int kFacilityUser = 1;

struct tSeverityRow {
    WORD type;
    int severity;
};

// The table is also the list of accepted types: a type without a row is refused in ReportEventW.
// An error event gives 1 * 8 + 3, so its record starts with <11>.
constexpr tSeverityRow kSeverities[] = {
    {EVENTLOG_ERROR_TYPE, 3},
    {EVENTLOG_WARNING_TYPE, 4},
    {EVENTLOG_INFORMATION_TYPE, 6},
    {EVENTLOG_SUCCESS, 6},
};

constexpr const char* kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

BOOL Fail(DWORD code)
{
    SetLastError(code);
    return FALSE;
}

bool IsControl(char32_t c) { return c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0); }

// "#" and three octal digits: how a log daemon writes a control character.
std::string Escape(unsigned value)
{
    char buf[8];
    // The mask keeps the result at three digits, so it fits the buffer: a line feed (10) becomes
    // #012 and 0x9F becomes #237.
    std::snprintf(buf, sizeof buf, "#%03o", value & 0777);
    return buf;
}

// A record being built: pieces are appended whole, until one no longer fits
// in kMaxRecord bytes; from then on nothing more is added.
class cRecord {
public:
    void Append(std::string_view piece)
    {
        // Once one piece is refused, shorter later ones are refused too, or the record would go on
        // after a gap. At 1022 bytes a four-byte escape does not fit, and a single letter after it
        // is dropped as well.
        if (mFull || mBytes.size() + piece.size() > kMaxRecord) {
            mFull = true;
            return;
        }
        mBytes.append(piece);
    }

    // Text one character at a time, control characters escaped.
    void AppendText(TSTRINGVIEW text)
    {
        for (size_t i = 0; i < text.size() && !mFull;) {
            // A surrogate pair is converted as one piece, since neither half is a character alone
            // and a cut between them would split it. An unpaired half goes through by itself.
            size_t n = IsHighSurrogate(text[i]) && i + 1 < text.size() && IsLowSurrogate(text[i + 1]) ? 2 : 1;
            const char16_t unit = text[i];
            // Control characters are caught before conversion, both as plain units and as bytes
            // carried above kByteMapBase, which are escaped by their byte value.
            if (IsControl(unit))
                Append(Escape(unit));
            else if (IsMappedByte(unit) && IsControl(unit - kByteMapBase))
                Append(Escape(unit - kByteMapBase));
            else
                Append(WideToNativeLossy(text.substr(i, n)));
            i += n;
        }
    }

    const std::string& Bytes() const { return mBytes; }

private:
    std::string mBytes;
    bool mFull = false;
};

TSTRING ComputerName()
{
    WCHAR name[256];
    DWORD size = sizeof name / sizeof name[0];
    // On success size holds the length without the terminator. The fallback keeps the host field
    // filled, since a record without it would be read with its fields shifted.
    if (!::GetComputerNameW(name, &size))
        return u"localhost";
    return TSTRING(name, size);
}

std::string BuildRecord(int severity, TSTRINGVIEW source, TSTRINGVIEW text)
{
    cRecord record;
    // The fixed fields go in first, so a long event loses the end of its text and not its priority
    // or time.
    record.Append("<" + std::to_string(kFacilityUser * 8 + severity) + ">" + SyslogTimestampNow() + " ");
    record.AppendText(ComputerName());
    record.Append(" ");
    record.AppendText(source);
    record.Append("[" + std::to_string(::getpid()) + "]: ");
    record.AppendText(text);
    return record.Bytes();
}

// An event source: a datagram socket of its own and the log socket's
// address, taken at registration.
class cEventSource : public cHandleObject {
public:
    cEventSource(cUniqueFd socket, TSTRING source, std::string socketPath)
        : fd(std::move(socket)), source(std::move(source)), socketPath(std::move(socketPath))
    {
    }

    const cUniqueFd fd;
    const TSTRING source;
    const std::string socketPath;
};

class cLinuxEventLogBackend : public iEventLogBackend {
public:
    HANDLE RegisterEventSourceW(LPCWSTR serverName, LPCWSTR sourceName) override
    {
        if (!sourceName || !*sourceName) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        if (serverName && *serverName) {
            SetLastError(ERROR_BAD_NETPATH);
            return nullptr;
        }
        // The socket is never connected. Each send names the address again, so a log daemon that
        // was restarted on the same path is reached without registering anew.
        cUniqueFd fd(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        if (!fd) {
            SetLastErrorFromErrno();
            return nullptr;
        }
        return RegisterHandle(std::make_shared<cEventSource>(std::move(fd), TSTRING(sourceName), LogSocketPath()));
    }

    BOOL ReportEventW(HANDLE eventLog, WORD type, WORD, DWORD, PSID, WORD numStrings, DWORD dataSize,
                      LPCWSTR* strings, LPVOID rawData) override
    {
        // The shared pointer keeps the socket open through the send even if another thread
        // deregisters the handle meanwhile.
        std::shared_ptr<cEventSource> source = LookupHandle<cEventSource>(eventLog);
        if (!source)
            return FALSE;
        // No severity in the table is negative, so -1 is left only when the type was not found.
        int severity = -1;
        for (const tSeverityRow& r : kSeverities)
            if (r.type == type)
                severity = r.severity;
        if (severity < 0 || (numStrings > 0 && !strings) || (dataSize > 0 && !rawData))
            return Fail(ERROR_INVALID_PARAMETER);
        TSTRING text;
        for (WORD i = 0; i < numStrings; ++i) {
            // A null string anywhere fails the whole call before anything is sent.
            if (!strings[i])
                return Fail(ERROR_INVALID_PARAMETER);
            if (i > 0)
                text += u' ';
            text += strings[i];
        }
        cUnixAddress address;
        // A path too long for a Unix socket address gets an error code of its own; other failures
        // are translated from errno.
        if (!address.Set(source->socketPath))
            return errno == ENAMETOOLONG ? Fail(ERROR_FILENAME_EXCED_RANGE) : (SetLastErrorFromErrno(), FALSE);
        const std::string record = BuildRecord(severity, source->source, text);
        for (;;) {
            // A datagram goes out whole or not at all, so there is no partial send to continue.
            // MSG_NOSIGNAL keeps a broken socket from raising SIGPIPE.
            ssize_t n = ::sendto(source->fd.Get(), record.data(), record.size(), MSG_DONTWAIT | MSG_NOSIGNAL,
                                 address.Get(), address.Size());
            if (n >= 0)
                return TRUE;
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOBUFS)
                return Fail(ERROR_LOG_FILE_FULL); // the log daemon does not keep up
            SetLastErrorFromErrno();
            return FALSE;
        }
    }

    BOOL DeregisterEventSource(HANDLE eventLog) override
    {
        // The handle is taken out of the table first, so later reports no longer find the source.
        std::shared_ptr<cEventSource> source = UnregisterHandle<cEventSource>(eventLog);
        return source ? source->Release() : FALSE;
    }
};

cBackendSlot<iEventLogBackend, LinuxEventLogBackend> gBackend;

} // namespace

std::string LogSocketPath()
{
    const char* path = std::getenv("KORVANE_LOGSOCKET");
    return path && *path ? path : kDefaultLogSocket;
}

std::string FormatSyslogTimestamp(LONGLONG unixTime)
{
    std::time_t t = static_cast<std::time_t>(unixTime);
    std::tm local{};
    // A time that has no calendar form still yields a stamp of the usual width.
    if (!localtime_r(&t, &local))
        return "Jan  1 00:00:00";
    char buf[32];
    // The day is padded with a blank, so the fifth of January gives "Jan  5" and the stamp stays
    // 15 characters long.
    std::snprintf(buf, sizeof buf, "%s %2d %02d:%02d:%02d", kMonths[local.tm_mon], local.tm_mday, local.tm_hour,
                  local.tm_min, local.tm_sec);
    return buf;
}

std::string SyslogTimestampNow()
{
    // localtime_r need not read TZ itself, so this picks up a time zone changed while the program
    // runs.
    tzset();
    return FormatSyslogTimestamp(CurrentUnixTime());
}

iEventLogBackend& LinuxEventLogBackend()
{
    static tNoDestructor<cLinuxEventLogBackend> backend;
    return *backend;
}

iEventLogBackend& EventLogBackend() { return gBackend.Get(); }

iEventLogBackend* SetEventLogBackend(iEventLogBackend* backend) { return gBackend.Set(backend); }
