// Shared set-up of the main program's tests: a site of the test's own (site
// and local keys, a signed configuration file, a signed policy) made
// through the library, runs of the real program against it, and reading
// back what the program wrote.
#pragma once

#include "app/fcodatabasefile.h"
#include "app/fcoreport.h"
#include "core/errorbucket.h"
#include "fco/fcospeclist.h"
#include "tests/support/runprogram.h"
#include "tests/support/testsupport.h"

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class cKeyFile;
class cElGamalSigPrivateKey;

namespace kvtest {

TSTRING W(const std::string& text);
std::string N(const TSTRING& text);

// The passphrases of the site's keys.
extern const char* const kLocalPassphrase;
extern const char* const kSitePassphrase;

// A key file of 256 bits per name ("site", "local", "other"), generated
// once per test program; the private key is unsealed once and kept.
struct cKeyPair {
    std::string path;
    std::unique_ptr<cKeyFile> file;
    const cElGamalSigPrivateKey* privateKey = nullptr;
};
const cKeyPair& KeyPair(const std::string& name);

// A directory holding the site's files: the two key files, "kv.cfg"
// (signed with the site key unless asked otherwise) naming the policy
// "pol.kvp", the database "db.kvd" and the report "report.kvr" in the same
// directory, and the policy written from a text.
class cSite {
public:
    // The configuration file's lines beyond the five files.
    explicit cSite(const std::string& extraConfig = "", bool signConfig = true);

    const std::string& Dir() const { return mDir.Path(); }
    std::string Join(const std::string& name) const { return mDir.Join(name); }
    std::string Config() const { return Join("kv.cfg"); }
    std::string Policy() const { return Join("pol.kvp"); }
    std::string Database() const { return Join("db.kvd"); }
    std::string Report() const { return Join("report.kvr"); }
    // The drive form the program gives the files in its texts ("C:\..." for
    // a path below "/").
    static std::string DriveForm(const std::string& path);

    // Writes the policy file from its text, signed with the site key.
    void WritePolicy(const std::string& text, bool sign = true) const;
    // The configuration file with these extra lines.
    void WriteConfig(const std::string& extra, bool sign = true) const;

    // Runs korvane with "-c kv.cfg" after the mode word, in the site's
    // sandbox environment and with the extra environment entries.
    cProgramResult Run(std::vector<std::string> args, const std::vector<std::string>& env = {}) const;

    // The report and the database the program wrote, read back with the
    // local key.
    void ReadReport(cFCOReportHeader& header, cFCOReport& report) const;
    void ReadDatabase(cFCODatabaseFile& db) const;

private:
    cTempDir mDir;
};

// The added, removed and changed objects of a report's genre, by their
// names as the genre writes them, over all rules; and the properties that
// changed, by object name.
struct cReportSummary {
    std::set<std::string> added, removed, changed;
    std::map<std::string, std::set<int>> changedProps;
    int errors = 0; // the errors in the rules' queues
};
cReportSummary Summarize(const cFCOReport& report, int32_t genre);

// The rules of a plain policy text's first section, read through the
// program's own reader (the text is written to a file of the directory).
cFCOSpecList PlainPolicy(const cTempDir& dir, const std::string& text);

} // namespace kvtest
