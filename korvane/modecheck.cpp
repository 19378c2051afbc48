/*
 * Runs an integrity check: compares objects with the database, then saves, mails and prints a
 * report of the differences. Init fills mSettings from the configuration and the command line and
 * refuses combinations that cannot work; Execute relies on those settings. Execute loads the keys
 * and the database, then takes one of two paths: CheckObjectList for objects named on the command
 * line, or CheckPolicySections for the policy. Both run a cCheckEngine per section and fill the
 * same report, which must be complete before it is mailed, signed and saved. An interactive update
 * of the database comes last.
 */
#include "korvane/modecheck.h"
#include "korvane/checkengine.h"
#include "app/editorlookup.h"
#include "korvane/emailreport.h"
#include "korvane/eventlogentry.h"
#include "korvane/korvaneerrors.h"
#include "korvane/korvanepackage.h"
#include "korvane/policyselection.h"

#include "app/appinit.h"
#include "app/apperrors.h"
#include "app/apppackage.h"
#include "app/fcodatabasefile.h"
#include "app/fcoreport.h"
#include "app/kvutil.h"
#include "app/textreportviewer.h"
#include "core/cmdlineparser.h"
#include "core/fsservices.h"
#include "core/usernotify.h"
#include "crypto/keyfile.h"
#include "fco/fcopropdisplayer.h"
#include "fco/fileutil.h"
#include "fco/genreswitcher.h"
#include "fco/kvfactory.h"
#include "platform/nodestructor.h"
#include "platform/textout.h"
#include "policy/policyrule.h"

