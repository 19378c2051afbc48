// kvprint run as the real program: the entry, mode selection, help, and the
// settings the data modes check before they read anything.
#include "tests/kvprint/kvprinttest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace kvtest;
using ::testing::HasSubstr;

namespace {

const std::string kVersion = "Korvane(R) 2.2.1.106 for Windows NT 4.0\n\n"
                             "Copyright (C) 1998-2000 The Korvane developers.  All rights reserved.\n";
const std::string kGetHelp = "Use --help to get help.\n";
const std::string kUsage = "Usage:\n\n"
                           "Print Database:  kvprint [-m d|--print-dbfile] [options] [object1 [object2...]]\n"
                           "Print Report:  kvprint [-m r|--print-report] [options]\n"
                           "Type 'kvprint [mode] --help' OR\n"
                           "'kvprint --help mode [mode...]' OR\n"
                           "'kvprint --help all' for extended help\n\n";
const std::string kReportUsage = "Print Report mode:\n"
                                 "  -m r                 --print-report\n"
                                 "  -v                   --verbose\n"
                                 "  -s                   --silent, --quiet\n"
                                 "  -c cfgfile           --cfgfile cfgfile\n"
                                 "  -r report            --kvrfile report\n"
                                 "  -L localkey\t       --local-keyfile localkey\n"
                                 "  -t { 0|1|2|3|4 }     --report-level { 0|1|2|3|4 }\n\n"
                                 "The -v and -s options are mutually exclusive.\n\n";
const std::string kDbUsage = "Print Database mode:\n"
                             "  -m d                 --print-dbfile\n"
                             "  -v                   --verbose\n"
                             "  -s                   --silent, --quiet\n"
                             "  -c cfgfile           --cfgfile cfgfile\n"
                             "  -d database          --dbfile database\n"
                             "  -L localkey\t       --local-keyfile localkey\n"
                             "[object1 [object2 ...]\n\n"
                             "The -v and -s options are mutually exclusive.\n\n";
const std::string kBadHelpWord = "### Warning: Invalid mode parameter to help:\n### q\n### Continuing...\n";

struct cEntryCase {
    std::vector<std::string> args;
    std::string out;
    std::string err;
    int exitCode;
};

class KvprintEntryTest : public ::testing::TestWithParam<cEntryCase> {
protected:
    cTempDir work;
};

// None of these reads a configuration file: the program's directory holds
// none, and each would fail if it tried.
TEST_P(KvprintEntryTest, PrintsAndExits)
{
    const cEntryCase& c = GetParam();
    cProgramResult r = RunKvprint(work.Path(), c.args);
    EXPECT_EQ(r.out, c.out) << r.Describe();
    EXPECT_EQ(r.err, c.err) << r.Describe();
    EXPECT_EQ(r.exitCode, c.exitCode) << r.Describe();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KvprintEntryTest,
    ::testing::Values(
        cEntryCase{{}, kKvprintBanners + kGetHelp, "", 1},
        cEntryCase{{"-m"}, kKvprintBanners + "No mode specified.\n" + kGetHelp, "", 1},
        cEntryCase{{"-m", "x"}, "", "Unknown mode specified: x\n" + kGetHelp, 1},
        cEntryCase{{"-m", "D"}, "", "Unknown mode specified: D\n" + kGetHelp, 1},
        cEntryCase{{"--print-db"}, "", "Unknown mode specified: --print-db\n" + kGetHelp, 1},
        cEntryCase{{"--version"}, kVersion, "", 0},
        cEntryCase{{"--version", "-c", "/nonexistent/kv.cfg"}, kVersion, "", 0},
        // A mode with the help switch prints that mode's usage.
        cEntryCase{{"-m", "r", "--help"}, kKvprintBanners + kReportUsage, "", 1},
        cEntryCase{{"--print-dbfile", "-?"}, kKvprintBanners + kDbUsage, "", 1},
        // The help mode: the words in ascending order, each usage once.
        cEntryCase{{"-?"}, kKvprintBanners + kUsage, "", 1},
        cEntryCase{{"--help"}, kKvprintBanners + kUsage, "", 1},
        cEntryCase{{"--help", "r", "d"}, kKvprintBanners + kDbUsage + kReportUsage, "", 1},
        cEntryCase{{"--help", "print-report", "r"}, kKvprintBanners + kReportUsage, "", 1},
        cEntryCase{{"--help", "all"}, kKvprintBanners + kReportUsage + kDbUsage, "", 1},
        cEntryCase{{"--help", "--all", "r"}, kKvprintBanners + kReportUsage + kDbUsage, "", 1},
        cEntryCase{{"--help", "-m", "d", "--print-report"}, kKvprintBanners + kDbUsage + kReportUsage, "", 1},
        // A switch counts as typed: "-r" sorts after "q", "--print-report"
        // before it; an unknown word is a warning and a line break.
        cEntryCase{{"--help", "q", "-r"}, kKvprintBanners + "\n" + kReportUsage, kBadHelpWord, 1},
        cEntryCase{{"--help", "q", "--print-report"}, kKvprintBanners + kReportUsage + "\n", kBadHelpWord, 1},
        // Command-line errors are printed before any configuration is read.
        cEntryCase{{"-m", "d", "-v", "-s"},
                   "",
                   "### Error: Specified command line switches are mutually exclusive.\n### -v, -s\n"
                   "### Exiting...\n" + kGetHelp,
                   1},
        cEntryCase{{"-m", "r", "object"},
                   "",
                   "### Error: Incorrect number of parameters on command line.\n### Exiting...\n" + kGetHelp, 1},
        cEntryCase{{"--print-report", "-x"},
                   "",
                   "### Error: Invalid argument passed on command line.\n### Argument: -x\n### Exiting...\n" + kGetHelp,
                   1}));

// The system's text ends its line as every other line does (no CR).
// The default configuration file is kv.cfg beside the program, never one in
// the current directory.
TEST(KvprintConfig, DefaultConfigurationIsBesideTheProgram)
{
    cTempDir work;
    WriteConfig(work.Join("kv.cfg"), ConfigText("db", "report", "local.key", "site.key"), false);
    cProgramResult r = RunKvprint(work.Path(), {"-m", "d"}, {.workingDirectory = work.Path()});
    std::string programDir = KV_PROGRAM_KVPRINT;
    programDir.erase(programDir.rfind('/'));
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "### Error: File could not be opened.\n### Filename: " + programDir
                         + "/kv.cfg\n### The system cannot find the file specified.\n### Exiting...\n"
                           "Configuration file could not be read.\n")
        << r.Describe();
    EXPECT_EQ(r.exitCode, 1);
}

