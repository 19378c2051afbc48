#include "korvane/korvanemain.h"
#include "korvane/korvanepackage.h"
#include "korvane/modecheck.h"
#include "korvane/modedbinit.h"
#include "korvane/modedbupdate.h"
#include "korvane/modehelp.h"
#include "korvane/modepolupdate.h"
#include "korvane/modetest.h"
#include "korvane/modesettings.h"
#include "korvane/policyselection.h"

#include "app/appinit.h"
#include "app/apppackage.h"
#include "app/configfile.h"
#include "app/kvutil.h"
#include "app/programrun.h"
#include "core/cmdlineparser.h"
#include "core/winutil.h"
#include "platform/nativetext.h"
#include "platform/textout.h"
#include "platform/win32session.h"

#include <exception>
#include <memory>
#include <new>
#include <string>

namespace korvane {

namespace {

template <class tMode>
iKVMode* Create()
{
    return new tMode;
}

// The modes by their letter after "-m" and their long words. A mode without
// a creator is not part of the program yet.
const struct {
    const TCHAR* letter;
    const TCHAR* word;
    int id;
    iKVMode* (*create)();
} kModes[] = {
    {u"i", u"--init", MODE_DBINIT, Create<cKVModeDbInit>},
    {u"c", u"--check", MODE_CHECK, Create<cKVModeIC>},
    {u"u", u"--update", MODE_UPDATE_DB, Create<cKVModeDbUpdate>},
    {u"p", u"--update-policy", MODE_UPDATE_POL, Create<cKVModePolUpdate>},
    {u"t", u"--test", MODE_TEST, Create<cKVModeTest>},
    {nullptr, u"--version", MODE_VERSION, Create<cKVModeVersion>},
    {nullptr, u"--help", MODE_HELP, Create<cKVModeHelp>},
    {nullptr, u"-?", MODE_HELP, Create<cKVModeHelp>},
};

void Line(eStream stream, const TSTRING& text) { WriteText(stream, text + u"\n", true); }

void WriteNarrowError(const char* text)
{
    FlushText(eStream::Out);
    WriteText(eStream::Err, NativeToWide(text), true);
}

// From the mode factory to the mode's Execute.
int RunMode(int argc, TCHAR* argv[], cAppInit& app)
{
    app.Init();
    cKorvanePackage::GetInstance();
    if (!cWin32Util::IsNTPlatform()) {
        Line(eStream::Err, AppString(STR_NT_ONLY));
        return EXIT_CODE_FAILURE;
    }
    const std::unique_ptr<iKVMode> mode(RunModeFactory(argc, argv));
    if (!mode)
        return EXIT_CODE_FAILURE;
    if (mode->GetModeID() == MODE_VERSION) {
        Line(eStream::Out, AppString(STR_VERSION_LONG));
        return 0;
    }

    cCmdLineParser parser;
    mode->InitCmdLineParser(parser);
    try {
        parser.Parse(argc, argv);
    } catch (const eError& e) {
        FlushText(eStream::Out);
        cKVUtil::DisplayError(e);
        Line(eStream::Err, AppString(STR_GET_HELP));
        return EXIT_CODE_FAILURE;
    }
    const TSTRING echo = BuildCommandLineEcho(argc, argv);
    if (parser.ArgInList(SW_HELP)) {
        Line(eStream::Out, KorvaneString(STR_KV_PROGRAM));
        Line(eStream::Out, AppString(STR_VERSION_LONG));
        WriteText(eStream::Out, mode->GetModeUsage(), true);
        return EXIT_CODE_FAILURE;
    }
    if (parser.ArgInList(SW_VERBOSE))
        Line(eStream::Out, AppString(STR_VERSION_LONG));

    cConfigFile config;
    TSTRING configPath;
    if (mode->GetModeID() != MODE_HELP) {
        try {
            cKVUtil::LoadConfigFile(config, parser, SW_CFGFILE, configPath);
        } catch (const eError& e) {
            FlushText(eStream::Out);
            cKVUtil::DisplayError(e, AppString(STR_APP_NEWLINE) + AppString(STR_ERR_CONFIG_FILE_READ));
            return EXIT_CODE_FAILURE;
        }
    }
    mode->SetCmdLine(echo);
    mode->SetConfigFilePath(configPath);
    if (!mode->Init(config, parser)) {
        Line(eStream::Err, AppString(STR_GET_HELP));
        return EXIT_CODE_FAILURE;
    }
    return mode->Execute(&app);
}

} // namespace

int KorvaneMain(int argc, TCHAR* argv[])
{
    const cConsoleTitle title(u"Korvane");
    if (IsYear2038Reached())
        return EXIT_CODE_FAILURE;

    int result = EXIT_CODE_FAILURE;
    {
        cAppInit app;
        SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_LOWEST);
        std::set_terminate(TerminateHandler);
        try {
            result = RunMode(argc, argv, app);
        } catch (const eError& e) {
            FlushText(eStream::Out);
            cKVUtil::DisplayError(e);
            result = EXIT_CODE_FAILURE;
        } catch (const std::bad_alloc&) {
            WriteNarrowError("*** Fatal exception: Out of memory\n*** Exiting...\n");
            result = EXIT_CODE_FAILURE;
        } catch (const std::exception& e) {
            WriteNarrowError("*** Fatal exception: ");
            WriteNarrowError(e.what());
            WriteNarrowError("\n*** Exiting...\n");
            result = EXIT_CODE_FAILURE;
        }
    }
    FlushText(eStream::Out);
    return result;
}

