/*
 * Fills the settings record a mode runs from and holds the checks and warnings made with it.
 * ReadModeConfig has to run before ApplyCommonSwitches, because the switches replace configured
 * values and the two resolve relative paths against different directories. A mode then passes its
 * conditions to TestRequirements, which prints the first failure through ReportInitError. The
 * remaining functions serve the run itself: they unlock the local key, warn about the
 * configuration file or the database, and turn an error into an exit code.
 */
#include "korvane/modesettings.h"
#include "korvane/eventlogentry.h"
#include "korvane/korvaneerrors.h"
#include "korvane/korvanepackage.h"
#include "korvane/policyselection.h"

#include "app/apperrors.h"
#include "app/appinit.h"
#include "app/apppackage.h"
#include "app/configfile.h"
#include "app/configkeys.h"
#include "app/kvutil.h"
#include "core/cmdlineparser.h"
#include "core/errortable.h"
#include "core/fsservices.h"
#include "core/ntmbs.h"
#include "core/usernotify.h"
#include "platform/winmain.h"

#include <climits>

namespace korvane {

namespace {

// --quiet is a second row with the id of --silent, so later code tests one id for both. An empty
// name means the switch lacks that form: -m has no long form and --quiet no short one.
const cSwitchRow kCommonSwitches[] = {
    {SW_HELP, u"?", u"help", cCmdLineParser::NoParams},
    {SW_MODE, u"m", u"", cCmdLineParser::OneParam},
    {SW_VERBOSE, u"v", u"verbose", cCmdLineParser::NoParams},
    {SW_SILENT, u"s", u"silent", cCmdLineParser::NoParams},
    {SW_SILENT, u"", u"quiet", cCmdLineParser::NoParams},
    {SW_LOCAL_PASSPHRASE, u"P", u"local-passphrase", cCmdLineParser::OneParam},
    {SW_POLFILE, u"p", u"polfile", cCmdLineParser::OneParam},
    {SW_CFGFILE, u"c", u"cfgfile", cCmdLineParser::OneParam},
    {SW_SITE_KEYFILE, u"S", u"site-keyfile", cCmdLineParser::OneParam},
    {SW_LOCAL_KEYFILE, u"L", u"local-keyfile", cCmdLineParser::OneParam},
    {SW_DBFILE, u"d", u"dbfile", cCmdLineParser::OneParam},
    {SW_REPORTFILE, u"r", u"kvrfile", cCmdLineParser::OneParam},
};

bool IsSpace(TCHAR c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }

// The value's leading decimal number as the runtime's wide-text-to-integer
// conversion reads it: leading blanks and one sign allowed, reading stops at
// the first character that is not a digit, no digits give 0. A number too
// large for a long saturates, so it is refused as out of range.
long LeadingNumber(const TSTRING& text)
{
    size_t i = 0;
    while (i < text.size() && IsSpace(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
        negative = text[i++] == u'-';
    long value = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        const int digit = text[i] - u'0';
        // Tested before the multiplication, since signed overflow is undefined. With a 32-bit long
        // and a value of 214748364, digit 7 gives a limit of 214748364 and is taken, while digit 8
        // gives 214748363 and saturates.
        if (value > (LONG_MAX - digit) / 10) {
            value = LONG_MAX;
            break;
        }
        value = value * 10 + digit;
    }
    return negative ? -value : value;
}

// "true" in any case turns the flag on; another value leaves it as it was.
void ReadFlagIfTrue(const cConfigFile& config, const TCHAR* key, bool& flag)
{
    TSTRING value;
    if (config.Lookup(key, value) && EqualsIgnoringCase(value, u"true"))
        flag = true;
}

// "true" in any case is on, any other value off; a missing key leaves the
// default.
void ReadFlag(const cConfigFile& config, const TCHAR* key, bool& flag)
{
    TSTRING value;
    if (config.Lookup(key, value))
        flag = EqualsIgnoringCase(value, u"true");
}

void ReadText(const cConfigFile& config, const TCHAR* key, TSTRING& field)
{
    // Looked up into a local, so that a missing key leaves the field's earlier value alone
    // whatever the lookup does to its output.
    TSTRING value;
    if (config.Lookup(key, value))
        field = value;
}

// A path made absolute against the base (empty: the current directory). An
// empty path stays empty: the modes report it as not given.
void MakeAbsolute(TSTRING& path, const TSTRING& base)
{
    if (path.empty())
        return;
    TSTRING full;
    // When no full path can be made, the path stays as given and nothing is reported here.
    if (iFSServices::GetInstance().MakeFullPath(full, path, base))
        path = full;
}

} // namespace

void AddCommonSwitches(cCmdLineParser& parser)
{
    AddSwitches(parser, kCommonSwitches);
    // The exclusion goes by id, so --quiet conflicts with -v as well.
    parser.AddMutEx(SW_VERBOSE, SW_SILENT);
}

void ReadModeConfig(cModeSettings& settings, const cConfigFile& config)
{
    ReadText(config, kCfgPolFile, settings.policyFile);
    ReadText(config, kCfgDbFile, settings.dbFile);
    ReadText(config, kCfgSiteKeyFile, settings.siteKeyFile);
    ReadText(config, kCfgLocalKeyFile, settings.localKeyFile);
    ReadText(config, kCfgReportFile, settings.reportFile);
    ReadText(config, kCfgEditor, settings.editor);
    ReadFlagIfTrue(config, kCfgLatePrompting, settings.latePrompting);
    ReadFlagIfTrue(config, kCfgResetAccessTime, settings.resetAccessTime);
    ReadFlagIfTrue(config, kCfgLooseDirectoryChecking, settings.looseDirectoryChecking);

    TSTRING value;
    settings.emailReportLevel = 3;
    if (config.Lookup(kCfgEmailReportLevel, value)) {
        // Exactly one character is accepted: "4" gives 4, while "5", "03" and an empty value raise
        // the error.
        if (value.size() == 1 && value[0] >= u'0' && value[0] <= u'4')
            settings.emailReportLevel = value[0] - u'0';
        else
            throw eKVInvalidReportLevelCfg(u"Invalid Level: " + value);
    }

    // An unknown name is no error here. It is recorded as MAIL_METHOD_INVALID, kept apart from a
    // missing key, and a mode that needs mail can refuse it in its Init, as the test mode does.
    settings.mailMethod = MAIL_METHOD_NONE;
    if (config.Lookup(kCfgMailMethod, value)) {
        if (EqualsIgnoringCase(value, u"SENDMAIL"))
            settings.mailMethod = MAIL_METHOD_MAIL_PROGRAM;
        else if (EqualsIgnoringCase(value, u"MAPI"))
            settings.mailMethod = MAIL_METHOD_MAPI;
        else if (EqualsIgnoringCase(value, u"SMTP"))
            settings.mailMethod = MAIL_METHOD_SMTP;
        else
            settings.mailMethod = MAIL_METHOD_INVALID;
    }

    if (!config.Lookup(kCfgSmtpHost, settings.smtpHost))
        settings.smtpHost = u"127.0.0.1";

    settings.smtpPort = 25;
    if (config.Lookup(kCfgSmtpPort, value)) {
        const long port = LeadingNumber(value);
        // Checked as a long before the cast, because 65561 would otherwise wrap to 25 in 16 bits.
        // A negative number such as -1 is refused by the same test.
        if (port < 0 || port > 65535)
            throw eKVInvalidPortNumber(value);
        settings.smtpPort = static_cast<uint16_t>(port);
    }

    settings.mailProgram.clear();
    ReadText(config, kCfgMailProgram, settings.mailProgram);
    // This flag defaults to on, so it needs ReadFlag, where "false" can turn it off;
    // ReadFlagIfTrue could only leave it on.
    settings.mailNoViolations = true;
    ReadFlag(config, kCfgMailNoViolations, settings.mailNoViolations);
    settings.syslogReporting = false;
    ReadFlag(config, kCfgSyslogReporting, settings.syslogReporting);

    // Comes after the keys are read, so that configured paths are resolved too. The editor and the
    // mail program are not in the list and stay as written.
    const TSTRING dir = cAppInit::GetExecutableDir();
    for (TSTRING* path : {&settings.policyFile, &settings.dbFile, &settings.siteKeyFile, &settings.localKeyFile,
                          &settings.reportFile})
        MakeAbsolute(*path, dir);
}

void ApplyCommonSwitches(cModeSettings& settings, const cCmdLineParser& parser)
{
    ApplySwitchSettings(parser, SW_VERBOSE, SW_SILENT, settings.verbosity,
                        {{SW_POLFILE, &settings.policyFile},
                         {SW_SITE_KEYFILE, &settings.siteKeyFile},
                         {SW_LOCAL_KEYFILE, &settings.localKeyFile},
                         {SW_DBFILE, &settings.dbFile},
                         {SW_REPORTFILE, &settings.reportFile}});
    // A repeated passphrase switch overwrites the earlier one, and each occurrence is wiped. The
    // text has to be taken before the wipe, which destroys the argument.
    for (cCmdLineIter it(parser); !it.Done(); it.Next()) {
        if (it.ArgId() == SW_LOCAL_PASSPHRASE) {
            settings.localPassphrase = WideToUcs2(it.ParamAt(0));
            settings.localPassphraseGiven = true;
            WipeProgramArgument(it.ParamAt(0));
        }
    }

    // Paths from the configuration were made absolute by ReadModeConfig, so the current directory
    // should matter only for those given as switches.
    for (TSTRING* path : {&settings.policyFile, &settings.siteKeyFile, &settings.localKeyFile, &settings.dbFile,
                          &settings.reportFile})
        MakeAbsolute(*path, TSTRING());

    iUserNotify::GetInstance()->SetVerbosity(settings.verbosity);
    if (settings.localPassphraseGiven)
        settings.latePrompting = false;
}

void ReportInitError(const TSTRING& text) { cKVUtil::DisplayError(eKVInitialization(text)); }

bool TestRequirements(const std::vector<cRequirement>& requirements)
{
    // The caller evaluated every condition and text when it built the list, so a later entry
    // cannot rely on an earlier one having passed.
    for (const cRequirement& requirement : requirements) {
        if (requirement.missing) {
            ReportInitError(requirement.text);
            return false;
        }
    }
    return true;
}

std::vector<cRequirement> RequiredFiles(const cModeSettings& settings, bool report)
{
    std::vector<cRequirement> files{
        {settings.localKeyFile.empty(), AppString(STR_ERR_NO_LOCAL_KEY)},
        {settings.siteKeyFile.empty(), AppString(STR_ERR_NO_SITE_KEY)},
        {settings.policyFile.empty(), AppString(STR_ERR_NO_POLICY_FILE)},
        {settings.dbFile.empty(), AppString(STR_ERR_NO_DB_FILE)},
    };
    if (report)
        files.push_back({settings.reportFile.empty(), AppString(STR_ERR_NO_REPORT_FILE)});
    return files;
}

void TestConfigSignature(const TSTRING& configPath, const TSTRING& siteKeyFile)
{
    // Only a false answer becomes a warning; an exception from the check is not caught here and
    // reaches the caller.
    if (!cKVUtil::CheckCfgSiteKey(configPath, siteKeyFile))
        cKVUtil::DisplayError(eKVCfgUnencrypted(TSTRING(), eError::NON_FATAL | eError::NO_CLOSING_LINE));
}

void UnlockLocalKey(cPrivateKeyHandle& handle, cKeyFile& keyFile, const cModeSettings& settings)
{
    // The flag decides, not the length of the text, so an empty passphrase given on the command
    // line is still passed on and not taken for a missing one.
    cKVUtil::UnlockPrivateKeyHandle(handle, keyFile,
                                    settings.localPassphraseGiven ? settings.localPassphrase.GetCString() : nullptr,
                                    cKVUtil::KEY_LOCAL, cKVUtil::PASSPHRASE_DELAY);
}

void TestDatabaseCreator(const TSTRING& creator)
{
    TSTRING user;
    if (iFSServices::GetInstance().GetCurrentUser(user) && user != creator)
        cKVUtil::DisplayError(eICDifferentUsers(KorvaneString(STR_KV_CREATED_BY) + creator
                                                    + KorvaneString(STR_KV_CURRENT_USER) + user,
                                                eError::NON_FATAL));
}

void WarnUnsignedDatabase(bool passphraseUnused)
{
    if (iUserNotify::GetInstance()->GetVerbosity() >= 1)
        cKVUtil::DisplayError(eKVDbNotEncrypted(TSTRING(), eError::NON_FATAL | eError::NO_CLOSING_LINE));
    // Does not depend on the verbosity test above, so this warning is handed on even in silent
    // mode.
    if (passphraseUnused)
        cKVUtil::DisplayError(eKVPassForUnencryptedDb(TSTRING(), eError::NON_FATAL));
}

int ReportFailedRun(const cModeSettings& settings, const TSTRING& eventText, const eError& error)
{
    // The event carries the message registered for the error's id, while the error object itself
    // goes to the display.
    if (settings.syslogReporting)
        WriteEventLogEntry(EVENT_LEVEL_ERROR, eventText + cErrorMessageTable::GetInstance().Lookup(error.GetErrorId()));
    cKVUtil::DisplayError(error);
    return EXIT_CODE_FAILURE;
}

bool EqualsIgnoringCase(const TSTRING& text, const TCHAR* word)
{
    size_t i = 0;
    for (; i < text.size() && word[i] != 0; ++i) {
        TCHAR x = text[i], y = word[i];
        if (x >= u'A' && x <= u'Z')
            x = static_cast<TCHAR>(x - u'A' + u'a');
        if (y >= u'A' && y <= u'Z')
            y = static_cast<TCHAR>(y - u'A' + u'a');
        if (x != y)
            return false;
    }
    // Both must end together: "tru" stops at 3 with a letter left in the word, and "trues" stops
    // at 4 with one left in the text, so neither equals "true".
    return i == text.size() && word[i] == 0;
}

} // namespace korvane
