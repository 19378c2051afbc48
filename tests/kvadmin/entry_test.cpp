// The tool's entry run as the real program: choosing the mode, the banners,
// the command-line errors, the configuration file that most modes need,
// help and version; and in process, the console title and the NT check.
#include "tests/kvadmin/kvadmintest.h"

#include "tests/support/faultbackend.h"
#include "platform/win32session.h"

#include <gtest/gtest.h>

using namespace kvtest;

namespace {

// Which stream carries this hint depends on how far the run got. With no mode or an unrecognized
// one it goes to standard output; an error in a known mode's own switches puts it on standard
// error, after the error block.
const std::string kGetHelp = "Use --help to get help.\n";

// Compared whole, together with the banners, when help is asked for without naming a mode, so any
// change of wording or line breaks in the tool has to be repeated here.
const std::string kGeneralUsage =
    "Usage:\n\n"
    "Create Configuration File: kvadmin [-m F|--create-cfgfile][options] cfgfile.txt\n"
    "Print Configuration File: kvadmin [-m f|--print-cfgfile] [options]\n"
    "Create Policy File: kvadmin [-m P|--create-polfile] [options] polfile.txt\n"
    "Print Policy File: kvadmin [-m p|--print-polfile] [options]\n"
    "Remove Encryption: kvadmin [-m R|--remove-encryption] [options] [file1...]\n"
    "Encryption: kvadmin [-m E|--encrypt] [options] [file1...]\n"
    "Examine Encryption: kvadmin [-m e|--examine] [options] [file1...]\n"
    "Generate Keys: kvadmin [-m G|--generate-keys] [options]\n\n"
    "Type 'kvadmin [mode] --help' OR\n"
    "'kvadmin --help mode [mode...]' OR\n"
    "'kvadmin --help all' for extended help\n";

// This is the one mode usage that is checked to the letter. The other seven are recognized by
// their first lines in kUsageHeads.
const std::string kExamineUsage = "Examine Encryption mode:\n"
                                  "  -m e                 --examine\n"
                                  "  -v                   --verbose\n"
                                  "  -s                   --silent, --quiet\n"
                                  "  -c cfgfile           --cfgfile cfgfile\n"
                                  "  -L localkey          --local-keyfile localkey\n"
                                  "  -S sitekey           --site-keyfile sitekey\n"
                                  "file1 [file2 ...]\n\n"
                                  "The -v and -s options are mutually exclusive.\n\n";

// The first lines of the eight usages, in the order "all" prints them.
const char* const kUsageHeads[] = {
    "Create Configuration File mode:\n", "Print Configuration File mode:\n", "Replace Policy File mode:\n",
    "Print Policy File mode:\n",         "Remove Encryption mode:\n",        "Encryption mode:\n",
    "Examine Encryption mode:\n",        "Generate Keys mode:\n",
};

// The usages' first lines in the order they appear in the output.
std::vector<std::string> UsageHeads(const std::string& out)
{
    // Each hit is kept with its offset in the output, because the loop below goes through the
    // table and so finds the heads in table order, not in the order they were printed.
    std::vector<std::pair<size_t, std::string>> found;
    // "Encryption mode:" also occurs inside "Remove Encryption mode:" and "Examine Encryption
    // mode:", so a hit counts only at the very start or right after a line end. The search goes on
    // one character past each hit, so a usage printed twice gives two entries and fails the
    // comparison.
    for (const char* head : kUsageHeads)
        for (size_t at = out.find(head); at != std::string::npos; at = out.find(head, at + 1))
            if (at == 0 || out[at - 1] == '\n')
                found.emplace_back(at, head);
    // Pairs compare by their first member, the offset, so this puts the heads in the order of the
    // output.
    std::sort(found.begin(), found.end());
    std::vector<std::string> heads;
    for (const auto& entry : found)
        heads.push_back(entry.second);
    return heads;
}

} // namespace

