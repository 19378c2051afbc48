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
#include "app/programrun.h"
#include "core/cmdlineparser.h"
#include "core/coreerrors.h"
#include "platform/nativetext.h"
#include "core/fsservices.h"
#include "core/ntmbs.h"
#include "core/usernotify.h"
#include "core/winutil.h"
#include "platform/textout.h"
#include "platform/win32session.h"

#include <exception>
#include <memory>
#include <new>

namespace {

// The text of the handler of an exception a function's throw list did not
// allow; C++ has no such handler any more, so nothing prints it.
[[maybe_unused]] const TCHAR kUnexpectedText[] =
    u"### Internal Error.\n### Unexpected Exception Handler called.\n### Exiting...\n";

void WriteLine(eStream stream, const TSTRING& text)
{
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
    return modeId != MODE_KVA_CREATE_CFG && modeId != MODE_KVA_PRINT_CFG && modeId != MODE_KVA_GENERATE_KEYS
        && modeId != MODE_KVA_HELP;
}

int RunTool(int argc, TCHAR* argv[], cAppInit& app)
{
    app.Init();
    cKvadminPackage::GetInstance();
    if (!cWin32Util::IsNTPlatform()) {
        WriteLine(eStream::Err, AppString(STR_NT_ONLY));
        return 1;
    }
    std::unique_ptr<iKVAMode> mode(RunAdminModeFactory(argc, argv));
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
        try {
            cKVUtil::LoadConfigFile(config, parser, ID_KVA_CFGFILE, path);
        } catch (const eError& e) {
            cKVUtil::DisplayError(e, AppString(STR_APP_NEWLINE) + KvadminString(STR_KVA_CFG_NOT_OPENED));
            return 1;
        }
        mode->SetConfigFilePath(path);
        configRead = true;
    }
    if (!mode->Init(configRead ? &config : nullptr, parser)) {
        WriteLine(eStream::Err, AppString(STR_GET_HELP));
        return 1;
    }
    return mode->Execute(&app);
}

} // namespace

iKVAMode* RunAdminModeFactory(int argc, TCHAR* argv[])
{
    if (argc < 2) {
        NotifyBanners();
        NotifyGetHelp();
        return nullptr;
    }
    enum { NONE, CREATE_CFG, PRINT_CFG, CREATE_POL, PRINT_POL, REMOVE, ENCRYPT, EXAMINE, KEYS, HELP, VERSION };
    int choice = NONE;
    TSTRING word = argv[1];
    if (word == u"-m") {
        if (argc < 3) {
            NotifyBanners();
            cKVUtil::DisplayError(eBadCmdLine(AppString(STR_ERR_NO_MODE), eError::NO_CLOSING_LINE));
            NotifyGetHelp();
            return nullptr;
        }
        word = argv[2];
        static const struct {
            const TCHAR* letter;
            int mode;
        } kLetters[] = {{u"F", CREATE_CFG}, {u"f", PRINT_CFG}, {u"P", CREATE_POL}, {u"p", PRINT_POL},
                        {u"R", REMOVE},     {u"E", ENCRYPT},   {u"e", EXAMINE},    {u"G", KEYS}};
        for (const auto& row : kLetters)
            if (word == row.letter)
                choice = row.mode;
    } else {
        static const struct {
            const TCHAR* name;
            int mode;
        } kNames[] = {{u"--create-cfgfile", CREATE_CFG}, {u"--print-cfgfile", PRINT_CFG},
                      {u"--create-polfile", CREATE_POL}, {u"--print-polfile", PRINT_POL},
                      {u"--remove-encryption", REMOVE},  {u"--encrypt", ENCRYPT},
                      {u"--examine", EXAMINE},           {u"--generate-keys", KEYS},
                      {u"--version", VERSION}};
        for (const auto& row : kNames)
            if (word == row.name)
                choice = row.mode;
    }
    for (int i = 1; i < argc; ++i)
        if (TSTRINGVIEW(argv[i]) == u"--help" || TSTRINGVIEW(argv[i]) == u"-?") {
            choice = HELP;
            break;
        }

    switch (choice) {
    case CREATE_CFG:
        return new cKVAModeCreateCfg;
    case PRINT_CFG:
        return new cKVAModePrintCfg;
    case CREATE_POL:
        return new cKVAModeCreatePol;
    case PRINT_POL:
        return new cKVAModePrintPol;
    case REMOVE:
        return new cKVAModeRemoveEncryption;
    case ENCRYPT:
        return new cKVAModeEncrypt;
    case EXAMINE:
        return new cKVAModeExamine;
    case KEYS:
        return new cKVAModeGenerateKeys;
    case HELP:
        return new cKVAModeHelp;
    case VERSION:
        return new cKVAModeVersion;
    default:
        cKVUtil::DisplayError(eBadModeSwitch(AppString(STR_ERR_BAD_MODE_SWITCH) + word, eError::NO_CLOSING_LINE));
        NotifyGetHelp();
        return nullptr;
    }
}

int KvadminMain(int argc, TCHAR* argv[])
{
    const cConsoleTitle title(u"Kvadmin");
    if (IsYear2038Reached())
        return 1;
    int result = 1;
    {
        cAppInit app;
        std::set_terminate([] { TerminateProgram(1); });
        try {
            result = RunTool(argc, argv, app);
        } catch (const eError& e) {
            cKVUtil::DisplayError(e);
            result = 1;
        } catch (const std::bad_alloc&) {
            WriteText(eStream::Err, u"*** Fatal exception: Out of memory *** Exiting...\n", true);
            result = 1;
        } catch (const std::exception& e) {
            WriteText(eStream::Err, u"*** Fatal exception: ", true);
            WriteText(eStream::Err, NativeToWide(e.what()) + u"\n", true);
            WriteText(eStream::Err, u"*** Exiting...\n", true);
            result = 1;
        }
    }
    // What the print modes wrote must have reached its file.
    if (!FlushTextChecked(eStream::Out)) {
        cKVUtil::DisplayError(eFileWrite(iFSServices::GetInstance().GetSystemErrorText()));
        result = 1;
    }
    return result;
}
