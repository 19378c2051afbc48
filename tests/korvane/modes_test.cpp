// The modes' switches and settings in process: what the parser refuses,
// what Init takes from the switches and refuses, and the command-line echo.
#include "tests/korvane/korvanetest.h"

#include "app/configfile.h"
#include "app/kvutil.h"
#include "core/cmdlineparser.h"
#include "core/coreerrors.h"
#include "korvane/korvaneerrors.h"
#include "korvane/korvanemain.h"
#include "korvane/korvanepackage.h"
#include "korvane/modecheck.h"
#include "korvane/modedbinit.h"
#include "korvane/modedbupdate.h"
#include "korvane/modehelp.h"
#include "korvane/modepolupdate.h"
#include "korvane/modetest.h"
#include "platform/drivemap.h"
#include "platform/textout.h"
#include "tests/support/app/appstart.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace kvtest;
using namespace korvane;

namespace {

// Puts the program's name in front, because the parser is given a whole command line and its first
// word is not a switch.
std::vector<TSTRING> Words(const std::vector<std::string>& args)
{
    std::vector<TSTRING> words{u"korvane"};
    for (const std::string& arg : args)
        words.push_back(W(arg));
    return words;
}

// Whether the parser takes the command line for the mode; the id of what
// it raised otherwise.
uint32_t ParseFailure(iKVMode& mode, const std::vector<std::string>& args)
{
    // A new parser for each call, so one mode object can be tried with many command lines without
    // switches left over from the last.
    cCmdLineParser parser;
    mode.InitCmdLineParser(parser);
    try {
        parser.Parse(Words(args));
    } catch (const eError& e) {
        return e.GetErrorId();
    }
    // Zero stands for an accepted command line, so a test that expects success compares with 0u
    // and one that expects a refusal names the error's id.
    return 0;
}

class ModesTest : public testing::Test {
protected:
    // As the program's entry does: the package registers the errors' texts.
    ModesTest()
    {
        StartApp();
        cKorvanePackage::GetInstance();
    }

    // Init of the mode over the site's configuration with the extra lines
    // and the command line; what it printed on standard error goes to err.
    bool InitMode(iKVMode& mode, const std::string& extraConfig, const std::vector<std::string>& args,
                  bool signConfig = true)
    {
        site.WriteConfig(extraConfig, signConfig);
        const cModeRun run = RunModeInProcess(mode, site, args, nullptr, false);
        // Replaced by each call, so a test must compare err before its next InitMode. When Init
        // throws, the exception leaves from the run above and err keeps its former text.
        err = run.err;
        return run.initialized;
    }

    cSite site;
    std::string err;
};

} // namespace

TEST_F(ModesTest, SwitchesTheParserRefuses)
{
    cKVModeDbInit init;
    // The accepted line comes first, so the refusals below are due to the words added to it and
    // not to the mode or to -e.
    EXPECT_EQ(ParseFailure(init, {"--init", "-e"}), 0u);
    EXPECT_EQ(ParseFailure(init, {"--init", "-e", "-L", "key"}), eCmdLineMutEx::ErrorId());
    EXPECT_EQ(ParseFailure(init, {"--init", "-e", "-P", "words"}), eCmdLineMutEx::ErrorId());
    EXPECT_EQ(ParseFailure(init, {"--init", "C:\\object"}), eCmdLineBadParam::ErrorId());
    EXPECT_EQ(ParseFailure(init, {"--init", "-v", "-s"}), eCmdLineMutEx::ErrorId());
    // The short and the long spelling are one switch, so this counts as giving it twice, whereas
    // -v with -s are two switches that exclude each other.
    EXPECT_EQ(ParseFailure(init, {"--init", "-s", "--quiet"}), eCmdLineMultiArg::ErrorId());

    cKVModeIC check;
    // Shows -V together with -I and -t together with -M, the pairs the next two lines break: -t
    // alone and -V alone are dependency errors. Unlike --init, this mode also takes object names.
    EXPECT_EQ(ParseFailure(check, {"--check", "-I", "-V", "vi", "-M", "-t", "1", "C:\\a", "C:\\b"}), 0u);
    EXPECT_EQ(ParseFailure(check, {"--check", "-t", "1"}), eCmdLineDependency::ErrorId());
    EXPECT_EQ(ParseFailure(check, {"--check", "-V", "vi"}), eCmdLineDependency::ErrorId());
    EXPECT_EQ(ParseFailure(check, {"--check", "-l", "1", "-R", "rule"}), eCmdLineMutEx::ErrorId());
    // The -e that --init accepts is unknown here, since each mode registers its own switches.
    EXPECT_EQ(ParseFailure(check, {"--check", "-e"}), eCmdLineInvalidArg::ErrorId());
}

