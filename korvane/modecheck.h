// The integrity-check mode (--check, -m c): reads the database, proves that
// the policy is the one it was built from, runs the check engine on every
// section of the policy (or on the objects named on the command line),
// writes the report file, prints the report, mails it and notes the result
// in the event log when asked, and returns the change bits as exit code.
#pragma once

#include "korvane/kvmode.h"
#include "korvane/modesettings.h"

#include <vector>

class cFCODatabaseFile;
class cFCOReport;
class cFCOReportHeader;

namespace korvane {

// Switches of the mode beside the common ones.
enum : int {
    SW_INTERACTIVE = 23,
    SW_VISUAL = 24,
    SW_NO_TTY_OUTPUT = 25,
    SW_EMAIL_REPORT = 26,
    SW_IGNORE = 27,
    SW_SIGNED_REPORT = 28,
    SW_SEVERITY = 29,
    SW_RULE_NAME = 30,
    SW_SECTION = 31,
    SW_EMAIL_REPORT_LEVEL = 38,
};

struct cCheckSettings : cModeSettings {
    bool interactive = false;   // -I
    bool ttyReport = true;      // -n clears it
    bool emailReport = false;   // -M
    TSTRING ignoreProperties;   // -i
    bool signedReport = false;  // -E
    int severityNumber = -1;    // -l with a number
    bool severityNumberGiven = false;
    TSTRING severityName;       // -l with a word
    TSTRING ruleName;           // -R
    TSTRING section;            // -x
    int updateSecureMode = 0;   // handed to the interactive update: low
    std::vector<TSTRING> objects; // the words after the switches
};

class cKVModeIC : public iKVMode {
public:
    void InitCmdLineParser(cCmdLineParser& parser) override;
    // False, after printing why, when a file the check needs is not named,
    // -I finds no editor, or -M cannot mail. A bad -l number or -t level
    // raises its error.
    bool Init(const cConfigFile& config, const cCmdLineParser& parser) override;
    // The change bits of the report (1 added, 2 removed, 4 changed) plus 8
    // when mailing failed; 8 after printing the error that stopped the run.
    int Execute(cErrorQueue* queue) override;
    TSTRING GetModeUsage() override;
    int GetModeID() override { return MODE_CHECK; }

    const cCheckSettings& Settings() const { return mSettings; }

private:
    void CheckObjectList(cFCODatabaseFile& db, cFCOReport& report, cErrorQueue* queue);
    bool CheckPolicySections(cFCODatabaseFile& db, cFCOReport& report, cErrorQueue* queue);
    int EngineFlags() const;

    cCheckSettings mSettings;
};

// The database update that --interactive hands the finished check over to:
// the check's settings, its database (read, with whether it was signed),
// the report header and the report, all borrowed. Answers the update's exit
// code; errors it raises pass on.
int RunInteractiveUpdate(const cCheckSettings& settings, cFCODatabaseFile& db, cFCOReportHeader& header,
                         cFCOReport& report, bool dbWasSigned, cErrorQueue* queue);

} // namespace korvane
