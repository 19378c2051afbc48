/*
 * Runs the registry calls against real hive files in a temporary directory that KORVANE_REGISTRY
 * points to. Some tests build their keys through the calls themselves; others write a hive with
 * cHiveWriter first, to get layouts, damage and flags the calls would not produce. The fixture's
 * helpers wrap the calls that ask for a size and then read, and hand back plain vectors and
 * strings. Handles returned by Create and Open belong to the caller, who closes them. Because
 * hives live on disk, the tests also look at file modes, inodes and bytes, and let the hivex tools
 * read or change a hive.
 */
#include "platform/win32registry.h"
#include "tests/support/faultbackend.h"
#include "tests/support/hivewriter.h"
#include "tests/support/sdsupport.h"
#include "tests/support/testsupport.h"
#include "platform/lebytes.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <filesystem>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

using namespace std::string_literals;

namespace {

using kvtest::cHiveWriter;
using kvtest::cTestKey;
using kvtest::cTestValue;
using kvtest::TestAcl;
using kvtest::TestDescriptor;
using kvtest::TestSid;
using kvtest::Utf16Bytes;
using tBytes = std::vector<BYTE>;

const tBytes kAdmins = TestSid(u"S-1-5-32-544");
const tBytes kSystem = TestSid(u"S-1-5-18");
const tBytes kEveryone = TestSid(u"S-1-1-0");

// Switches one privilege of the process token on or off and returns whether that took effect. The
// change lasts beyond the call, so a test that enables a privilege has to disable it again.
bool EnablePrivilege(LPCWSTR name, bool enable)
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token))
        return false;
    TOKEN_PRIVILEGES tp{};
    tp.PrivilegeCount = 1;
    tp.Privileges[0].Attributes = enable ? DWORD{SE_PRIVILEGE_ENABLED} : DWORD{0};
    // AdjustTokenPrivileges returns TRUE even when the token does not hold the privilege and
    // reports that only through the last error, hence the third condition. It is read before
    // CloseHandle can change it.
    bool ok = LookupPrivilegeValueW(nullptr, name, &tp.Privileges[0].Luid)
              && AdjustTokenPrivileges(token, FALSE, &tp, sizeof tp, nullptr, nullptr)
              && GetLastError() == ERROR_SUCCESS;
    CloseHandle(token);
    return ok;
}

// The test framework builds a new fixture for each test, so each one starts with an empty
// directory and no hives.
class RegistryTest : public ::testing::Test {
protected:
    kvtest::cTempDir dir;
    // Has to stay below dir: members are initialised in order and this one reads the path. They
    // are destroyed in reverse, so the variable is put back before the directory goes. The
    // registry directory itself is not made here.
    kvtest::cScopedEnv env{"KORVANE_REGISTRY", (dir.Path() + "/registry").c_str()};

    std::string HiveFile(const std::string& name) const { return dir.Path() + "/registry/" + name; }

    // Puts raw bytes in place as a hive, before the registry calls first open it. It returns void
    // because ASSERT_TRUE needs that; a failed ASSERT leaves this function but not the calling
    // test.
    void WriteHive(const std::string& name, const std::vector<uint8_t>& bytes) const
    {
        std::filesystem::create_directories(dir.Path() + "/registry");
        std::string path = HiveFile(name);
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_TRUE(f);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }

    // Creates or opens a key with full access. Without sd no security attributes are passed, so
    // the key gets its descriptor from its parent. A failure is recorded and gives a null handle;
    // disposition tells a new key from one that was there.
    static HKEY Create(HKEY root, const std::u16string& path, LPCWSTR keyClass = nullptr, tBytes* sd = nullptr,
                       DWORD* disposition = nullptr)
    {
        SECURITY_ATTRIBUTES sa{sizeof sa, sd ? sd->data() : nullptr, FALSE};
        HKEY key = nullptr;
        DWORD how = 0;
        LSTATUS rc = RegCreateKeyExW(root, path.c_str(), 0, const_cast<LPWSTR>(keyClass), REG_OPTION_NON_VOLATILE,
                                     KEY_ALL_ACCESS, sd ? &sa : nullptr, &key, &how);
        EXPECT_EQ(rc, ERROR_SUCCESS) << "creating the key";
        if (disposition)
            *disposition = how;
        return key;
    }

    static HKEY Open(HKEY root, const std::u16string& path, REGSAM access = KEY_READ)
    {
        HKEY key = nullptr;
        EXPECT_EQ(RegOpenKeyExW(root, path.c_str(), 0, access, &key), ERROR_SUCCESS);
        return key;
    }

    static void Set(HKEY key, const std::u16string& name, DWORD type, const tBytes& data)
    {
        EXPECT_EQ(RegSetValueExW(key, name.c_str(), 0, type, data.data(), static_cast<DWORD>(data.size())),
                  ERROR_SUCCESS);
    }

    // Asks for the size with a null buffer, then reads into a buffer of exactly that size. A value
    // that is missing fails the first expectation and yields no data.
    static std::pair<DWORD, tBytes> Get(HKEY key, const std::u16string& name)
    {
        DWORD type = 0, length = 0;
        EXPECT_EQ(RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &length), ERROR_SUCCESS);
        tBytes data(length);
        EXPECT_EQ(RegQueryValueExW(key, name.c_str(), nullptr, &type, data.data(), &length), ERROR_SUCCESS);
        return {type, data};
    }

    static std::vector<std::u16string> Subkeys(HKEY key)
    {
        std::vector<std::u16string> names;
        // Counts up until the layer says there are no more items; any other error is recorded and
        // ends the loop, which would otherwise run on.
        for (DWORD i = 0;; ++i) {
            TCHAR name[300];
            // Set again for each name, because the call replaces it with the length of the name it
            // returned. Key names have at most 255 characters, so 300 leaves room for the
            // terminator.
            DWORD length = 300;
            LSTATUS rc = RegEnumKeyExW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr);
            if (rc == ERROR_NO_MORE_ITEMS)
                break;
            EXPECT_EQ(rc, ERROR_SUCCESS);
            if (rc != ERROR_SUCCESS)
                break;
            names.emplace_back(name, length);
        }
        return names;
    }

    static tBytes Security(HKEY key, SECURITY_INFORMATION which)
    {
        DWORD length = 0;
        // A zero length must be refused with the size needed; the second call then fills a buffer
        // of that size, and the result has to be a valid self-relative descriptor.
        EXPECT_EQ(RegGetKeySecurity(key, which, nullptr, &length), ERROR_INSUFFICIENT_BUFFER);
        tBytes sd(length);
        EXPECT_EQ(RegGetKeySecurity(key, which, sd.data(), &length), ERROR_SUCCESS);
        EXPECT_TRUE(IsValidSelfRelativeDescriptor(sd.data(), length));
        return sd;
    }
};

