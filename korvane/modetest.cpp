/*
 * Sends one test mail with the configured mail settings. Init fills the settings record and
 * requires an address and a recognized mail method; Execute relies on that record and hands it to
 * SendTestMail together with the address.
 */
#include "korvane/modetest.h"
#include "korvane/emailreport.h"
#include "korvane/korvanepackage.h"

#include "core/cmdlineparser.h"

namespace korvane {

namespace {

const cSwitchRow kTestSwitches[] = {
    {SW_MODE_TEST, u"", u"test", cCmdLineParser::NoParams},
    {SW_EMAIL, u"e", u"email", cCmdLineParser::OneParam},
};

} // namespace

void cKVModeTest::InitCmdLineParser(cCmdLineParser& parser)
{
    AddCommonSwitches(parser);
    AddSwitches(parser, kTestSwitches);
    parser.AddDependency(SW_MODE_TEST, SW_EMAIL);
}

bool cKVModeTest::Init(const cConfigFile& config, const cCmdLineParser& parser)
{
    cSettings& s = mSettings;
    ReadModeConfig(s, config);
    ApplyCommonSwitches(s, parser);
    cCmdLineIter it(parser);
    // The dependency set on the parser covers only --test, so Init itself has to find out whether
    // an address came with -m t.
    if (it.SeekToArg(SW_EMAIL)) {
        s.address = it.ParamAt(0);
        s.addressGiven = true;
    }
    return TestRequirements({
        {!s.addressGiven, KorvaneString(STR_KV_ERR_NO_TEST_MODE)},
        {s.mailMethod == MAIL_METHOD_NONE, KorvaneString(STR_KV_ERR_NO_MAIL_METHOD)},
        {s.mailMethod == MAIL_METHOD_INVALID, KorvaneString(STR_KV_ERR_INVALID_MAIL_METHOD)},
    });
}

int cKVModeTest::Execute(cErrorQueue*)
{
    if (mSettings.addressGiven)
        SendTestMail(mSettings.address, mSettings);
    return 0;
}

TSTRING cKVModeTest::GetModeUsage() { return KorvaneString(STR_KV_USAGE_TEST); }

} // namespace korvane
