/*
 * Turns a command line into the set of names help was asked for, then prints the usage text of
 * each. InitCmdLineParser lets the mode switches in with any number of parameters, Init collects
 * switches and parameters into mRequested, and Execute resolves them against kAdminModes, the same
 * table the tool picks its modes from.
 */
#include "kvadmin/helpmodes.h"
#include "kvadmin/kvadmin.h"
#include "kvadmin/kvadminerrors.h"
#include "kvadmin/kvadminpackage.h"
#include "kvadmin/modecommon.h"

#include "app/apppackage.h"
#include "app/kvutil.h"
#include "core/cmdlineparser.h"

void cKVAModeHelp::InitCmdLineParser(cCmdLineParser& parser)
{
    parser.AddArg(ID_KVA_MODE, u"m", u"", cCmdLineParser::ManyParams, true);
    parser.AddArg(ID_KVA_HELP_HELP, u"?", u"help", cCmdLineParser::ManyParams);
    parser.AddArg(ID_KVA_HELP_ALL, u"", u"all", cCmdLineParser::ManyParams);
    // Rows with no usage text get no switch here, which leaves out --version.
    for (const auto& mode : kAdminModes.Rows())
        if (mode.usage)
            parser.AddArg(mode.helpSwitch, mode.letter, TSTRING(kAdminModes.HelpName(mode)),
                          cCmdLineParser::ManyParams);
}

bool cKVAModeHelp::Init(const cConfigFile*, const cCmdLineParser& parser)
{
    for (cCmdLineIter it(parser); !it.Done(); it.Next()) {
        const int id = it.ArgId();
        // -m and --help ask for nothing themselves; only their parameters count, so "-m E --help"
        // asks for "E".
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
        for (const auto& mode : kAdminModes.Rows())
            if (mode.usage)
                WriteOut(KvadminString(mode.usage));
        return 1;
    }
    for (const TSTRING& name : mRequested) {
        const auto* mode = kAdminModes.ByHelpName(name);
        if (!mode) {
            cKVUtil::DisplayError(eKVAInvalidHelpMode(name, eError::NON_FATAL));
            WriteOut(u"\n");
            continue;
        }
        // "E" and "encrypt" are two entries of mRequested but one mode; keying mPrinted by the
        // long name prints its usage once.
        if (mPrinted.insert(TSTRING(kAdminModes.HelpName(*mode))).second)
            WriteOut(KvadminString(mode->usage));
    }
    return 1;
}
