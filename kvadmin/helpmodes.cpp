#include "kvadmin/helpmodes.h"
#include "kvadmin/kvadminerrors.h"
#include "kvadmin/kvadminpackage.h"
#include "kvadmin/modecommon.h"

#include "app/apppackage.h"
#include "app/kvutil.h"
#include "core/cmdlineparser.h"

#include <algorithm>
#include <iterator>

namespace {

// The modes in the order "all" prints them: switch id, letter, long name and
// usage text.
const struct {
    int id;
    const TCHAR* letter;
    const TCHAR* longName;
    int usage;
} kModes[] = {
    {ID_KVA_CREATE_CFG, u"F", u"create-cfgfile", STR_KVA_USAGE_CREATE_CFG},
    {ID_KVA_PRINT_CFG, u"f", u"print-cfgfile", STR_KVA_USAGE_PRINT_CFG},
    {ID_KVA_CREATE_POL, u"P", u"create-polfile", STR_KVA_USAGE_CREATE_POL},
    {ID_KVA_PRINT_POL, u"p", u"print-polfile", STR_KVA_USAGE_PRINT_POL},
    {ID_KVA_REMOVE_ENCRYPTION, u"R", u"remove-encryption", STR_KVA_USAGE_REMOVE_ENCRYPTION},
    {ID_KVA_ENCRYPT, u"E", u"encrypt", STR_KVA_USAGE_ENCRYPT},
    {ID_KVA_EXAMINE, u"e", u"examine", STR_KVA_USAGE_EXAMINE},
    {ID_KVA_GENERATE_KEYS, u"G", u"generate-keys", STR_KVA_USAGE_GENERATE_KEYS},
};

} // namespace

void cKVAModeHelp::InitCmdLineParser(cCmdLineParser& parser)
{
    parser.AddArg(ID_KVA_MODE, u"m", u"", cCmdLineParser::ManyParams, true);
    parser.AddArg(ID_KVA_HELP_HELP, u"?", u"help", cCmdLineParser::ManyParams);
    parser.AddArg(ID_KVA_HELP_ALL, u"", u"all", cCmdLineParser::ManyParams);
    for (const auto& mode : kModes)
        parser.AddArg(mode.id, mode.letter, mode.longName, cCmdLineParser::ManyParams);
}

bool cKVAModeHelp::Init(const cConfigFile*, const cCmdLineParser& parser)
{
    for (cCmdLineIter it(parser); !it.Done(); it.Next()) {
        const int id = it.ArgId();
        if (id != ID_KVA_MODE && id != ID_KVA_HELP_HELP) {
            // The switch as typed less its first character, and less the
            // second unless only one would remain: "--encrypt" gives
            // "encrypt", "-E" gives "E".
            TSTRING name = it.SwitchText();
            name.erase(0, 1);
            if (name.size() > 1)
                name.erase(0, 1);
            mRequested.insert(name);
        }
        for (int i = 0; i < it.NumParams(); ++i)
            mRequested.insert(it.ParamAt(i));
    }
    return true;
}

int cKVAModeHelp::Execute(cErrorBucket*)
{
    WriteOut(KvadminString(STR_KVA_BANNER) + u"\n" + AppString(STR_VERSION_LONG) + u"\n");
    if (mRequested.empty()) {
        WriteOut(KvadminString(STR_KVA_USAGE_GENERAL));
        return 1;
    }
    if (mRequested.count(u"all")) {
        for (const auto& mode : kModes)
            WriteOut(KvadminString(mode.usage));
        return 1;
    }
    for (const TSTRING& name : mRequested) {
        const auto* mode = std::find_if(std::begin(kModes), std::end(kModes),
                                        [&](const auto& m) { return name == m.letter || name == m.longName; });
        if (mode == std::end(kModes)) {
            cKVUtil::DisplayError(eKVAInvalidHelpMode(name, eError::NON_FATAL));
            WriteOut(u"\n");
            continue;
        }
        if (mPrinted.insert(mode->longName).second)
            WriteOut(KvadminString(mode->usage));
    }
    return 1;
}
