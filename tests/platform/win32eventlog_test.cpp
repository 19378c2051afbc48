/*
 * Runs the event log calls against a datagram socket of the test's own and reads back what a
 * system log would receive. cLogSocket binds the socket and names it in the environment, Report
 * sends an event of one string, and Text checks a record's header and hands back the rest. A test
 * therefore makes its socket first, registers a source, reports, and reads the records in the
 * order they were sent. The later tests turn to calls that must fail, to time stamps, and to a
 * fault backend placed in front of the log.
 */
#include "platform/handles.h"
#include "platform/unixaddress.h"
#include "platform/win32eventlog.h"
#include "platform/win32system.h"
#include "tests/support/eventlogfault.h"
#include "tests/support/testsupport.h"

#include <cstring>
#include <filesystem>
#include <poll.h>
#include <regex>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// A system log socket of the test's own, named by KORVANE_LOGSOCKET while it
// lives; in the directory given below the test's own, when one is.
class cLogSocket {
public:
    // A socket that cannot be bound is noted as a failure without stopping the test, whose reads
    // then come back empty.
    explicit cLogSocket(const std::string& below = "") : mPath(Place(below)), mEnv("KORVANE_LOGSOCKET", mPath.c_str())
    {
        mFd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        cUnixAddress a;
        // The address comes from cUnixAddress because the path may be longer than the 108 bytes of
        // sun_path.
        if (!a.Set(mPath) || ::bind(mFd, a.Get(), a.Size()) != 0)
            ADD_FAILURE() << "cannot bind " << mPath << ": " << std::strerror(errno);
    }
    // The socket is closed first. The members then go in reverse order, so the variable is given
    // up before the directory that holds the socket.
    ~cLogSocket() { ::close(mFd); }

    const std::string& Path() const { return mPath; }

    // The next record; empty when none comes within a few seconds.
    std::string Read()
    {
        struct pollfd p = {mFd, POLLIN, 0};
        if (::poll(&p, 1, 5000) != 1)
            return std::string();
        // One datagram is one record, so a single recv takes it whole; the buffer is well above
        // the 1024 bytes at which records are cut.
        char buf[4096];
        ssize_t n = ::recv(mFd, buf, sizeof buf, 0);
        return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
    }

    // Does not wait, so it speaks only of what has already been sent. An error of poll counts as
    // not empty.
    bool Empty()
    {
        struct pollfd p = {mFd, POLLIN, 0};
        return ::poll(&p, 1, 0) == 0;
    }

private:
    // Runs while mPath is being initialized, so it may use mDir but none of the members after it.
    std::string Place(const std::string& below) const
    {
        if (below.empty())
            return mDir.Join("log");
        std::filesystem::create_directories(mDir.Join(below));
        return mDir.Join(below + "/log");
    }

    // The order of these members matters: Place builds mPath inside mDir, and mEnv takes its value
    // from mPath.
    kvtest::cTempDir mDir;
    std::string mPath;
    kvtest::cScopedEnv mEnv;
    int mFd = -1;
};

// The size goes in as the buffer's capacity and comes back as the length without the terminator.
// Each unit is narrowed to one char, which suits an ASCII host name.
std::string HostName()
{
    WCHAR name[256];
    DWORD size = 256;
    EXPECT_TRUE(GetComputerNameW(name, &size));
    return std::string(name, name + size);
}

// The array points into the caller's text, which stays alive for the call. Category, user and raw
// data are left out.
BOOL Report(HANDLE source, WORD type, DWORD eventId, const TSTRING& text)
{
    LPCWSTR strings[] = {text.c_str()};
    return ReportEventW(source, type, 0, eventId, nullptr, 1, 0, strings, nullptr);
}

