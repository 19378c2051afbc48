// The database-update mode (--update, -m u): the administrator reviews the
// last report in an editor (unless --accept-all) and unticks the objects
// whose new state must not be accepted; the rest of the report's additions,
// removals and changes go into the database, which is written again (signed
// with the local key when it was signed). The integrity check's
// --interactive runs the same mode on its own database and report.
#pragma once

#include "korvane/kvmode.h"
#include "korvane/modesettings.h"

class cFCODatabaseFile;
class cKeyFile;
class cFCOReport;
class cFCOReportHeader;

namespace korvane {

struct cCheckSettings;

// Switches of the update modes beside the common ones (-V is the check's
// SW_VISUAL).
enum : int {
    SW_ACCEPT_ALL = 32,
    SW_SECURE_MODE = 33,
};

// The value of -Z, compared exactly: "high" sets high, "low" clears it.
// Any other value prints "Invalid parameter. : <value>; must be {high,
// low}" on standard error and answers false.
bool ParseSecureMode(const TSTRING& value, bool& high);

class cKVModeDbUpdate : public iKVMode {
public:
    struct cSettings : cModeSettings {
        bool editReport = true;     // -a clears it
        bool secureModeHigh = true; // a report that does not fit the database stops the update
        bool dbWasSigned = false;   // for a database handed over by the check
        // Handed over by the check (borrowed); null: read from their files.
        cFCOReport* report = nullptr;
        cFCOReportHeader* reportHeader = nullptr;
        cFCODatabaseFile* database = nullptr;
    };

    // The common switches, then "--update", -a, -Z, -V and no words after
    // the switches; -a and -V exclude each other.
    void InitCmdLineParser(cCmdLineParser& parser) override;
    // False, after printing why, for a bad -Z value, a missing local key,
    // site key, policy, database or report file, or no editor while the
    // report is to be edited (-V, else EDITOR, else VISUAL or EDITOR of the
    // environment).
    bool Init(const cConfigFile& config, const cCmdLineParser& parser) override;
    // The check's hand-over: its paths, editor, passphrase, verbosity and
    // late prompting; its secure mode (low); the database (with whether it
    // was signed), the report header and the report, all borrowed. The
    // report is edited; no event is logged.
    void InitFromCheck(const cCheckSettings& check, cFCODatabaseFile* db, cFCOReportHeader* header,
                       cFCOReport* report, bool dbWasSigned);
    // 0 when the database was written, or when the report held nothing to
    // apply (then nothing is written). 8 after "The database was not
    // updated. " when, in secure mode high, the report did not fit the
    // database (nothing written), and 8 after printing the error that
    // stopped the run. The database file is backed up and replaced only
    // after every check and the passphrase prompt succeeded.
    int Execute(cErrorQueue* queue) override;
    TSTRING GetModeUsage() override;
    int GetModeID() override { return MODE_UPDATE_DB; }

    const cSettings& Settings() const { return mSettings; }

private:
    // From the report's first genre to the written database.
    int Update(cFCODatabaseFile& db, bool dbSigned, cKeyFile& localKey, cFCOReport& report, cErrorQueue* queue);

    cSettings mSettings;
};

} // namespace korvane