iKVMode* RunModeFactory(int argc, const TCHAR* const argv[])
{
    if (argc < 2) {
        Line(eStream::Out, KorvaneString(STR_KV_PROGRAM));
        Line(eStream::Out, AppString(STR_VERSION_LONG));
        Line(eStream::Out, AppString(STR_GET_HELP));
        return nullptr;
    }
    const TSTRINGVIEW first(argv[1]);
    TSTRINGVIEW word = first;
    bool byLetter = false;
    if (first == u"-m") {
        if (argc < 3) {
            Line(eStream::Out, KorvaneString(STR_KV_PROGRAM));
            Line(eStream::Out, AppString(STR_VERSION_LONG));
            Line(eStream::Out, AppString(STR_ERR_NO_MODE));
            Line(eStream::Out, AppString(STR_GET_HELP));
            return nullptr;
        }
        word = argv[2];
        byLetter = true;
    }
    for (const auto& row : kModes) {
        const TCHAR* name = byLetter ? row.letter : row.word;
        if (!name || word != name)
            continue;
        if (!row.create) {
            Line(eStream::Err, KorvaneString(STR_KV_ERR_MODE_DOES_NOT_EXIST) + TSTRING(word));
            Line(eStream::Err, AppString(STR_GET_HELP));
            return nullptr;
        }
        return row.create();
    }
    Line(eStream::Err, AppString(STR_UNKNOWN_MODE_SPECIFIED) + TSTRING(word));
    Line(eStream::Err, AppString(STR_GET_HELP));
    return nullptr;
}

TSTRING BuildCommandLineEcho(int argc, const TCHAR* const argv[])
{
    TSTRING echo;
    bool mask = false;
    for (int i = 0; i < argc; ++i) {
        const TSTRINGVIEW word(argv[i] ? argv[i] : u"");
        if (mask) {
            echo += u"***** ";
            mask = false;
            continue;
        }
        echo += word;
        echo += u' ';
        mask = word.starts_with(u"-P") || word.starts_with(u"-Q") || word == u"--local-passphrase"
               || word == u"--site-passphrase";
    }
    return echo;
}

void TerminateHandler() { TerminateProgram(EXIT_CODE_FAILURE); }

void UnexpectedHandler()
{
    WriteNarrowError("### Internal Error.\n### Unexpected Exception Handler called.\n### Exiting...\n");
    std::_Exit(EXIT_CODE_FAILURE);
}

} // namespace korvane