TEST_F(ModesTest, SwitchesOfTheUpdateTestAndHelpModes)
{
    cKVModeDbUpdate update;
    EXPECT_EQ(ParseFailure(update, {"--update", "-a", "-Z", "low", "-P", "words"}), 0u);
    // Accepting all changes with -a excludes naming an editor, while -Z and -P go with it in the
    // line above.
    EXPECT_EQ(ParseFailure(update, {"--update", "-a", "-V", "vi"}), eCmdLineMutEx::ErrorId());
    EXPECT_EQ(ParseFailure(update, {"--update", "C:\\object"}), eCmdLineBadParam::ErrorId());
    // -Q is unknown to this mode, though the policy update below takes it.
    EXPECT_EQ(ParseFailure(update, {"--update", "-Q", "words"}), eCmdLineInvalidArg::ErrorId());

    cKVModePolUpdate policy;
    EXPECT_EQ(ParseFailure(policy, {"--update-policy", "-Q", "site", "-P", "local", "-Z", "high", "new.txt"}), 0u);
    // Exactly one policy file is required: none and two are refused with the same error.
    EXPECT_EQ(ParseFailure(policy, {"--update-policy"}), eCmdLineBadParam::ErrorId());
    EXPECT_EQ(ParseFailure(policy, {"--update-policy", "one.txt", "two.txt"}), eCmdLineBadParam::ErrorId());
    EXPECT_EQ(ParseFailure(policy, {"--update-policy", "-a", "new.txt"}), eCmdLineInvalidArg::ErrorId());

    cKVModeTest test;
    EXPECT_EQ(ParseFailure(test, {"--test", "--email", "a@example.com"}), 0u);
    EXPECT_EQ(ParseFailure(test, {"--test"}), eCmdLineDependency::ErrorId());
    // Accepted without --email: the dependency the line above runs into belongs to the --test
    // switch, and -m t does not trigger it.
    EXPECT_EQ(ParseFailure(test, {"-m", "t"}), 0u);

    cKVModeHelp help;
    // Help lets -m repeat and takes several modes and a stray word at once, yet the next line
    // shows that one mode's own switch may not be given twice.
    EXPECT_EQ(ParseFailure(help, {"--help", "-m", "c", "-m", "i", "--check", "x", "--all"}), 0u);
    EXPECT_EQ(ParseFailure(help, {"--help", "--check", "--check"}), eCmdLineMultiArg::ErrorId());
    EXPECT_EQ(ParseFailure(help, {"--help", "-x"}), eCmdLineInvalidArg::ErrorId());
}

