// Event-log reporting: the records on the system log socket, the event
// source's registration in the SYSTEM hive and the message table the
// program carries.
#include "korvane/eventlogentry.h"

#include "app/appinit.h"
#include "platform/textout.h"
#include "platform/win32eventlog.h"
#include "platform/win32registry.h"
#include "platform/win32resource.h"
#include "tests/korvane/logsocket.h"
#include "tests/support/app/appstart.h"
#include "tests/support/eventlogfault.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

using namespace korvane;

namespace {

// The test's own log socket, where the layer looks for the system log.
class cLogSocket : public kvtest::cTestLogSocket {
public:
    // The base class is built before mEnv, so the socket object exists by the time
    // KORVANE_LOGSOCKET names its path. Destruction runs the other way round, and the variable's
    // guard goes first.
    explicit cLogSocket(const std::string& path) : cTestLogSocket(path), mEnv("KORVANE_LOGSOCKET", path.c_str()) {}

private:
    kvtest::cScopedEnv mEnv;
};

class EventLog : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The fixture is built anew for each test. GetExecutablePath returns forward slashes while
        // the registration holds backslashes, so own is converted once here and can be compared
        // byte for byte: C:/t/prog becomes C:\t\prog.
        kvtest::StartApp();
        own = cAppInit::GetExecutablePath();
        for (TCHAR& c : own)
            if (c == u'/')
                c = u'\\';
    }

    // The drive form of a path of the test's, as the registration holds it.
    static TSTRING Stored(const std::string& path)
    {
        // Each byte of the path becomes one TCHAR, which holds for ASCII paths only. A path of
        // /tmp/a gives C:\tmp\a.
        TSTRING name = u"C:" + TSTRING(path.begin(), path.end());
        for (TCHAR& c : name)
            if (c == u'/')
                c = u'\\';
        return name;
    }

    HKEY OpenSource()
    {
        // RegCreateKeyExW opens the key or creates it when it is missing, so a test can plant
        // values before EnsureEventSource has ever run. The caller owns the handle and must close
        // it.
        HKEY key = nullptr;
        DWORD disposition = 0;
        // The class parameter is a pointer to non-const text, so a literal cannot be passed
        // directly.
        TCHAR noClass[] = u"";
        EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, EVENT_SOURCE_KEY, 0, noClass, 0, KEY_ALL_ACCESS, nullptr, &key,
                                  &disposition),
                  ERROR_SUCCESS);
        return key;
    }
    void SetText(const TCHAR* name, DWORD type, const TSTRING& text)
    {
        HKEY key = OpenSource();
        // The size is in bytes and includes the ending zero, as registry strings need: the text
        // "7" is stored as (1 + 1) * 2 = 4 bytes.
        RegSetValueExW(key, name, 0, type, reinterpret_cast<const BYTE*>(text.c_str()),
                       static_cast<DWORD>((text.size() + 1) * 2));
        RegCloseKey(key);
    }
    void SetDword(const TCHAR* name, DWORD value)
    {
        HKEY key = OpenSource();
        RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
        RegCloseKey(key);
    }
    // A value's type and bytes; type 0 when it is missing.
    std::pair<DWORD, std::string> Value(const TCHAR* name)
    {
        HKEY key = nullptr;
        // The key is opened and not created, so looking at a value never brings the registration
        // into being. A missing key and a missing value look the same to the caller.
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, EVENT_SOURCE_KEY, 0, KEY_READ, &key) != ERROR_SUCCESS)
            return {0, std::string()};
        DWORD type = 0;
        DWORD size = 0;
        std::string data;
        // The first query passes no buffer and only learns the size; the second fills a buffer of
        // exactly that size.
        if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
            data.resize(size);
            RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(data.data()), &size);
        } else {
            // Whatever the failed query left in type is overwritten, so that 0 reliably means
            // missing.
            type = 0;
        }
        RegCloseKey(key);
        return {type, data};
    }
    static std::string TextBytes(const TSTRING& text)
    {
        // Builds the stored form of a string, low byte first and with a two-byte terminator, to
        // match what SetText writes and Value reads. The text "7" becomes 37 00 00 00.
        std::string bytes;
        for (TCHAR c : text) {
            bytes.push_back(static_cast<char>(c & 0xFF));
            bytes.push_back(static_cast<char>(c >> 8));
        }
        return bytes + std::string(2, '\0');
    }
    static std::string DwordBytes(DWORD v) { return std::string(reinterpret_cast<const char*>(&v), 4); }

    kvtest::cTempDir dir;
    // This must stay declared after dir, because its initializer calls dir.Join. Each test thereby
    // gets a registry directory of its own.
    kvtest::cScopedEnv registry{"KORVANE_REGISTRY", dir.Join("registry").c_str()};
    TSTRING own;
};

} // namespace