// The text of a record after its header, which it checks: priority, time
// stamp, host and "Korvane[pid]: ".
std::string Text(const std::string& record, int priority)
{
    std::smatch m;
    // A day below 10 is padded with a blank, not a zero, hence the blank among the first digits
    // allowed.
    const std::regex header("<(\\d+)>([A-Z][a-z]{2} [ 123]\\d \\d\\d:\\d\\d:\\d\\d) (\\S+) Korvane\\[(\\d+)\\]: ");
    // The pattern covers the header only, so a search is used, and the position check ties it to
    // the start of the record.
    if (!std::regex_search(record, m, header) || m.position(0) != 0) {
        ADD_FAILURE() << "no record header: " << record;
        return std::string();
    }
    EXPECT_EQ(std::stoi(m[1]), priority);
    EXPECT_EQ(m[3].str(), HostName());
    EXPECT_EQ(std::stol(m[4]), static_cast<long>(::getpid()));
    return m.suffix();
}

} // namespace

// A socket path longer than a socket address holds still leads to the log.
TEST(Win32EventLog, ASocketPathOfAnyLength)
{
    cLogSocket log(std::string(150, 'd'));
    // Makes sure that the path really exceeds the 108 bytes of sun_path, or the test would show
    // nothing.
    ASSERT_GT(log.Path().size(), 108u);
    HANDLE source = RegisterEventSourceW(nullptr, u"Korvane");
    ASSERT_NE(source, nullptr);
    EXPECT_TRUE(Report(source, EVENTLOG_INFORMATION_TYPE, 0x40000001, u"far away"));
    EXPECT_EQ(Text(log.Read(), 14), "far away");
    EXPECT_TRUE(DeregisterEventSource(source));
}

TEST(Win32EventLog, OneRecordPerEventWithTheTypesSeverity)
{
    cLogSocket log;
    HANDLE source = RegisterEventSourceW(nullptr, u"Korvane");
    ASSERT_NE(source, nullptr);
    // Worked out: information is 8 + 6 = 14, a warning 8 + 4 = 12, an error 8 + 3 = 11. Success
    // has no severity of its own and is logged as information.
    struct {
        WORD type;
        DWORD eventId;
        int priority; // facility user (8) plus the severity
    } const cases[] = {
        {EVENTLOG_INFORMATION_TYPE, 0x40000001, 14},
        {EVENTLOG_WARNING_TYPE, 0x80000001, 12},
        {EVENTLOG_ERROR_TYPE, 0xC0000001, 11},
        {EVENTLOG_SUCCESS, 0x00000001, 14},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_TRUE(Report(source, c.type, c.eventId, u"Integrity Check Complete: /var/lib/korvane/h.kvd"));
        EXPECT_EQ(Text(log.Read(), c.priority), "Integrity Check Complete: /var/lib/korvane/h.kvd");
    }
    // Several strings are joined by blanks; none make an empty text.
    LPCWSTR two[] = {u"Database Update Failed:", u"File could not be opened."};
    EXPECT_TRUE(ReportEventW(source, EVENTLOG_ERROR_TYPE, 0, 0xC0000001, nullptr, 2, 0, two, nullptr));
    EXPECT_EQ(Text(log.Read(), 11), "Database Update Failed: File could not be opened.");
    EXPECT_TRUE(ReportEventW(source, EVENTLOG_INFORMATION_TYPE, 0, 1, nullptr, 0, 0, nullptr, nullptr));
    EXPECT_EQ(Text(log.Read(), 14), "");
    EXPECT_TRUE(DeregisterEventSource(source));
    // Each report above was read once, so anything left would be a second record for some event.
    EXPECT_TRUE(log.Empty());
}

TEST(Win32EventLog, ControlCharactersAreEscapedSoAnEventIsOneLine)
{
    cLogSocket log;
    HANDLE source = RegisterEventSourceW(nullptr, u"Korvane");
    ASSERT_NE(source, nullptr);
    // A control character becomes "#" and three octal digits: 0x1B is 033, 0x85 is 205. A "#" in
    // the text itself is not escaped. U+E80A stands for the byte 0x0A, so it is written as #012
    // like a line feed.
    struct {
        TSTRING text;
        std::string logged;
    } const cases[] = {
        {u"line one\nline two", "line one#012line two"},
        {u"a\r\n\tb", "a#015#012#011b"},
        {u"bell\x07\x01", "bell#007#001"},
        {u"\x1b[2Jdel\x7f", "#033[2Jdel#177"},
        {u"next\x85line", "next#205line"},
        {u"C:\\Program Files\\korvane # 3", "C:\\Program Files\\korvane # 3"},
        {u"mapped \xe80a byte", "mapped #012 byte"}, // a byte of a name that did not convert
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(Report(source, EVENTLOG_INFORMATION_TYPE, 1, c.text));
        std::string record = log.Read();
        EXPECT_EQ(Text(record, 14), c.logged);
        // Looks at the whole record, header included, for a raw line break.
        EXPECT_EQ(record.find_first_of("\r\n"), std::string::npos);
    }
    EXPECT_TRUE(DeregisterEventSource(source));
}

