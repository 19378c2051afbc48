/*
 * Prints usage texts picked by the words and switches on the command line. InitCmdLineParser
 * builds its switches from two local tables and the mode table, Init reduces what was typed to a
 * set of names, and Execute looks each name up in the same mode table. The set sorts the names and
 * drops duplicates, so the output does not follow the typing order.
 */
#include "korvane/modehelp.h"
#include "korvane/korvaneerrors.h"
#include "korvane/korvanemain.h"
#include "korvane/korvanepackage.h"
#include "korvane/policyselection.h"

#include "app/apppackage.h"
#include "app/kvutil.h"
#include "core/cmdlineparser.h"
#include "platform/textout.h"

namespace korvane {

namespace {

struct tHelpSwitch {
    int id;
    const TCHAR* shortName;
    const TCHAR* longName;
    bool mayRepeat;
};

// The help mode's own switches, before and after those of the modes (which
// come from the mode table), each taking any number of words.
const tHelpSwitch kHelpSwitchesBefore[] = {
    {SW_MODE, u"m", u"", true},
    {SW_HELP_HELP, u"?", u"help", false},
    {SW_HELP_ALL, u"", u"all", false},
};
const tHelpSwitch kHelpSwitchesAfter[] = {
    {SW_HELP_EXPLORE, u"", u"explore", false},
    {SW_HELP_VERIFY, u"", u"verify", false},
};

void Out(const TSTRING& text) { WriteText(eStream::Out, text); }

// A switch as typed, without its dashes: the first character goes, and the
// second as well when more than one is left.
TSTRING SwitchName(const TSTRING& typed)
{
    // "--check" becomes "-check" and then "check"; "-c" becomes "c", which is left alone because a
    // single character remains. Empty text stays empty.
    TSTRING name = typed.substr(typed.empty() ? 0 : 1);
    if (name.size() > 1)
        name.erase(0, 1);
    return name;
}

} // namespace

void cKVModeHelp::InitCmdLineParser(cCmdLineParser& parser)
{
    for (const auto& row : kHelpSwitchesBefore)
        parser.AddArg(row.id, row.shortName, row.longName, cCmdLineParser::ManyParams, row.mayRepeat);
    // Rows without a usage text have nothing to print and get no switch.
    for (const auto& mode : kKorvaneModes.Rows())
        if (mode.usage)
            parser.AddArg(mode.helpSwitch, mode.letter, TSTRING(kKorvaneModes.HelpName(mode)),
                          cCmdLineParser::ManyParams);
    for (const auto& row : kHelpSwitchesAfter)
        parser.AddArg(row.id, row.shortName, row.longName, cCmdLineParser::ManyParams, row.mayRepeat);
}

bool cKVModeHelp::Init(const cConfigFile&, const cCmdLineParser& parser)
{
    for (cCmdLineIter it(parser); !it.Done(); it.Next()) {
        const int id = it.ArgId();
        // These two only introduce words and name no mode themselves. Other switches count as
        // names, so "--all" works like the word "all".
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
    // "all" takes precedence: other names given beside it are not looked up, so an unknown one is
    // not reported.
    if (names.empty()) {
        Out(KorvaneString(STR_KV_USAGE_GENERAL));
    } else if (names.count(u"all")) {
        for (const auto& mode : kKorvaneModes.Rows())
            if (mode.usage)
                Out(KorvaneString(mode.usage));
    } else {
        for (const TSTRING& name : names) {
            // Skipped before the lookup, so that neither is reported as an unknown mode.
            if (name == u"explore" || name == u"verify")
                continue;
            const auto* mode = kKorvaneModes.ByHelpName(name);
            if (!mode) {
                FlushText(eStream::Out);
                cKVUtil::DisplayError(eKVHelpInvalidModeSwitch(name, eError::NON_FATAL));
                // Keyed by the mode's help name, not by what was typed: "c" and "check" lead to
                // the same key, and the second insert fails, so the usage appears once.
                Out(u"\n");
            } else if (mSettings.printed.insert(TSTRING(kKorvaneModes.HelpName(*mode))).second) {
                Out(KorvaneString(mode->usage));
            }
        }
    }
    FlushText(eStream::Out);
    return EXIT_CODE_FAILURE;
}

} // namespace korvane
