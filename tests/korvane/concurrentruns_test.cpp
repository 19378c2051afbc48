// Runs at once on one site: a run that replaces the database or the policy
// file holds it locked from its read to its rename, a check reads it under
// a shared lock, and a run that finds the file locked waits a short while
// and then fails naming it, with nothing changed. Real processes.
#include "tests/korvane/korvanetest.h"

#include "app/datafilelock.h"
#include "fco/genreswitcher.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

using namespace kvtest;

namespace {

const std::string kBusy =
    "File is in use by another run that is changing it; nothing was changed. Try again once that run has ended.";

void Append(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::app) << bytes;
}

// A site watching a tree of its own (keep.txt change.txt gone.txt
// sub/inner.txt) with one rule, its database signed.
struct cLockSite {
    cLockSite()
    {
        MakeTree(tree);
        site.WritePolicy(Rule());
        const cProgramResult r = site.Run({"--init", "-P", kLocalPassphrase});
        EXPECT_EQ(r.exitCode, 0) << r.Describe();
    }
    std::string Rule() const
    {
        return "@@section NTFS\nC:" + tree.Path() + " -> $(IgnoreNone) -&access (rulename = tree);\n";
    }
    std::string Shown(const std::string& name) const { return cSite::DriveForm(tree.Join(name)); }
    std::set<std::string> ChangedNow() const
    {
        const cProgramResult r = site.Run({"--check", "-n"});
        EXPECT_TRUE(r.exitCode == 0 || r.exitCode == 4) << r.Describe();
        cFCOReportHeader header;
        cFCOReport report;
        site.ReadReport(header, report);
        return Summarize(report, cGenreSwitcher::GENRE_NTFS).changed;
    }

    cSite site;
    cTempDir tree;
};

// Holds the lock file of a data file from outside, as another run would.
class cHeldLock {
public:
    cHeldLock(const std::string& dataFile, int operation)
        : mFd(open((dataFile + ".lock").c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600))
    {
        EXPECT_GE(mFd, 0);
        EXPECT_EQ(flock(mFd, operation | LOCK_NB), 0);
    }
    ~cHeldLock() { close(mFd); }

private:
    int mFd;
};

} // namespace

TEST(ConcurrentRuns, TwoUpdatesAtOnceLoseNeitherReport)
{
    cLockSite s;
    Append(s.tree.Join("keep.txt"), "one");
    Append(s.tree.Join("change.txt"), "two");
    // One report for each changed file.
    for (const auto& [report, name] : {std::pair{"keep.kvr", "keep.txt"}, std::pair{"change.kvr", "change.txt"}}) {
        const cProgramResult r = s.site.Run({"--check", "-r", s.site.Join(report), s.Shown(name)});
        ASSERT_EQ(r.exitCode, 4) << r.Describe();
    }
    ASSERT_EQ(s.ChangedNow(), (std::set<std::string>{s.Shown("keep.txt"), s.Shown("change.txt")}));

    // Both updates at once: each reads the database, waits out the delay
    // before the passphrase and writes it back.
    cProgramResult results[2];
    const char* reports[2] = {"keep.kvr", "change.kvr"};
    std::thread runs[2];
    for (int i = 0; i < 2; ++i)
        runs[i] = std::thread([&, i] {
            results[i] = s.site.Run({"--update", "-a", "-r", s.site.Join(reports[i]), "-P", kLocalPassphrase});
        });
    for (std::thread& t : runs)
        t.join();

    // Each run either did its update or failed naming the database; an
    // update that said it was done is in the database.
    std::set<std::string> stillChanged = {s.Shown("keep.txt"), s.Shown("change.txt")};
    int done = 0;
    for (int i = 0; i < 2; ++i) {
        if (results[i].exitCode == 0) {
            ++done;
            stillChanged.erase(s.Shown(i == 0 ? "keep.txt" : "change.txt"));
        } else {
            EXPECT_EQ(results[i].exitCode, 8) << results[i].Describe();
            EXPECT_NE(results[i].err.find(kBusy), std::string::npos) << results[i].Describe();
            EXPECT_NE(results[i].err.find("### " + s.site.Database() + "\n"), std::string::npos)
                << results[i].Describe();
        }
    }
    EXPECT_GE(done, 1);
    EXPECT_EQ(s.ChangedNow(), stillChanged);
}

