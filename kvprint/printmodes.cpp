/*
 * Implements the print tool's report, database and help modes. The data modes share one Init,
 * which fills the settings in layers, configuration file first and command line second, so that a
 * switch overrides a configured value, and only then tests them. The database mode's Execute loads
 * the key file, then the database, and prints either all of it or the objects named. The help mode
 * gathers words in Init and turns them into usage texts in Execute.
 */
#include "kvprint/printmodes.h"

#include "app/apperrors.h"
#include "app/appinit.h"
#include "app/apppackage.h"
#include "app/configfile.h"
#include "app/configkeys.h"
#include "app/fcodatabasefile.h"
#include "app/kvutil.h"
#include "app/textoutput.h"
#include "core/cmdlineparser.h"
#include "core/errorqueue.h"
#include "core/fsservices.h"
#include "core/usernotify.h"
#include "crypto/keyfile.h"
#include "db/dbdatasourceiter.h"
#include "fco/fileutil.h"
#include "fco/genreswitcher.h"
#include "kvprint/dbprinter.h"
#include "kvprint/kvprintpackage.h"
#include "platform/textout.h"
#include "platform/winmain.h"

namespace kvprint {

namespace {

using cSwitchRow = cCmdLineSwitch;

// An empty string means the switch lacks that form. SW_SILENT has two rows so that --quiet acts as
// --silent. The mode switches, which the factory has already used, are listed because the parser
// goes over the same arguments again and must accept them.
const cSwitchRow kCommonSwitches[] = {
    {SW_HELP, u"?", u"help", cCmdLineParser::NoParams},
    {SW_MODE, u"m", u"", cCmdLineParser::OneParam},
    {SW_MODE_PRINT_DB, u"", u"print-dbfile", cCmdLineParser::NoParams},
    {SW_MODE_PRINT_REPORT, u"", u"print-report", cCmdLineParser::NoParams},
    {SW_VERBOSE, u"v", u"verbose", cCmdLineParser::NoParams},
    {SW_SILENT, u"s", u"silent", cCmdLineParser::NoParams},
    {SW_SILENT, u"", u"quiet", cCmdLineParser::NoParams},
    {SW_CFGFILE, u"c", u"cfgfile", cCmdLineParser::OneParam},
    {SW_LOCAL_KEYFILE, u"L", u"local-keyfile", cCmdLineParser::OneParam},
    {SW_SITE_KEYFILE, u"S", u"site-keyfile", cCmdLineParser::OneParam},
    {SW_PASSPHRASE, u"P", u"passphrase", cCmdLineParser::OneParam},
};

const cSwitchRow kReportSwitches[] = {
    {SW_REPORTFILE, u"r", u"kvrfile", cCmdLineParser::OneParam},
    {SW_REPORT_LEVEL, u"t", u"report-level", cCmdLineParser::OneParam},
};

// The row without a short or long name takes the words that belong to no switch, here the object
// names.
const cSwitchRow kDbSwitches[] = {
    {SW_DBFILE, u"d", u"dbfile", cCmdLineParser::OneParam},
    {SW_OBJECTS, u"", u"", cCmdLineParser::ManyParams},
};

// The help mode's own rows; each takes the words that follow it.
const cSwitchRow kHelpSwitches[] = {
    {SW_MODE, u"m", u"", cCmdLineParser::ManyParams, true},
    {SW_HELP_WORDS, u"?", u"help", cCmdLineParser::ManyParams},
    {SW_HELP_ALL, u"", u"all", cCmdLineParser::ManyParams},
    {SW_MODE_PRINT_REPORT, u"r", u"print-report", cCmdLineParser::ManyParams},
    {SW_MODE_PRINT_DB, u"d", u"print-dbfile", cCmdLineParser::ManyParams},
};

// A path from the configuration file made absolute against the program's
// directory. An empty path stays empty: Init reports it as not given.
void MakeProgramRelativePath(TSTRING& path)
{
    // The result goes to a separate string, so a path that cannot be made absolute keeps its old
    // text.
    TSTRING full;
    if (!path.empty() && iFSServices::GetInstance().MakeFullPath(full, path, cAppInit::GetExecutableDir()))
        path = full;
}

void ReadPath(const cConfigFile& config, const TCHAR* key, TSTRING& path)
{
    // When the key is absent, the path keeps the value it came with, and that value is then made
    // absolute in the same way.
    TSTRING value;
    if (config.Lookup(key, value))
        path = value;
    MakeProgramRelativePath(path);
}

// The report level of a text that is exactly one of "0" to "4"; -1 else.
int ReportLevelOf(const TSTRING& text)
{
    // The length is tested first, so an empty text is never indexed. "3" gives 3, while "5", "03"
    // and "" give -1.
    return text.size() == 1 && text[0] >= u'0' && text[0] <= u'4' ? text[0] - u'0' : -1;
}

void PrintLine(eStream stream, const TSTRING& text) { WriteText(stream, text + u"\n", true); }

} // namespace

// ---------------------------------------------------------------------------
// Settings

void AddPrintCommonSwitches(cCmdLineParser& parser)
{
    AddSwitches(parser, kCommonSwitches);
    // Tells the parser that -v and -s exclude each other, for both data modes.
    parser.AddMutEx(SW_VERBOSE, SW_SILENT);
}

void WipePrintPassphrase(const cCmdLineParser& parser)
{
    // Goes through the whole line, so a repeated switch is wiped each time. The count is tested
    // because this also runs after a failed parse, when the switch may stand without its word.
    for (cCmdLineIter it(parser); !it.Done(); it.Next())
        if (it.ArgId() == SW_PASSPHRASE && it.NumParams() > 0)
            WipeProgramArgument(it.ParamAt(0));
}

void ReadPrintKeyConfig(cPrintModeSettings& settings, const cConfigFile& config)
{
    ReadPath(config, kCfgLocalKeyFile, settings.localKeyFile);
    ReadPath(config, kCfgSiteKeyFile, settings.siteKeyFile);
}

void ApplyPrintCommonSwitches(cPrintModeSettings& settings, const cCmdLineParser& parser)
{
    // The key paths are passed by address so that a switch can replace what the configuration file
    // gave.
    ApplySwitchSettings(parser, SW_VERBOSE, SW_SILENT, settings.verbosity,
                        {{SW_LOCAL_KEYFILE, &settings.localKeyFile}, {SW_SITE_KEYFILE, &settings.siteKeyFile}});
    // Makes the level known to the whole program; the database mode's Execute reads it back from
    // here, not from the settings.
    iUserNotify::GetInstance()->SetVerbosity(settings.verbosity);
}

// ---------------------------------------------------------------------------
// The data modes

bool cKVPrintDataMode::Init(const cConfigFile& config, const cCmdLineParser& parser)
{
    // The two configuration reads must come before the two switch steps; in the other order, a
    // configured value would replace the one typed on the command line.
    ReadPrintKeyConfig(*mSettings, config);
    ReadConfig(config);
    ApplyPrintCommonSwitches(*mSettings, parser);
    ApplyModeSwitches(parser);

    // Tested only now, so that either source can supply the path. No such test is made for the
    // site key file.
    if (mSettings->localKeyFile.empty()) {
        PrintLine(eStream::Err, AppString(STR_ERR_NO_LOCAL_KEY));
        return false;
    }
    if (mSettings->dataFile.empty()) {
        // Each data mode supplies its own text id, since this code serves both reports and
        // databases.
        PrintLine(eStream::Err, AppString(MissingFileTextId()));
        return false;
    }

    if (!mSettings->configFile.empty()) {
        try {
            // The outcome only leads to a message: neither an unencrypted configuration file nor a
            // key mismatch makes Init return false. Other errors from the check pass out of Init.
            if (!cKVUtil::CheckCfgSiteKey(mSettings->configFile, mSettings->siteKeyFile))
                cKVUtil::DisplayError(eKVCfgUnencrypted(TSTRING(), eError::NON_FATAL | eError::NO_CLOSING_LINE));
        } catch (eKVUtilCfgKeyMismatch& e) {
            // Made non-fatal before it is shown, because the run goes on.
            e.SetFatality(false);
            cKVUtil::DisplayError(e);
        }
    }
    return true;
}

void cKVPrintReportMode::InitCmdLineParser(cCmdLineParser& parser)
{
    AddPrintCommonSwitches(parser);
    AddSwitches(parser, kReportSwitches);
}

TSTRING cKVPrintReportMode::GetModeUsage() { return KvprintString(STR_KVPRINT_USAGE_REPORT); }

void cKVPrintReportMode::ReadConfig(const cConfigFile& config)
{
    TSTRING value;
    if (config.Lookup(kCfgReportFile, value))
        mSettings->dataFile = value;
    // The level used when neither the configuration file nor -t names one.
    mSettings->reportLevel = 3;
    if (config.Lookup(kCfgReportLevel, value)) {
        // A configured level is checked before the switches are applied, so a value such as "7"
        // raises the error even when -t gives a valid level.
        mSettings->reportLevel = ReportLevelOf(value);
        if (mSettings->reportLevel < 0)
            throw eKVPrintInvalidReportLevelCfg(u"Invalid Level: " + value);
    }
    MakeProgramRelativePath(mSettings->dataFile);
}

void cKVPrintReportMode::ApplyModeSwitches(const cCmdLineParser& parser)
{
    for (cCmdLineIter it(parser); !it.Done(); it.Next()) {
        if (it.ArgId() == SW_REPORTFILE) {
            // Taken as typed: unlike a configured path, a relative one is not joined to the
            // program's directory.
            mSettings->dataFile = it.ParamAt(0);
        } else if (it.ArgId() == SW_REPORT_LEVEL) {
            mSettings->reportLevel = ReportLevelOf(it.ParamAt(0));
            if (mSettings->reportLevel < 0)
                throw eKVPrintInvalidReportLevel(u"Invalid Level: " + it.ParamAt(0));
        }
    }
}

int cKVPrintReportMode::MissingFileTextId() const { return STR_ERR_NO_REPORT_FILE; }

void cKVPrintDBMode::InitCmdLineParser(cCmdLineParser& parser)
{
    AddPrintCommonSwitches(parser);
    AddSwitches(parser, kDbSwitches);
}

TSTRING cKVPrintDBMode::GetModeUsage() { return KvprintString(STR_KVPRINT_USAGE_DB); }

void cKVPrintDBMode::ReadConfig(const cConfigFile& config)
{
    TSTRING value;
    if (config.Lookup(kCfgDbFile, value))
        mSettings->dataFile = value;
    // Runs before the switches are applied, so only a configured path is made absolute against the
    // program's directory.
    MakeProgramRelativePath(mSettings->dataFile);
}

void cKVPrintDBMode::ApplyModeSwitches(const cCmdLineParser& parser)
{
    for (cCmdLineIter it(parser); !it.Done(); it.Next()) {
        if (it.ArgId() == SW_DBFILE) {
            mSettings->dataFile = it.ParamAt(0);
        } else if (it.ArgId() == SW_OBJECTS) {
            // Cleared first, so the list holds the words of one entry and not a mix of several.
            mSettings->objectNames.clear();
            for (int i = 0; i < it.NumParams(); ++i)
                mSettings->objectNames.push_back(it.ParamAt(i));
        }
    }
}

int cKVPrintDBMode::MissingFileTextId() const { return STR_ERR_NO_DB_FILE; }

namespace {

// The objects named, grouped by genre, each in detail form. What cannot be
// printed is reported as a warning and the next name or genre follows; an
// unknown section word raises eKVUnknownSectionName.
void PrintNamedObjects(cFCODatabaseFile& db, const std::vector<TSTRING>& names, cErrorBucket* bucket)
{
    std::vector<cKVUtil::tSection> sections;
    cKVUtil::SplitObjectList(sections, names);
    cConsoleTextOutput out(eStream::Out);
    cDbFileGenreIter genre(db);
    for (const cKVUtil::tSection& section : sections) {
        if (!genre.SeekToGenre(section.genre)) {
            const TCHAR* genreName = cGenreSwitcher::GetInstance().GenreToString(section.genre, true);
            // Text already printed goes out before the warning, which keeps the two in order.
            out.Flush();
            cKVUtil::DisplayError(eKVDbDoesntHaveGenre(genreName ? genreName : u"", eError::NON_FATAL));
            continue;
        }
        // Building the view makes this genre current in the genre switcher. It depends on the
        // entry the iterator stands on, so it lives for one round and is gone before the next
        // seek.
        const cDbGenrePrintView view(genre);
        cDbDataSourceIter iter(genre.GetDb(), -1);
        iter.SetErrorBucket(bucket);
        for (const TSTRING& name : section.names) {
            try {
                iter.SeekToFCO(cKVUtil::MakeObjectName(name), false);
                // An entry that exists without object data counts as not found. The error is
                // raised inside the try, so the handler below reports it like any other failure of
                // this name.
                if (iter.Done() || !iter.HasFCOData())
                    throw eKVUtilObjNotInDb(name, eError::NON_FATAL);
                PrintDbObject(iter, view.Displayer(), view.Translator(), out, true);
            } catch (eError& e) {
                // Whatever went wrong with one name, in the search or in the printing, becomes a
                // warning, and the loop takes the next name.
                e.SetFatality(false);
                out.Flush();
                cKVUtil::DisplayError(e);
            }
        }
    }
    // PrintDbObject does not check its writes, so they are checked once here; a failure reaches
    // Execute's handler and gives exit code 1.
    out.CheckWrites();
}

} // namespace

int cKVPrintDBMode::Execute(cErrorQueue* queue)
{
    try {
        const TSTRING& path = mSettings->dataFile;
        // Comes first, so a missing data file is reported before the key file is touched.
        cFileUtil::TestFileExists(path);
        cKeyFile keyFile;
        cKVUtil::LoadKeyFile(keyFile, mSettings->localKeyFile);
        // Stands first in the condition, so the file is examined at every verbosity; only the
        // message depends on a level above 0.
        if (!cKVUtil::IsFileEncrypted(path, cFCODatabaseFile::GetFileHeaderID(), AppString(STR_ERR_DB_READ))
            && iUserNotify::GetInstance()->GetVerbosity() > 0)
            cKVUtil::DisplayError(eKVDbNotEncrypted(TSTRING(), eError::NON_FATAL | eError::NO_CLOSING_LINE));
        cFCODatabaseFile db;
        bool wasSigned = false;
        // Needs the public key from the key file loaded above.
        cKVUtil::LoadDatabase(path, db, keyFile.GetPublicKey(), wasSigned);

        // With names given, names that were not found have been reported as warnings and the exit
        // code stays 0.
        if (!mSettings->objectNames.empty()) {
            PrintNamedObjects(db, mSettings->objectNames, queue);
            return 0;
        }
        // A stored object that could not be read was reported (the queue
        // prints what it is given) and left out: the printout is incomplete.
        const int errorsBefore = queue ? queue->GetNumErrors() : 0;
        cConsoleTextOutput out(eStream::Out);
        PrintDatabaseFile(db, out, queue);
        // The queue may hold errors from before, so only growth counts: 2 before and 3 after gives
        // 1, while 2 and 2 gives 0. Without a queue the result is 0.
        return queue && queue->GetNumErrors() > errorsBefore ? 1 : 0;
    } catch (const eError& e) {
        FlushText(eStream::Out);
        cKVUtil::DisplayError(e);
        return 1;
    }
}

// ---------------------------------------------------------------------------
// Help

void cKVPrintHelpMode::InitCmdLineParser(cCmdLineParser& parser) { AddSwitches(parser, kHelpSwitches); }

bool cKVPrintHelpMode::Init(const cConfigFile&, const cCmdLineParser& parser)
{
    for (cCmdLineIter it(parser); !it.Done(); it.Next()) {
        const int id = it.ArgId();
        if (id == SW_MODE_PRINT_DB || id == SW_MODE_PRINT_REPORT || id == SW_HELP_ALL) {
            // The switch as typed, less its dashes: "--print-report" gives
            // "print-report", "-r" gives "r".
            TSTRING word = it.SwitchText().substr(1);
            // One dash is already gone. A single character left over is a letter switch; anything
            // longer still has its second dash, so "--all" is "-all" here and becomes "all".
            if (word.size() != 1)
                word.erase(0, 1);
            mWords.insert(word);
        }
        // Words after a switch count as much as the switches themselves: "--help r all" adds "r"
        // and "all".
        if (id == SW_MODE || id == SW_HELP_WORDS || id == SW_MODE_PRINT_DB || id == SW_MODE_PRINT_REPORT
            || id == SW_HELP_ALL)
            for (int i = 0; i < it.NumParams(); ++i)
                mWords.insert(it.ParamAt(i));
    }
    return true;
}

int cKVPrintHelpMode::Execute(cErrorQueue*)
{
    auto out = [](const TSTRING& text) { WriteText(eStream::Out, text); };
    out(KvprintString(STR_KVPRINT_BANNER) + u"\n" + AppString(STR_VERSION_LONG) + u"\n");
    // A plain --help leaves no words and gets the short usage text.
    if (mWords.empty()) {
        out(KvprintString(STR_KVPRINT_USAGE));
        return 1;
    }
    // Takes precedence over the other words, so an unknown word beside "all" is not reported.
    if (mWords.count(u"all")) {
        out(KvprintString(STR_KVPRINT_USAGE_REPORT) + KvprintString(STR_KVPRINT_USAGE_DB));
        return 1;
    }
    for (const TSTRING& word : mWords) {
        if (word == u"print-report" || word == u"r") {
            // Both spellings are recorded under the long name, so "r" together with "print-report"
            // prints the text once.
            if (mPrinted.insert(u"print-report").second)
                out(KvprintString(STR_KVPRINT_USAGE_REPORT));
        } else if (word == u"print-dbfile" || word == u"d") {
            if (mPrinted.insert(u"print-dbfile").second)
                out(KvprintString(STR_KVPRINT_USAGE_DB));
        } else {
            // Sends out the help printed so far before the error. An unknown word does not stop
            // the loop.
            FlushText(eStream::Out);
            cKVUtil::DisplayError(eKVPrintInvalidParamHelp(word, eError::NON_FATAL));
            out(u"\n");
        }
    }
    // Help gives 1 on every path, since 0 is kept for a printed report or database and for
    // --version.
    return 1;
}

} // namespace kvprint
