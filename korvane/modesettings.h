// What every mode of the main program works from: the settings record, the
// switches all modes share and the configuration keys they read. Settings
// come in three layers, each overriding the one before: the record's
// defaults, the configuration file, the command line.
#pragma once

#include "core/cmdlineparser.h"
#include "core/ucs2string.h"
#include "platform/tchar.h"

#include <cstdint>
#include <vector>

class cConfigFile;
class eError;
class cKeyFile;
class cPrivateKeyHandle;

namespace korvane {

// Switch ids of the main program. 2 to 6 are the long mode words each mode
// registers, 39 the words after the switches; the rest belong to the modes
// that name them.
enum : int {
    SW_HELP = 0,
    SW_MODE = 1,
    SW_MODE_INIT = 2,
    SW_MODE_CHECK = 3,
    SW_MODE_UPDATE = 4,
    SW_MODE_UPDATE_POLICY = 5,
    SW_MODE_TEST = 6,
    SW_VERBOSE = 12,
    SW_SILENT = 13,
    SW_POLFILE = 14,
    SW_CFGFILE = 15,
    SW_SITE_KEYFILE = 16,
    SW_LOCAL_KEYFILE = 17,
    SW_DBFILE = 18,
    SW_REPORTFILE = 19,
    SW_LOCAL_PASSPHRASE = 35,
    SW_PARAMS = 39,
};

// How mail leaves the machine (MAILMETHOD).
enum : int {
    MAIL_METHOD_NONE = 0,         // no MAILMETHOD given
    MAIL_METHOD_INVALID = 1,      // a value that names no method
    MAIL_METHOD_SMTP = 2,         // "SMTP"
    MAIL_METHOD_MAIL_PROGRAM = 3, // "SENDMAIL": MAILPROGRAM on a pipe
    MAIL_METHOD_MAPI = 4,         // "MAPI"
};

struct cModeSettings {
    virtual ~cModeSettings() = default;

    int verbosity = 1; // 0 silent, 1 normal, 2 verbose
    cUcs2String localPassphrase;
    bool localPassphraseGiven = false;
    TSTRING policyFile;
    TSTRING siteKeyFile;
    TSTRING localKeyFile;
    TSTRING dbFile;
    TSTRING reportFile;
    TSTRING editor;
    bool latePrompting = false;
    bool looseDirectoryChecking = false;
    bool resetAccessTime = false;
    bool syslogReporting = false;
    int emailReportLevel = 3;
    int mailMethod = MAIL_METHOD_NONE;
    TSTRING smtpHost;
    uint16_t smtpPort = 25;
    TSTRING mailProgram;
    bool mailNoViolations = true;
};

// One row of a mode's switch table; none may be repeated.
using cSwitchRow = cCmdLineSwitch;

// Registers the switches every mode but help and version shares, and the
// exclusion of -v and -s.
void AddCommonSwitches(cCmdLineParser& parser);

// Reads the configuration keys into the record, then makes the five paths
// (policy, database, site key, local key, report) absolute against the
// directory that holds the program. Raises eKVInvalidReportLevelCfg for an
// EMAILREPORTLEVEL other than 0 to 4 and eKVInvalidPortNumber for an
// SMTPPORT outside 0 to 65535.
void ReadModeConfig(cModeSettings& settings, const cConfigFile& config);

// Applies the common switches in command-line order, makes the paths given
// on the command line absolute against the current directory, sets the
// process-wide verbosity and, when a passphrase was given on the command
// line, turns late prompting off. A passphrase is taken into the record and
// wiped from the process's arguments.
void ApplyCommonSwitches(cModeSettings& settings, const cCmdLineParser& parser);

// The tests every mode's Init makes of its settings.
//
// Prints the initialization error whose message is the text, as a failed
// Init does before it answers false.
void ReportInitError(const TSTRING& text);
// A setting a mode cannot run without: whether it is missing, and the text
// that says so.
struct cRequirement {
    bool missing;
    TSTRING text;
};
// In order: the first missing setting's initialization error is printed
// and the answer is false; true when none is missing.
bool TestRequirements(const std::vector<cRequirement>& requirements);
// The files every mode but help and test needs, in the order they are
// tested: local key, site key, policy and database file, and the report
// file when asked for.
std::vector<cRequirement> RequiredFiles(const cModeSettings& settings, bool report);
// The configuration file tested against the site key: a file that is not
// signed gives the warning eKVCfgUnencrypted; one signed by another key, or
// that cannot be read, raises its error.
void TestConfigSignature(const TSTRING& configPath, const TSTRING& siteKeyFile);
// Unseals the local key file's private key into the handle: with the
// passphrase given on the command line, else the user is asked. Raises
// what cKVUtil::UnlockPrivateKeyHandle raises.
void UnlockLocalKey(cPrivateKeyHandle& handle, cKeyFile& keyFile, const cModeSettings& settings);

// Warns (eICDifferentUsers, non-fatal) when the current user is known and is
// not the one who last wrote the database.
void TestDatabaseCreator(const TSTRING& creator);
// The warnings about a database that is not signed: eKVDbNotEncrypted at
// verbosity 1 or more, then eKVPassForUnencryptedDb (non-fatal) when a
// passphrase was given that nothing will use.
void WarnUnsignedDatabase(bool passphraseUnused);

// The end of a run that an error stopped: with event-log reporting on, an
// error event of the text followed by the error's registered text; then the
// error printed. Answers the exit code of a failed run, 8.
int ReportFailedRun(const cModeSettings& settings, const TSTRING& eventText, const eError& error);

// Whether the text is the word, ASCII letters compared without case (the
// words of the configuration keys and switches are ASCII).
bool EqualsIgnoringCase(const TSTRING& text, const TCHAR* word);

} // namespace korvane