TEST(ConcurrentRuns, ALockedFileIsWaitedForThenRefusedUnchanged)
{
    cLockSite s;
    Append(s.tree.Join("change.txt"), "more");
    ASSERT_EQ(s.site.Run({"--check"}).exitCode, 4);
    const struct {
        const char* what;
        std::string file;
        int held; // LOCK_EX: another run replaces it; LOCK_SH: another run reads it
        std::vector<std::string> args;
        bool passes;
        bool admin = false; // kvadmin, else korvane
    } cases[] = {
        {"update while it is replaced", s.site.Database(), LOCK_EX, {"--update", "-a", "-P", kLocalPassphrase}, false},
        {"check while it is replaced", s.site.Database(), LOCK_EX, {"--check", "-n"}, false},
        {"policy update while the policy is replaced", s.site.Policy(), LOCK_EX,
         {"--update-policy", "-P", kLocalPassphrase, "-Q", kSitePassphrase, s.site.Join("new.txt")}, false},
        {"init while it is read", s.site.Database(), LOCK_SH, {"--init", "-P", kLocalPassphrase}, false},
        {"check while it is read", s.site.Database(), LOCK_SH, {"--check", "-n"}, true},
        {"kvadmin's policy while the policy is replaced", s.site.Policy(), LOCK_EX,
         {"--create-polfile", "-c", s.site.Config(), "-Q", kSitePassphrase, s.site.Join("new.txt")}, false, true},
    };
    std::ofstream(s.site.Join("new.txt")) << s.Rule();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string db = ReadFileBytes(s.site.Database());
        const std::string policy = ReadFileBytes(s.site.Policy());
        const auto start = std::chrono::steady_clock::now();
        cProgramResult r;
        {
            cHeldLock lock(c.file, c.held);
            r = c.admin ? RunProgram(KV_PROGRAM_KVADMIN, {.args = c.args, .env = SandboxEnvironment(s.site.Dir())})
                        : s.site.Run(c.args);
        }
        if (c.passes) {
            EXPECT_EQ(r.exitCode, 4) << r.Describe();
            continue;
        }
        EXPECT_EQ(r.exitCode, c.admin ? 1 : 8) << r.Describe();
        EXPECT_NE(r.err.find(kBusy), std::string::npos) << r.Describe();
        EXPECT_NE(r.err.find("### " + c.file + "\n"), std::string::npos) << r.Describe();
        // It waited before it gave up.
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(cDataFileLock::WAIT_SECONDS));
        EXPECT_EQ(ReadFileBytes(s.site.Database()), db);
        EXPECT_EQ(ReadFileBytes(s.site.Policy()), policy);
    }
}

// Killed runs leave the files they staged beside the target; the next run
// that replaces the target removes them, and no other name.
TEST(StagedFiles, TheNextRunThatReplacesTheFileRemovesWhatKilledRunsLeft)
{
    cLockSite s;
    const struct {
        std::string name;
        bool stale;
    } names[] = {
        {"db.kvd.kvtmpAb3xY9", true},
        {"db.kvd.kvnewQ1w2E3", true},
        {"db.kvd.kvnewQ1w2E3.kvtmp000000", true},
        {"db.kvd.kvtmpAb3xY", false},      // five characters
        {"db.kvd.kvtmpAb3xY90", false},    // seven
        {"db.kvd.kvtmpAb-xY9", false},     // not of the alphabet
        {"db.kvd.kvnewQ1w2E3.bak", false}, // something else after it
        {"xdb.kvd.kvtmpAb3xY9", false},    // another target
        {"pol.kvp.kvtmpAb3xY9", false},    // not replaced by this run
        {"db.kvd.lock.kvtmpAb3xY9", false},
    };
    for (const auto& n : names)
        std::ofstream(s.site.Join(n.name)) << "left behind";

    // A check replaces no database: nothing goes.
    EXPECT_EQ(s.site.Run({"--check", "-n"}).exitCode, 0);
    for (const auto& n : names)
        EXPECT_EQ(access(s.site.Join(n.name).c_str(), F_OK), 0) << n.name;

    const cProgramResult r = s.site.Run({"--init", "-P", kLocalPassphrase});
    EXPECT_EQ(r.exitCode, 0) << r.Describe();
    for (const auto& n : names)
        EXPECT_EQ(access(s.site.Join(n.name).c_str(), F_OK) != 0, n.stale) << n.name;
}
