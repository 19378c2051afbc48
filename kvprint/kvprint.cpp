#include "kvprint/kvprint.h"

#include "app/appinit.h"
#include "app/apppackage.h"
#include "app/configfile.h"
#include "app/kvutil.h"
#include "app/programrun.h"
#include "core/cmdlineparser.h"
#include "core/coreerrors.h"
#include "core/errorreporter.h"
#include "core/fsservices.h"
#include "core/winutil.h"
#include "kvprint/kvmode.h"
#include "kvprint/kvprintpackage.h"
#include "kvprint/printmodes.h"
#include "platform/nativetext.h"
#include "platform/textout.h"
#include "platform/win32session.h"

#include <cstdlib>
#include <exception>
#include <memory>
#include <new>

namespace kvprint {

namespace {

void Out(const TSTRING& text) { WriteText(eStream::Out, text + u"\n"); }
void Err(const TSTRING& text)
{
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
    if (TSTRINGVIEW(argv[1]) == u"--version") {
        Out(AppString(STR_VERSION_LONG));
        return 0;
    }
    std::unique_ptr<iKVMode> mode(RunPrintModeFactory(argc, argv));
    if (!mode)
        return 1;

    cCmdLineParser parser;
    mode->InitCmdLineParser(parser);
    try {
        parser.Parse(argc, argv);
        WipePrintPassphrase(parser);
    } catch (const eError& e) {
        WipePrintPassphrase(parser);
        FlushText(eStream::Out);
        cKVUtil::DisplayError(e);
        Err(AppString(STR_GET_HELP));
        return 1;
    }
    if (cCmdLineIter(parser).SeekToArg(SW_HELP)) {
        PrintBanners();
        WriteText(eStream::Out, mode->GetModeUsage());
        return 1;
    }

    cConfigFile config;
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

iKVMode* RunPrintModeFactory(int argc, const TCHAR* const argv[])
{
    if (argc <= 1) {
        PrintBanners();
        Out(AppString(STR_GET_HELP));
        return nullptr;
    }
    const TSTRINGVIEW first(argv[1]);
    if (first == u"-m") {
        if (argc < 3) {
            PrintBanners();
            Out(AppString(STR_ERR_NO_MODE));
            Out(AppString(STR_GET_HELP));
            return nullptr;
        }
        const TSTRINGVIEW letter(argv[2]);
        if (letter == u"d")
            return new cKVPrintDBMode;
        if (letter == u"r")
            return new cKVPrintReportMode;
        PrintUnknownMode(TSTRING(letter));
        return nullptr;
    }
    if (first == u"--print-dbfile")
        return new cKVPrintDBMode;
    if (first == u"--print-report")
        return new cKVPrintReportMode;
    if (first == u"--version") {
        Out(AppString(STR_VERSION_LONG));
        return nullptr;
    }
    if (first == u"--help" || first == u"-?")
        return new cKVPrintHelpMode;
    PrintUnknownMode(TSTRING(first));
    return nullptr;
}

} // namespace kvprint

int KvprintMain(int argc, TCHAR* argv[])
{
    using namespace kvprint;
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_LOWEST);
    if (IsYear2038Reached())
        return 1;
    int result = 1;
    // The start-up object lives until the end: the last flush below reports
    // through the services it installed.
    std::unique_ptr<cAppInit> app;
    try {
        app = std::make_unique<cAppInit>();
        std::set_terminate([] { TerminateProgram(1); });
        app->Init();
        cKvprintPackage::GetInstance();
        result = RunPrintTool(argc, argv, *app);
    } catch (const eError& e) {
        FlushText(eStream::Out);
        cKVUtil::DisplayError(e);
        result = 1;
    } catch (const std::bad_alloc&) {
        FlushText(eStream::Out);
        WriteText(eStream::Err, u"*** Fatal exception: Out of memory *** Exiting...\n", true);
        result = 1;
    } catch (const std::exception& e) {
        FlushText(eStream::Out);
        WriteText(eStream::Err, u"*** Fatal exception: " + NativeToWide(e.what()) + u"\n*** Exiting...\n", true);
        result = 1;
    }
    // Text that never reached its file is no success (the modes have
    // reported what failed in their printouts themselves).
    if (!FlushTextChecked(eStream::Out) && result == 0) {
        cErrorReporter::Print(eFileWrite(iFSServices::GetInstance().GetSystemErrorText()));
        result = 1;
    }
    return result;
}
