// korvane as a user runs it: its entry's texts and exit codes, and the
// database init and the integrity check over a real directory tree, each
// run a real process whose exit code, standard output and standard error
// are checked apart.
#include "tests/korvane/korvanetest.h"

#include "fco/genreswitcher.h"
#include "ntfs/ntfspropset.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace kvtest;

namespace {

const std::string kBanner = "Korvane(R) 2.2.1.106 for Windows NT 4.0\n\n"
                            "Copyright (C) 1998-2000 The Korvane developers.  All rights reserved.\n";
// Main string 0 ends in a line end, and the entry writes it as a line.
const std::string kProgramLine = "korvane: File integrity assessment application.\n\n";

cProgramResult Korvane(const std::vector<std::string>& args, const std::string& sandbox)
{
    return RunProgram(KV_PROGRAM_KORVANE, {.args = args, .env = SandboxEnvironment(sandbox)});
}

void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

} // namespace

TEST(KorvaneEntry, TextsAndExitCodes)
{
    cTempDir sandbox;
    const struct {
        std::vector<std::string> args;
        int exitCode;
        std::string out, err;
    } cases[] = {
        {{}, 8, kProgramLine + kBanner + "Use --help to get help.\n", ""},
        {{"-m"}, 8, kProgramLine + kBanner + "No mode specified.\nUse --help to get help.\n", ""},
        {{"-m", "x"}, 8, "", "Unknown mode specified: x\nUse --help to get help.\n"},
        {{"--Check"}, 8, "", "Unknown mode specified: --Check\nUse --help to get help.\n"},
        {{"-v", "--init"}, 8, "", "Unknown mode specified: -v\nUse --help to get help.\n"},
        {{"--version"}, 0, kBanner, ""},
        {{"--init", "-e", "-P", "x"}, 8, "",
         "### Error: Specified command line switches are mutually exclusive.\n### -e, -P\n### Exiting...\nUse --help to get help.\n"},
    };
    for (const auto& c : cases) {
        const cProgramResult r = Korvane(c.args, sandbox.Path());
        EXPECT_EQ(r.exitCode, c.exitCode) << r.Describe();
        EXPECT_EQ(r.out, c.out) << r.Describe();
        EXPECT_EQ(r.err, c.err) << r.Describe();
    }
}

