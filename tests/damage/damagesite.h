// Damaged and half-written files as the programs meet them: a site of real
// files written by the programs themselves (the site and local keys, the
// configuration and policy files, a database and a report, each data file
// signed and unsigned), the programs' entries run in this process over it
// (under a fake system backend, so the delays before each unsealing are
// instant and the clock stands still), the programs run as processes, and
// the damage done to a file: bytes flipped in each of its regions and cuts
// at many lengths.
#pragma once

#include "tests/support/app/entryrun.h"
#include "tests/support/runprogram.h"
#include "tests/support/testsupport.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

class cFakeSystemBackend;

namespace kvtest {

enum class eProgram { Korvane, Kvadmin, Kvprint };
// The failure exit code of the program: 8 for korvane, 1 for the others.
int FailureCode(eProgram program);
const char* ProgramName(eProgram program);

// The files of a site.
enum class eSiteFile { Config, Policy, Database, Report, SiteKey, LocalKey };
const char* KindName(eSiteFile kind);
// The data files have a signed and an unsigned form; a key file has one.
bool HasUnsignedForm(eSiteFile kind);

// The passphrases of the site's keys.
extern const char* const kSitePass;
extern const char* const kLocalPass;

// A directory (in /dev/shm where there is one) holding the watched tree and
// the site's files:
//   tree/           60 small files and a directory, changed after init
//   site/site.key   kvadmin -m G (passphrase kSitePass)
//   site/local.key  kvadmin -m G (kLocalPass)
//   site/kv.cfg     kvadmin -m F from a text naming the other five
//   site/pol.kvp    kvadmin -m P: one rule over the tree
//   site/db.kvd     korvane --init
//   site/report.kvr korvane --check, after the tree was changed
// Each data file is written signed and unsigned (-e; a signed report with
// -E); the site lays out the signed forms. Every run in this process is
// done under the site's own fake system backend, its clock standing still.
class cDamageSite {
public:
    cDamageSite();
    ~cDamageSite();
    cDamageSite(const cDamageSite&) = delete;
    cDamageSite& operator=(const cDamageSite&) = delete;

    std::string Path(eSiteFile file) const;
    const std::string& SiteDir() const { return mSiteDir; }
    std::string TreeDir() const { return mRoot->Join("tree"); }
    // The file as the programs wrote it (a key file has one form).
    const std::string& Written(eSiteFile file, bool sign) const;

    // Lays the site out: every file as written signed but the one given,
    // which holds the bytes; nothing else in the site's directory.
    void Lay(eSiteFile file, const std::string& bytes);
    void LayWritten() { Lay(eSiteFile::Config, Written(eSiteFile::Config, true)); }
    // The names in the site's directory that are none of its six files and
    // no whole backup ("<name>.bak") of the file as it was laid out nor the
    // empty lock file ("<name>.lock") of one.
    std::vector<std::string> LeftOver() const;

    // Runs the program's entry in this process. In the arguments "{cfg}",
    // "{pol}", "{db}", "{report}", "{site}" and "{local}" stand for the
    // site's paths, "{dir}" for the site's directory, "{poltext}" for the
    // policy's plain text and "{newpoltext}" for the text of a new policy
    // (the tree without its directory).
    cEntryResult Run(eProgram program, const std::vector<std::string>& args);
    // The same program as a real process, in a sandbox of the site's own.
    cProgramResult RunProcess(eProgram program, const std::vector<std::string>& args) const;
    std::vector<std::string> Expand(const std::vector<std::string>& args) const;
    // The program as a process under strace: every sleep returns at once
    // (the delays before each unsealing), and when a call is named the
    // program is killed with SIGKILL as it enters its nth call of that
    // system call.
    cProgramResult RunTraced(eProgram program, const std::vector<std::string>& args, const std::string& call = "",
                             int nth = 0) const;
    // How many calls of each of the system calls named a run makes (under
    // strace, as above).
    std::map<std::string, int> CountCalls(eProgram program, const std::vector<std::string>& args,
                                          const std::vector<std::string>& calls) const;
    // Writes one of the site's files, leaving the others as they are.
    void Put(eSiteFile file, const std::string& bytes) const;
    // The bytes of one of the site's files as it lies.
    std::string Bytes(eSiteFile file) const;

private:
    void Build();

    std::unique_ptr<cTempDir> mRoot;
    std::string mSiteDir;
    std::unique_ptr<cFakeSystemBackend> mSystem;
    std::map<eSiteFile, std::string> mSigned, mUnsigned;
    std::map<std::string, std::string> mLaid; // file name -> bytes
};

// The one site of the test program, made when first asked for.
cDamageSite& SharedSite();

// Whether strace runs here (it is installed and may trace a program).
bool HaveStrace();

// One damaged form of a file: what was done, and the bytes.
struct cDamage {
    std::string what;
    std::string bytes;
};

// The damage sweep of a file: a byte flipped in every window of `window`
// bytes (at a place that moves through the window from one window to the
// next, with one of three masks), the file cut at every length below 64,
// at every window's start and in the last 16 bytes, and bytes added at
// its end.
std::vector<cDamage> DamageOf(const std::string& bytes, size_t window);

} // namespace kvtest
