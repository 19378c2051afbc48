/*
 * Turns the command line into one mode object and runs it. RunConsoleProgram gets a callback that
 * leads to RunMode, which picks the mode from the table, lets it declare its switches, parses the
 * arguments, reads the configuration file and calls Init before Execute. A step that is refused on
 * the way ends the run with EXIT_CODE_FAILURE. The version mode leaves before parsing, and the
 * help mode goes on without a configuration file.
 */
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
#include "app/modetable.h"
#include "app/programrun.h"
#include "core/cmdlineparser.h"
#include "core/winutil.h"
#include "platform/textout.h"
#include "platform/win32session.h"

#include <cstdlib>
#include <memory>
#include <string>

namespace korvane {

namespace {

// The modes by their letter after "-m" and their long words, in the order
// help prints their usages. A mode without a factory is not part of the
// program yet.
const tModeRow<iKVMode> kModeRows[] = {
    {u"i", u"--init", MakeMode<iKVMode, cKVModeDbInit>, STR_KV_USAGE_DBINIT, SW_MODE_INIT},
    {u"c", u"--check", MakeMode<iKVMode, cKVModeIC>, STR_KV_USAGE_CHECK, SW_MODE_CHECK},
    {u"u", u"--update", MakeMode<iKVMode, cKVModeDbUpdate>, STR_KV_USAGE_UPDATE, SW_MODE_UPDATE},
    {u"p", u"--update-policy", MakeMode<iKVMode, cKVModePolUpdate>, STR_KV_USAGE_POLUPDATE, SW_MODE_UPDATE_POLICY},
    {u"t", u"--test", MakeMode<iKVMode, cKVModeTest>, STR_KV_USAGE_TEST, SW_MODE_TEST},
    {nullptr, u"--version", MakeMode<iKVMode, cKVModeVersion>},
    {nullptr, u"--help", MakeMode<iKVMode, cKVModeHelp>},
    {nullptr, u"-?", MakeMode<iKVMode, cKVModeHelp>},
};

void Line(eStream stream, const TSTRING& text) { WriteText(stream, text + u"\n", true); }

// From the mode factory to the mode's Execute.
int RunMode(int argc, TCHAR* argv[], cAppInit& app)
{
    app.Init();
    // The result is dropped; the call puts the package in place before the code below needs its
    // strings or displays one of its errors.
    cKorvanePackage::GetInstance();
    if (!cWin32Util::IsNTPlatform()) {
        Line(eStream::Err, AppString(STR_NT_ONLY));
        return EXIT_CODE_FAILURE;
    }
    const std::unique_ptr<iKVMode> mode = RunModeFactory(argc, argv);
    if (!mode)
        return EXIT_CODE_FAILURE;
    // Answered before the parser exists, so further arguments after the version word are not
    // checked.
    if (mode->GetModeID() == MODE_VERSION) {
        Line(eStream::Out, AppString(STR_VERSION_LONG));
        return 0;
    }

    cCmdLineParser parser;
    // The mode must declare its switches first, as Parse works from what the parser has been
    // given.
    mode->InitCmdLineParser(parser);
    try {
        parser.Parse(argc, argv);
    } catch (const eError& e) {
        // Pending standard output goes out first, so that the error follows it when both streams
        // share a terminal.
        FlushText(eStream::Out);
        cKVUtil::DisplayError(e);
        Line(eStream::Err, AppString(STR_GET_HELP));
        return EXIT_CODE_FAILURE;
    }
    const TSTRING echo = BuildCommandLineEcho(argc, argv);
    // The help switch given with a mode prints that mode's usage without reading the
    // configuration. The exit code is the failure code although nothing went wrong, so callers do
    // not see 0.
    if (parser.ArgInList(SW_HELP)) {
        Line(eStream::Out, KorvaneString(STR_KV_PROGRAM));
        Line(eStream::Out, AppString(STR_VERSION_LONG));
        WriteText(eStream::Out, mode->GetModeUsage(), true);
        return EXIT_CODE_FAILURE;
    }
    if (parser.ArgInList(SW_VERBOSE))
        Line(eStream::Out, AppString(STR_VERSION_LONG));

    // In help mode both stay empty and are still passed on, so help works where no configuration
    // file can be read.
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
    // Both are set before Init, so they are already there while the mode initializes.
    mode->SetCmdLine(echo);
    mode->SetConfigFilePath(configPath);
    if (!mode->Init(config, parser)) {
        Line(eStream::Err, AppString(STR_GET_HELP));
        return EXIT_CODE_FAILURE;
    }
    return mode->Execute(&app);
}

} // namespace

const tModeTable<iKVMode> kKorvaneModes(kModeRows);

int KorvaneMain(int argc, TCHAR* argv[])
{
    cProgramStart start;
    start.title = u"Korvane";
    start.failureCode = EXIT_CODE_FAILURE;
    start.lowestPriority = true;
    start.outOfMemoryText = u"*** Fatal exception: Out of memory\n*** Exiting...\n";
    start.outputCheck = eOutputCheck::kNone;
    // The callback refers to this function's own parameters, so it must not be kept beyond the
    // call.
    return RunConsoleProgram(start, [&](cAppInit* app) { return RunMode(argc, argv, *app); });
}

std::unique_ptr<iKVMode> RunModeFactory(int argc, const TCHAR* const argv[])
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
    // With "-m c" the word is "c" and is looked up as a letter; with "--check" the first argument
    // itself is looked up as a long word.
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
    const auto* row = kKorvaneModes.Named(byLetter, word);
    if (!row) {
        Line(eStream::Err, AppString(STR_UNKNOWN_MODE_SPECIFIED) + TSTRING(word));
        Line(eStream::Err, AppString(STR_GET_HELP));
        return nullptr;
    }
    // Without this test, a row that has no factory would be called through a null pointer below.
    if (!row->create) {
        Line(eStream::Err, KorvaneString(STR_KV_ERR_MODE_DOES_NOT_EXIST) + TSTRING(word));
        Line(eStream::Err, AppString(STR_GET_HELP));
        return nullptr;
    }
    return row->create();
}

TSTRING BuildCommandLineEcho(int argc, const TCHAR* const argv[])
{
    TSTRING echo;
    bool mask = false;
    for (int i = 0; i < argc; ++i) {
        // A string view must not be built from null, so a null entry is taken as an empty word and
        // adds just a blank.
        const TSTRINGVIEW word(argv[i] ? argv[i] : u"");
        // The masked word is not itself tested as a switch: "-P -P x" becomes "-P ***** x ", with
        // x shown. The five stars do not depend on the word's length, and the echo ends in a
        // blank.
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

void UnexpectedHandler()
{
    // std::_Exit runs no destructors or exit handlers, so output still pending must be flushed by
    // hand before it.
    FlushText(eStream::Out);
    WriteText(eStream::Err, u"### Internal Error.\n### Unexpected Exception Handler called.\n### Exiting...\n", true);
    std::_Exit(EXIT_CODE_FAILURE);
}

} // namespace korvane
