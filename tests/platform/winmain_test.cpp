// The programs' wide entry, seen from outside: a probe program built on it
// shows the units its wide main received, and what a wipe leaves in the
// process's command line.
#include "tests/support/runprogram.h"
#include "tests/support/testsupport.h"

#include <fstream>

using namespace kvtest;

namespace {

// The probe's line for an argument with these units.
std::string ArgLine(int index, const std::string& units) { return "arg " + std::to_string(index) + ":" + units + "\n"; }

// Each argument is converted in the locale of the program's environment and
// reaches the wide main as it was given: a byte that is no character of the
// locale travels as U+E800 plus the byte, and nothing is globbed even where
// a file would match.
TEST(WinMain, ArgumentsConvertInTheUsersLocaleWithoutGlobbing)
{
    KV_REQUIRE_LOCALE("en_US.UTF-8");
    KV_REQUIRE_LOCALE("en_US.ISO-8859-1");
    cTempDir dir;
    dir.WriteFile("match.txt", "");
    const struct {
        const char* locale;
        std::string arg;
        std::string units;
    } cases[] = {
        {"en_US.UTF-8", "caf\xC3\xA9", " 0063 0061 0066 00e9"},
        {"en_US.UTF-8", "\xFF" "a", " e8ff 0061"},
        {"en_US.UTF-8", "\xF0\x9F\x98\x80", " d83d de00"},
        {"en_US.ISO-8859-1", "caf\xC3\xA9", " 0063 0061 0066 00c3 00a9"},
        {"C", "caf\xC3\xA9", " 0063 0061 0066 e8c3 e8a9"},
        {"en_US.UTF-8", "*", " 002a"},
        {"en_US.UTF-8", "*.txt", " 002a 002e 0074 0078 0074"},
        {"en_US.UTF-8", "a b", " 0061 0020 0062"},
        {"en_US.UTF-8", "", ""},
    };
    for (const auto& c : cases) {
        cProgramResult r = RunProgram(KV_WINMAIN_PROBE, {.args = {c.arg, "x"},
                                                         .env = {std::string("LC_ALL=") + c.locale},
                                                         .workingDirectory = dir.Path()});
        EXPECT_EQ(r.exitCode, 7) << r.Describe();
        EXPECT_EQ(r.out, ArgLine(1, c.units) + ArgLine(2, " 0078")) << c.locale << " " << c.arg;
        EXPECT_EQ(r.err, "");
    }
}

// A wiped value is gone from the wide strings and from the bytes that
// /proc/PID/cmdline shows, at every place it was given; the other arguments
// stay.
TEST(WinMain, WipedValueLeavesNoTraceInTheCommandLine)
{
    cProgramResult r = RunProgram(KV_WINMAIN_PROBE, {.args = {"-P", "s3cret", "file", "s3cret"}});
    EXPECT_EQ(r.exitCode, 7) << r.Describe();
    const std::string secretUnits = " 0073 0033 0063 0072 0065 0074";
    const std::string before = ArgLine(1, " 002d 0050") + ArgLine(2, secretUnits) + ArgLine(3, " 0066 0069 006c 0065")
                               + ArgLine(4, secretUnits);
    const std::string after = ArgLine(1, " 002d 0050") + ArgLine(2, "") + ArgLine(3, " 0066 0069 006c 0065")
                              + ArgLine(4, "");
    // Each argument ends in a zero byte; the six of each value are zeros now.
    const std::string cmdline = std::string(KV_WINMAIN_PROBE) + "|-P|" + std::string(7, '|') + "file|"
                                + std::string(7, '|') + "\n";
    EXPECT_EQ(r.out, before + "wiped 2\ncmdline: " + cmdline + after);
    EXPECT_EQ(r.out.find("s3cret"), std::string::npos);
}

} // namespace