TEST_F(ModesTest, UpdateSettings)
{
    // Both variables are cleared, since a value from the machine's environment would supply the
    // editor whose absence is tested.
    const cScopedEnv noVisual("VISUAL", nullptr);
    const cScopedEnv noEditor("EDITOR", nullptr);
    {
        cKVModeDbUpdate mode;
        EXPECT_FALSE(InitMode(mode, "", {"--update"}));
        EXPECT_EQ(err, "### Error: Korvane initialization error.\n### No text editor specified in configuration "
                       "file,\n### command line, or in VISUAL or EDITOR environment variables.\n### Exiting...\n");
    }
    {
        cKVModeDbUpdate mode;
        // The value is compared with its case: High is refused where high is accepted.
        EXPECT_FALSE(InitMode(mode, "", {"--update", "-a", "-Z", "High"}));
        EXPECT_EQ(err, "Invalid parameter. : High; must be {high, low}\n");
    }
    // With -a no editor is needed, and none is looked up.
    const cScopedEnv visual("VISUAL", "vis");
    {
        cKVModeDbUpdate mode;
        ASSERT_TRUE(InitMode(mode, "", {"--update", "-a", "-Z", "low"}));
        EXPECT_FALSE(mode.Settings().editReport);
        EXPECT_FALSE(mode.Settings().secureModeHigh);
        // VISUAL is set at this point, so an empty editor means that the lookup was skipped and
        // not that it found nothing.
        EXPECT_EQ(mode.Settings().editor, u"");
    }
    {
        cKVModeDbUpdate mode;
        // The configured editor wins over VISUAL, which still holds vis. Without -Z the secure
        // mode is high.
        ASSERT_TRUE(InitMode(mode, "EDITOR=ed\n", {"--update"}));
        EXPECT_TRUE(mode.Settings().secureModeHigh);
        EXPECT_EQ(mode.Settings().editor, u"ed");
    }

    // What the check hands over: its files, its passphrase, secure mode low.
    cKVModeIC check;
    // Late prompting and syslog reporting are both switched on in the configuration, so the checks
    // below can tell which of them the update takes over.
    ASSERT_TRUE(InitMode(check, "LATEPROMPTING=true\nSYSLOGREPORTING=true\n", {"--check", "-I", "-s"}));
    cKVModeDbUpdate interactive;
    interactive.InitFromCheck(check.Settings(), nullptr, nullptr, nullptr, true);
    const cKVModeDbUpdate::cSettings& s = interactive.Settings();
    EXPECT_TRUE(s.editReport);
    EXPECT_FALSE(s.secureModeHigh);
    EXPECT_TRUE(s.dbWasSigned);
    EXPECT_TRUE(s.latePrompting);
    // Not carried over, although the check's configuration turns it on; late prompting is.
    EXPECT_FALSE(s.syslogReporting);
    // The 0 comes from the check's -s.
    EXPECT_EQ(s.verbosity, 0);
    EXPECT_EQ(s.editor, u"vis");
    EXPECT_EQ(s.dbFile, W(site.Database()));
    EXPECT_EQ(s.reportFile, W(site.Report()));

    {
        cKVModePolUpdate mode;
        // No passphrase is given on this command line, so late prompting stays as configured; the
        // next block adds -Q and loses it.
        ASSERT_TRUE(InitMode(mode, "LATEPROMPTING=true\n", {"--update-policy", "new.txt"}));
        EXPECT_TRUE(mode.Settings().latePrompting);
        // The policy text is taken from the current directory.
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        EXPECT_EQ(mode.Settings().policyTextFile, PathToName(std::string(cwd) + "/new.txt"));
        EXPECT_TRUE(mode.Settings().secureModeHigh);
    }
    {
        cKVModePolUpdate mode;
        ASSERT_TRUE(InitMode(mode, "LATEPROMPTING=true\n", {"--update-policy", "-Q", "words", "-Z", "low", "/p.txt"}));
        // A site passphrase on the command line leaves nothing to prompt for later, so it
        // overrides LATEPROMPTING=true.
        EXPECT_FALSE(mode.Settings().latePrompting);
        EXPECT_TRUE(mode.Settings().sitePassphraseGiven);
        EXPECT_FALSE(mode.Settings().secureModeHigh);
    }
}

TEST_F(ModesTest, CheckSettingsFromItsSwitches)
{
    {
        cKVModeIC mode;
        ASSERT_TRUE(InitMode(mode, "", {"--check", "-n", "-E", "-l", "50", "-x", "NTFS", "-i", "sha", "C:\\a"}));
        const cCheckSettings& s = mode.Settings();
        EXPECT_FALSE(s.ttyReport);
        EXPECT_TRUE(s.signedReport);
        // A severity of digits is kept as a number and marked as such; the word medium in the next
        // block goes to severityName and leaves the mark false.
        EXPECT_TRUE(s.severityNumberGiven);
        EXPECT_EQ(s.severityNumber, 50);
        EXPECT_EQ(s.section, u"NTFS");
        EXPECT_EQ(s.ignoreProperties, u"sha");
        EXPECT_EQ(s.objects, std::vector<TSTRING>{u"C:\\a"});
        // Neither the configuration nor -t names a level, so this is the default.
        EXPECT_EQ(s.emailReportLevel, 3);
    }
    {
        cKVModeIC mode;
        // A mail method has to be configured, because Init refuses -M without one. The level 4
        // from -t then replaces the configured 1.
        ASSERT_TRUE(InitMode(mode, "EMAILREPORTLEVEL=1\nMAILMETHOD=SMTP\n",
                              {"--check", "-l", "medium", "-M", "-t", "4"}));
        EXPECT_EQ(mode.Settings().severityName, u"medium");
        EXPECT_FALSE(mode.Settings().severityNumberGiven);
        EXPECT_EQ(mode.Settings().emailReportLevel, 4);
    }
    cKVModeIC badLevel;
    // With a valid mail method the level is the only thing wrong. Unlike the refusals in the next
    // test, this one leaves Init as an exception instead of a printed message and false.
    EXPECT_THROW(InitMode(badLevel, "MAILMETHOD=SMTP\n", {"--check", "-M", "-t", "5"}), eKVInvalidReportLevel);
    cKVModeIC badSeverity;
    EXPECT_THROW(InitMode(badSeverity, "", {"--check", "-l", "1000001"}), eICBadSevVal);
}

