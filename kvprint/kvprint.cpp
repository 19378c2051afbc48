/*
 * Takes the print tool from start-up to its exit code. KvprintMain brings up the application and
 * the tool's package, and RunPrintTool then has the factory choose a mode, which is driven through
 * parsing, configuration, Init and Execute. The order matters: the parser knows only the switches
 * the mode registered, and Init needs both the parsed line and the configuration. A step that
 * fails prints its reason and ends the run with 1.
 */
#include "kvprint/kvprint.h"

#include "app/appinit.h"
#include "app/apppackage.h"
#include "app/configfile.h"
#include "app/kvutil.h"
#include "app/modetable.h"
#include "app/programrun.h"
#include "core/cmdlineparser.h"
#include "core/winutil.h"
#include "kvprint/kvmode.h"
#include "kvprint/kvprintpackage.h"
#include "kvprint/printmodes.h"
#include "platform/textout.h"

#include <memory>

namespace kvprint {

namespace {

void Out(const TSTRING& text) { WriteText(eStream::Out, text + u"\n"); }
void Err(const TSTRING& text)
{
    // Pending standard output goes out first, so that an error appears after the text that led up
    // to it when both streams share a terminal.
    FlushText(eStream::Out);
    WriteText(eStream::Err, text + u"\n", true);
}

// The tool's banner and the version banner on standard output.
void PrintBanners()
{
    Out(KvprintString(STR_KVPRINT_BANNER));
    Out(AppString(STR_VERSION_LONG));
}

void PrintUnknownMode(const TSTRING& word)
{
    Err(AppString(STR_UNKNOWN_MODE_SPECIFIED) + word);
    Err(AppString(STR_GET_HELP));
}

// Everything after the start-up, inside the entry's handler.
int RunPrintTool(int argc, TCHAR* argv[], cAppInit& app)
{
    if (!cWin32Util::IsNTPlatform()) {
        Err(AppString(STR_NT_ONLY));
        return 1;
    }
    if (argc <= 1) {
        PrintBanners();
        Out(AppString(STR_GET_HELP));
        return 1;
    }
    // Tested here as well as in the factory, because a null mode ends the run with 1 and --version
    // must give 0.
    if (TSTRINGVIEW(argv[1]) == u"--version") {
        Out(AppString(STR_VERSION_LONG));
        return 0;
    }
    const std::unique_ptr<iKVMode> mode = RunPrintModeFactory(argc, argv);
    if (!mode)
        return 1;

    cCmdLineParser parser;
    mode->InitCmdLineParser(parser);
    try {
        parser.Parse(argc, argv);
        WipePrintPassphrase(parser);
    } catch (const eError& e) {
        // A parse that stopped part way may already have taken in the passphrase, so it is wiped
        // on this path too.
        WipePrintPassphrase(parser);
        FlushText(eStream::Out);
        cKVUtil::DisplayError(e);
        Err(AppString(STR_GET_HELP));
        return 1;
    }
    // Answered before the configuration file is read, so a mode's usage can be shown without one.
    // The help mode registers -? and --help under SW_HELP_WORDS instead and goes on to its own
    // Execute.
    if (cCmdLineIter(parser).SeekToArg(SW_HELP)) {
        PrintBanners();
        WriteText(eStream::Out, mode->GetModeUsage());
        return 1;
    }

    cConfigFile config;
    // The help mode's Init ignores the configuration, so it gets the empty object and needs no
    // file.
    if (mode->GetModeID() != MODE_PRINT_HELP) {
        TSTRING configPath;
        try {
            cKVUtil::LoadConfigFile(config, parser, SW_CFGFILE, configPath);
        } catch (const eError& e) {
            FlushText(eStream::Out);
            cKVUtil::DisplayError(e);
            Err(AppString(STR_ERR_CONFIG_FILE_READ));
            return 1;
        }
        mode->SetConfigFile(configPath);
    }
    if (!mode->Init(config, parser)) {
        Err(AppString(STR_GET_HELP));
        return 1;
    }
    return mode->Execute(&app);
}

} // namespace

// The modes by their letter after "-m" and their long words.
const tModeRow<iKVMode> kPrintModeRows[] = {
    {u"d", u"--print-dbfile", MakeMode<iKVMode, cKVPrintDBMode>},
    {u"r", u"--print-report", MakeMode<iKVMode, cKVPrintReportMode>},
    {nullptr, u"--help", MakeMode<iKVMode, cKVPrintHelpMode>},
    {nullptr, u"-?", MakeMode<iKVMode, cKVPrintHelpMode>},
};
const tModeTable<iKVMode> kPrintModes(kPrintModeRows);

// Can be called on its own, so it repeats the checks for no argument and --version.
std::unique_ptr<iKVMode> RunPrintModeFactory(int argc, const TCHAR* const argv[])
{
    if (argc <= 1) {
        PrintBanners();
        Out(AppString(STR_GET_HELP));
        return nullptr;
    }
    const TSTRINGVIEW first(argv[1]);
    if (first == u"--version") {
        Out(AppString(STR_VERSION_LONG));
        return nullptr;
    }
    // With "-m d" the letter "d" is looked up, which takes three arguments counting the program's
    // name; with "--print-dbfile" the first word itself is looked up.
    const bool byLetter = first == u"-m";
    if (byLetter && argc < 3) {
        PrintBanners();
        Out(AppString(STR_ERR_NO_MODE));
        Out(AppString(STR_GET_HELP));
        return nullptr;
    }
    const TSTRINGVIEW word = byLetter ? TSTRINGVIEW(argv[2]) : first;
    if (const auto* row = kPrintModes.Named(byLetter, word))
        return row->create();
    PrintUnknownMode(TSTRING(word));
    return nullptr;
}

} // namespace kvprint

int KvprintMain(int argc, TCHAR* argv[])
{
    cProgramStart start;
    start.lowestPriority = true;
    start.outputCheck = eOutputCheck::kOnSuccess;
    return RunConsoleProgram(start, [&](cAppInit* app) {
        app->Init();
        // Builds the package before the tool runs, so its texts and error messages are in place
        // when a mode first needs them.
        kvprint::cKvprintPackage::GetInstance();
        return kvprint::RunPrintTool(argc, argv, *app);
    });
}