namespace korvane {

namespace {

// The row with both names empty stands for the words that follow the switches, which Init takes as
// the objects to check.
const cSwitchRow kCheckSwitches[] = {
    {SW_MODE_CHECK, u"", u"check", cCmdLineParser::NoParams},
    {SW_INTERACTIVE, u"I", u"interactive", cCmdLineParser::NoParams},
    {SW_VISUAL, u"V", u"visual", cCmdLineParser::OneParam},
    {SW_NO_TTY_OUTPUT, u"n", u"no-tty-output", cCmdLineParser::NoParams},
    {SW_EMAIL_REPORT, u"M", u"email-report", cCmdLineParser::NoParams},
    {SW_IGNORE, u"i", u"ignore", cCmdLineParser::OneParam},
    {SW_SIGNED_REPORT, u"E", u"signed-report", cCmdLineParser::NoParams},
    {SW_SEVERITY, u"l", u"severity", cCmdLineParser::OneParam},
    {SW_RULE_NAME, u"R", u"rule-name", cCmdLineParser::OneParam},
    {SW_SECTION, u"x", u"section", cCmdLineParser::OneParam},
    {SW_PARAMS, u"", u"", cCmdLineParser::ManyParams},
    {SW_EMAIL_REPORT_LEVEL, u"t", u"email-report-level", cCmdLineParser::OneParam},
};

// The text goes in as an argument and not as the format, so a percent sign in it is printed as it
// stands.
void Notify(const TSTRING& text) { iUserNotify::GetInstance()->Notify(1, u"%s", text); }

TSTRING GenreName(int32_t genre, bool longName)
{
    const TCHAR* name = cGenreSwitcher::GetInstance().GenreToString(genre, longName);
    // Building a string from a null pointer is undefined, so an unknown genre gives an empty name.
    return name ? TSTRING(name) : TSTRING();
}

// After an engine run: the report's genre header gets a displayer of its
// own holding what the database's displayer gathered, and the number of
// objects the engine scanned.
void FillReportGenreHeader(cFCOReport& report, int32_t genre, cFCODbGenreHeader& dbHeader, int scanned)
{
    cReportGenreIter it(report);
    if (!it.SeekToGenre(genre))
        return;
    cFCOReportGenreHeader* header = it.GetGenreHeader();
    // The report gets a displayer that it owns, and the database's is merged into it, so neither
    // depends on the other's lifetime. The database header may have none, in which case the
    // report's stays empty.
    std::unique_ptr<iFCOPropDisplayer> displayer = iKVFactory::GetInstance()->CreatePropDisplayer();
    if (dbHeader.GetPropDisplayer())
        displayer->Merge(dbHeader.GetPropDisplayer());
    header->SetPropDisplayer(std::move(displayer));
    header->SetObjectsScanned(scanned);
}

} // namespace

void cKVModeIC::InitCmdLineParser(cCmdLineParser& parser)
{
    AddCommonSwitches(parser);
    AddSwitches(parser, kCheckSwitches);
    // A rule name and a severity are two ways to pick rules and cannot be combined. A report level
    // needs an e-mail report, and an editor needs interactive mode.
    parser.AddMutEx(SW_SEVERITY, SW_RULE_NAME);
    parser.AddDependency(SW_EMAIL_REPORT_LEVEL, SW_EMAIL_REPORT);
    parser.AddDependency(SW_VISUAL, SW_INTERACTIVE);
}

bool cKVModeIC::Init(const cConfigFile& config, const cCmdLineParser& parser)
{
    cCheckSettings& s = mSettings;
    // The order sets the precedence: the configuration comes first, and the switches read after it
    // overwrite its values.
    ReadModeConfig(s, config);
    ApplyCommonSwitches(s, parser);

    for (cCmdLineIter it(parser); !it.Done(); it.Next()) {
        switch (it.ArgId()) {
        case SW_INTERACTIVE:
            s.interactive = true;
            break;
        case SW_VISUAL:
            s.editor = it.ParamAt(0);
            break;
        case SW_NO_TTY_OUTPUT:
            s.ttyReport = false;
            break;
        case SW_EMAIL_REPORT:
            s.emailReport = true;
            break;
        case SW_IGNORE:
            s.ignoreProperties = it.ParamAt(0);
            break;
        case SW_SIGNED_REPORT:
            s.signedReport = true;
            break;
        case SW_RULE_NAME:
            s.ruleName = it.ParamAt(0);
            break;
        case SW_SECTION:
            s.section = it.ParamAt(0);
            break;
        case SW_PARAMS:
            s.objects.clear();
            for (int i = 0; i < it.NumParams(); ++i)
                s.objects.push_back(it.ParamAt(i));
            break;
        case SW_SEVERITY: {
            const TSTRING& value = it.ParamAt(0);
            // The first character decides: "66" is read as a number and "High" as a name, while
            // "-5" also counts as a name because it does not start with a digit. The separate flag
            // lets 0 be told apart from no number given.
            if (!value.empty() && value[0] >= u'0' && value[0] <= u'9') {
                int32_t number = 0;
                if (!cSeverityLimits().ParseInt(value, &number))
                    throw eICBadSevVal(value);
                s.severityNumber = number;
                s.severityNumberGiven = true;
            } else {
                s.severityName = value;
            }
            break;
        }
        case SW_EMAIL_REPORT_LEVEL: {
            const TSTRING& value = it.ParamAt(0);
            // Exactly one digit from 0 to 4 is accepted: "3" gives 3, while "10" fails on its
            // length and "5" on its value.
            if (value.size() != 1 || value[0] < u'0' || value[0] > u'4')
                throw eKVInvalidReportLevel(u"Invalid Level: " + value);
            s.emailReportLevel = value[0] - u'0';
            break;
        }
        default:
            break;
        }
    }
    // The environment is asked only when nothing has named an editor so far; if it has none
    // either, the first requirement below fails.
    if (s.interactive && s.editor.empty())
        GetEditorFromEnvironment(s.editor);

    std::vector<cRequirement> required = RequiredFiles(s, true);
    // Each row pairs a condition that must not hold with the message for it. The mail rows exclude
    // one another: objects on the command line rule out mailing altogether, and the mail method is
    // looked at only without them, so at most one mail message applies.
    required.insert(required.end(), {
        {s.interactive && s.editor.empty(), AppString(STR_ERR_NO_EDITOR)},
        {s.emailReport && !s.objects.empty(), KorvaneString(STR_KV_ERR_EMAIL_WITH_OBJECTS)},
        {s.emailReport && s.objects.empty() && s.mailMethod == MAIL_METHOD_NONE,
         KorvaneString(STR_KV_ERR_NO_MAIL_METHOD)},
        {s.emailReport && s.objects.empty() && s.mailMethod == MAIL_METHOD_INVALID,
         KorvaneString(STR_KV_ERR_INVALID_MAIL_METHOD)},
        {s.emailReport && s.objects.empty() && s.mailMethod == MAIL_METHOD_MAIL_PROGRAM && s.mailProgram.empty(),
         KorvaneString(STR_KV_ERR_NO_MAIL_PROGRAM)},
    });
    if (!TestRequirements(required))
        return false;
    // Comes after the settings are read, because the site key file that the signature is tested
    // with is one of them.
    TestConfigSignature(GetConfigFilePath(), s.siteKeyFile);
    return true;
}

int cKVModeIC::EngineFlags() const
{
    return (mSettings.resetAccessTime ? cCheckEngine::FLAG_RESET_ACCESS_TIME : 0)
           | (mSettings.looseDirectoryChecking ? cCheckEngine::FLAG_LOOSE_DIRECTORIES : 0);
}

void cKVModeIC::CheckObjectList(cFCODatabaseFile& db, cFCOReport& report, cErrorQueue* queue)
{
    const cCheckSettings& s = mSettings;
    Notify(KorvaneString(STR_KV_IC_OBJECTS_ON_CMDLINE));
    // The rule filters narrow the policy, which this path does not load, so the user is told of
    // each one given that it has no effect.
    if (!s.ruleName.empty())
        Notify(KorvaneString(STR_KV_WARN_RULE_NAME_IGNORED));
    if (s.severityNumberGiven)
        Notify(KorvaneString(STR_KV_WARN_SEVERITY_NUMBER_IGNORED));
    if (!s.severityName.empty())
        Notify(KorvaneString(STR_KV_WARN_SEVERITY_NAME_IGNORED));
    if (!s.section.empty())
        Notify(KorvaneString(STR_KV_WARN_SECTION_IGNORED));

    std::vector<cKVUtil::tSection> sections;
    cKVUtil::SplitObjectList(sections, s.objects);
    cDbFileGenreIter genre(db);
    for (const cKVUtil::tSection& section : sections) {
        if (!genre.SeekToGenre(section.genre)) {
            // A section the database lacks is reported as not fatal, and the remaining sections
            // are still checked.
            cKVUtil::DisplayError(eKVDbDoesntHaveGenre(GenreName(section.genre, true), eError::NON_FATAL));
            continue;
        }
        cGenreSwitcher::GetInstance().SelectGenre(section.genre);
        std::vector<cFCOName> names;
        for (const TSTRING& word : section.names) {
            try {
                names.push_back(cKVUtil::MakeObjectName(word));
            } catch (eError& e) {
                // A word that makes no object name is skipped. The error goes to the run's queue
                // and into the report, so the saved report shows it too.
                e.SetFatality(false);
                queue->Post(e);
                report.GetErrorQueue()->Post(e);
            }
        }
        // The rules come from the database here, and not from the policy file as in
        // CheckPolicySections.
        cCheckEngine engine(section.genre, genre.GetSpecList(), genre.GetDb(), report, queue);
        engine.ExecuteOnObjectList(names, EngineFlags());
        FillReportGenreHeader(report, section.genre, genre.GetGenreHeader(), engine.GetObjectsScanned());
    }
}

bool cKVModeIC::CheckPolicySections(cFCODatabaseFile& db, cFCOReport& report, cErrorQueue* queue)
{
    const cCheckSettings& s = mSettings;
    cGenreSwitcher& switcher = cGenreSwitcher::GetInstance();
    std::vector<cGenreSpecListPair> policy;
    LoadPolicy(policy, s.policyFile, s.siteKeyFile, queue);
    CheckPolicyAgainstDatabase(policy, db);

    // Zero means no restriction. It can serve for that because StringToGenre gives 0 for an
    // unknown name, which is refused below.
    int32_t onlyGenre = 0;
    if (!s.section.empty()) {
        onlyGenre = switcher.StringToGenre(s.section.c_str());
        if (onlyGenre == 0)
            throw eICUnknownGenre(s.section);
        if (!cGenreSwitcher::IsGenreAppropriate(onlyGenre))
            throw eICInappropriateGenre(s.section);
        iUserNotify::GetInstance()->Notify(1, RuntimeFormat(KorvaneString(STR_KV_CHECKING_SECTION_ONLY)),
                                           GenreName(onlyGenre, false));
    }

    bool examined = false;
    cDbFileGenreIter genre(db);
    for (cGenreSpecListPair& section : policy) {
        const int32_t id = section.GetGenre();
        // If the requested section is not in the policy, every entry is skipped here and the
        // method returns false.
        if (onlyGenre != 0 && id != onlyGenre)
            continue;
        switcher.SelectGenre(id);
        if (!genre.SeekToGenre(id)) {
            WriteText(eStream::Err, u"Genre " + GenreName(id, false) + u" not in database; skipping.\n", true);
            continue;
        }
        iUserNotify::GetInstance()->Notify(1, RuntimeFormat(KorvaneString(STR_KV_PROCESSING_GENRE)),
                                           GenreName(id, true));
        // The section's own list, narrowed in place: the policy is read for
        // this check alone.
        cFCOSpecList& specs = section.GetSpecList();
        // The filters work one after another on the same list, so a rule has to pass all that were
        // given. They run before the empty test, which then catches a section they have stripped
        // of its rules.
        if (!s.ignoreProperties.empty())
            IgnoreProperties(specs, s.ignoreProperties);
        if (!s.ruleName.empty())
            KeepRulesNamed(specs, s.ruleName);
        if (s.severityNumberGiven)
            RemoveRulesBelowSeverity(specs, s.severityNumber);
        if (!s.severityName.empty())
            RemoveRulesBelowSeverityName(specs, s.severityName);
        if (specs.IsEmpty()) {
            iUserNotify::GetInstance()->Notify(1, RuntimeFormat(KorvaneString(STR_KV_NO_RULES_IN_SECTION)),
                                               GenreName(id, true));
            continue;
        }
        // Set only once a section has rules and is in the database; Execute mails a report only if
        // this happened at least once.
        examined = true;
        Notify(KorvaneString(STR_KV_INTEGRITY_CHECK));
        cCheckEngine engine(id, specs, genre.GetDb(), report, queue);
        engine.Execute(EngineFlags());
        FillReportGenreHeader(report, id, genre.GetGenreHeader(), engine.GetObjectsScanned());
    }
    return examined;
}

int cKVModeIC::Execute(cErrorQueue* queue)
{
    const cCheckSettings& s = mSettings;
    // Both objects live on the heap so that they can be handed to KeepUntilExit at the end. Moving
    // a unique_ptr leaves the object where it is, so the references below stay valid.
    auto dbObject = std::make_unique<cFCODatabaseFile>();
    auto reportObject = std::make_unique<cFCOReport>();
    cFCODatabaseFile& db = *dbObject;
    cFCOReport& report = *reportObject;
    cFCOReportHeader header;
    cKeyFile localKey;
    cPrivateKeyHandle privateKey;
    bool keyHeld = false;
    bool dbWasSigned = false;
    bool mailFailed = false;
    try {
        // Tested first, so that an unwritable report file is found before the check and not after
        // it.
        cFileUtil::TestFileWritable(s.reportFile);
        cKVUtil::LoadKeyFile(localKey, s.localKeyFile);
        cKVUtil::LoadDatabase(s.dbFile, db, localKey.GetPublicKey(), dbWasSigned);

        TestDatabaseCreator(db.GetHeader().GetCreator());
        if (!dbWasSigned)
            WarnUnsignedDatabase(s.localPassphraseGiven && !s.signedReport);
        // Without late prompting the key is unlocked before the check starts; with it, the
        // unlocking waits until just before the report is saved. keyHeld keeps it from being done
        // twice.
        if (s.signedReport && !s.latePrompting) {
            UnlockLocalKey(privateKey, localKey, s);
            keyHeld = true;
        }

        // Stays false for an object list, which does no harm because Init refuses mailing together
        // with objects.
        bool examined = false;
        if (!s.objects.empty())
            CheckObjectList(db, report, queue);
        else
            examined = CheckPolicySections(db, report, queue);

        // The header and the displayers must be ready here, since mailing, saving and printing all
        // use them.
        FillReportHeaderInfo(&header, s.policyFile, GetConfigFilePath(), s.dbFile, GetCmdLine(),
                             cAppInit::GetStartTime(), db.GetHeader().GetLastDBUpdateTime());
        PrepareReportDisplayers(report);

        if (s.emailReport) {
            // With no section examined there is nothing to mail, which is no
            // failure.
            if (examined)
                mailFailed = !EmailReport(header, report, s);
            else
                Notify(KorvaneString(STR_KV_NOTHING_TO_REPORT));
        }

        if (s.signedReport && !keyHeld) {
            UnlockLocalKey(privateKey, localKey, s);
            keyHeld = true;
        }
        // The backup has to come before SaveReport, which writes to the same path.
        cFileUtil::BackupFile(s.reportFile, true);
        cKVUtil::SaveReport(s.reportFile, header, report, s.signedReport, keyHeld ? privateKey.GetKey() : nullptr);
        privateKey.Release();

        // Printing follows saving, so an error raised here leaves the new report file in place,
        // though the run still counts as failed.
        if (s.ttyReport) {
            Notify(u"\n\n");
            cTextReportViewer(header, report).PrintReportToFile(u"-", 2);
        }
    } catch (const eError& e) {
        // Leaves before the completion notice, the success event and the interactive update, so
        // none of them follows a failed check.
        return ReportFailedRun(s, KorvaneString(STR_KV_ELOG_IC_FAILED), e);
    }

    Notify(KorvaneString(STR_KV_IC_COMPLETE));
    if (s.syslogReporting)
        WriteEventLogEntry(EVENT_LEVEL_SUCCESS, KorvaneString(STR_KV_ELOG_IC) + s.dbFile + u" "
                                  + cTextReportViewer(header, report).MakeSingleLineSummary());

    if (s.interactive) {
        const int updated = RunInteractiveUpdate(s, db, header, report, dbWasSigned, queue);
        // A nonzero result replaces the exit bits computed below.
        if (updated != 0)
            return updated;
    }
    // The mail bit is added to those from the report, so one exit code can tell of both.
    const int exitBits = GetExitBits(report) | (mailFailed ? EXIT_BIT_MAIL_FAILED : 0);
    // The program ends with this run: the database and the report, an
    // object or more per object checked, go with the process.
    KeepUntilExit(std::move(reportObject));
    KeepUntilExit(std::move(dbObject));
    return exitBits;
}

TSTRING cKVModeIC::GetModeUsage() { return KorvaneString(STR_KV_USAGE_CHECK); }

} // namespace korvane