// Joins the two halves into one count of 100 ns units, so that times can be compared as numbers.
uint64_t Ticks(const FILETIME& t) { return (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime; }

uint64_t NowTicks()
{
    return Ticks(UnixTimeToFileTime(static_cast<LONGLONG>(std::time(nullptr)), 0));
}

// What the tests' hives hold: one value of each type, the default value,
// names with the registry's own characters.
using cValueRow = kvtest::cTestValue;

std::vector<cValueRow> ValueRows() { return kvtest::ValuesOfEveryType(); }

TEST_F(RegistryTest, CreatedKeysAndValuesReadBackWithTheirTimesAndClass)
{
    // Two seconds of slack, 20000000 units of 100 ns, because NowTicks knows whole seconds only.
    uint64_t before = NowTicks() - 20000000;
    DWORD how = 0;
    HKEY key = Create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Example", u"Demo class", nullptr, &how);
    EXPECT_EQ(how, static_cast<DWORD>(REG_CREATED_NEW_KEY));
    RegCloseKey(Create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Example", nullptr, nullptr, &how));
    EXPECT_EQ(how, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
    for (const cValueRow& row : ValueRows())
        Set(key, row.name, row.type, row.data);
    // 255 characters is the longest key name the registry allows, so this also tests the upper
    // limit.
    const std::u16string longName(255, u'k');
    for (const std::u16string& sub : {u"Sub+Plus"s, longName, u"Other"s})
        RegCloseKey(Create(key, sub, u"c"));
    RegCloseKey(key);

    HKEY read = Open(HKEY_LOCAL_MACHINE, u"software\\EXAMPLE");
    TCHAR keyClass[64];
    DWORD classLength = 64, subkeys = 0, maxSub = 0, maxClass = 0, values = 0, maxValueName = 0, maxData = 0, sd = 0;
    FILETIME written{};
    ASSERT_EQ(RegQueryInfoKeyW(read, keyClass, &classLength, nullptr, &subkeys, &maxSub, &maxClass, &values,
                               &maxValueName, &maxData, &sd, &written),
              ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(keyClass, classLength), u"Demo class");
    EXPECT_EQ(subkeys, 3u);
    EXPECT_EQ(maxSub, 255u); // characters, where the hive keeps bytes
    // The longest class among the subkeys, which is "c", and not the ten characters of this key's
    // own class.
    EXPECT_EQ(maxClass, 1u);
    EXPECT_EQ(values, ValueRows().size());
    EXPECT_EQ(maxValueName, 1000u);
    EXPECT_EQ(maxData, 5000u);
    // A self-relative descriptor starts with a 20-byte header, so a greater length means that
    // something follows it.
    EXPECT_GT(sd, 20u);
    EXPECT_GE(Ticks(written), before);
    EXPECT_LE(Ticks(written), NowTicks() + 20000000);

    // Values come back in the order they were set, each with its type and data.
    std::vector<cValueRow> rows = ValueRows();
    for (DWORD i = 0; i < rows.size(); ++i) {
        TCHAR name[1100];
        // Both lengths are set anew for each value, as the call overwrites them. The buffers
        // exceed the longest name and data checked above, 1000 characters and 5000 bytes.
        DWORD nameLength = 1100, type = 0, length = 6000;
        tBytes data(length);
        ASSERT_EQ(RegEnumValueW(read, i, name, &nameLength, nullptr, &type, data.data(), &length), ERROR_SUCCESS);
        data.resize(length);
        EXPECT_EQ(std::u16string(name, nameLength), rows[i].name);
        EXPECT_EQ(type, rows[i].type);
        EXPECT_EQ(data, rows[i].data);
        std::u16string upper = rows[i].name;
        // Raises only ASCII letters, "a" being 97 and "A" 65; the lookup below must still find the
        // value. NamesCompareWithoutCaseBeyondAscii covers other letters.
        for (char16_t& c : upper)
            c = c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c;
        EXPECT_EQ(Get(read, upper).second, rows[i].data);
    }
    EXPECT_EQ(Get(read, u"").second, Utf16Bytes(u"default"));

    std::vector<std::u16string> names = Subkeys(read);
    // Compared as sets, so the test does not depend on the order in which subkeys are listed.
    EXPECT_EQ(std::set<std::u16string>(names.begin(), names.end()),
              (std::set<std::u16string>{u"Sub+Plus", longName, u"Other"}));
    TCHAR subName[300], subClass[8];
    DWORD subLength = 300, subClassLength = 8;
    FILETIME subWritten{};
    // Index 0 may be any of the three subkeys; the check on the class holds because all of them
    // were created with "c".
    ASSERT_EQ(RegEnumKeyExW(read, 0, subName, &subLength, nullptr, subClass, &subClassLength, &subWritten),
              ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(subClass, subClassLength), u"c");
    EXPECT_GE(Ticks(subWritten), before);
    RegCloseKey(read);

    // The hive is a file hivex's own tools read, 0600, with nothing left beside it.
    struct stat st {};
    ASSERT_EQ(::stat(HiveFile("SOFTWARE").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path() + "/registry"),
                            std::filesystem::directory_iterator()),
              1);
    EXPECT_EQ(std::system(("hivexml " + HiveFile("SOFTWARE") + " >/dev/null 2>&1").c_str()), 0);
}

TEST_F(RegistryTest, LastWriteTimesComeFromTheLayersClock)
{
    cFakeSystemBackend clock;
    clock.SetTime(2200000000); // 2039, past 32 bits of seconds
    // Closes the key when the scope ends, also when an ASSERT below leaves the test early.
    const cScopedRegKey key(Create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Dated"));
    FILETIME written{0, 0};
    ASSERT_EQ(RegQueryInfoKeyW(key.Get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr, &written),
              ERROR_SUCCESS);
    // The fake clock stands still at the time set, so the stamp can be compared exactly, without
    // the slack the test above needs.
    const FILETIME expected = UnixTimeToFileTime(2200000000, 0);
    EXPECT_EQ(written.dwHighDateTime, expected.dwHighDateTime);
    EXPECT_EQ(written.dwLowDateTime, expected.dwLowDateTime);
}

TEST_F(RegistryTest, BufferProtocolsAndErrorCodes)
{
    HKEY key = Create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Protocol", u"abcdef");
    RegCloseKey(Create(key, u"Child"));
    Set(key, u"Value", REG_BINARY, tBytes(10, 1));

    TCHAR buffer[16];
    DWORD length = 5; // "Child" needs 6 with the terminator
    EXPECT_EQ(RegEnumKeyExW(key, 0, buffer, &length, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
    // The length comes back as the 5 characters of the name without its terminator, so a caller
    // has to add one, as the next try does with 6.
    EXPECT_EQ(length, 5u);
    length = 6;
    EXPECT_EQ(RegEnumKeyExW(key, 0, buffer, &length, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(buffer), u"Child");
    EXPECT_EQ(RegEnumKeyExW(key, 1, buffer, &length, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);

    length = 3;
    EXPECT_EQ(RegQueryInfoKeyW(key, buffer, &length, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr),
              ERROR_MORE_DATA);
    // The class, too, reports its full length without the terminator: 6 for "abcdef", though only
    // 3 were offered.
    EXPECT_EQ(length, 6u);

    length = 5;
    EXPECT_EQ(RegEnumValueW(key, 0, buffer, &length, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
    length = 16;
    DWORD dataLength = 0, type = 0;
    // A null data pointer with a length pointer is a question for the size and succeeds, in
    // contrast to a buffer that is too small.
    EXPECT_EQ(RegEnumValueW(key, 0, buffer, &length, nullptr, &type, nullptr, &dataLength), ERROR_SUCCESS);
    EXPECT_EQ(dataLength, 10u);
    EXPECT_EQ(RegEnumValueW(key, 1, buffer, &length, nullptr, &type, nullptr, &dataLength), ERROR_NO_MORE_ITEMS);

    BYTE data[10];
    dataLength = 4;
    EXPECT_EQ(RegQueryValueExW(key, u"Value", nullptr, &type, data, &dataLength), ERROR_MORE_DATA);
    EXPECT_EQ(dataLength, 10u);
    // Succeeds with nothing set in between: the refused call left the needed size, 10, in
    // dataLength, and that is just what the buffer holds.
    EXPECT_EQ(RegQueryValueExW(key, u"Value", nullptr, &type, data, &dataLength), ERROR_SUCCESS);
    EXPECT_EQ(RegQueryValueExW(key, u"Value", nullptr, &type, data, nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegQueryValueExW(key, u"Missing", nullptr, &type, nullptr, &dataLength), ERROR_FILE_NOT_FOUND);

    BYTE sd[8];
    DWORD sdLength = sizeof sd;
    EXPECT_EQ(RegGetKeySecurity(key, OWNER_SECURITY_INFORMATION, sd, &sdLength), ERROR_INSUFFICIENT_BUFFER);
    // The 20-byte header and the owner's SID, which has 8 bytes and 4 for each of its two
    // subauthorities: 20 + 16 = 36.
    EXPECT_EQ(sdLength, 20u + kAdmins.size());

    HKEY other = nullptr;
    // A backslash at the start or two in a row make a path malformed, which differs from a key
    // that is missing; a single one at the end is accepted.
    struct {
        const char16_t* path;
        LSTATUS code;
    } const opens[] = {
        {u"\\Child", ERROR_BAD_PATHNAME},
        {u"Child\\\\x", ERROR_BAD_PATHNAME},
        {u"Missing", ERROR_FILE_NOT_FOUND},
        {u"Child\\", ERROR_SUCCESS},
    };
    for (const auto& row : opens) {
        EXPECT_EQ(RegOpenKeyExW(key, row.path, 0, KEY_READ, &other), row.code) << std::string(row.path, row.path + 3);
        if (row.code == ERROR_SUCCESS)
            RegCloseKey(other);
    }
    EXPECT_EQ(RegOpenKeyExW(HKEY_DYN_DATA, nullptr, 0, KEY_READ, &other), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegOpenKeyExW(HKEY_PERFORMANCE_DATA, nullptr, 0, KEY_READ, &other), ERROR_FILE_NOT_FOUND);

    // An empty path opens the same key a second time. The new handle has read access only, so
    // setting a value through it fails although the first handle could do it.
    HKEY readOnly = Open(key, u"");
    EXPECT_EQ(RegSetValueExW(readOnly, u"x", 0, REG_DWORD, data, 4), ERROR_ACCESS_DENIED);
    RegCloseKey(readOnly);
    RegCloseKey(key);
    // Once closed, a handle stays invalid for a second close and for queries alike.
    EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegQueryValueExW(key, u"Value", nullptr, &type, nullptr, &dataLength), ERROR_INVALID_HANDLE);
}

TEST_F(RegistryTest, NamesCompareWithoutCaseBeyondAscii)
{
    HKEY key = Create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\\u00C4rger\\\u00D6l");
    Set(key, u"\u00C9t\u00E9", REG_DWORD, {1, 0, 0, 0});
    RegCloseKey(key);
    DWORD how = 0;
    key = Create(HKEY_LOCAL_MACHINE, u"software\\\u00E4RGER\\\u00F6L", nullptr, nullptr, &how);
    EXPECT_EQ(how, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
    Set(key, u"\u00E9T\u00C9", REG_DWORD, {2, 0, 0, 0}); // the same value, keeping its spelling
    RegCloseKey(key);
    key = Open(HKEY_LOCAL_MACHINE, u"SOFTWARE\\\u00E4rger");
    // The second Create opened the key under another spelling, but the listing shows the one it
    // was created with.
    EXPECT_EQ(Subkeys(key), std::vector<std::u16string>{u"\u00D6l"});
    RegCloseKey(key);
    key = Open(HKEY_LOCAL_MACHINE, u"SOFTWARE\\\u00E4rger\\\u00F6l");
    TCHAR name[8];
    DWORD length = 8;
    ASSERT_EQ(RegEnumValueW(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(name, length), u"\u00C9t\u00E9");
    EXPECT_EQ(Get(key, u"\u00C9T\u00C9").second, (tBytes{2, 0, 0, 0}));
    length = 8;
    // No second value: setting the name in its other case replaced the first one's data and added
    // nothing.
    EXPECT_EQ(RegEnumValueW(key, 1, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
    RegCloseKey(key);
}

TEST_F(RegistryTest, PredefinedKeysAndTheLinksOfTheRunningSystem)
{
    HKEY key = nullptr;
    // Opening never makes a hive; with no file there, the key is not found and the root lists
    // nothing.
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(Subkeys(HKEY_LOCAL_MACHINE).empty());

    // A new SYSTEM hive: its first control set is the current one.
    RegCloseKey(Create(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Services\\First"));
    RegCloseKey(Open(HKEY_LOCAL_MACHINE, u"SYSTEM\\ControlSet001\\Services\\First"));
    key = Open(HKEY_LOCAL_MACHINE, u"SYSTEM");
    // CurrentControlSet is missing from the list because it is a link, resolved while a path is
    // followed, and not a stored key. Creating through it made ControlSet001 and the Select key
    // that names it.
    EXPECT_EQ(Subkeys(key), (std::vector<std::u16string>{u"ControlSet001", u"Select"}));
    RegCloseKey(key);
    key = Open(HKEY_LOCAL_MACHINE, u"SYSTEM\\Select", KEY_ALL_ACCESS);
    EXPECT_EQ(Get(key, u"Current").second, (tBytes{1, 0, 0, 0}));
    // Turns the link to ControlSet002 by its number in Select. From here on CurrentControlSet
    // leads to Second, and First, which lies in ControlSet001, is no longer found through it.
    Set(key, u"Current", REG_DWORD, {2, 0, 0, 0});
    RegCloseKey(key);
    RegCloseKey(Create(HKEY_LOCAL_MACHINE, u"SYSTEM\\ControlSet002\\Services\\Second"));
    RegCloseKey(Open(HKEY_LOCAL_MACHINE, u"SYSTEM\\currentcontrolset\\Services\\Second"));
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Services\\First", 0, KEY_READ, &key),
              ERROR_FILE_NOT_FOUND);

    // The current hardware profile: IDConfigDB offline, the Current key where there is one.
    key = Create(HKEY_LOCAL_MACHINE, u"SYSTEM\\ControlSet002\\Control\\IDConfigDB");
    Set(key, u"CurrentConfig", REG_DWORD, {1, 0, 0, 0});
    RegCloseKey(key);
    key = Create(HKEY_LOCAL_MACHINE, u"SYSTEM\\ControlSet002\\Hardware Profiles\\0001");
    Set(key, u"Profile", REG_SZ, Utf16Bytes(u"one"));
    RegCloseKey(key);
    // CurrentConfig is 1, which leads to the profile key 0001. Once a key named Current exists, it
    // is taken instead, as the next lookup shows.
    key = Open(HKEY_CURRENT_CONFIG, u"");
    EXPECT_EQ(Get(key, u"Profile").second, Utf16Bytes(u"one"));
    RegCloseKey(key);
    key = Create(HKEY_LOCAL_MACHINE, u"SYSTEM\\ControlSet002\\Hardware Profiles\\Current");
    Set(key, u"Profile", REG_SZ, Utf16Bytes(u"current"));
    RegCloseKey(key);
    // The predefined key is used directly, with no open before it, and already follows the Current
    // key made a moment ago.
    EXPECT_EQ(Get(HKEY_CURRENT_CONFIG, u"Profile").second, Utf16Bytes(u"current"));

    // Classes, the current user and the default user.
    RegCloseKey(Create(HKEY_CLASSES_ROOT, u".txt"));
    RegCloseKey(Open(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Classes\\.txt"));
    RegCloseKey(Create(HKEY_CURRENT_USER, u"Environment"));
    EXPECT_TRUE(std::filesystem::exists(HiveFile("NTUSER.DAT")));
    RegCloseKey(Create(HKEY_USERS, u".DEFAULT\\Control Panel"));
    EXPECT_TRUE(std::filesystem::exists(HiveFile("DEFAULT")));
    EXPECT_EQ(Subkeys(HKEY_USERS), std::vector<std::u16string>{u".DEFAULT"});
    // New keys directly below these roots would need hives of their own; for these two names the
    // layer refuses to make any.
    for (auto [root, name] : {std::pair{HKEY_LOCAL_MACHINE, u"HARDWARE"}, std::pair{HKEY_USERS, u"S-1-5-18"}})
        EXPECT_EQ(RegCreateKeyExW(root, name, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_ACCESS_DENIED);

    // The list follows the hives that now exist: SOFTWARE came into being through the .txt key
    // under HKEY_CLASSES_ROOT.
    EXPECT_EQ(Subkeys(HKEY_LOCAL_MACHINE), (std::vector<std::u16string>{u"SOFTWARE", u"SYSTEM"}));
    DWORD subkeys = 0, maxSub = 0;
    FILETIME written{};
    EXPECT_EQ(RegQueryInfoKeyW(HKEY_LOCAL_MACHINE, nullptr, nullptr, nullptr, &subkeys, &maxSub, nullptr, nullptr,
                               nullptr, nullptr, nullptr, &written),
              ERROR_SUCCESS);
    EXPECT_EQ(subkeys, 2u);
    // Eight is the length of "SOFTWARE", the longer of the two names.
    EXPECT_EQ(maxSub, 8u);
    EXPECT_GT(Ticks(written), 0u);
    // The root has no hive behind it but must still answer with a descriptor, owned by the
    // administrators.
    tBytes sd = Security(HKEY_LOCAL_MACHINE, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION);
    PSID owner = nullptr;
    BOOL defaulted = FALSE;
    ASSERT_TRUE(GetSecurityDescriptorOwner(sd.data(), &owner, &defaulted));
    EXPECT_TRUE(EqualSid(owner, const_cast<BYTE*>(kAdmins.data())));
}

TEST_F(RegistryTest, SecurityDescriptorsOfCreatedKeys)
{
    tBytes plain = TestDescriptor(kAdmins, kSystem, TestAcl({kEveryone}));
    std::vector<tBytes> many;
    // Builds 40 different SIDs that end in 100 to 139: the fixed "1" is followed by the tens and
    // the ones of i.
    for (DWORD i = 0; i < 40; ++i)
        many.push_back(TestSid((u"S-1-5-21-1000-2000-3000-1" + std::u16string{static_cast<char16_t>(u'0' + i / 10),
                                                                           static_cast<char16_t>(u'0' + i % 10)})
                                   .c_str()));
    tBytes large = TestDescriptor(kAdmins, kSystem, TestAcl(many));
    // Makes sure that the descriptor really is large: 40 access entries of 36 bytes each, 8 for
    // the entry and 28 for a SID with five subauthorities, come to 1440 bytes.
    ASSERT_GT(large.size(), 1024u);

    HKEY parent = Create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Secure", nullptr, &plain);
    HKEY big = Create(parent, u"Large", nullptr, &large);
    HKEY inherits = Create(parent, u"Inherits");
    // Carries an owner but neither group nor access list, so the key created with it shows which
    // parts are filled in.
    tBytes ownerOnly = TestDescriptor(kEveryone, {}, {});
    HKEY partial = Create(parent, u"Partial", nullptr, &ownerOnly);

    EXPECT_EQ(Security(parent, OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION),
              plain);
    EXPECT_EQ(Security(big, OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION),
              large);
    DWORD sdLength = 0;
    ASSERT_EQ(RegQueryInfoKeyW(big, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                               &sdLength, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(sdLength, large.size());
    EXPECT_EQ(Security(inherits, OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION),
              plain);
    // The parts a descriptor lacks come from the parent.
    EXPECT_EQ(Security(partial, OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION),
              TestDescriptor(kEveryone, kSystem, TestAcl({kEveryone})));
    // Asking for one part gives a descriptor with that part alone, even though the key has the
    // others.
    EXPECT_EQ(Security(parent, OWNER_SECURITY_INFORMATION), TestDescriptor(kAdmins, {}, {}));

    // A descriptor that is not self-relative is refused.
    tBytes absolute = plain;
    // Byte 3 is the high byte of the control word, and its top bit is the flag for a self-relative
    // descriptor. Masking with 0x7F clears that flag and nothing else.
    absolute[3] &= 0x7F;
    SECURITY_ATTRIBUTES sa{sizeof sa, absolute.data(), FALSE};
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyExW(parent, u"Bad", 0, nullptr, 0, KEY_ALL_ACCESS, &sa, &key, nullptr),
              ERROR_INVALID_SECURITY_DESCR);

    // The SACL: only through a handle opened for it, which needs the privilege.
    DWORD length = 0;
    // KEY_ALL_ACCESS, with which parent was opened, does not include ACCESS_SYSTEM_SECURITY, so
    // this handle cannot read the SACL whatever the privileges.
    EXPECT_EQ(RegGetKeySecurity(parent, SACL_SECURITY_INFORMATION, nullptr, &length), ERROR_ACCESS_DENIED);
    // Switched off first so that the open below is refused for root as well. The result is
    // ignored, since a user without the privilege cannot switch it at all.
    EnablePrivilege(u"SeSecurityPrivilege", false);
    EXPECT_EQ(RegOpenKeyExW(parent, u"", 0, KEY_READ | ACCESS_SYSTEM_SECURITY, &key), ERROR_PRIVILEGE_NOT_HELD);
    // Closed before the skip below, which leaves the test at once.
    for (HKEY k : {parent, big, inherits, partial})
        RegCloseKey(k);
    if (!kvtest::IsRoot())
        GTEST_SKIP() << "reading a SACL needs SeSecurityPrivilege, which only root holds";
    ASSERT_TRUE(EnablePrivilege(u"SeSecurityPrivilege", true));
    tBytes audited = TestDescriptor(kAdmins, kSystem, TestAcl({kEveryone}),
                                    TestAcl({kEveryone}, SYSTEM_AUDIT_ACE_TYPE, KEY_READ, 0xC0));
    RegCloseKey(Create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Audited", nullptr, &audited));
    key = Open(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Audited", KEY_READ | ACCESS_SYSTEM_SECURITY);
    EXPECT_EQ(Security(key, OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION
                                | SACL_SECURITY_INFORMATION),
              audited);
    RegCloseKey(key);
    // The privilege belongs to the process and would otherwise stay enabled for later tests.
    EnablePrivilege(u"SeSecurityPrivilege", false);
}

TEST_F(RegistryTest, ChangesAreCommittedByRenameAndSeenByLaterOpens)
{
    HKEY writer = Create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Change");
    Set(writer, u"Value", REG_DWORD, {1, 0, 0, 0});
    HKEY before = Open(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Change");
    struct stat st {};
    ASSERT_EQ(::stat(HiveFile("SOFTWARE").c_str(), &st), 0);
    // A second link to the first file. If the layer wrote in place, the change would show here
    // too; the link also keeps the inode in use, so a new file cannot get the same number and
    // spoil the comparison below.
    ASSERT_EQ(::link(HiveFile("SOFTWARE").c_str(), dir.Join("old").c_str()), 0);

    Set(writer, u"Value", REG_DWORD, {2, 0, 0, 0});
    EXPECT_EQ(Get(writer, u"Value").second, (tBytes{2, 0, 0, 0})); // the writer sees its change
    EXPECT_EQ(Get(before, u"Value").second, (tBytes{1, 0, 0, 0})); // an older handle keeps its view
    HKEY after = Open(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Change");
    EXPECT_EQ(Get(after, u"Value").second, (tBytes{2, 0, 0, 0}));

    // The old file was never written in place.
    struct stat now {};
    ASSERT_EQ(::stat(HiveFile("SOFTWARE").c_str(), &now), 0);
    EXPECT_NE(now.st_ino, st.st_ino);
    EXPECT_EQ(now.st_mode & 0777, 0600u);
    EXPECT_EQ(kvtest::ReadFileBytes(dir.Join("old")).size(), static_cast<size_t>(st.st_size));

    // A change made outside the layer is seen by the next open.
    std::string script = "printf 'cd Change\\nadd Outside\\ncommit\\n' | hivexsh -w " + HiveFile("SOFTWARE")
                         + " >/dev/null 2>&1";
    // hivexsh adds a subkey with the layer taking no part; the layer has to notice that the file
    // has changed when it next opens a key.
    ASSERT_EQ(std::system(script.c_str()), 0);
    HKEY outside = Open(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Change\\Outside");
    // The handle opened before both changes still shows the key as it was, without the subkey.
    EXPECT_TRUE(Subkeys(before).empty());
    for (HKEY k : {writer, before, after, outside})
        RegCloseKey(k);
}

// A hive laid out as the system writes it: an ri index over lh lists, big
// data, UTF-16 names, two security cells, a class, a dirty header and a
// longest-name field that understates a name.
cHiveWriter WindowsWriter()
{
    cHiveWriter w;
    // A key picks its descriptor by index: the one with security = 1 in WindowsTree gets the
    // second, which the test reads back.
    w.descriptors = {TestDescriptor(kAdmins, kSystem, TestAcl({kEveryone})),
                     TestDescriptor(kSystem, kSystem, TestAcl({kAdmins}))};
    w.dirty = true;
    return w;
}

cTestKey WindowsTree()
{
    cTestKey root{.name = u"CMI-CreateHive{00000000}", .lastWrite = 0x01D0000000000000ull};
    cTestKey product{.name = u"Product", .keyClass = u"Shell", .lastWrite = 0x01D1000000000000ull};
    for (const char16_t* name : {u"Alpha", u"Beta", u"Gamma", u"Delta+Plus", u"Epsilon"})
        product.subkeys.push_back(cTestKey{.name = name, .lastWrite = 0x01D2000000000000ull});
    product.subkeys.push_back(cTestKey{.name = u"\u65E5\u672C\u8A9E", .utf16Name = true, .security = 1});
    product.subkeys.push_back(cTestKey{.name = std::u16string(200, u'z')});
    // Seven subkeys at two to a list need four lists, so a lookup or a listing has to go through
    // the index above them.
    product.subkeysPerList = 2;
    // 20 bytes are 10 UTF-16 characters, the length of "Delta+Plus", while the last subkey has
    // 200. The layer has to cope with a maximum that is too low.
    product.maxSubkeyNameBytes = 20;
    tBytes big(40000);
    // The bytes follow a pattern, for example 37 * 7 = 259, kept as 3; a byte lost or doubled
    // where segments join would shift the rest and show in the comparison.
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<BYTE>(i * 7);
    product.values = {
        cTestValue{.name = u"Large", .type = REG_BINARY, .data = big, .bigData = true},
        cTestValue{.name = u"\u540D\u524D", .type = REG_SZ, .data = Utf16Bytes(u"\u5024\u5024"), .utf16Name = true},
        cTestValue{.name = u"", .type = REG_DWORD, .data = {9, 0, 0, 0}},
    };
    // Stores a copy, so product has to be complete by this point.
    root.subkeys.push_back(product);
    return root;
}

// Global because the handler is a plain function with nowhere else to put its text. The test
// clears it before use.
std::vector<TSTRING> gNotices;
// Keeps its own copy of the text, since the view need not outlive the call.
void CollectNotice(TSTRINGVIEW text) { gNotices.emplace_back(text); }

TEST_F(RegistryTest, HiveLaidOutAsTheSystemWritesIt)
{
    cHiveWriter writer = WindowsWriter();
    WriteHive("SOFTWARE", writer.Build(WindowsTree()));
    gNotices.clear();
    // The handler is shared by the whole process; the earlier one is kept and set again at the end
    // of the test.
    tRegistryNoticeHandler old = SetRegistryNoticeHandler(CollectNotice);

    HKEY product = Open(HKEY_LOCAL_MACHINE, u"SOFTWARE\\PRODUCT");
    ASSERT_EQ(gNotices.size(), 1u);
    EXPECT_NE(gNotices[0].find(u"was not closed cleanly"), TSTRING::npos);
    DWORD subkeys = 0, maxSub = 0;
    TCHAR keyClass[16];
    DWORD classLength = 16;
    FILETIME written{};
    ASSERT_EQ(RegQueryInfoKeyW(product, keyClass, &classLength, nullptr, &subkeys, &maxSub, nullptr, nullptr,
                               nullptr, nullptr, nullptr, &written),
              ERROR_SUCCESS);
    EXPECT_EQ(subkeys, 7u);
    EXPECT_EQ(maxSub, 10u); // what the hive says, though one name is longer
    EXPECT_EQ(std::u16string(keyClass, classLength), u"Shell");
    EXPECT_EQ(Ticks(written), 0x01D1000000000000ull);

    // The long name does not fit the buffer the maximum suggests.
    TCHAR small[11];
    DWORD length = maxSub + 1;
    // Index 6 is the 200-character name. The buffer has maxSub + 1 = 11 characters, as a caller
    // trusting the maximum would make it, and the refusal must tell the true length so that the
    // caller can try again.
    EXPECT_EQ(RegEnumKeyExW(product, 6, small, &length, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
    EXPECT_EQ(length, 200u);
    EXPECT_EQ(Subkeys(product), (std::vector<std::u16string>{u"Alpha", u"Beta", u"Gamma", u"Delta+Plus", u"Epsilon",
                                                             u"\u65E5\u672C\u8A9E", std::u16string(200, u'z')}));
    // These names lie in different lists of the index, and two are spelled in another case.
    for (const char16_t* path : {u"epsilon", u"DELTA+plus", u"\u65E5\u672C\u8A9E"})
        RegCloseKey(Open(product, path));

    // WindowsTree gives the same tree on each call, so a fresh one can serve as the expected data.
    std::vector<uint8_t> big = WindowsTree().subkeys[0].values[0].data;
    EXPECT_EQ(Get(product, u"large").second, big);
    EXPECT_EQ(Get(product, u"\u540D\u524D").second, Utf16Bytes(u"\u5024\u5024"));
    EXPECT_EQ(Get(product, u"").second, (tBytes{9, 0, 0, 0}));

    HKEY other = Open(product, u"\u65E5\u672C\u8A9E");
    EXPECT_EQ(Security(other, OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION),
              writer.descriptors[1]);
    RegCloseKey(other);

    // Read as it stands, noticed once, never written.
    RegCloseKey(Open(HKEY_LOCAL_MACHINE, u"SOFTWARE"));
    EXPECT_EQ(gNotices.size(), 1u);
    HKEY key = nullptr;
    // The refusal comes when the handle is opened for writing or a key is to be created, so no
    // writable handle to this hive exists.
    EXPECT_EQ(RegOpenKeyExW(product, u"", 0, KEY_WRITE, &key), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegCreateKeyExW(product, u"New", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_ACCESS_DENIED);
    RegCloseKey(product);
    SetRegistryNoticeHandler(old);
}

TEST_F(RegistryTest, HivesOfAnotherInstallationAreReadOnlyAndKeyNamesWithBackslashesAreListed)
{
    cHiveWriter writer = WindowsWriter();
    // With a clean header, the refusals below cannot come from the dirty state that
    // HiveLaidOutAsTheSystemWritesIt covers.
    writer.dirty = false;
    cTestKey root{.name = u"ROOT"};
    root.subkeys.push_back(cTestKey{.name = u"a\\b"});
    root.values.push_back(cTestValue{.name = u"x", .type = REG_DWORD, .data = {1, 0, 0, 0}});
    std::vector<uint8_t> bytes = writer.Build(root);
    WriteHive("SYSTEM", bytes);

    HKEY key = Open(HKEY_LOCAL_MACHINE, u"SYSTEM");
    EXPECT_EQ(Subkeys(key), std::vector<std::u16string>{u"a\\b"});
    HKEY other = nullptr;
    // The key is listed as a\b, but a path is split at its backslashes, so this looks for "b"
    // below a key "a" that does not exist.
    EXPECT_EQ(RegOpenKeyExW(key, u"a\\b", 0, KEY_READ, &other), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SYSTEM", 0, KEY_SET_VALUE, &other), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegCreateKeyExW(key, u"New", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &other, nullptr),
              ERROR_ACCESS_DENIED);
    // A key that is there opens for reading all the same.
    DWORD how = 0;
    EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SYSTEM\\a\\b", 0, nullptr, 0, KEY_READ, nullptr, &other, &how),
              ERROR_ACCESS_DENIED); // "a" would be created
    // Create on a key that exists and asks for reading only changes nothing, so the read-only hive
    // lets it through.
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SYSTEM", 0, nullptr, 0, KEY_READ, nullptr, &other, &how),
              ERROR_SUCCESS);
    EXPECT_EQ(how, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
    RegCloseKey(other);
    RegCloseKey(key);
    // Compares the whole file, so even a changed header field would be found.
    EXPECT_EQ(kvtest::ReadFileBytes(HiveFile("SYSTEM")), std::string(bytes.begin(), bytes.end()));
}

// Reads everything below a key the way a walk does; the error codes met.
void WalkAll(HKEY key, std::multiset<LSTATUS>& codes, int depth = 0)
{
    // All start at zero because the walk goes on after a failed query, and sdLength is used for a
    // buffer size below.
    DWORD subkeys = 0, maxSub = 0, values = 0, maxName = 0, maxData = 0, sdLength = 0;
    TCHAR keyClass[64];
    DWORD classLength = 64;
    FILETIME written{};
    LSTATUS rc = RegQueryInfoKeyW(key, keyClass, &classLength, nullptr, &subkeys, &maxSub, nullptr, &values, &maxName,
                                  &maxData, &sdLength, &written);
    codes.insert(rc);
    // The extra 64 bytes keep the buffer from being empty when the length is 0 or came from a
    // failed query.
    std::vector<BYTE> sd(sdLength + 64);
    DWORD length = static_cast<DWORD>(sd.size());
    codes.insert(RegGetKeySecurity(key, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, sd.data(), &length));
    // At most 64 values, 64 subkeys and 8 levels are visited, so the walk ends even if a damaged
    // hive lists items without end or leads back to itself.
    for (DWORD i = 0; i < 64; ++i) {
        std::vector<TCHAR> name(300);
        DWORD nameLength = 300, type = 0, dataLength = 0;
        rc = RegEnumValueW(key, i, name.data(), &nameLength, nullptr, &type, nullptr, &dataLength);
        codes.insert(rc);
        if (rc != ERROR_SUCCESS)
            break;
        // One byte more than needed: an empty vector may have a null pointer, and the call would
        // then take the read for a question about the size.
        std::vector<BYTE> data(dataLength + 1);
        dataLength = static_cast<DWORD>(data.size());
        codes.insert(RegQueryValueExW(key, name.data(), nullptr, &type, data.data(), &dataLength));
    }
    for (DWORD i = 0; i < 64 && depth < 8; ++i) {
        TCHAR name[300];
        DWORD nameLength = 300;
        rc = RegEnumKeyExW(key, i, name, &nameLength, nullptr, nullptr, nullptr, nullptr);
        codes.insert(rc);
        if (rc != ERROR_SUCCESS)
            break;
        // Opened by the name just listed, so the lookup path is tried on the damaged data as well
        // as the listing. Only a successful open is walked and closed.
        HKEY child = nullptr;
        rc = RegOpenKeyExW(key, name, 0, KEY_READ, &child);
        codes.insert(rc);
        if (rc == ERROR_SUCCESS) {
            WalkAll(child, codes, depth + 1);
            RegCloseKey(child);
        }
    }
}

TEST_F(RegistryTest, DamagedHivesAnswerTheRegistryErrorAndNeverCrash)
{
    cHiveWriter writer = WindowsWriter();
    writer.dirty = false;
    cTestKey tree = WindowsTree();
    // Build comes before the offsets below are read, as it is what lays out the cells. The bytes
    // stay untouched, and each damage works on its own copy, so the offsets fit every time.
    std::vector<uint8_t> good = writer.Build(tree);
    const std::u16string product = u"Product";
    auto word = [](const std::vector<uint8_t>& b, size_t at) {
        return le::Get32(&b[at]);
    };
    // A cell begins with a 4-byte size; adding 4 leads to the record behind it, and nk - 4 is the
    // size again.
    size_t nk = writer.keyCells[product] + 4;
    // Values are found by the key's path, a bar and the value's name.
    size_t vk = writer.valueCells[product + u"|Large"] + 4;
    size_t small = writer.valueCells[product + u"|\u540D\u524D"] + 4;
    size_t sk = writer.securityCells[1] + 4;
    // The value record holds its data offset at 8. Offsets in a hive count from the first bin,
    // which follows the 0x1000-byte header, so that much is added to get a place in the file, then
    // 4 for the cell's size.
    size_t db = 0x1000 + word(good, vk + 8) + 4;
    struct cDamage {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> apply;
    };
    // Most entries point an offset far outside the file or give a length larger than its cell:
    // 0xFFF0 claims 65520 bytes. The last one writes a positive size, 0x60, where a cell in use
    // has a negative one, so the key's cell counts as free.
    const cDamage damages[] = {
        {"truncated", [](std::vector<uint8_t>& b) { b.resize(b.size() / 2); }},
        {"bad checksum", [](std::vector<uint8_t>& b) { b[0x1FC] ^= 1; }},
        {"bins beyond the file",
         [](std::vector<uint8_t>& b) {
             // The checksum covers this header field, so it is computed again afterwards;
             // otherwise the hive would be refused for its checksum and the size check would never
             // be reached.
             kvtest::PutLe32(b, 0x28, 0x7FFFF000);
             kvtest::FixHiveChecksum(b);
         }},
        {"root outside",
         [](std::vector<uint8_t>& b) {
             // Also needs a new checksum, so that it is the offset of the root key that gets
             // tested.
             kvtest::PutLe32(b, 0x24, 0x7FFFFFF0);
             kvtest::FixHiveChecksum(b);
         }},
        {"key name longer than its cell", [&](std::vector<uint8_t>& b) { kvtest::PutLe16(b, nk + 0x48, 0xFFF0); }},
        {"class outside", [&](std::vector<uint8_t>& b) { kvtest::PutLe32(b, nk + 0x30, 0x7FFFFFF0); }},
        {"class longer than its cell", [&](std::vector<uint8_t>& b) { kvtest::PutLe16(b, nk + 0x4A, 0xFFF0); }},
        {"security outside", [&](std::vector<uint8_t>& b) { kvtest::PutLe32(b, nk + 0x2C, 0x00FFFFF8); }},
        {"descriptor longer than its cell", [&](std::vector<uint8_t>& b) { kvtest::PutLe32(b, sk + 0x10, 0x10000); }},
        {"descriptor's owner outside it", [&](std::vector<uint8_t>& b) { kvtest::PutLe32(b, sk + 0x14 + 4, 0x4000); }},
        {"subkey index outside", [&](std::vector<uint8_t>& b) { kvtest::PutLe32(b, nk + 0x1C, 0x7FFFFFF0); }},
        {"value list outside", [&](std::vector<uint8_t>& b) { kvtest::PutLe32(b, nk + 0x28, 0x7FFFFFF0); }},
        {"value name longer than its cell", [&](std::vector<uint8_t>& b) { kvtest::PutLe16(b, small + 2, 0xFFF0); }},
        {"value data outside", [&](std::vector<uint8_t>& b) { kvtest::PutLe32(b, small + 8, 0x7FFFFFF0); }},
        {"big data segments outside", [&](std::vector<uint8_t>& b) { kvtest::PutLe32(b, db + 4, 0x7FFFFFF0); }},
        {"key cell marked free", [&](std::vector<uint8_t>& b) { kvtest::PutLe32(b, nk - 4, 0x60); }},
    };
    for (const cDamage& damage : damages) {
        SCOPED_TRACE(damage.what);
        std::vector<uint8_t> bytes = good;
        damage.apply(bytes);
        WriteHive("SOFTWARE", bytes);
        std::multiset<LSTATUS> codes;
        HKEY root = nullptr;
        LSTATUS rc = RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE", 0, KEY_READ, &root);
        // Damage to the header may already fail this open, damage to a cell only shows in the
        // walk; keeping the code here lets one check cover both.
        codes.insert(rc);
        if (rc == ERROR_SUCCESS) {
            WalkAll(root, codes);
            RegCloseKey(root);
        }
        // The damage has to be reported at least once; an answer of plain success throughout would
        // mean that it went unnoticed.
        EXPECT_GT(codes.count(ERROR_REGISTRY_CORRUPT), 0u);
        // Beside that error, only the codes an undamaged walk may also meet are accepted, so an
        // unexpected code fails the test together with the name of the damage.
        for (LSTATUS code : codes)
            EXPECT_TRUE(code == ERROR_SUCCESS || code == ERROR_NO_MORE_ITEMS || code == ERROR_REGISTRY_CORRUPT
                        || code == ERROR_FILE_NOT_FOUND || code == ERROR_MORE_DATA)
                << code;
    }
}

} // namespace
