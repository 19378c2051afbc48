// The settings every mode shares: configuration keys, common switches and
// the order in which they apply.
#include "korvane/korvaneerrors.h"
#include "korvane/modesettings.h"

#include "app/appinit.h"
#include "app/configfile.h"
#include "core/cmdlineparser.h"
#include "core/coreerrors.h"
#include "core/usernotify.h"
#include "tests/support/app/appstart.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace korvane;

namespace {

// The keys each configuration in this file starts with. The text ends in a line end, so a test's
// extra lines can be appended as they are.
const TSTRING kRequired = u"POLFILE=pol\nDBFILE=db\nREPORTFILE=rep\nSITEKEYFILE=site\nLOCALKEYFILE=local\n";

// Errors from parsing or from reading the keys pass through to the caller, which the tests of bad
// values rely on.
cModeSettings FromConfig(const TSTRING& extra)
{
    kvtest::StartApp();
    cConfigFile config;
    config.ParseText(kRequired + extra);
    cModeSettings settings;
    ReadModeConfig(settings, config);
    return settings;
}

// A directory in the drive form the layer hands out ("C:\\dir\\sub", drive C
// standing for "/").
TSTRING Backslashed(TSTRING path)
{
    for (TCHAR& c : path)
        if (c == u'/')
            c = u'\\';
    return path;
}

TSTRING Cwd()
{
    char buffer[4096];
    const std::string dir = getcwd(buffer, sizeof buffer);
    // For example, /home/x becomes C:\home\x.
    return u"C:" + Backslashed(TSTRING(dir.begin(), dir.end()));
}

// Changes the separators only; no drive is put in front as in Cwd.
TSTRING ProgramDir() { return Backslashed(cAppInit::GetExecutableDir()); }

} // namespace

TEST(ModeSettings, DefaultsWithoutOptionalKeys)
{
    const cModeSettings s = FromConfig(u"");
    EXPECT_EQ(s.emailReportLevel, 3);
    EXPECT_EQ(s.mailMethod, MAIL_METHOD_NONE);
    EXPECT_EQ(s.smtpHost, u"127.0.0.1");
    EXPECT_EQ(s.smtpPort, 25);
    EXPECT_TRUE(s.mailProgram.empty());
    // The one flag here that is on by default, so a configuration has to switch it off.
    EXPECT_TRUE(s.mailNoViolations);
    EXPECT_FALSE(s.syslogReporting);
    EXPECT_FALSE(s.latePrompting);
    EXPECT_FALSE(s.resetAccessTime);
    EXPECT_FALSE(s.looseDirectoryChecking);
    // Paths from the configuration file are beside the program.
    EXPECT_EQ(s.policyFile, ProgramDir() + u"\\pol");
    EXPECT_EQ(s.reportFile, ProgramDir() + u"\\rep");
}

TEST(ModeSettings, KeysAndTheirValues)
{
    // Each row changes one key; its other columns repeat the defaults, so a key that disturbed
    // another setting would show. A port is read as leading blanks, a sign and digits up to the
    // first other character: 25x gives 25, and abc gives 0. A flag is true only for the word true
    // in any case, so no turns off even the one that defaults to true.
    struct cCase {
        const char16_t* line;
        int level, method, port;
        bool late, mailNone;
    } cases[] = {
        {u"EMAILREPORTLEVEL=0", 0, MAIL_METHOD_NONE, 25, false, true},
        {u"EMAILREPORTLEVEL=4", 4, MAIL_METHOD_NONE, 25, false, true},
        {u"MAILMETHOD=smtp", 3, MAIL_METHOD_SMTP, 25, false, true},
        {u"MAILMETHOD=SendMail", 3, MAIL_METHOD_MAIL_PROGRAM, 25, false, true},
        {u"MAILMETHOD=MAPI", 3, MAIL_METHOD_MAPI, 25, false, true},
        {u"MAILMETHOD=FAX", 3, MAIL_METHOD_INVALID, 25, false, true},
        {u"SMTPPORT=65535", 3, MAIL_METHOD_NONE, 65535, false, true},
        {u"SMTPPORT=abc", 3, MAIL_METHOD_NONE, 0, false, true},
        {u"SMTPPORT=25x", 3, MAIL_METHOD_NONE, 25, false, true},
        {u"SMTPPORT=  +587", 3, MAIL_METHOD_NONE, 587, false, true},
        {u"LATEPROMPTING=TRUE", 3, MAIL_METHOD_NONE, 25, true, true},
        {u"LATEPROMPTING=yes", 3, MAIL_METHOD_NONE, 25, false, true},
        {u"MAILNOVIOLATIONS=false", 3, MAIL_METHOD_NONE, 25, false, false},
        {u"MAILNOVIOLATIONS=no", 3, MAIL_METHOD_NONE, 25, false, false},
    };
    for (const cCase& c : cases) {
        // Marks a failure with the length of the line, not its text.
        SCOPED_TRACE(std::u16string(c.line).size());
        const cModeSettings s = FromConfig(TSTRING(c.line) + u"\n");
        EXPECT_EQ(s.emailReportLevel, c.level);
        EXPECT_EQ(s.mailMethod, c.method);
        EXPECT_EQ(s.smtpPort, c.port);
        EXPECT_EQ(s.latePrompting, c.late);
        EXPECT_EQ(s.mailNoViolations, c.mailNone);
    }
}