// A bare call counts as a failure for the exit code, yet nothing goes to standard error.
TEST(KvadminEntry, NoArgumentsPrintsTheBannersAndTheHint)
{
    cAdminDir dir;
    const cProgramResult r = dir.Run({});
    EXPECT_EQ(r.exitCode, 1) << r.Describe();
    EXPECT_EQ(r.out, Banners() + kGetHelp);
    EXPECT_EQ(r.err, "");
}

// The output is the same as for a bare call, banners included; only the error block on standard
// error tells the two apart.
TEST(KvadminEntry, ModeSwitchWithoutALetter)
{
    cAdminDir dir;
    const cProgramResult r = dir.Run({"-m"});
    EXPECT_EQ(r.exitCode, 1) << r.Describe();
    EXPECT_EQ(r.out, Banners() + kGetHelp);
    EXPECT_EQ(r.err, ErrorBlock("Command line error.", {"No mode specified."}, false, false));
}

// Unlike a missing mode, an unrecognized one prints the hint without the banners.
TEST(KvadminEntry, UnrecognizedModes)
{
    cAdminDir dir;
    // The word is what the error must quote: the value after -m, or else the first argument
    // itself. "FF" shows that a mode letter has to match as a whole, and "--Encrypt" that the long
    // names are case-sensitive.
    const struct {
        std::vector<std::string> args;
        const char* word;
    } cases[] = {
        {{"-m", "X"}, "X"},
        {{"-m", "FF"}, "FF"},
        {{"--create-config"}, "--create-config"},
        {{"-v", "-m", "F", "cfg.txt"}, "-v"}, // only the first word names the mode
        {{"--Encrypt"}, "--Encrypt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        const cProgramResult r = dir.Run(c.args);
        EXPECT_EQ(r.exitCode, 1) << r.Describe();
        EXPECT_EQ(r.out, kGetHelp);
        EXPECT_EQ(r.err, ErrorBlock("Unknown mode specified.", {std::string("Unrecognized mode: ") + c.word}, false,
                                    false));
    }
}

TEST(KvadminEntry, VersionPrintsOnlyTheBanner)
{
    cAdminDir dir;
    // The second command line holds a bad mode letter and an unknown switch and still succeeds, so
    // a leading --version is acted on before the rest is checked. Only --help overrides it, as
    // CommandLineErrors shows.
    for (const auto& args : {std::vector<std::string>{"--version"}, {"--version", "-m", "x", "--bogus"}}) {
        const cProgramResult r = dir.Run(args, {.workingDirectory = "/"});
        EXPECT_EQ(r.exitCode, 0) << r.Describe();
        EXPECT_EQ(r.out, VersionBanner() + "\n");
        EXPECT_EQ(r.err, "");
    }
}

TEST(KvadminEntry, HelpAnywhereChoosesTheHelpMode)
{
    cAdminDir dir;
    // The heads are the usages expected, in output order; an empty list stands for the general
    // usage. For "-m E -m R" the encryption usage comes before the removal one, the reverse of
    // their places in kUsageHeads, so named modes do not follow the order of "all". "F all" still
    // gives eight heads, not nine.
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> heads;
    } cases[] = {
        {{"--help"}, {}},
        {{"-?"}, {}},
        {{"--help", "all"}, {std::begin(kUsageHeads), std::end(kUsageHeads)}},
        {{"--help", "F", "all"}, {std::begin(kUsageHeads), std::end(kUsageHeads)}},
        // Capital letters sort first; each usage once.
        {{"--help", "f", "F"}, {kUsageHeads[0], kUsageHeads[1]}},
        {{"--help", "F", "create-cfgfile"}, {kUsageHeads[0]}},
        {{"--encrypt", "--help"}, {kUsageHeads[5]}},
        {{"-m", "E", "--help"}, {kUsageHeads[5]}},
        {{"--help", "-m", "E"}, {kUsageHeads[5]}},
        {{"-m", "E", "-m", "R", "--help"}, {kUsageHeads[5], kUsageHeads[4]}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.front() + " " + c.args.back());
        // No configuration file anywhere: help never reads one.
        const cProgramResult r = dir.Run(c.args, {.workingDirectory = "/"});
        // Help exits with 1 even when it was asked for and printed without trouble.
        EXPECT_EQ(r.exitCode, 1) << r.Describe();
        EXPECT_EQ(r.err, "");
        // UsageHeads passes over any text that is not a head, so the banners need a check of their
        // own.
        ASSERT_EQ(r.out.compare(0, Banners().size(), Banners()), 0) << r.out;
        if (c.heads.empty())
            EXPECT_EQ(r.out, Banners() + kGeneralUsage);
        else
            EXPECT_EQ(UsageHeads(r.out), c.heads);
    }
    // The long mode name is accepted here without its dashes, and the single usage can be compared
    // in full.
    const cProgramResult examine = dir.Run({"--help", "examine"});
    EXPECT_EQ(examine.out, Banners() + kExamineUsage);
}