class KvprintSettingsTest : public ::testing::Test {
protected:
    std::string Config(const std::string& extra, bool sign = true)
    {
        const std::string path = work.Join("kv.cfg");
        WriteConfig(path,
                    ConfigText(work.Join("missing.kvd"), work.Join("missing.kvr"), TestKey("local").path,
                               TestKey("site").path)
                        + extra,
                    sign);
        return path;
    }
    cProgramResult Run(const std::vector<std::string>& args) { return RunKvprint(work.Path(), args); }

    cTempDir work;
};

// A report level outside 0 to 4 stops the mode before anything is read.
TEST_F(KvprintSettingsTest, ReportLevelOutsideTheRangeFails)
{
    struct {
        std::string extra;
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {"", {"-t", "5"}, "### Error: Invalid reporting level specified, valid levels: [0-4]\n### Invalid Level: 5\n"},
        {"", {"--report-level", "03"},
         "### Error: Invalid reporting level specified, valid levels: [0-4]\n### Invalid Level: 03\n"},
        {"REPORTLEVEL=5\n", {},
         "### Error: Invalid reporting level in configuration file, must be [0-4]\n### Invalid Level: 5\n"},
        // The command line comes after the configuration, which fails first.
        {"REPORTLEVEL=high\n", {"-t", "1"},
         "### Error: Invalid reporting level in configuration file, must be [0-4]\n### Invalid Level: high\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"-m", "r", "-c", Config(c.extra)};
        args.insert(args.end(), c.args.begin(), c.args.end());
        cProgramResult r = Run(args);
        EXPECT_EQ(r.out, "") << r.Describe();
        EXPECT_EQ(r.err, c.err + "### Exiting...\n") << r.Describe();
        EXPECT_EQ(r.exitCode, 1);
    }
}

// The configuration's signature is checked against the site key: unsigned
// or signed by another key is a warning, and the mode goes on (here to the
// missing database).
TEST_F(KvprintSettingsTest, ConfigurationSigningIsAWarning)
{
    const std::string missing = "### Error: File could not be opened.\n### Filename: " + work.Join("missing.kvd")
                                + "\n### The system cannot find the file specified.\n### Exiting...\n";
    cProgramResult r = Run({"-m", "d", "-c", Config("", false)});
    EXPECT_EQ(Unwrapped(r.err), Unwrapped("### Warning: Config file is unencrypted.\n" + missing)) << r.Describe();
    EXPECT_EQ(r.exitCode, 1);

    r = Run({"-m", "d", "-c", Config(""), "-S", TestKey("other").path});
    EXPECT_THAT(Unwrapped(r.err), ::testing::StartsWith("Warning: Config file site key mismatch. The config file \""))
        << r.Describe();
    EXPECT_THAT(Unwrapped(r.err), HasSubstr(Unwrapped("### Continuing...\n" + missing)));
    EXPECT_EQ(r.exitCode, 1);

    r = Run({"-m", "d", "-c", Config("")});
    EXPECT_EQ(Unwrapped(r.err), Unwrapped(missing)) << r.Describe();
}

// The local key and the mode's data file are required; an empty path on
// the command line replaces the configuration's.
TEST_F(KvprintSettingsTest, SettingsTheModeRequires)
{
    struct {
        std::vector<std::string> args;
        std::string text;
    } cases[] = {
        {{"-m", "d", "-L", ""}, "No local key specified.\n"},
        {{"-m", "r", "-L", ""}, "No local key specified.\n"},
        {{"-m", "d", "-d", ""}, "No database file specified.\n"},
        {{"-m", "r", "--kvrfile", ""}, "No report file specified.\n"},
    };
    for (auto& c : cases) {
        c.args.push_back("-c");
        c.args.push_back(Config(""));
        cProgramResult r = Run(c.args);
        EXPECT_EQ(r.out, "") << r.Describe();
        EXPECT_EQ(r.err, c.text + "Use --help to get help.\n") << r.Describe();
        EXPECT_EQ(r.exitCode, 1);
    }
}

} // namespace
