// The modes' switches and settings in process: what the parser refuses,
// what Init takes from the switches and refuses, and the command-line echo.
#include "tests/korvane/korvanetest.h"

#include "app/configfile.h"
#include "app/kvutil.h"
#include "core/cmdlineparser.h"
#include "core/coreerrors.h"
#include "korvane/korvaneerrors.h"
#include "korvane/korvanemain.h"
#include "korvane/modecheck.h"
#include "korvane/modedbinit.h"
#include "platform/textout.h"
#include "tests/support/app/appstart.h"

#include <gtest/gtest.h>

using namespace kvtest;
using namespace korvane;

namespace {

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
    cCmdLineParser parser;
    mode.InitCmdLineParser(parser);
    try {
        parser.Parse(Words(args));
    } catch (const eError& e) {
        return e.GetErrorId();
    }
    return 0;
}

class ModesTest : public testing::Test {
protected:
    ModesTest() { StartApp(); }

    // Init of the check over the site's configuration with the extra lines
    // and the command line; what it printed on standard error goes to err.
    bool InitCheck(cKVModeIC& mode, const std::string& extraConfig, const std::vector<std::string>& args,
                   bool signConfig = true)
    {
        site.WriteConfig(extraConfig, signConfig);
        cConfigFile config;
        TSTRING text;
        cKVUtil::ReadConfigText(W(site.Config()), text);
        config.ParseText(text);
        cCmdLineParser parser;
        mode.InitCmdLineParser(parser);
        parser.Parse(Words(args));
        mode.SetConfigFilePath(W(site.Config()));
        err.clear();
        CaptureText(eStream::Err, &err);
        bool ok = false;
        try {
            ok = mode.Init(config, parser);
        } catch (...) {
            CaptureText(eStream::Err, nullptr);
            throw;
        }
        CaptureText(eStream::Err, nullptr);
        return ok;
    }

    cSite site;
    std::string err;
};

} // namespace

TEST_F(ModesTest, SwitchesTheParserRefuses)
{
    cKVModeDbInit init;
    EXPECT_EQ(ParseFailure(init, {"--init", "-e"}), 0u);
    EXPECT_EQ(ParseFailure(init, {"--init", "-e", "-L", "key"}), eCmdLineMutEx::ErrorId());
    EXPECT_EQ(ParseFailure(init, {"--init", "-e", "-P", "words"}), eCmdLineMutEx::ErrorId());
    EXPECT_EQ(ParseFailure(init, {"--init", "C:\\object"}), eCmdLineBadParam::ErrorId());
    EXPECT_EQ(ParseFailure(init, {"--init", "-v", "-s"}), eCmdLineMutEx::ErrorId());
    EXPECT_EQ(ParseFailure(init, {"--init", "-s", "--quiet"}), eCmdLineMultiArg::ErrorId());

    cKVModeIC check;
    EXPECT_EQ(ParseFailure(check, {"--check", "-I", "-V", "vi", "-M", "-t", "1", "C:\\a", "C:\\b"}), 0u);
    EXPECT_EQ(ParseFailure(check, {"--check", "-t", "1"}), eCmdLineDependency::ErrorId());
    EXPECT_EQ(ParseFailure(check, {"--check", "-V", "vi"}), eCmdLineDependency::ErrorId());
    EXPECT_EQ(ParseFailure(check, {"--check", "-l", "1", "-R", "rule"}), eCmdLineMutEx::ErrorId());
    EXPECT_EQ(ParseFailure(check, {"--check", "-e"}), eCmdLineInvalidArg::ErrorId());
}

TEST_F(ModesTest, CheckSettingsFromItsSwitches)
{
    {
        cKVModeIC mode;
        ASSERT_TRUE(InitCheck(mode, "", {"--check", "-n", "-E", "-l", "50", "-x", "NTFS", "-i", "sha", "C:\\a"}));
        const cCheckSettings& s = mode.Settings();
        EXPECT_FALSE(s.ttyReport);
        EXPECT_TRUE(s.signedReport);
        EXPECT_TRUE(s.severityNumberGiven);
        EXPECT_EQ(s.severityNumber, 50);
        EXPECT_EQ(s.section, u"NTFS");
        EXPECT_EQ(s.ignoreProperties, u"sha");
        EXPECT_EQ(s.objects, std::vector<TSTRING>{u"C:\\a"});
        EXPECT_EQ(s.emailReportLevel, 3);
    }
    {
        cKVModeIC mode;
        ASSERT_TRUE(InitCheck(mode, "EMAILREPORTLEVEL=1\nMAILMETHOD=SMTP\n",
                              {"--check", "-l", "medium", "-M", "-t", "4"}));
        EXPECT_EQ(mode.Settings().severityName, u"medium");
        EXPECT_FALSE(mode.Settings().severityNumberGiven);
        EXPECT_EQ(mode.Settings().emailReportLevel, 4);
    }
    cKVModeIC badLevel;
    EXPECT_THROW(InitCheck(badLevel, "MAILMETHOD=SMTP\n", {"--check", "-M", "-t", "5"}), eKVInvalidReportLevel);
    cKVModeIC badSeverity;
    EXPECT_THROW(InitCheck(badSeverity, "", {"--check", "-l", "1000001"}), eICBadSevVal);
}

TEST_F(ModesTest, CheckInitRefusesWhatCannotWork)
{
    const cScopedEnv noVisual("VISUAL", nullptr);
    const cScopedEnv noEditor("EDITOR", nullptr);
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
        EXPECT_FALSE(InitCheck(mode, c.config, c.args)) << c.text;
        EXPECT_EQ(err, "### Error: Korvane initialization error.\n### " + c.text + "\n### Exiting...\n");
    }
    // The editor comes from -V, the configuration or the environment.
    const cScopedEnv visual("VISUAL", "vis");
    cKVModeIC fromEnvironment;
    EXPECT_TRUE(InitCheck(fromEnvironment, "", {"--check", "-I"}));
    EXPECT_EQ(fromEnvironment.Settings().editor, u"vis");
    cKVModeIC fromConfig;
    EXPECT_TRUE(InitCheck(fromConfig, "EDITOR=ed\n", {"--check", "-I"}));
    EXPECT_EQ(fromConfig.Settings().editor, u"ed");
    cKVModeIC fromSwitch;
    EXPECT_TRUE(InitCheck(fromSwitch, "EDITOR=ed\n", {"--check", "-I", "-V", "nano"}));
    EXPECT_EQ(fromSwitch.Settings().editor, u"nano");
}

TEST_F(ModesTest, UnsignedConfigurationIsAWarning)
{
    cKVModeIC mode;
    EXPECT_TRUE(InitCheck(mode, "", {"--check"}, false));
    EXPECT_EQ(err, "### Warning: Config file is unencrypted.\n");
}

TEST(CommandLineEcho, PassphrasesAreMasked)
{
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
    for (const auto& c : cases)
        EXPECT_EQ(BuildCommandLineEcho(static_cast<int>(c.words.size()), c.words.data()), c.echo);
}
