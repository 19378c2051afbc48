/*
 * Applies the changes recorded in a report to the database and writes the database back. The
 * settings come either from Init, for a run of its own, or from InitFromCheck, which also lends a
 * database and a report already in memory; Execute loads from disk whatever was not lent. It then
 * lets the editor trim the report, stops early if nothing is left, and passes the rest to Update,
 * which changes the database genre by genre in memory. The file is replaced only as the last step,
 * so a failure in an earlier one leaves it unchanged.
 */
#include "korvane/modedbupdate.h"
#include "korvane/dbupdater.h"
#include "korvane/korvaneerrors.h"
#include "korvane/korvanepackage.h"
#include "korvane/modecheck.h"
#include "korvane/policyselection.h"
#include "korvane/eventlogentry.h"

#include "app/appinit.h"
#include "app/apperrors.h"
#include "app/apppackage.h"
#include "app/datafilelock.h"
#include "app/editorlookup.h"
#include "app/fcodatabasefile.h"
#include "app/fcoreport.h"
#include "app/kvutil.h"
#include "app/textreportviewer.h"
#include "core/cmdlineparser.h"
#include "core/usernotify.h"
#include "crypto/keyfile.h"
#include "fco/fcopropdisplayer.h"
#include "fco/fileutil.h"
#include "fco/genreswitcher.h"
#include "fco/kvfactory.h"
#include "platform/textout.h"

#include <memory>