TEST_F(ModesTest, CheckInitRefusesWhatCannotWork)
{
    const cScopedEnv noVisual("VISUAL", nullptr);
    const cScopedEnv noEditor("EDITOR", nullptr);
    // The first case lacks a mail method too, yet expects the message about objects, so that check
    // has to come before the one for the method.
    const struct {
        std::string config;
        std::vector<std::string> args;
        std::string text;
    } cases[] = {
        {"", {"--check", "-M", "C:\\a"}, "Email reporting cannot be specified when checking a list of objects."},
        {"", {"--check", "-M"}, "No mail method specified in configuration file."},
        {"MAILMETHOD=FAX\n", {"--check", "-M"}, "Invalid mail method in configuration file."},
        {"MAILMETHOD=sendmail\n", {"--check", "-M"},
         // The reporter breaks lines at 76 columns.
         "Mail method is set to SENDMAIL but MAILPROGRAM was not defined in\n### configuration file"},
        {"", {"--check", "-I"},
         "No text editor specified in configuration file,\n### command line, or in VISUAL or EDITOR environment "
         "variables."},
    };
    for (const auto& c : cases) {
        cKVModeIC mode;
        EXPECT_FALSE(InitMode(mode, c.config, c.args)) << c.text;
        // The frame around the text is the same in each case; a line break inside the text must be
        // followed by the ### the reporter puts before a continued line.
        EXPECT_EQ(err, "### Error: Korvane initialization error.\n### " + c.text + "\n### Exiting...\n");
    }
    // The editor comes from -V, the configuration or the environment.
    const cScopedEnv visual("VISUAL", "vis");
    cKVModeIC fromEnvironment;
    EXPECT_TRUE(InitMode(fromEnvironment, "", {"--check", "-I"}));
    EXPECT_EQ(fromEnvironment.Settings().editor, u"vis");
    cKVModeIC fromConfig;
    EXPECT_TRUE(InitMode(fromConfig, "EDITOR=ed\n", {"--check", "-I"}));
    EXPECT_EQ(fromConfig.Settings().editor, u"ed");
    cKVModeIC fromSwitch;
    // All three sources are present here and the switch wins: nano over the configured ed, and ed
    // over vis from the environment.
    EXPECT_TRUE(InitMode(fromSwitch, "EDITOR=ed\n", {"--check", "-I", "-V", "nano"}));
    EXPECT_EQ(fromSwitch.Settings().editor, u"nano");
}

TEST_F(ModesTest, UnsignedConfigurationIsAWarning)
{
    cKVModeIC mode;
    // The last argument leaves the configuration unsigned. Init must still succeed, with the
    // warning as its only output on standard error.
    EXPECT_TRUE(InitMode(mode, "", {"--check"}, false));
    EXPECT_EQ(err, "### Warning: Config file is unencrypted.\n");
}

TEST(CommandLineEcho, PassphrasesAreMasked)
{
    // Each word is followed by a space, the last one too, so the expected echoes end in a blank.
    // The mask is five stars whatever the length: secret with six letters and site with four look
    // alike.
    const struct {
        std::vector<const char16_t*> words;
        const char16_t* echo;
    } cases[] = {
        {{u"korvane", u"--check", u"-P", u"secret", u"-v"}, u"korvane --check -P ***** -v "},
        {{u"korvane", u"-m", u"c", u"--local-passphrase", u"secret"}, u"korvane -m c --local-passphrase ***** "},
        {{u"korvane", u"--update-policy", u"-Q", u"site", u"--site-passphrase", u"again", u"p.txt"},
         u"korvane --update-policy -Q ***** --site-passphrase ***** p.txt "},
        // A word that begins with -P takes the next word as well.
        {{u"korvane", u"--check", u"-Pinline", u"next"}, u"korvane --check -Pinline ***** "},
        {{u"korvane"}, u"korvane "},
    };
    // The vector has no closing null pointer, so the function must stop at the count it is given.
    for (const auto& c : cases)
        EXPECT_EQ(BuildCommandLineEcho(static_cast<int>(c.words.size()), c.words.data()), c.echo);
}
