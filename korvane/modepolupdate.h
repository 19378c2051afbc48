// The policy-update mode (--update-policy, -m p): replaces the policy by a
// new plain-text policy and brings the database in line with it. Each
// section the database already holds is first checked under the new rules,
// and what changed since the last database update is reported as a
// violation; in secure mode high (the default) a violation stops the run
// before either file is touched. New sections are generated from scratch,
// sections the new policy lacks are dropped. Then the new policy file
// (signed when the old one was) and the database are written as one change.
#pragma once

#include "korvane/kvmode.h"
#include "korvane/modesettings.h"

class cFCODatabaseFile;

namespace korvane {

// Switches of the mode beside the common ones and -Z.
enum : int {
    SW_POLICY_TEXT = 34, // the word after the switches
    SW_SITE_PASSPHRASE = 36,
};

class cKVModePolUpdate : public iKVMode {
public:
    struct cSettings : cModeSettings {
        TSTRING policyTextFile; // the new policy, made absolute
        cUcs2String sitePassphrase;
        bool sitePassphraseGiven = false;
        bool secureModeHigh = true; // a violation stops the update
    };

    // The common switches, then "--update-policy", -Q, -Z and the policy
    // text as the one word after the switches.
    void InitCmdLineParser(cCmdLineParser& parser) override;
    // False, after printing why, for a bad -Z value or a missing local key,
    // site key, policy or database file. -Q turns late prompting off.
    bool Init(const cConfigFile& config, const cCmdLineParser& parser) override;
    // 0 when the new policy file and the database were written; 8 after
    // "Policy update failed; policy and database files were not altered."
    // when secure mode high met a violation, and 8 after printing the error
    // that stopped the run. Both files are written under new names beside
    // them first and put in place only when both are complete, so a failure
    // at any point leaves the old policy and database together; the
    // backups are made only after every check and the passphrase prompts.
    int Execute(cErrorQueue* queue) override;
    TSTRING GetModeUsage() override;
    int GetModeID() override { return MODE_UPDATE_POL; }

    const cSettings& Settings() const { return mSettings; }

private:
    cSettings mSettings;
};

// Puts the two staged files (written beside them, cKVUtil::Stage...) in
// place of the policy file and the database file, as one change: the old
// policy file is first backed up (a backup that must succeed) and, should
// the database then not take its place, put back, so the old pair stays
// together. The database file is backed up as every replaced data file is.
// The staged files are removed on every path. Raises eFileUtilBackup when
// the policy file's backup fails and eArchiveWrite when a file cannot be
// put in place (both before anything changed, unless it says the policy
// file could not be put back).
void ReplacePolicyAndDatabase(const TSTRING& policyFile, const TSTRING& stagedPolicy, const TSTRING& dbFile,
                              const TSTRING& stagedDb);

} // namespace korvane
