/*
 * Picks the mode the command line names and drives it through one fixed sequence.
 * RunAdminModeFactory looks the word up in kAdminModes and makes the mode object; RunTool then
 * lets it declare its switches, parses the command line, reads the configuration file where the
 * mode needs one, and calls Init before Execute. A stage that fails ends the run with 1, so later
 * stages may count on the earlier ones. KvadminMain wraps RunTool in RunConsoleProgram, which
 * hands it the cAppInit object that Execute later receives as its error bucket.
 */
#include "kvadmin/kvadmin.h"
#include "kvadmin/configmodes.h"
#include "kvadmin/encryptmodes.h"
#include "kvadmin/examinemode.h"
#include "kvadmin/helpmodes.h"
#include "kvadmin/keygenmode.h"
#include "kvadmin/kvadminpackage.h"
#include "kvadmin/policymodes.h"

#include "app/appinit.h"
#include "app/apppackage.h"
#include "app/configfile.h"
#include "app/kvutil.h"
#include "app/modetable.h"
#include "app/programrun.h"
#include "core/cmdlineparser.h"
#include "core/coreerrors.h"
#include "core/usernotify.h"
#include "core/winutil.h"
#include "platform/textout.h"

#include <memory>

namespace {

// The text of the handler of an exception a function's throw list did not
// allow; C++ has no such handler any more, so nothing prints it.
[[maybe_unused]] const TCHAR kUnexpectedText[] =
    u"### Internal Error.\n### Unexpected Exception Handler called.\n### Exiting...\n";

void WriteLine(eStream stream, const TSTRING& text)
{
    // Output still buffered goes out first, so an error line appears after the text that was
    // written before it.
    if (stream == eStream::Err)
        FlushText(eStream::Out);
    WriteText(stream, text + u"\n", true);
}

void Notify0(const TSTRING& text) { NotifyText(0, text); }

// The tool's banner and the version banner, each followed by a line end.
void NotifyBanners()
{
    const TSTRING newline = AppString(STR_APP_NEWLINE);
    Notify0(KvadminString(STR_KVA_BANNER) + newline + AppString(STR_VERSION_LONG) + newline);
}

void NotifyGetHelp() { Notify0(AppString(STR_GET_HELP) + AppString(STR_APP_NEWLINE)); }

// Modes that need no configuration file: they create it, print it, make the
// keys it names or print help.
bool ReadsConfiguration(int modeId)
{
    // The version mode is not listed because RunTool returns before it asks.
    return modeId != MODE_KVA_CREATE_CFG && modeId != MODE_KVA_PRINT_CFG && modeId != MODE_KVA_GENERATE_KEYS
        && modeId != MODE_KVA_HELP;
}

int RunTool(int argc, TCHAR* argv[], cAppInit& app)
{
    app.Init();
    // The result is not used; the call sets up the tool's package, whose errors and texts the
    // factory below may already need.
    cKvadminPackage::GetInstance();
    if (!cWin32Util::IsNTPlatform()) {
        WriteLine(eStream::Err, AppString(STR_NT_ONLY));
        return 1;
    }
    const std::unique_ptr<iKVAMode> mode = RunAdminModeFactory(argc, argv);
    if (!mode)
        return 1;
    if (mode->GetModeID() == MODE_KVA_VERSION) {
        WriteLine(eStream::Out, AppString(STR_VERSION_LONG));
        return 0;
    }

    cCmdLineParser parser;
    mode->InitCmdLineParser(parser);
    try {
        parser.Parse(argc, argv);
    } catch (const eError& e) {
        cKVUtil::DisplayError(e);
        WriteLine(eStream::Err, AppString(STR_GET_HELP));
        return 1;
    }
    if (parser.ArgInList(ID_KVA_VERBOSE))
        WriteLine(eStream::Err, AppString(STR_VERSION_LONG));

    cConfigFile config;
    bool configRead = false;
    if (ReadsConfiguration(mode->GetModeID())) {
        TSTRING path;
        // Caught here so that the message ends with the tool's own line saying that the config
        // file could not be opened.
        try {
            cKVUtil::LoadConfigFile(config, parser, ID_KVA_CFGFILE, path);
        } catch (const eError& e) {
            cKVUtil::DisplayError(e, AppString(STR_APP_NEWLINE) + KvadminString(STR_KVA_CFG_NOT_OPENED));
            return 1;
        }
        mode->SetConfigFilePath(path);
        configRead = true;
    }
    // A mode for which ReadsConfiguration is false gets null here and must not dereference it.
    if (!mode->Init(configRead ? &config : nullptr, parser)) {
        WriteLine(eStream::Err, AppString(STR_GET_HELP));
        return 1;
    }
    return mode->Execute(&app);
}

// The modes by their letter after "-m" and their long words, in the order
// help prints their usages.
const tModeRow<iKVAMode> kAdminModeRows[] = {
    {u"F", u"--create-cfgfile", MakeMode<iKVAMode, cKVAModeCreateCfg>, STR_KVA_USAGE_CREATE_CFG, ID_KVA_CREATE_CFG},
    {u"f", u"--print-cfgfile", MakeMode<iKVAMode, cKVAModePrintCfg>, STR_KVA_USAGE_PRINT_CFG, ID_KVA_PRINT_CFG},
    {u"P", u"--create-polfile", MakeMode<iKVAMode, cKVAModeCreatePol>, STR_KVA_USAGE_CREATE_POL, ID_KVA_CREATE_POL},
    {u"p", u"--print-polfile", MakeMode<iKVAMode, cKVAModePrintPol>, STR_KVA_USAGE_PRINT_POL, ID_KVA_PRINT_POL},
    {u"R", u"--remove-encryption", MakeMode<iKVAMode, cKVAModeRemoveEncryption>, STR_KVA_USAGE_REMOVE_ENCRYPTION,
     ID_KVA_REMOVE_ENCRYPTION},
    {u"E", u"--encrypt", MakeMode<iKVAMode, cKVAModeEncrypt>, STR_KVA_USAGE_ENCRYPT, ID_KVA_ENCRYPT},
    {u"e", u"--examine", MakeMode<iKVAMode, cKVAModeExamine>, STR_KVA_USAGE_EXAMINE, ID_KVA_EXAMINE},
    {u"G", u"--generate-keys", MakeMode<iKVAMode, cKVAModeGenerateKeys>, STR_KVA_USAGE_GENERATE_KEYS,
     ID_KVA_GENERATE_KEYS},
    {nullptr, u"--version", MakeMode<iKVAMode, cKVAModeVersion>},
};

} // namespace