TEST(Win32EventLog, ARecordIsCutAt1024BytesOnACharacterBoundary)
{
    // The pieces take 2, 3 and 4 bytes only in UTF-8, so the locale has to be set before anything
    // is reported.
    KV_USE_LOCALE(utf8, "en_US.UTF-8");
    cLogSocket log;
    HANDLE source = RegisterEventSourceW(nullptr, u"Korvane");
    ASSERT_NE(source, nullptr);
    // Pieces of 1, 2, 3 and 4 bytes and a 4-byte escape: whichever comes
    // at the end, the record stops before it instead of splitting it.
    struct {
        TSTRING piece;
        size_t bytes;
    } const cases[] = {{u"a", 1}, {u"\u00e9", 2}, {u"\u20ac", 3}, {u"\U0001F600", 4}, {u"\n", 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        TSTRING text;
        // 1100 pieces go past 1024 bytes even when each is a single byte, so the record is cut in
        // every case.
        for (int i = 0; i < 1100; ++i)
            text += c.piece;
        ASSERT_TRUE(Report(source, EVENTLOG_INFORMATION_TYPE, 1, text));
        const std::string record = log.Read();
        // The two bounds leave no room for another whole piece: with 4-byte pieces the size must
        // lie between 1021 and 1024.
        EXPECT_LE(record.size(), 1024u);
        EXPECT_GT(record.size(), 1024u - c.bytes); // as full as whole pieces make it
        EXPECT_EQ(Text(record, 14).size() % c.bytes, 0u) << "a piece was split";
    }
    EXPECT_TRUE(DeregisterEventSource(source));
}

TEST(Win32EventLog, FailuresAreReportedAndNeverWaitedOn)
{
    kvtest::cTempDir dir;
    {
        // No log socket at all.
        kvtest::cScopedEnv env("KORVANE_LOGSOCKET", dir.Join("none").c_str());
        // Registering succeeds without a socket; the missing log shows only when an event is
        // reported.
        HANDLE source = RegisterEventSourceW(nullptr, u"Korvane");
        ASSERT_NE(source, nullptr);
        EXPECT_FALSE(Report(source, EVENTLOG_ERROR_TYPE, 0xC0000001, u"lost"));
        EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
        EXPECT_TRUE(DeregisterEventSource(source));
    }
    {
        // A path longer than a socket address holds.
        const std::string longPath = dir.Path() + "/" + std::string(120, 'x');
        kvtest::cScopedEnv env("KORVANE_LOGSOCKET", longPath.c_str());
        HANDLE source = RegisterEventSourceW(nullptr, u"Korvane");
        ASSERT_NE(source, nullptr);
        // Here the last name alone has 120 characters. The long path that works, in the test
        // further up, has a short last name below a long directory.
        EXPECT_FALSE(Report(source, EVENTLOG_ERROR_TYPE, 0xC0000001, u"lost"));
        EXPECT_EQ(GetLastError(), ERROR_FILENAME_EXCED_RANGE);
        EXPECT_TRUE(DeregisterEventSource(source));
    }
    // A log that nobody reads fills up; sending then fails at once.
    cLogSocket log;
    HANDLE source = RegisterEventSourceW(nullptr, u"Korvane");
    ASSERT_NE(source, nullptr);
    int sent = 0;
    // Nobody reads, so the socket's queue fills and a report fails. The bound ends the loop should
    // that never happen.
    while (sent < 100000 && Report(source, EVENTLOG_INFORMATION_TYPE, 1, TSTRING(500, u'x')))
        ++sent;
    EXPECT_LT(sent, 100000);
    EXPECT_EQ(GetLastError(), ERROR_LOG_FILE_FULL);
    EXPECT_TRUE(DeregisterEventSource(source));

    // The calls' own refusals.
    EXPECT_EQ(RegisterEventSourceW(nullptr, u""), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegisterEventSourceW(u"\\\\elsewhere", u"Korvane"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_BAD_NETPATH);
    // An empty server name means this machine, just as null does.
    source = RegisterEventSourceW(u"", u"Korvane");
    ASSERT_NE(source, nullptr);
    // 3 is the error and warning types combined, and an event must have exactly one type.
    EXPECT_FALSE(Report(source, 0x0003, 1, u"no such type"));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // The count promises one string, but there is no array to take it from.
    EXPECT_FALSE(ReportEventW(source, EVENTLOG_INFORMATION_TYPE, 0, 1, nullptr, 1, 0, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    const size_t handles = OpenHandleCount();
    EXPECT_TRUE(DeregisterEventSource(source));
    EXPECT_EQ(OpenHandleCount(), handles - 1);
    // The log is still full at this point, so the invalid handle error shows that the handle is
    // looked at before anything is sent.
    EXPECT_FALSE(DeregisterEventSource(source));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(Report(source, EVENTLOG_INFORMATION_TYPE, 1, u"closed"));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(Win32EventLog, TimeStamps)
{
    KV_USE_TIMEZONE(tz, "America/New_York");
    // New York is five hours behind UTC in winter and four in summer. The last time is 04:59:59
    // UTC on 1 January 2025, still the old year there.
    struct {
        LONGLONG time;
        const char* stamp;
    } const cases[] = {
        {1704441845, "Jan  5 03:04:05"},  // 2024-01-05 08:04:05 UTC, standard time
        {1721044800, "Jul 15 08:00:00"},  // 2024-07-15 12:00 UTC, daylight time
        {1735707599, "Dec 31 23:59:59"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatSyslogTimestamp(c.time), c.stamp);
    // Three letters, a blank, two places for the day, a blank and eight for the time make 15.
    EXPECT_EQ(SyslogTimestampNow().size(), 15u);
    kvtest::cScopedEnv unset("KORVANE_LOGSOCKET", nullptr);
    EXPECT_EQ(LogSocketPath(), "/dev/log");
}

TEST(Win32EventLog, FakeBackendRecordsAndFails)
{
    cLogSocket log;
    cFaultEventLogBackend fake;
    HANDLE source = RegisterEventSourceW(nullptr, u"Korvane");
    ASSERT_NE(source, nullptr);
    // Without a count the plan covers a single call, so the next report goes through to the real
    // socket.
    fake.Fail("ReportEventW", ERROR_LOG_FILE_FULL);
    EXPECT_FALSE(Report(source, EVENTLOG_ERROR_TYPE, 0xC0000001, u"full"));
    EXPECT_EQ(GetLastError(), ERROR_LOG_FILE_FULL);
    EXPECT_TRUE(Report(source, EVENTLOG_INFORMATION_TYPE, 1, u"passes"));
    EXPECT_EQ(Text(log.Read(), 14), "passes");
    // From here on events are recorded and reported as successful but are not sent, which is why
    // the socket stays empty.
    fake.KeepFromLog();
    EXPECT_TRUE(Report(source, EVENTLOG_WARNING_TYPE, 0x80000001, u"kept"));
    EXPECT_TRUE(DeregisterEventSource(source));
    EXPECT_TRUE(log.Empty());
    // The failed report is recorded too, which makes three events, with the kept one at index 2.
    ASSERT_EQ(fake.Events().size(), 3u);
    EXPECT_EQ(fake.Events()[2].type, EVENTLOG_WARNING_TYPE);
    EXPECT_EQ(fake.Events()[2].eventId, 0x80000001u);
    EXPECT_EQ(fake.Events()[2].strings, std::vector<TSTRING>{u"kept"});
    EXPECT_EQ(fake.Sources(), std::vector<TSTRING>{u"Korvane"});
    EXPECT_EQ(fake.Open(), 0);
}
