// The settings every file mode shares: configuration keys resolved against
// the program's directory, switches against the current directory and
// winning over the keys, late prompting, and the notifier's verbosity.
#include "tests/kvadmin/kvadmintest.h"

#include "kvadmin/examinemode.h"

#include "app/appinit.h"
#include "app/configfile.h"
#include "core/cmdlineparser.h"
#include "core/usernotify.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <unistd.h>

using namespace kvtest;

namespace {

const std::string kRequired = "POLFILE=pol\nDBFILE=db\nREPORTFILE=rep\nSITEKEYFILE=site.key\nLOCALKEYFILE=/abs/local.key\n";

struct cSettings {
    TSTRING policy, site, local;
    bool late = false;
    int verbosity = -1;
};

// The common settings of a mode made from the configuration text (none:
// no configuration file) and the switches.
cSettings Settings(const char* configText, std::vector<TSTRING> switches)
{
    StartApp();
    cKVAModeExamine mode;
    cCmdLineParser parser;
    mode.InitCmdLineParser(parser);
    switches.insert(switches.begin(), {u"kvadmin", u"-m", u"e"});
    parser.Parse(switches);
    cConfigFile config;
    if (configText)
        config.ParseText(W(configText));
    mode.ReadConfigValues(configText ? &config : nullptr);
    mode.ApplyCommandLine(parser);
    cSettings s{mode.GetPolicyFile(), mode.GetSiteKeyFile(), mode.GetLocalKeyFile(), mode.GetLatePrompting(),
                iUserNotify::GetInstance()->GetVerbosity()};
    iUserNotify::GetInstance()->SetVerbosity(1);
    return s;
}

// The layer's drive form of a directory (a POSIX path or already in drive
// form) joined with a name.
TSTRING In(const TSTRING& directory, const char* name)
{
    std::string path = N(directory) + "/" + name;
    if (path.rfind("C:", 0) != 0)
        path = "C:" + path;
    std::replace(path.begin(), path.end(), '/', '\\');
    return W(path);
}

TSTRING Cwd()
{
    char buffer[4096];
    return W(getcwd(buffer, sizeof buffer));
}

} // namespace

TEST(KvadminCommon, ConfigurationPathsAreRelativeToTheProgram)
{
    const cSettings s = Settings(kRequired.c_str(), {});
    EXPECT_EQ(s.policy, In(cAppInit::GetExecutableDir(), "pol"));
    EXPECT_EQ(s.site, In(cAppInit::GetExecutableDir(), "site.key"));
    EXPECT_EQ(s.local, u"/abs/local.key");
    EXPECT_FALSE(s.late);
    EXPECT_EQ(s.verbosity, 1);
}

TEST(KvadminCommon, SwitchesWinAndAreRelativeToTheCurrentDirectory)
{
    const cSettings s =
        Settings(kRequired.c_str(), {u"-s", u"-S", u"site.key", u"-L", u"/other/local.key", u"-p", u"p.kvp"});
    EXPECT_EQ(s.site, In(Cwd(), "site.key"));
    EXPECT_EQ(s.local, u"/other/local.key");
    EXPECT_EQ(s.policy, In(Cwd(), "p.kvp"));
    EXPECT_EQ(s.verbosity, 0);
    EXPECT_EQ(Settings(kRequired.c_str(), {u"-v"}).verbosity, 2);
}

TEST(KvadminCommon, WithoutAConfigurationOnlySwitchesGivePaths)
{
    const cSettings s = Settings(nullptr, {u"-L", u"l.key"});
    EXPECT_EQ(s.policy, u"");
    EXPECT_EQ(s.site, u"");
    EXPECT_EQ(s.local, In(Cwd(), "l.key"));
}

TEST(KvadminCommon, LatePrompting)
{
    const struct {
        const char* value;
        bool late;
    } cases[] = {{"true", true}, {"TRUE", true}, {"True", true}, {"yes", false}, {"1", false}, {"truex", false}};
    for (const auto& c : cases)
        EXPECT_EQ(Settings((kRequired + "LATEPROMPTING=" + c.value + "\n").c_str(), {}).late, c.late) << c.value;
}