namespace korvane {

namespace {

const cSwitchRow kUpdateSwitches[] = {
    {SW_MODE_UPDATE, u"", u"update", cCmdLineParser::NoParams},
    {SW_ACCEPT_ALL, u"a", u"accept-all", cCmdLineParser::NoParams},
    {SW_SECURE_MODE, u"Z", u"secure-mode", cCmdLineParser::OneParam},
    {SW_VISUAL, u"V", u"visual", cCmdLineParser::OneParam},
    // No words after the switches.
    {SW_PARAMS, u"", u"", cCmdLineParser::NoParams},
};

// The database keeps the display data the report gathered.
void MergeDisplayer(const cFCOReport& report, int32_t genre, cFCODbGenreHeader& dbHeader)
{
    // A genre that the report lacks, or has no displayer for, leaves the database header
    // untouched. Otherwise a missing displayer is created first, because Merge needs one to merge
    // into.
    cReportGenreIter it(report);
    if (!it.SeekToGenre(genre) || !it.GetGenreHeader()->GetPropDisplayer())
        return;
    if (!dbHeader.GetPropDisplayer())
        dbHeader.SetPropDisplayer(iKVFactory::GetInstance()->CreatePropDisplayer());
    dbHeader.GetPropDisplayer()->Merge(it.GetGenreHeader()->GetPropDisplayer());
}

// The administrator's review of the report: what is unticked leaves it.
void EditReport(const cFCOReportHeader& header, cFCOReport& report, const TSTRING& editor)
{
    try {
        cTextReportViewer viewer(header, report);
        viewer.RunUpdateEditor(editor, 4);
    } catch (...) {
        // Flushing standard output first keeps this message behind the text already printed there.
        // The error is then passed on, so Execute still ends the run through its own handler.
        FlushText(eStream::Out);
        WriteText(eStream::Err, KorvaneString(STR_KV_INTERACTIVE_UPDATE_FAILED) + u"\n", true);
        throw;
    }
}

} // namespace

bool ParseSecureMode(const TSTRING& value, bool& high)
{
    // "high" gives true and "low" gives false; "High" falls through to the message and leaves the
    // caller's value as it was.
    if (value == u"high" || value == u"low") {
        high = value == u"high";
        return true;
    }
    FlushText(eStream::Out);
    WriteText(eStream::Err, KorvaneString(STR_KV_INVALID_PARAMETER) + u" : " + value + u"; must be {high, low}\n", true);
    return false;
}

void cKVModeDbUpdate::InitCmdLineParser(cCmdLineParser& parser)
{
    AddCommonSwitches(parser);
    AddSwitches(parser, kUpdateSwitches);
    parser.AddMutEx(SW_ACCEPT_ALL, SW_VISUAL);
}

bool cKVModeDbUpdate::Init(const cConfigFile& config, const cCmdLineParser& parser)
{
    cSettings& s = mSettings;
    ReadModeConfig(s, config);
    ApplyCommonSwitches(s, parser);
    // The common switches are already applied, so this loop picks out only the mode's own. An
    // editor named with -V replaces the one from the configuration.
    for (cCmdLineIter it(parser); !it.Done(); it.Next()) {
        switch (it.ArgId()) {
        case SW_VISUAL:
            s.editor = it.ParamAt(0);
            break;
        case SW_ACCEPT_ALL:
            s.editReport = false;
            break;
        case SW_SECURE_MODE:
            if (!ParseSecureMode(it.ParamAt(0), s.secureModeHigh))
                return false;
            break;
        default:
            break;
        }
    }
    // The environment is asked only as a last resort, and not at all with -a, since no editor is
    // opened then.
    if (s.editReport && s.editor.empty())
        GetEditorFromEnvironment(s.editor);

    std::vector<cRequirement> required = RequiredFiles(s, true);
    // The condition is true when the editor is missing, so it pairs with the error text to print.
    required.push_back({s.editReport && s.editor.empty(), AppString(STR_ERR_NO_EDITOR)});
    if (!TestRequirements(required))
        return false;
    TestConfigSignature(GetConfigFilePath(), s.siteKeyFile);
    return true;
}

void cKVModeDbUpdate::InitFromCheck(const cCheckSettings& check, cFCODatabaseFile* db, cFCOReportHeader* header,
                                    cFCOReport* report, bool dbWasSigned)
{
    cSettings& s = mSettings;
    s.editReport = true;
    // Any nonzero value selects high; the check's default of 0 therefore lets the update go on
    // past entries that do not fit.
    s.secureModeHigh = check.updateSecureMode != 0;
    s.dbFile = check.dbFile;
    s.localKeyFile = check.localKeyFile;
    s.policyFile = check.policyFile;
    s.reportFile = check.reportFile;
    s.siteKeyFile = check.siteKeyFile;
    s.editor = check.editor;
    s.localPassphrase = check.localPassphrase;
    s.localPassphraseGiven = check.localPassphraseGiven;
    s.verbosity = check.verbosity;
    s.latePrompting = check.latePrompting;
    s.dbWasSigned = dbWasSigned;
    s.database = db;
    s.report = report;
    // Report and header travel as a pair: Execute tests only the report pointer and loads both
    // when it is null.
    s.reportHeader = report ? header : nullptr;
}

int cKVModeDbUpdate::Execute(cErrorQueue* queue)
{
    const cSettings& s = mSettings;
    try {
        cFileUtil::TestFileWritable(s.dbFile);
        // Held from before the database is loaded until after it is saved, so that other holders
        // of this lock cannot change the file between the two.
        const cDataFileLock dbLock(s.dbFile, cDataFileLock::EXCLUSIVE);
        cKeyFile localKey;
        // Needed even for an unsigned database: the public key is passed on when the database and
        // the report are loaded.
        cKVUtil::LoadKeyFile(localKey, s.localKeyFile);

        std::unique_ptr<cFCODatabaseFile> ownDb;
        // The raw pointers let borrowed and loaded objects share the code below. Only the loaded
        // ones are owned here and freed at the end of the block.
        cFCODatabaseFile* db = s.database;
        bool dbSigned = s.dbWasSigned;
        if (!db) {
            ownDb = std::make_unique<cFCODatabaseFile>();
            cKVUtil::LoadDatabase(s.dbFile, *ownDb, localKey.GetPublicKey(), dbSigned);
            db = ownDb.get();
        }
        if (!dbSigned && s.localPassphraseGiven)
            cKVUtil::DisplayError(eKVPassForUnencryptedDb(TSTRING(), eError::NON_FATAL));

        std::unique_ptr<cFCOReport> ownReport;
        std::unique_ptr<cFCOReportHeader> ownHeader;
        cFCOReport* report = s.report;
        cFCOReportHeader* header = s.reportHeader;
        if (!report) {
            ownReport = std::make_unique<cFCOReport>();
            ownHeader = std::make_unique<cFCOReportHeader>();
            bool reportSigned = false;
            cKVUtil::TestReportExists(s.reportFile);
            cKVUtil::LoadReport(s.reportFile, *ownHeader, *ownReport, localKey.GetPublicKey(), reportSigned);
            report = ownReport.get();
            header = ownHeader.get();
        }

        if (s.editReport)
            EditReport(*header, *report, s.editor);
        // Tested after the editing, because unticking can empty the report. Leaving here avoids
        // the passphrase prompt, the backup and the success event.
        if (!ReportHasChanges(*report)) {
            iUserNotify::GetInstance()->Notify(1, u"%s", KorvaneString(STR_KV_REPORT_EMPTY));
            return 0;
        }
        // A nonzero result returns at once, so the success event below is not logged for a refused
        // update.
        const int result = Update(*db, dbSigned, localKey, *report, queue);
        if (result != 0)
            return result;
    } catch (const eError& e) {
        return ReportFailedRun(s, KorvaneString(STR_KV_ELOG_UPDATE_FAILED), e);
    }
    if (s.syslogReporting)
        WriteEventLogEntry(EVENT_LEVEL_SUCCESS, KorvaneString(STR_KV_ELOG_UPDATE) + s.dbFile);
    return 0;
}

int cKVModeDbUpdate::Update(cFCODatabaseFile& db, bool dbSigned, cKeyFile& localKey, cFCOReport& report,
                            cErrorQueue* queue)
{
    const cSettings& s = mSettings;
    if (!dbSigned && iUserNotify::GetInstance()->GetVerbosity() > 0)
        cKVUtil::DisplayError(eKVDbNotEncrypted(TSTRING(), eError::NON_FATAL | eError::NO_CLOSING_LINE));

    cGenreSwitcher& switcher = cGenreSwitcher::GetInstance();
    cDbFileGenreIter dbGenre(db);
    for (cReportGenreIter genre(report); !genre.Done(); genre.Next()) {
        const int32_t id = genre.GetGenre();
        switcher.SelectGenre(id);
        // A report genre the database does not have ends the run in either secure mode. Genres
        // handled before it were changed in memory only, so the file keeps its old content.
        if (!dbGenre.SeekToGenre(id))
            throw eKVDbDoesntHaveGenre(TSTRING(switcher.GenreToString(id, true)));
        cDbUpdater updater(dbGenre.GetDb(), report, queue);
        // The updater runs in both modes, but its false result counts only in high. If the second
        // of two genres does not fit, high returns 8 and the first one's changes are never saved;
        // low carries on and saves both.
        if (!updater.Execute(s.resetAccessTime ? cDbUpdater::FLAG_RESET_ACCESS_TIME : 0) && s.secureModeHigh) {
            WriteText(eStream::Out, KorvaneString(STR_KV_DB_NOT_UPDATED) + u"\n", true);
            return EXIT_CODE_FAILURE;
        }
        MergeDisplayer(report, id, dbGenre.GetGenreHeader());
    }

    db.GetHeader().SetCreator(cKVUtil::GetUserName());
    db.GetHeader().SetLastDBUpdateTime(cAppInit::GetStartTime());
    // The passphrase is asked for only now, after all the work; the old
    // file is backed up only once the key is unsealed.
    cPrivateKeyHandle privateKey;
    if (dbSigned)
        UnlockLocalKey(privateKey, localKey, s);
    cFileUtil::BackupFile(s.dbFile, true);
    // The database keeps the signed or unsigned state it was loaded with; an unsigned one is saved
    // with a null key.
    cKVUtil::SaveDatabase(s.dbFile, db, dbSigned, dbSigned ? privateKey.GetKey() : nullptr);
    privateKey.Release();
    return 0;
}

TSTRING cKVModeDbUpdate::GetModeUsage() { return KorvaneString(STR_KV_USAGE_UPDATE); }

} // namespace korvane