// The rows are searched by letter after "-m" or by long word. The version row has no letter and no
// usage text, so only "--version" reaches it and help leaves it out.
const tModeTable<iKVAMode> kAdminModes(kAdminModeRows);

std::unique_ptr<iKVAMode> RunAdminModeFactory(int argc, TCHAR* argv[])
{
    if (argc < 2) {
        NotifyBanners();
        NotifyGetHelp();
        return nullptr;
    }
    // The scan covers the whole line and comes before the checks below can refuse it, so "kvadmin
    // -m E --help" gives the help mode and not the encrypt mode.
    for (int i = 1; i < argc; ++i)
        if (TSTRINGVIEW(argv[i]) == u"--help" || TSTRINGVIEW(argv[i]) == u"-?")
            return MakeMode<iKVAMode, cKVAModeHelp>();
    const bool byLetter = TSTRINGVIEW(argv[1]) == u"-m";
    if (byLetter && argc < 3) {
        NotifyBanners();
        cKVUtil::DisplayError(eBadCmdLine(AppString(STR_ERR_NO_MODE), eError::NO_CLOSING_LINE));
        NotifyGetHelp();
        return nullptr;
    }
    // "-m E" looks up "E" among the letters; "--encrypt" is looked up whole, dashes included,
    // among the long words.
    const TSTRING word = byLetter ? argv[2] : argv[1];
    if (const auto* row = kAdminModes.Named(byLetter, word))
        return row->create();
    cKVUtil::DisplayError(eBadModeSwitch(AppString(STR_ERR_BAD_MODE_SWITCH) + word, eError::NO_CLOSING_LINE));
    NotifyGetHelp();
    return nullptr;
}

int KvadminMain(int argc, TCHAR* argv[])
{
    cProgramStart start;
    start.title = u"Kvadmin";
    return RunConsoleProgram(start, [&](cAppInit* app) { return RunTool(argc, argv, *app); });
}
