/*
 * Loads the socket module by name, looks up its entry points and releases it through the Win32
 * calls, checking both results and error codes. A handle from LoadLibraryW feeds GetProcAddress
 * and must end in one FreeLibrary. The first three tests run against the default backend, while
 * the last puts a fault-injecting one in its place and reads its records. After a failure the last
 * error is checked straight away, because a later call may replace it.
 */
#include "platform/win32eventlog.h"
#include "platform/win32module.h"
#include "platform/win32socket.h"
#include "tests/support/modulefault.h"
#include "tests/support/testsupport.h"

namespace {

const char* const kWinsockEntryPoints[] = {
    "WSAStartup", "WSACleanup", "socket", "inet_addr", "gethostname", "gethostbyname", "connect", "closesocket",
    "send",       "recv",       "select", "WSAGetLastError", "ntohl", "htonl", "ntohs", "htons",
};

} // namespace

TEST(Win32Module, NamesOfTheBuiltInModules)
{
    struct {
        const char16_t* name;
        bool loads;
    } const cases[] = {
        {u"WSOCK32.DLL", true},
        {u"wsock32.dll", true},
        {u"WSock32", true}, // the extension is supplied
        {u"wsock32.", false}, // a name that ends in "." has none
        {u"wsock32.dl", false},
        {u"C:\\WINNT\\System32\\WSOCK32.DLL", false},
        {u"lib/wsock32.dll", false},
        {u"", false},
        {u"NOSUCH.DLL", false},
    };
    const size_t handles = OpenHandleCount();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name)));
        // Cleared so that the ERROR_MOD_NOT_FOUND checked below has to come from this load and
        // cannot be left over from the case before.
        SetLastError(0);
        HMODULE module = LoadLibraryW(c.name);
        EXPECT_EQ(module != nullptr, c.loads);
        if (module) {
            EXPECT_TRUE(FreeLibrary(module));
        } else {
            EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
        }
    }
    EXPECT_EQ(LoadLibraryW(nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(OpenHandleCount(), handles);
}

TEST(Win32Module, EntryPointsByTheirExactNames)
{
    HMODULE module = LoadLibraryW(u"WSOCK32.DLL");
    ASSERT_NE(module, nullptr);
    for (const char* name : kWinsockEntryPoints)
        EXPECT_NE(GetProcAddress(module, name), nullptr) << name;
    for (const char* name : {"wsastartup", "WSAStartupX", "", "MAPISendMail"}) {
        EXPECT_EQ(GetProcAddress(module, name), nullptr) << name;
        EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND) << name;
    }
    // An ordinal is a small integer passed where the name pointer goes, so 3 has to be recognised
    // before the argument is read as a string; following it as a pointer would crash.
    EXPECT_EQ(GetProcAddress(module, reinterpret_cast<LPCSTR>(static_cast<uintptr_t>(3))), nullptr); // an ordinal
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
    EXPECT_EQ(GetProcAddress(module, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
    // Called through the pointer, an entry point is the call itself.
    auto htons16 = reinterpret_cast<LPFN_HTONS>(GetProcAddress(module, "htons"));
    // Network order puts the high byte first, so 0x1234 is stored as 0x12, 0x34 whatever the byte
    // order of the host.
    USHORT net = htons16(0x1234);
    EXPECT_EQ(reinterpret_cast<const BYTE*>(&net)[0], 0x12);
    EXPECT_TRUE(FreeLibrary(module));
}

TEST(Win32Module, EachLoadIsReleasedOnce)
{
    HMODULE first = LoadLibraryW(u"WSOCK32.DLL");
    HMODULE second = LoadLibraryW(u"wsock32");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // Two loads of one module give two handles, which lets the layer tell a second release of the
    // first from the release of the second.
    EXPECT_NE(first, second);
    EXPECT_TRUE(FreeLibrary(first));
    EXPECT_FALSE(FreeLibrary(first));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(GetProcAddress(first, "send"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_NE(GetProcAddress(second, "send"), nullptr); // the other load is untouched
    EXPECT_TRUE(FreeLibrary(second));

    // A handle of another kind is no module, and stays open.
    HANDLE source = RegisterEventSourceW(nullptr, u"Korvane");
    ASSERT_NE(source, nullptr);
    EXPECT_FALSE(FreeLibrary(source));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(GetProcAddress(source, "send"), nullptr);
    EXPECT_TRUE(DeregisterEventSource(source));
}

TEST(Win32Module, FakeBackendFailsALoadOrAnExport)
{
    cFaultModuleBackend fake;
    // One failure is used up by one load: the load after FailExport succeeds with nothing reset in
    // between.
    fake.Fail("LoadLibraryW", ERROR_MOD_NOT_FOUND);
    EXPECT_EQ(LoadLibraryW(u"WSOCK32.DLL"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);

    fake.FailExport("select");
    HMODULE module = LoadLibraryW(u"WSOCK32.DLL");
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(GetProcAddress(module, "select"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
    EXPECT_NE(GetProcAddress(module, "send"), nullptr);
    EXPECT_EQ(fake.Held(), 1);

    fake.Fail("FreeLibrary", ERROR_INVALID_HANDLE);
    EXPECT_FALSE(FreeLibrary(module));
    EXPECT_EQ(fake.Held(), 0); // released all the same
    // The refused load is recorded as well, so there are two names although just one handle was
    // given out.
    EXPECT_EQ(fake.Loads(), (std::vector<TSTRING>{u"WSOCK32.DLL", u"WSOCK32.DLL"}));
    EXPECT_EQ(fake.Count("GetProcAddress"), 2);
}