TEST_F(EventLog, OneRecordPerEventWithTheTypeOfItsLevel)
{
    cLogSocket log(dir.Join("log"));
    cFaultEventLogBackend events;
    // The priority is the syslog facility times 8 plus the severity: 14 is user (1) with info (6),
    // 12 is user with warning (4) and 11 is user with error (3). The top two bits of the event id
    // carry the severity as well, over the same code 1. Levels 0 and 7 stand for values outside
    // the three known ones: they are logged as information, but under an id with no severity bits.
    const struct {
        int level;
        const char* priority;
        WORD type;
        DWORD id;
    } cases[] = {
        {1, "<14>", EVENTLOG_INFORMATION_TYPE, 0x40000001},
        {2, "<12>", EVENTLOG_WARNING_TYPE, 0x80000001},
        {3, "<11>", EVENTLOG_ERROR_TYPE, 0xC0000001},
        {0, "<14>", EVENTLOG_INFORMATION_TYPE, 0x00000001},
        {7, "<14>", EVENTLOG_INFORMATION_TYPE, 0x00000001},
    };
    // WriteEventLogEntry runs inside the test process, so the record carries this process's own
    // id.
    const std::string tag = " Korvane[" + std::to_string(::getpid()) + "]: ";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        WriteEventLogEntry(c.level, u"Integrity Check Complete: KVReport host V:0");
        const std::string record = log.Next();
        // A search backwards from position 0 can only match at the start, which makes this a
        // prefix test.
        EXPECT_EQ(record.rfind(c.priority, 0), 0u) << record;
        EXPECT_NE(record.find(tag + "Integrity Check Complete: KVReport host V:0"), std::string::npos) << record;
        // Stops the test here, because back() on an empty list is undefined.
        ASSERT_FALSE(events.Events().empty());
        EXPECT_EQ(events.Events().back().type, c.type);
        EXPECT_EQ(events.Events().back().eventId, c.id);
        EXPECT_EQ(events.Events().back().category, 0);
        EXPECT_EQ(events.Events().back().strings, std::vector<TSTRING>{u"Integrity Check Complete: KVReport host V:0"});
    }
    EXPECT_EQ(log.Next(200), ""); // one record per event
    EXPECT_EQ(events.Open(), 0);
    for (const TSTRING& source : events.Sources())
        EXPECT_EQ(source, u"Korvane");
}

TEST_F(EventLog, LaterEventsLeaveTheRegistrationAlone)
{
    cLogSocket log(dir.Join("log"));
    WriteEventLogEntry(EVENT_LEVEL_SUCCESS, u"first");
    // REG_SZ is a type that EnsureEventSource would rewrite to REG_DWORD. If it is still there
    // after the second event, that event did not go through the registration again.
    SetText(u"TypesSupported", REG_SZ, u"seven");
    WriteEventLogEntry(EVENT_LEVEL_ERROR, u"second");
    EXPECT_EQ(Value(u"TypesSupported").first, static_cast<DWORD>(REG_SZ));
}

TEST_F(EventLog, LogThatCannotBeWrittenIsAWarningAndTheRunGoesOn)
{
    kvtest::cScopedEnv noLog("KORVANE_LOGSOCKET", dir.Join("no-such-log").c_str());
    std::string err;
    CaptureText(eStream::Err, &err);
    WriteEventLogEntry(EVENT_LEVEL_ERROR, u"Integrity Check Failed: ");
    // The capture holds a pointer to err, so it is ended before err is examined and long before
    // err goes out of scope.
    CaptureText(eStream::Err, nullptr);
    EXPECT_NE(err.find("Unable to add event to Event Log.  The Event Log may be full."), std::string::npos) << err;
    EXPECT_NE(err.find("Continuing..."), std::string::npos) << err;

    // Set up only now, so that the first half of the test went through the real log socket path
    // and not through this backend.
    cFaultEventLogBackend events;
    events.Fail("RegisterEventSourceW", ERROR_ACCESS_DENIED);
    // The warning of the first half is dropped, so that the empty text expected below speaks for
    // this event alone.
    err.clear();
    CaptureText(eStream::Err, &err);
    WriteEventLogEntry(EVENT_LEVEL_ERROR, u"lost");
    CaptureText(eStream::Err, nullptr);
    EXPECT_EQ(err, ""); // no source: the event is dropped without a word
    EXPECT_TRUE(events.Events().empty());
}

TEST_F(EventLog, NewSourceKeyGetsBothValues)
{
    EnsureEventSource();
    EXPECT_EQ(Value(u"EventMessageFile"), std::make_pair(static_cast<DWORD>(REG_EXPAND_SZ), TextBytes(own)));
    // The value 7 is the error (1), warning (2) and information (4) types together.
    EXPECT_EQ(Value(u"TypesSupported"), std::make_pair(static_cast<DWORD>(REG_DWORD), DwordBytes(7)));
    EXPECT_EQ(own.find(u'/'), TSTRING::npos);
    EXPECT_EQ(own.rfind(u"C:\\", 0), 0u);
}

