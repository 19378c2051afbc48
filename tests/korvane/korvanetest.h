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

class cErrorQueue;
class cKeyFile;

namespace korvane {
class iKVMode;
}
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

    // Runs korvane with "-c kv.cfg" after the mode word (or "-m" and its
    // letter), in the site's
    // sandbox environment and with the extra environment entries.
    cProgramResult Run(std::vector<std::string> args, const std::vector<std::string>& env = {}) const;

    // The report and the database the program wrote, read back with the
    // local key.
    void ReadReport(cFCOReportHeader& header, cFCOReport& report) const;
    void ReadDatabase(cFCODatabaseFile& db) const;

private:
    cTempDir mDir;
};

// A mode run in the test's own process as the program's entry runs it,
// over the site's configuration file: the switches registered and parsed
// (args begin with the mode word; a parse error is thrown), Init, and, when
// Init answered true and execute is set, Execute with the queue. What it
// wrote on each stream is kept; errors Init or Execute throw pass on.
struct cModeRun {
    bool initialized = false;
    int exitCode = -1; // -1 when Execute did not run
    std::string out, err;
};
cModeRun RunModeInProcess(korvane::iKVMode& mode, const cSite& site, const std::vector<std::string>& args,
                          cErrorQueue* queue = nullptr, bool execute = true);

// Keys and values below HKEY_LOCAL_MACHINE in the hives of the site's
// sandbox (the registry directory the site's runs use), written through the
// registry calls while the object lives.
class cSiteRegistry {
public:
    explicit cSiteRegistry(const cSite& site);
    // Creates the key when it is missing and sets a REG_SZ value.
    void SetString(const std::u16string& key, const std::u16string& name, const std::u16string& text) const;

private:
    cScopedEnv mEnv;
};

// The tree the program tests watch: keep.txt change.txt gone.txt
// sub/inner.txt.
void MakeTree(const cTempDir& tree);
// The changes a check of that tree must find:
// new.txt added, gone.txt removed and change.txt changed. The tree's own
// times are put back, so the directory itself stays as it was.
void ChangeTree(const cTempDir& tree);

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