TEST(KvadminEntry, HelpForAWordThatNamesNoMode)
{
    cAdminDir dir;
    // The unknown word stands before a valid one, to show that the warning does not stop the
    // remaining usages from being printed.
    const cProgramResult r = dir.Run({"--help", "bogus", "e"});
    EXPECT_EQ(r.exitCode, 1) << r.Describe();
    // In the order of the names: the line end after the warning, then the
    // usage.
    EXPECT_EQ(r.out, Banners() + "\n" + kExamineUsage);
    EXPECT_EQ(r.err, ErrorBlock("Invalid mode parameter to help:", {"bogus"}, true));

    // A letter the factory does not know is a name help does not know.
    const cProgramResult letter = dir.Run({"-m", "X", "-?"});
    EXPECT_EQ(letter.exitCode, 1) << letter.Describe();
    EXPECT_EQ(letter.out, Banners() + "\n");
    EXPECT_EQ(letter.err, ErrorBlock("Invalid mode parameter to help:", {"X"}, true));
}

TEST(KvadminEntry, CommandLineErrors)
{
    cAdminDir dir;
    // The registered text is the general message of the error and the message its detail line. An
    // empty message means that the error has no detail. For exclusive switches the detail names
    // both, as in "-v, -s". In the case with "file" before -s, the switch blamed is -m, the one in
    // front of the misplaced word.
    const struct {
        std::vector<std::string> args;
        const char* registered;
        const char* message;
    } cases[] = {
        {{"-m", "f", "stray"}, "Incorrect number of parameters on command line.", ""},
        {{"-m", "f", "-v", "-s"}, "Specified command line switches are mutually exclusive.", "-v, -s"},
        {{"-m", "F", "-e", "-S", "site.key", "cfg.txt"}, "Specified command line switches are mutually exclusive.",
         "-e, -S"},
        {{"-m", "P", "-e", "-Q", "x", "pol.txt"}, "Specified command line switches are mutually exclusive.",
         "-e, -Q"},
        {{"-m", "e", "-x", "file"}, "Invalid argument passed on command line.", "Argument: -x"},
        {{"-m", "e", "-S", "a", "-S", "b", "file"}, "Command line argument specified more than once.",
         "Argument: -S"},
        {{"--help", "-v"}, "Invalid argument passed on command line.", "Argument: -v"},
        // Switches come before the file names.
        {{"-m", "E", "file", "-s"}, "Incorrect number of parameters to a command line argument.", "Argument: -m"},
        // The help mode knows no other switch, the version switch included.
        {{"--version", "--help"}, "Invalid argument passed on command line.", "Argument: --version"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back());
        const cProgramResult r = dir.Run(c.args);
        EXPECT_EQ(r.exitCode, 1) << r.Describe();
        EXPECT_EQ(r.out, "");
        // An empty detail must add no line at all, so the list stays empty instead of holding one
        // empty string.
        std::vector<std::string> lines;
        if (*c.message)
            lines.push_back(c.message);
        // Here the hint follows the block on standard error, and standard output stays empty.
        EXPECT_EQ(r.err, ErrorBlock(c.registered, lines) + kGetHelp);
    }
}

