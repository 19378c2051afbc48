/*
 * Supplies the main program with its printed texts and error messages, and brings up the packages
 * it depends on. Two constant tables hold the data: one pairs string ids with texts, the other
 * pairs error classes with theirs. Constructing cKorvanePackage first asks each lower package for
 * its instance and then hands over the error table, while the texts enter the string table in the
 * separate LoadStrings step. Afterwards a text is reached by its id through KorvaneString. Both
 * tables have their row count tested at compile time, so adding or removing a row also means
 * changing the number in its static_assert.
 */
#include "korvane/korvanepackage.h"
#include "korvane/korvaneerrors.h"

#include "app/apppackage.h"
#include "core/corepackage.h"
#include "core/errortable.h"
#include "crypto/cryptopackage.h"
#include "db/hierdatabase.h"
#include "fco/fcopackage.h"
#include "fco/fileutil.h"
#include "fs/fspackage.h"
#include "ntfs/ntfspackage.h"
#include "policy/parserpackage.h"
#include "reg/regpackage.h"

namespace {

// Each row carries its own id, and some texts are only half a sentence. STR_KV_MAPI_UNRECOGNIZED
// ends in an open bracket that STR_KV_MAPI_UNRECOGNIZED_END closes, and the summary pieces fit the
// same way: violations, 3, max severity, 100, close reads ", Violations found (3), Max severity
// (100)". Editing one piece means reading its neighbours too. Texts with %s or %d fix the number,
// type and order of the arguments: STR_KV_IGNORING_RULE takes a string first, then an integer.
// Whether a text ends in a newline is also part of it, since one without leaves the output line
// open.
const cStringTable::cRow kKorvaneStrings[] = {
    {STR_KV_PROGRAM, u"korvane: File integrity assessment application.\n"},
    {STR_KV_USAGE_DBINIT,
     u"Database Initialization mode:\n"
     u"  -m i                 --init\n"
     u"  -v                   --verbose\n"
     u"  -s                   --silent, --quiet\n"
     u"  -c cfgfile           --cfgfile cfgfile\n"
     u"  -p polfile           --polfile polfile\n"
     u"  -d database          --dbfile database\n"
     u"  -S sitekey           --site-keyfile sitekey\n"
     u"  -P passphrase        --local-passphrase passphrase\n"
     u"  -L localkey          --local-keyfile localkey\n"
     u"  -e                   --no-encryption\n"
     u"\n"
     u"The -v and -s options are mutually exclusive.\n"
     u"The -L and -e options are mutually exclusive.\n"
     u"The -P and -e options are mutually exclusive.\n"
     u"\n"},
    {STR_KV_USAGE_CHECK,
     u"Integrity Check mode:\n"
     u"  -m c                 --check\n"
     u"  -I                   --interactive\n"
     u"  -v                   --verbose\n"
     u"  -s                   --silent, --quiet\n"
     u"  -c cfgfile           --cfgfile cfgfile\n"
     u"  -p polfile           --polfile polfile\n"
     u"  -S sitekey           --site-keyfile sitekey\n"
     u"  -L localkey          --local-keyfile localkey\n"
     u"  -d database          --dbfile database\n"
     u"  -r report            --kvrfile report\n"
     u"  -P passphrase        --local-passphrase passphrase\n"
     u"  -n                   --no-tty-output\n"
     u"  -V editor            --visual editor\n"
     u"  -E                   --signed-report\n"
     u"  -R rule              --rule-name rule\n"
     u"  -l {level | name}    --severity {level | name}\n"
     u"  -x section           --section section\n"
     u"  -i list              --ignore list\n"
     u"  -M                   --email-report\n"
     u"  -t { 0|1|2|3|4 }     --email-report-level { 0|1|2|3|4 }\n"
     u"[object1 [object2...]]\n"
     u"\n"
     u"The -v and -s options are mutually exclusive.\n"
     u"The -l and -R options are mutually exclusive.\n"
     u"The -P option is only valid with -E or -I.\n"
     u"The -V option is only valid with -I.\n"
     u"The -t option is only valid with -M.\n"
     u"Specifying objects overrides the -l and -R options.\n"
     u"\n"},
    {STR_KV_USAGE_UPDATE,
     u"Database Update mode:\n"
     u"  -m u                 --update\n"
     u"  -v                   --verbose\n"
     u"  -s                   --silent, --quiet\n"
     u"  -c cfgfile           --cfgfile cfgfile\n"
     u"  -p polfile           --polfile polfile\n"
     u"  -S sitekey           --site-keyfile sitekey\n"
     u"  -L localkey          --local-keyfile localkey\n"
     u"  -d database          --dbfile database\n"
     u"  -r report            --kvrfile report\n"
     u"  -P passphrase        --local-passphrase passphrase\n"
     u"  -V editor            --visual editor\n"
     u"  -a                   --accept-all\n"
     u"  -Z {low | high}      --secure-mode {low | high}\n"
     u"\n"
     u"The -v and -s options are mutually exclusive.\n"
     u"The -a and -V options are mutually exclusive.\n"
     u"\n"},
    {STR_KV_USAGE_POLUPDATE,
     u"Policy Update mode:\n"
     u"  -m p                 --update-policy\n"
     u"  -v                   --verbose\n"
     u"  -s                   --silent, --quiet\n"
     u"  -c cfgfile           --cfgfile cfgfile\n"
     u"  -p polfile           --polfile polfile\n"
     u"  -S sitekey           --site-keyfile sitekey\n"
     u"  -L localkey          --local-keyfile localkey\n"
     u"  -d database          --dbfile database\n"
     u"  -P passphrase        --local-passphrase passphrase\n"
     u"  -Q passphrase        --site-passphrase passphrase\n"
     u"  -Z {low | high}      --secure-mode {low | high}\n"
     u"policyfile.txt\n"
     u"\n"
     u"The -v and -s options are mutually exclusive.\n"
     u"\n"},
    {STR_KV_USAGE_TEST,
     u"Test mode:\n"
     u"  -m t                 --test\n"
     u"  -e admin@example.com --email admin@example.com\n"
     u"\n"
     u"  -e \"MAPI Name\"       --email \"MAPI Name\"\n"
     u"Only one address may be entered.\n"
     u"\n"},
    {STR_KV_USAGE_GENERAL,
     u"Usage:\n"
     u"\n"
     u"Database Initialization:  korvane [-m i|--init] [options]\n"
     u"Integrity Checking:  korvane [-m c|--check] [object1 [object2...]]\n"
     u"Database Update:  korvane [-m u|--update]\n"
     u"Policy Update:  korvane [-m p|--update-policy] policyfile.txt\n"
     u"Test:  korvane [-m t|--test] --email address\n"
     u"\n"
     u"Type 'korvane [mode] --help' OR\n"
     u"'korvane --help mode [mode...]' OR\n"
     u"'korvane --help all' for extended help\n"},
    {STR_KV_INTEGRITY_CHECK, u"Performing integrity check...\n"},
    {STR_KV_IC_COMPLETE, u"Integrity check complete.\n"},
    {STR_KV_IC_OBJECTS_ON_CMDLINE, u"Integrity checking objects specified on command line...\n"},
    {STR_KV_CHECKING_RULES_NAMED, u"Checking rules named: "},
    {STR_KV_CHECKING_SECTION_ONLY, u"Checking section %s only.\n"},
    {STR_KV_CHECKING_SEVERITY, u"Checking rules at or above severity level: "},
    {STR_KV_IGNORING_RULE, u"Ignoring rule %s (severity %d)\n"},
    {STR_KV_WARN_SEVERITY_NUMBER_IGNORED, u"Warning: Severity number specified on command line will be ignored.\n"},
    {STR_KV_WARN_SEVERITY_NAME_IGNORED, u"Warning: Severity name specified on command line will be ignored.\n"},
    {STR_KV_WARN_RULE_NAME_IGNORED, u"Warning: Rule name specified on command line will be ignored.\n"},
    {STR_KV_WARN_SECTION_IGNORED, u"Warning: Section name specified on command line will be ignored.\n"},
    {STR_KV_NOTHING_TO_REPORT, u"Nothing to report, no email sent.\n"},
    {STR_KV_NO_EMAIL_RECIPIENTS, u"No email recipients specified, no email sent.\n"},
    {STR_KV_PU_PROCESSING_SECTION, u"======== Policy Update: Processing section %s.\n"},
    {STR_KV_PU_STEP1, u"======== Step 1: Gathering information for the new policy.\n"},
    {STR_KV_PU_STEP2, u"======== Step 2: Updating the database with new objects.\n"},
    {STR_KV_PU_STEP3, u"======== Step 3: Pruning unneeded objects from the database.\n"},
    {STR_KV_PU_ADDING_SECTION, u"======== Policy Update: Adding section %s.\n"},
    {STR_KV_CONFLICTING_PROPS, u"Conflicting properties for object "},
    {STR_KV_PROCESSING_GENRE, u"*** Processing %s ***\n"},
    {STR_KV_SUMMARY_ALERT, u"alert Korvane: "},
    {STR_KV_SUMMARY_CLOSE, u")"},
    {STR_KV_SUMMARY_VIOLATIONS, u", Violations found ("},
    {STR_KV_SUMMARY_MAX_SEVERITY, u"), Max severity ("},
    {STR_KV_SUMMARY_RULE_VIOLATED, u", Rule Violated ("},
    {STR_KV_SUMMARY_FILE, u"), File ("},
    {STR_KV_SUMMARY_SEVERITY, u"), Severity ("},
    {STR_KV_MAPI_AMBIGUOUS_RECIPIENT,
     u"A recipient matched more than one of the recipient descriptor structures. No message was sent.\n"
     u"(MAPI error: MAPI_E_AMBIGUOUS_RECIPIENT)"},
    {STR_KV_MAPI_ATTACHMENT_NOT_FOUND,
     u"The specified attachment was not found. No message was sent.\n(MAPI error: MAPI_E_ATTACHMENT_NOT_FOUND)"},
    {STR_KV_MAPI_ATTACHMENT_OPEN_FAILURE,
     u"The specified attachment could not be opened. No message was sent.\n"
     u"(MAPI error: MAPI_E_ATTACHMENT_OPEN_FAILURE)"},
    {STR_KV_MAPI_BAD_RECIPTYPE,
     u"The type of a recipient was not MAPI_TO, MAPI_CC, or MAPI_BCC. No message was sent.\n"
     u"(MAPI error: MAPI_E_BAD_RECIPTYPE)"},
    {STR_KV_MAPI_FAILURE, u"One or more unspecified errors occurred. No message was sent.\n(MAPI error: MAPI_E_FAILURE)"},
    {STR_KV_MAPI_INSUFFICIENT_MEMORY,
     u"There was insufficient memory to proceed. No message was sent.\n(MAPI error: MAPI_E_INSUFFICIENT_MEMORY)"},
    {STR_KV_MAPI_INVALID_RECIPS,
     u"One or more recipients were invalid or did not resolve to any address.\n(MAPI error: MAPI_E_INVALID_RECIPS)"},
    {STR_KV_MAPI_LOGIN_FAILURE,
     u"There was no default logon, and the user failed to log on successfully when the logon dialog box was "
     u"displayed. No message was sent.\n(MAPI error: MAPI_E_LOGIN_FAILURE)"},
    {STR_KV_MAPI_TEXT_TOO_LARGE,
     u"The text in the message was too large. No message was sent.\n(MAPI error: MAPI_E_TEXT_TOO_LARGE)"},
    {STR_KV_MAPI_TOO_MANY_FILES,
     u"There were too many file attachments. No message was sent.\n(MAPI error: MAPI_E_TOO_MANY_FILES)"},
    {STR_KV_MAPI_TOO_MANY_RECIPIENTS,
     u"There were too many recipients. No message was sent.\n(MAPI error: MAPI_E_TOO_MANY_RECIPIENTS)"},
    {STR_KV_MAPI_UNKNOWN_RECIPIENT,
     u"A recipient did not appear in the address list. No message was sent.\n(MAPI error: MAPI_E_UNKNOWN_RECIPIENT)"},
    {STR_KV_MAPI_USER_ABORT,
     u"The user canceled one of the dialog boxes. No message was sent.\n(MAPI error: MAPI_E_USER_ABORT)"},
    {STR_KV_MAPI_UNRECOGNIZED, u"MAPI returned a unrecognized error ("},
    {STR_KV_MAPI_UNRECOGNIZED_END, u")."},
    {STR_KV_SMTP_SERVER, u"Server: "},
    {STR_KV_SMTP_ERROR_NUMBER, u"Error Number:"},
    {STR_KV_SMTP_COMMAND, u"Command: "},
    {STR_KV_ERR_EMAIL_WITH_OBJECTS, u"Email reporting cannot be specified when checking a list of objects."},
    {STR_KV_ERR_NO_MAIL_METHOD, u"No mail method specified in configuration file."},
    {STR_KV_ERR_INVALID_MAIL_METHOD, u"Invalid mail method in configuration file."},
    {STR_KV_ERR_MAPI_UNSUPPORTED, u"Configuration option MAILMETHOD=MAPI is not supported on this platform."},
    {STR_KV_ERR_NO_MAIL_PROGRAM, u"Mail method is set to SENDMAIL but MAILPROGRAM was not defined in configuration file"},
    {STR_KV_ERR_NO_TEST_MODE, u"No test area specified."},
    {STR_KV_GENERATING_DB, u"Generating the database...\n"},
    {STR_KV_INIT_SUCCESS, u"The database was successfully generated.\n"},
    {STR_KV_CREATED_BY, u"Created by: "},
    {STR_KV_CURRENT_USER, u"\nCurrent user: "},
    {STR_KV_NO_RULES_IN_SECTION, u"No rules to check for section %s.\n"},
    {STR_KV_INVALID_PARAMETER, u"Invalid parameter."},
    {STR_KV_INTERACTIVE_UPDATE_FAILED, u"Interactive Update failed."},
    {STR_KV_REPORT_EMPTY, u"The report contains no new data, the database will not be updated.\n"},
    {STR_KV_DB_NOT_UPDATED, u"The database was not updated. "},
    {STR_KV_POLUPDATE_NOT_ALTERED, u"Policy update failed; policy and database files were not altered."},
    {STR_KV_IGNORING_PROPS, u"Ignoring properties: "},
    {STR_KV_ERR_MODE_DOES_NOT_EXIST, u"Error, mode does not exist: "},
    {STR_KV_NAME, u"korvane"},
    {STR_KV_ELOG_INIT, u"Database initialized: "},
    {STR_KV_ELOG_IC, u"Integrity Check Complete: "},
    {STR_KV_ELOG_UPDATE, u"Database Update Complete: "},
    {STR_KV_ELOG_POLUPDATE, u"Policy Update Complete: "},
    {STR_KV_ELOG_INIT_FAILED, u"Database initialization Failed: "},
    {STR_KV_ELOG_IC_FAILED, u"Integrity Check Failed: "},
    {STR_KV_ELOG_UPDATE_FAILED, u"Database Update Failed: "},
    {STR_KV_ELOG_POLUPDATE_FAILED, u"Policy Update Failed: "},
    {STR_KV_TEST_EMAIL_TO, u"Sending a test message to:"},
    {STR_KV_TEST_EMAIL_SUBJECT, u"Test email message from Korvane"},
    {STR_KV_TEST_EMAIL_BODY, u"If you receive this message, email notification from korvane is working correctly."},
    {STR_KV_EMAIL_SUBJECT_START, u"Korvane report (violation count "},
    {STR_KV_EMAIL_SUBJECT_SEVERITY, u") (max severity "},
    {STR_KV_EMAIL_SUBJECT_END, u")"},
    {STR_KV_EMAIL_REPORT_TO, u"Emailing the report to:"},
    {STR_KV_EMAIL_FROM, u"korvane@"},
    {STR_KV_EMAIL_BEGIN, u"Beginning email reporting..."},
    {STR_KV_EMAIL_NO_VIOLATION_RULES, u"Rules with no violations or errors:"},
    {STR_KV_EMAIL_NO_RECIPIENTS, u"No email recipients specified in policy file; no email sent."},
    {STR_KV_EMAIL_NO_VIOLATIONS_TO, u"Emailing \"no violations\" message to:"},
    {STR_KV_EMAIL_NO_VIOLATIONS_SUBJECT, u"Korvane found no violations"},
    {STR_KV_EMAIL_FAILED, u"Email reporting failed."},
    {STR_KV_EMAIL_TEST_FAILED, u"Email test failed."},
    {STR_KV_VELMOX_VERBOSITY, u"Error: velmox verbosity must be 1 or 2. "},
    {STR_KV_VELMOX_VERBOSITY_WITHOUT, u"Error: --velmox-verbosity specified without --velmox. "},
    {STR_KV_PROCESSING, u"Processing: "},
    {STR_KV_CHECKING, u"Checking: "},
    {STR_KV_CHECKING_RULE, u"Checking rule: "},
    {STR_KV_DBUPDATE_MODIFYING, u"Database update: Modifying record "},
    {STR_KV_DBUPDATE_ADDING, u"Database update: Adding record "},
    {STR_KV_DBUPDATE_REMOVING, u"Database update: Removing record "},
    {STR_KV_GENERATING_INFO_FOR, u"Generating information for: "},
};

// The position of a row matters as well as its content: the first 44 keep a fixed order, so a new
// class goes at the end, as the two SMTP reply errors do at indexes 44 and 45, and not beside its
// relatives. Texts that end in a colon and a blank, such as those closing with "Object name: ",
// are lead-ins for a detail that follows, so the trailing blank must stay. The ranges [0-4] and
// [0-65535] are plain words here and enforce nothing; if an accepted range changes, these texts
// have to change with it, and so does the level list in the check mode's usage.
const cErrorRow kKorvaneErrors[] = {
    KV_ERROR_ROW(eMailMessageError, u"Mail message error."),
    KV_ERROR_ROW(eMailSMTPWinsockDidNotStart, u"An internet connection could not be found."),
    KV_ERROR_ROW(eMailSMTPWinsockUnloadable, u"WSOCK32.DLL could not be loaded."),
    KV_ERROR_ROW(eMailSMTPWinsockCleanup, u"The internet connection could not be terminated properly."),
    KV_ERROR_ROW(eMailSMTPIPUnresolvable, u"The IP address could not be resolved: "),
    KV_ERROR_ROW(eMailSMTPSocket, u"Socket for an SMTP connection could not be created."),
    KV_ERROR_ROW(eMailSMTPOpenConnection, u"The SMTP connection could not be established."),
    KV_ERROR_ROW(eMailSMTPCloseConnection, u"The SMTP connection could not be properly closed."),
    KV_ERROR_ROW(eMailSMTPServer, u"The SMTP server returned an error."),
    KV_ERROR_ROW(eMailMAPINotAvailable, u"MAPI is not available."),
    KV_ERROR_ROW(eMailMAPIUnload, u"MAPI32.DLL could not be loaded."),
    KV_ERROR_ROW(eMailMAPISend, u"Sending message via MAPI failed."),
    KV_ERROR_ROW(eMailPipedOpen, u"Problem opening mail pipe."),
    KV_ERROR_ROW(eMailPipedWrite, u"Problem writing to mail pipe."),
    KV_ERROR_ROW(eMailPipedCmdFailed, u"Execution of mail program failed."),
    KV_ERROR_ROW(ePolicyUpdate, u"Policy Update"),
    KV_ERROR_ROW(ePolicyUpdateAddedFCO,
                 u"Policy Update Added Object.\nAn object has been added since the database was last updated.\n"
                 u"Object name: "),
    KV_ERROR_ROW(ePolicyUpdateRemovedFCO,
                 u"Policy Update Removed Object.\nAn object has been removed since the database was last updated.\n"
                 u"Object name: "),
    KV_ERROR_ROW(ePolicyUpdateChangedFCO,
                 u"Policy Update Changed Object.\nAn object has been changed since the database was last updated.\n"
                 u"Object name: "),
    KV_ERROR_ROW(eUpdateDb, u"Database Update"),
    KV_ERROR_ROW(eUpdateDbAddedFCO,
                 u"Database Update Addition.\nThe report may be out of sync with current database.\n"
                 u"The report indicates an object has been added but the object is already in the database.\n"
                 u"Object name: "),
    KV_ERROR_ROW(eUpdateDbRemovedFCO,
                 u"Database Update Object Not Found.\nThe report may be out of sync with current database.\n"
                 u"The report indicates that an object has been removed but the object is not in the database.\n"
                 u"Object name: "),
    KV_ERROR_ROW(eUpdateDbChangedFCO,
                 u"Database Update Old Property Mismatch.\nThe report may be out of sync with current database.\n"
                 u"The old properties for an object do not match the properites stored in the database.\n"
                 u"Object name: "),
    KV_ERROR_ROW(eIC, u"Integrity Check"),
    KV_ERROR_ROW(eICFCONotInSpec,
                 u"Integrity Check Internal Error.\nObject to be checked is not in any database rules.\n"),
    KV_ERROR_ROW(eICFCONotInDb, u"Integrity Check Internal Error.\nObject to be checked is not in database.\n"),
    KV_ERROR_ROW(eICFCOCreate,
                 u"Integrity Check Internal Error.\nObject to be checked could not be created in the database.\n"),
    KV_ERROR_ROW(eICBadPol, u"Policy file does not match policy used to create database."),
    KV_ERROR_ROW(eICUnknownGenre, u"Invalid section specified on the command line."),
    KV_ERROR_ROW(eICBadSevVal, u"Invalid severity level specified on the command line."),
    KV_ERROR_ROW(eICInappropriateGenre, u"Inappropriate section specified on the command line."),
    KV_ERROR_ROW(eICDifferentUsers, u"Current user differs from one who created database."),
    KV_ERROR_ROW(eICMismatchingParams, u"Mismatch in specified command line parameters: "),
    KV_ERROR_ROW(eKVInvalidConfigFileKey, u"Configuration file contains an invalid variable."),
    KV_ERROR_ROW(eKVPassForUnencryptedDb, u"Passphrase specified for an unencrypted database file."),
    KV_ERROR_ROW(eKVHelpInvalidModeSwitch, u"Invalid mode parameter to help: "),
    KV_ERROR_ROW(eKVInitialization, u"Korvane initialization error."),
    KV_ERROR_ROW(eKVInvalidReportLevel, u"Invalid reporting level specified.\nValid levels: [0-4]\n"),
    KV_ERROR_ROW(eKVInvalidReportLevelCfg, u"Invalid reporting level in configuration file\nValid levels: [0-4]\n"),
    KV_ERROR_ROW(eKVInvalidPortNumber, u"Invalid SMTP port number.\nValid ports: [0-65535]\n"),
    KV_ERROR_ROW(eVelmoxError, u"VELMOX error."),
    KV_ERROR_ROW(eVelmoxCouldntOpenPipe, u"VELMOX executable not found: "),
    KV_ERROR_ROW(eVelmoxCouldntWritePipe, u"There was a problem writing to velmox: "),
    KV_ERROR_ROW(eVelmoxCmdFailed, u"VELMOX exited with non-zero status: "),
    // Beyond the fixed order: an SMTP server that gave no reply at all.
    KV_ERROR_ROW(eMailSMTPNoReply, u"The SMTP server sent no reply in the time allowed."),
    KV_ERROR_ROW(eMailSMTPConnectionClosed, u"The SMTP server closed the connection without a reply."),
};

// The array is declared without a size, so the division yields the number of rows actually
// written: 44 in the fixed order plus 2 after them gives 46. A row lost or added by accident stops
// the build instead of showing up as an error class without its text at run time. Only the count
// is tested, so two rows that trade places still pass and the order has to be kept by hand. When a
// class is added, change both the number and the sum in the message.
static_assert(sizeof(kKorvaneErrors) / sizeof(kKorvaneErrors[0]) == 46, "the program has 44 + 2 error classes");
// The ids run from 0 to 102 without a gap, which makes 103 rows. The test sees the number of rows,
// not their ids: a table where one id occurs twice and another not at all still counts 103 and
// compiles. It doesn't look at the enum either, so a new id 103 declared in the header without a
// row here also compiles, and asking for it would find no text from this table. Add the id, the
// row and the new count of 104 together.
static_assert(sizeof(kKorvaneStrings) / sizeof(kKorvaneStrings[0]) == 103, "the program has 103 texts");

} // namespace

