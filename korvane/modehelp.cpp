#include "korvane/modehelp.h"
#include "korvane/korvaneerrors.h"
#include "korvane/korvanepackage.h"
#include "korvane/policyselection.h"

#include "app/apppackage.h"
#include "app/kvutil.h"
#include "core/cmdlineparser.h"
#include "platform/textout.h"

#include <algorithm>

namespace korvane {

namespace {

const struct {
    int id;
    const TCHAR* shortName;
    const TCHAR* longName;
    bool mayRepeat;
} kHelpSwitches[] = {
    {SW_MODE, u"m", u"", true},
    {SW_HELP_HELP, u"?", u"help", false},
    {SW_HELP_ALL, u"", u"all", false},
    {SW_MODE_INIT, u"i", u"init", false},
    {SW_MODE_CHECK, u"c", u"check", false},
    {SW_MODE_UPDATE, u"u", u"update", false},
    {SW_MODE_UPDATE_POLICY, u"p", u"update-policy", false},
    {SW_MODE_TEST, u"t", u"test", false},
    {SW_HELP_EXPLORE, u"", u"explore", false},
    {SW_HELP_VERIFY, u"", u"verify", false},
};

// The modes whose usage help prints, by their two names.
const struct {
    const TCHAR* name;
    const TCHAR* letter;
    int usageId;
} kModeUsages[] = {
    {u"init", u"i", STR_KV_USAGE_DBINIT},
    {u"check", u"c", STR_KV_USAGE_CHECK},
    {u"update", u"u", STR_KV_USAGE_UPDATE},
    {u"update-policy", u"p", STR_KV_USAGE_POLUPDATE},
    {u"test", u"t", STR_KV_USAGE_TEST},
};

void Out(const TSTRING& text) { WriteText(eStream::Out, text); }

// A switch as typed, without its dashes: the first character goes, and the
// second as well when more than one is left.
TSTRING SwitchName(const TSTRING& typed)
{
    TSTRING name = typed.substr(typed.empty() ? 0 : 1);
    if (name.size() > 1)
        name.erase(0, 1);
    return name;
}

} // namespace

void cKVModeHelp::InitCmdLineParser(cCmdLineParser& parser)
{
    for (const auto& row : kHelpSwitches)
        parser.AddArg(row.id, row.shortName, row.longName, cCmdLineParser::ManyParams, row.mayRepeat);
}

bool cKVModeHelp::Init(const cConfigFile&, const cCmdLineParser& parser)
{
    for (cCmdLineIter it(parser); !it.Done(); it.Next()) {
        const int id = it.ArgId();
        if (id != SW_MODE && id != SW_HELP_HELP)
            mSettings.names.insert(SwitchName(it.SwitchText()));
        for (int i = 0; i < it.NumParams(); ++i)
            mSettings.names.insert(it.ParamAt(i));
    }
    return true;
}

int cKVModeHelp::Execute(cErrorQueue*)
{
    Out(KorvaneString(STR_KV_PROGRAM) + u"\n" + AppString(STR_VERSION_LONG) + u"\n");
    const std::set<TSTRING>& names = mSettings.names;
    if (names.empty()) {
        Out(KorvaneString(STR_KV_USAGE_GENERAL));
    } else if (names.count(u"all")) {
        for (const auto& mode : kModeUsages)
            Out(KorvaneString(mode.usageId));
    } else {
        for (const TSTRING& name : names) {
            if (name == u"explore" || name == u"verify")
                continue;
            const auto* mode = std::find_if(std::begin(kModeUsages), std::end(kModeUsages), [&](const auto& row) {
                return name == row.name || name == row.letter;
            });
            if (mode == std::end(kModeUsages)) {
                FlushText(eStream::Out);
                cKVUtil::DisplayError(eKVHelpInvalidModeSwitch(name, eError::NON_FATAL));
                Out(u"\n");
            } else if (mSettings.printed.insert(mode->name).second) {
                Out(KorvaneString(mode->usageId));
            }
        }
    }
    FlushText(eStream::Out);
    return EXIT_CODE_FAILURE;
}

} // namespace korvane