TEST(KvadminEntry, ModesThatNeedAConfigurationFile)
{
    cAdminDir dir;
    const std::string missing = dir.Join("missing.cfg");
    for (const char* letter : {"P", "p", "R", "E", "e"}) {
        SCOPED_TRACE(letter);
        std::vector<std::string> args{"-m", letter, "-c", missing};
        // These four modes are given a file argument and "p" is not, so that the configuration is
        // the only thing wrong. The search is case-sensitive: "P" is found in "PREe", while "p" is
        // not.
        if (std::string("PREe").find(letter) != std::string::npos)
            args.push_back(dir.Join("file"));
        const cProgramResult r = dir.Run(args);
        EXPECT_EQ(r.exitCode, 1) << r.Describe();
        EXPECT_EQ(r.out, "");
        // The length of the path depends on where the temporary directory lies, so both sides go
        // through Unwrapped and a line broken at another place makes no difference.
        EXPECT_EQ(Unwrapped(r.err), Unwrapped(ErrorBlock("File could not be opened.",
                                                         {"Filename: " + missing,
                                                          "The system cannot find the file specified.",
                                                          "Config file could not be opened."})));
    }
    // A configuration that does not parse is refused the same way.
    dir.WriteConfig(dir.Join("bad.cfg"), "POLFILE=x\n", false);
    // The file to examine is the good configuration file, so the failure can come only from the
    // one named with -c.
    const cProgramResult r = dir.Run({"-m", "e", "-c", dir.Join("bad.cfg"), dir.config});
    EXPECT_EQ(r.exitCode, 1) << r.Describe();
    EXPECT_NE(r.err.find("### Error: Configuration file does not define mandatory variable(s).\n"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("### Config file could not be opened.\n"), std::string::npos) << r.err;
}

TEST(KvadminEntry, VerboseSwitchPrintsTheVersionBannerFirst)
{
    cAdminDir dir;
    // With -v the banner goes to standard error, whereas --version prints it on standard output.
    const cProgramResult r = dir.Run({"-m", "f", "-v", "-c", dir.config});
    EXPECT_EQ(r.exitCode, 0) << r.Describe();
    // Only the start is compared, which leaves room for further verbose output.
    EXPECT_EQ(r.err.compare(0, VersionBanner().size() + 1, VersionBanner() + "\n"), 0) << r.err;
}

// The calls run in this process, because the title is set and read back here around them. They
// cover three early ways out: version, an unknown mode and help.
TEST(KvadminEntry, ConsoleTitleIsPutBack)
{
    StartApp();
    SetConsoleTitleW(u"the user's title");
    EXPECT_EQ(RunKvadminHere({"--version"}).exitCode, 0);
    EXPECT_EQ(RunKvadminHere({"-m", "X"}).exitCode, 1);
    EXPECT_EQ(RunKvadminHere({"--help"}).exitCode, 1);
    TCHAR title[64] = {};
    GetConsoleTitleW(title, 64);
    EXPECT_EQ(TSTRING(title), u"the user's title");
}

TEST(KvadminEntry, RunsOnlyOnWindowsNT)
{
    StartApp();
    cFakeSystemBackend system;
    // This is the platform id of the Windows 95 family, not of NT.
    system.AnswerPlatform(VER_PLATFORM_WIN32_WINDOWS);
    // Even --version, which needs no configuration, is refused, and its banner does not appear.
    // The platform check therefore comes before any mode does its work.
    const cKvadminResult r = RunKvadminHere({"--version"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Korvane(R) runs only on Windows NT.\n");
}