// Works through side effects: every GetInstance result is dropped, because the calls are made to
// have the packages exist before the program's own part is set up. All of them are brought up
// whatever mode is going to run. Nothing in this body may print through KorvaneString, since that
// goes back to cKorvanePackage::GetInstance while this very instance is still being built. Should
// one of the steps throw, the ones after it don't run, and the program's own error texts are then
// not registered. The string table is not filled here; that is left to LoadStrings.
cKorvanePackage::cKorvanePackage()
{
    // The foundation package comes first, as the base the others are brought up on. A package
    // added to this list belongs after the ones it relies on, since the calls run strictly from
    // top to bottom.
    cFoundationPackage::GetInstance();
    cHierDbPackage::GetInstance();
    cCryptoPackage::GetInstance();
    cParserPackage::GetInstance();
    cAppLibPackage::GetInstance();
    // The object model precedes the three genre packages below (NTFS, registry and file system),
    // which build on it. Keep a further genre package between this call and the file utilities, so
    // that the general part is up before the special ones.
    cFCOPackage::GetInstance();
    cNTFSPackage::GetInstance();
    cRegPackage::GetInstance();
    cFSPackage::GetInstance();
    cFileUtilPackage::GetInstance();
    // Last on purpose: the program's own rows are added only when every package above has been
    // brought up. Moving this up would change the sequence in which this table is registered
    // relative to whatever those packages set up for themselves.
    RegisterErrors();
}

// Static, and it reads nothing but the constant table, so it needs no instance and can be called
// without bringing up the packages. The constructor already makes this call, so calling it by hand
// in a program that also creates the package hands the same 46 rows over a second time. The array
// is passed whole with no separate count, so a new row needs no change here, only in the table and
// its static_assert. The table has internal linkage, which makes this function the way for other
// code to get the rows registered.
void cKorvanePackage::RegisterErrors() { RegisterErrorRows(kKorvaneErrors); }

// Puts the 103 rows into this package's string table, where GetString looks them up by id:
// KorvaneString(70) is meant to give "korvane" because that row carries STR_KV_NAME, not because
// of where it stands in the array. Until this has run, the table holds none of these texts, and
// the constructor doesn't run it. Unlike RegisterErrors it is not static, because it fills the
// instance it is called on.
void cKorvanePackage::LoadStrings() { InsertRows(kKorvaneStrings); }