TEST_F(EventLog, RegistrationKeptOrReplaced)
{
    // Copies of the running program (which carries the message table) under
    // its own name, in other letter cases, and files that are no copy.
    const TSTRING path = cAppInit::GetExecutablePath();
    // The base name starts one past the last slash: C:/t/prog gives prog.
    const std::string base = std::string(path.begin() + path.rfind(u'/') + 1, path.end());
    std::string upper = base;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::filesystem::create_directories(dir.Join("other"));
    std::filesystem::copy_file("/proc/self/exe", dir.Join("other/" + base));
    // Without an overwrite option copy_file throws when the target exists, so the upper-case name
    // must be a different file here. That needs a case-sensitive file system and a lower-case
    // letter in the program's name.
    std::filesystem::copy_file("/proc/self/exe", dir.Join("other/" + upper));
    std::filesystem::create_directories(dir.Join("text"));
    dir.WriteFile("text/" + base, "not a program");

    const struct {
        const char* what;
        TSTRING registered;
        bool kept;
    } cases[] = {
        {"the running program", own, true},
        {"another installed copy", Stored(dir.Join("other/" + base)), true},
        {"a copy whose name differs in case", Stored(dir.Join("other/" + upper)), true},
        {"a missing file of the name", Stored(dir.Join("missing/" + base)), false},
        {"a file of the name that is no program", Stored(dir.Join("text/" + base)), false},
        {"another program", u"C:\\bin\\sh", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Both values are written again in each round, so no case depends on what the one before
        // it left.
        SetText(u"EventMessageFile", REG_EXPAND_SZ, c.registered);
        // The value 3 differs from the 7 that a fresh registration writes, so it shows which way
        // EnsureEventSource went: 3 afterwards means kept, 7 means both values were replaced.
        SetDword(u"TypesSupported", 3); // left alone by a kept registration
        EnsureEventSource();
        EXPECT_EQ(Value(u"EventMessageFile").second, TextBytes(c.kept ? c.registered : own));
        EXPECT_EQ(Value(u"TypesSupported").second, DwordBytes(c.kept ? 3 : 7));
    }
}

TEST_F(EventLog, ValuesOfTheWrongTypeAreRewritten)
{
    // The path is one that would be kept, so the wrong type of TypesSupported is the only reason
    // left for a rewrite.
    SetText(u"EventMessageFile", REG_EXPAND_SZ, own);
    SetText(u"TypesSupported", REG_SZ, u"7");
    EnsureEventSource();
    EXPECT_EQ(Value(u"TypesSupported"), std::make_pair(static_cast<DWORD>(REG_DWORD), DwordBytes(7)));

    // TypesSupported is correct again after the call above, which leaves the type of
    // EventMessageFile as the only difference this time.
    SetText(u"EventMessageFile", REG_SZ, own);
    EnsureEventSource();
    EXPECT_EQ(Value(u"EventMessageFile").first, static_cast<DWORD>(REG_EXPAND_SZ));
}

TEST_F(EventLog, RegistryThatCannotBeWrittenIsNoFailure)
{
    // The registry directory is a file: nothing can be created.
    const std::string blocked = dir.WriteFile("blocked", "");
    kvtest::cScopedEnv registryFile("KORVANE_REGISTRY", blocked.c_str());
    EXPECT_NO_THROW(EnsureEventSource());
    cLogSocket log(dir.Join("log"));
    WriteEventLogEntry(EVENT_LEVEL_SUCCESS, u"still written");
    EXPECT_NE(log.Next().find("still written"), std::string::npos);
}

TEST_F(EventLog, MessageTableInTheProgram)
{
    HRSRC resource = FindResourceExW(nullptr, RT_MESSAGETABLE, MAKEINTRESOURCEW(1), LANG_ENGLISH_US);
    ASSERT_NE(resource, nullptr);
    // The table is a count of 4 bytes, four blocks of 12 and four entries of 12: 4 + 48 + 48 =
    // 100.
    ASSERT_EQ(SizeofResource(nullptr, resource), 100u);
    const auto* bytes = static_cast<const uint8_t*>(LockResource(LoadResource(nullptr, resource)));
    auto u32 = [&](size_t at) {
        return static_cast<uint32_t>(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | bytes[at + 3] << 24);
    };
    ASSERT_EQ(u32(0), 4u);
    const uint32_t ids[] = {0x00000001, 0x40000001, 0x80000001, 0xC0000001};
    for (int b = 0; b < 4; ++b) {
        SCOPED_TRACE(b);
        // Blocks start at 4, 16, 28 and 40. Each holds a lowest id, a highest id and the offset of
        // its entry; the two ids are equal because each block covers a single message.
        const size_t block = 4 + 12 * b;
        EXPECT_EQ(u32(block), ids[b]);
        EXPECT_EQ(u32(block + 4), ids[b]);
        const uint32_t entry = u32(block + 8);
        // Entries follow the last block directly, at 52, 64, 76 and 88, and the last one ends at
        // 100.
        EXPECT_EQ(entry, 52u + 12 * b);
        EXPECT_EQ(bytes[entry] | bytes[entry + 1] << 8, 12); // length
        EXPECT_EQ(bytes[entry + 2] | bytes[entry + 3] << 8, 0); // 8-bit text
        // The text is the first insert string and a line end, padded with zeros to 8 bytes; with
        // two 2-byte fields before it the entry comes to 12. The explicit length keeps the zeros
        // in the comparison.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes + entry + 4), 8), std::string("%1\r\n\0\0\0\0", 8));
    }
}
