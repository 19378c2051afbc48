#include "platform/win32profile.h"
#include "tests/support/profilefault.h"
#include "tests/support/testsupport.h"

#include <sys/stat.h>

namespace {

constexpr INT kDefault = 42;

UINT MapiSetting() { return GetProfileIntW(u"Mail", u"MAPI", kDefault); }

} // namespace

TEST(Win32Profile, ReadsTheMailSection)
{
    struct {
        const char* text;
        UINT value;
    } const cases[] = {
        {"[Mail]\nMAPI=1\n", 1},
        {"[mail]\r\nmapi=1\r\n", 1},          // names without case, CR LF lines
        {"  [ Mail ]  \n  MAPI  =  7  \n", 7}, // blanks trimmed
        {"\xEF\xBB\xBF[Mail]\nMAPI=1\n", 1},    // a byte-order mark
        {"[Mail]\nMAPI=12abc\n", 12},           // the leading digits
        {"[Mail]\nMAPI=yes\n", 0},
        {"[Mail]\nMAPI=-1\n", 0},
        {"[Mail]\nMAPI=\n", 0},
        {"[Mail]\nMAPI=99999999999\n", 0xFFFFFFFFu},
        {"[Mail]\nMAPI=1 ; installed\n", 1},
        {"[Mail]\n; MAPI=1\n", kDefault},       // a comment
        {"[Mail]\nCMCDLLNAME32=mapi32.dll\n", kDefault},
        {"[Other]\nMAPI=1\n[Mail]\nMAPI=0\n", 0},
        {"[Mail]\nMAPI=1\n[Other]\nMAPI=0\n", 1},
        {"[Mail]\nMAPI=3\nMAPI=4\n", 3},       // the first key counts
        {"[Mail]\nOLEMessaging=1\n[Mail]\nMAPI=1\n", kDefault}, // and the first section
        {"MAPI=1\n[Mail]\n", kDefault},         // above every section
        {"[Mail\nMAPI=1\n", 1},                 // a section line without its bracket
        {"", kDefault},
    };
    kvtest::cTempDir dir;
    const std::string path = dir.Join("win.ini");
    kvtest::cScopedEnv env("KORVANE_WININI", path.c_str());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        dir.WriteFile("win.ini", c.text); // read anew on each call
        EXPECT_EQ(MapiSetting(), c.value);
    }
    EXPECT_EQ(GetProfileIntW(nullptr, u"MAPI", kDefault), static_cast<UINT>(kDefault));
    EXPECT_EQ(GetProfileIntW(u"Mail", nullptr, -1), 0xFFFFFFFFu); // the default as the caller gave it
}

TEST(Win32Profile, WhatIsNoFileGivesTheDefault)
{
    kvtest::cTempDir dir;
    const std::string fifo = dir.Join("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {dir.Join("missing.ini"), dir.Path(), fifo, std::string("/dev/zero")}) {
        SCOPED_TRACE(path);
        kvtest::cScopedEnv env("KORVANE_WININI", path.c_str());
        EXPECT_EQ(MapiSetting(), static_cast<UINT>(kDefault)); // never waits on a FIFO or a device
    }
    kvtest::cScopedEnv unset("KORVANE_WININI", "");
    EXPECT_EQ(ProfileFilePath(), "/etc/korvane/win.ini");
}

TEST(Win32Profile, FakeBackendAnswersAndRecords)
{
    kvtest::cTempDir dir;
    kvtest::cScopedEnv env("KORVANE_WININI", dir.WriteFile("win.ini", "[Mail]\nMAPI=0\nOther=5\n").c_str());
    cFakeProfileBackend fake;
    fake.Answer(u"Mail", u"MAPI", 1);
    EXPECT_EQ(MapiSetting(), 1u);
    EXPECT_EQ(GetProfileIntW(u"Mail", u"Other", 0), 5u); // the file, for the rest
    ASSERT_EQ(fake.Lookups().size(), 2u);
    EXPECT_EQ(fake.Lookups()[0], (std::pair<TSTRING, TSTRING>(u"Mail", u"MAPI")));
}