TEST(ModeSettings, BadLevelsAndPortsStopTheRun)
{
    // One past the highest level, and a word. Unlike a port, a level that isn't a number is
    // refused and not read as 0.
    for (const char16_t* line : {u"EMAILREPORTLEVEL=5", u"EMAILREPORTLEVEL=high"})
        EXPECT_THROW(FromConfig(TSTRING(line) + u"\n"), eKVInvalidReportLevelCfg);
    // 65536 is one past the highest port. The twenty nines exceed 64 bits and must not wrap round
    // into the valid range.
    for (const char16_t* line : {u"SMTPPORT=65536", u"SMTPPORT=-1", u"SMTPPORT=99999999999999999999"})
        EXPECT_THROW(FromConfig(TSTRING(line) + u"\n"), eKVInvalidPortNumber);
    // Checks only the text, which has to name the refused value. That this line raises at all is
    // proved by the first loop.
    try {
        FromConfig(u"EMAILREPORTLEVEL=high\n");
    } catch (const eKVInvalidReportLevelCfg& e) {
        EXPECT_EQ(e.GetMessageText(), u"Invalid Level: high");
    }
}

TEST(ModeSettings, CommandLineOverridesAndIsRelativeToTheCurrentDirectory)
{
    cModeSettings s = FromConfig(u"LATEPROMPTING=true\n");
    cCmdLineParser parser;
    AddCommonSwitches(parser);
    parser.Parse(std::vector<TSTRING>{u"korvane", u"-p", u"pol", u"-v", u"-P", u"secret", u"-d", u"/abs/db"});
    // Must come after the configuration is read, since it overwrites only what the switches name;
    // the report file keeps its place beside the program.
    ApplyCommonSwitches(s, parser);
    EXPECT_EQ(s.policyFile, Cwd() + u"\\pol");
    EXPECT_EQ(s.dbFile, u"/abs/db"); // a POSIX path stays as it stands
    EXPECT_EQ(s.reportFile, ProgramDir() + u"\\rep");
    EXPECT_EQ(s.verbosity, 2);
    // The level goes to the shared notifier as well as into the settings, so the last line puts it
    // back to 1 for the tests that follow.
    EXPECT_EQ(iUserNotify::GetInstance()->GetVerbosity(), 2);
    EXPECT_TRUE(s.localPassphraseGiven);
    EXPECT_EQ(s.localPassphrase.GetLength(), 6);
    // The configuration asked for late prompting, but -P has already supplied the passphrase.
    EXPECT_FALSE(s.latePrompting);
    iUserNotify::GetInstance()->SetVerbosity(1);
}

TEST(ModeSettings, TheParserRefusesExcludedAndRepeatedSwitches)
{
    for (const std::vector<TSTRING>& argv : {std::vector<TSTRING>{u"korvane", u"-v", u"-s"},
                                             std::vector<TSTRING>{u"korvane", u"-s", u"--quiet"}}) {
        cCmdLineParser parser;
        AddCommonSwitches(parser);
        // The base class is expected because the two refusals differ in kind: switches that
        // exclude each other, and one switch given under both its names.
        EXPECT_THROW(parser.Parse(argv), eCmdLine);
    }
}
