// The update modes in process, where the fault backends can fail any file
// call and the passphrase's sleep returns at once: a policy update failing
// at any point leaves the old policy and database together, a wrong
// passphrase replaces no file and no backup, and the database updater's
// handling of each kind of report entry.
#include "tests/korvane/korvanetest.h"

#include "app/fcodatabasefile.h"
#include "app/fcoreport.h"
#include "app/filemanip.h"
#include "app/kvutil.h"
#include "core/errorqueue.h"
#include "crypto/keyfile.h"
#include "db/dbdatasourceiter.h"
#include "fco/fco.h"
#include "fco/fcopropset.h"
#include "fco/genreswitcher.h"
#include "korvane/checkengine.h"
#include "korvane/dbbuilder.h"
#include "korvane/dbupdater.h"
#include "korvane/korvaneerrors.h"
#include "korvane/korvanepackage.h"
#include "korvane/modedbinit.h"
#include "korvane/modecheck.h"
#include "korvane/modedbupdate.h"
#include "korvane/modepolupdate.h"
#include "korvane/policyselection.h"
#include "korvane/policyupdater.h"
#include "ntfs/ntfspropset.h"
#include "tests/support/app/appstart.h"
#include "tests/support/faultbackend.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fstream>
#include <sys/stat.h>

using namespace kvtest;
using namespace korvane;

namespace {

void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The names in the directory that are neither the site's files nor their
// backups: staged and temporary files left behind.
std::vector<std::string> Leftovers(const std::string& dir)
{
    std::vector<std::string> names;
    DIR* d = opendir(dir.c_str());
    for (dirent* e; d && (e = readdir(d));) {
        const std::string name = e->d_name;
        if (name.find(".kvnew") != std::string::npos || name.find(".kvtmp") != std::string::npos)
            names.push_back(name);
    }
    if (d)
        closedir(d);
    return names;
}

// A site over a tree of its own, and its files read and written whole.
class UpdateInProcess : public testing::Test {
protected:
    UpdateInProcess()
    {
        StartApp();
        cKorvanePackage::GetInstance();
        WriteFile(tree.Join("a.txt"), "a\n");
        WriteFile(tree.Join("b.txt"), "b\n");
        mkdir(tree.Join("sub").c_str(), 0755);
        WriteFile(tree.Join("sub/c.txt"), "c\n");
        WriteFile(fresh.Join("f.txt"), "f\n");
    }

    std::string Rule(const std::string& dir) const { return "C:" + dir + " -> $(IgnoreNone) -&access;\n"; }
    std::string Policy() const { return "@@section NTFS\n" + Rule(tree.Path()); }
    std::string NewPolicy() const { return Policy() + Rule(fresh.Path()); }

    // Init in process; -e unless the database is to be signed.
    void Init(bool sign = false)
    {
        cKVModeDbInit init;
        cFakeSystemBackend noSleep;
        std::vector<std::string> args{"--init"};
        if (sign)
            args.insert(args.end(), {"-P", kLocalPassphrase});
        else
            args.push_back("-e");
        ASSERT_EQ(RunModeInProcess(init, site, args).exitCode, 0);
    }

    cModeRun UpdatePolicy(const std::vector<std::string>& extra = {})
    {
        const std::string text = site.Join("new.txt");
        WriteFile(text, NewPolicy());
        std::vector<std::string> args{"--update-policy"};
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back(text);
        cKVModePolUpdate mode;
        cErrorQueue queue;
        return RunModeInProcess(mode, site, args, &queue);
    }

    // Whether the policy file holds the new policy and the database was
    // built from it: the new rule's directory is recorded.
    bool IsNewPair() const
    {
        std::string text;
        cKVUtil::LoadPolicyText(W(site.Policy()), text, nullptr);
        cFCODatabaseFile db;
        site.ReadDatabase(db);
        cDbFileGenreIter genre(db);
        return text == NewPolicy() && genre.SeekToGenre(cGenreSwitcher::GENRE_NTFS)
               && genre.GetSpecList().Size() == 2 && db.GetHeader().GetPolicyFilename() == W(site.Policy());
    }

    cSite site;
    cTempDir tree;
    cTempDir fresh;
};

} // namespace

// Each file call of a policy update fails once, at each place it is made:
// the run fails, and the policy file and the database are the old ones, or
// (a failure the run survives, such as a backup that could not be made) both
// are the new ones; nothing staged is left behind.
TEST_F(UpdateInProcess, APolicyUpdateThatFailsAnywhereLeavesTheOldPair)
{
    site.WritePolicy(Policy(), false);
    Init();
    const std::string oldPolicy = ReadFileBytes(site.Policy());
    const std::string oldDb = ReadFileBytes(site.Database());
    const auto restore = [&] {
        WriteFile(site.Policy(), oldPolicy);
        WriteFile(site.Database(), oldDb);
        unlink((site.Policy() + ".bak").c_str());
        unlink((site.Database() + ".bak").c_str());
    };

    // How often each call is made in a run that succeeds, and what the new
    // pair is.
    std::map<std::string, int> counts;
    const std::vector<std::string> fileCalls{"CreateFileW", "WriteFile", "FlushFileBuffers", "CloseHandle"};
    const std::vector<std::string> fsCalls{"MoveFileExW", "CopyFileW", "DeleteFileW"};
    {
        cFaultFileBackend files;
        cFaultFsBackend fs;
        ASSERT_EQ(UpdatePolicy().exitCode, 0);
        for (const std::string& call : fileCalls)
            counts[call] = files.Count(call);
        for (const std::string& call : fsCalls)
            counts[call] = fs.Count(call);
    }
    ASSERT_TRUE(IsNewPair());
    ASSERT_GE(counts["MoveFileExW"], 4); // two staged files made, two put in place

    int failedRuns = 0;
    for (const auto& [call, count] : counts) {
        for (int skip = 0; skip < count; ++skip) {
            restore();
            cModeRun run;
            {
                cFaultFileBackend files;
                cFaultFsBackend fs;
                cFaultPlan& plan = std::count(fileCalls.begin(), fileCalls.end(), call)
                                       ? static_cast<cFaultPlan&>(files)
                                       : static_cast<cFaultPlan&>(fs);
                plan.Fail(call, ERROR_DISK_FULL, 1, skip);
                try {
                    run = UpdatePolicy();
                } catch (const eError& e) {
                    // The configuration file could not be read: the entry
                    // stops the run before the mode.
                    run.exitCode = 8;
                    run.err = "### Error: " + N(e.GetMessageText());
                }
            }
            const std::string where = call + " #" + std::to_string(skip + 1) + "\n" + run.err;
            if (run.exitCode == 0) {
                EXPECT_TRUE(IsNewPair()) << where;
            } else {
                ++failedRuns;
                EXPECT_EQ(run.exitCode, 8) << where;
                EXPECT_TRUE(ReadFileBytes(site.Policy()) == oldPolicy) << where;
                EXPECT_TRUE(ReadFileBytes(site.Database()) == oldDb) << where;
                EXPECT_NE(run.err.find("### Error: "), std::string::npos) << where;
            }
            EXPECT_EQ(Leftovers(site.Dir()), std::vector<std::string>{}) << where;
        }
    }
    EXPECT_GT(failedRuns, 0);
}

// The database cannot be put in place after the policy was: the old policy
// comes back from its backup.
TEST_F(UpdateInProcess, TheOldPolicyComesBackWhenTheDatabaseCannotFollow)
{
    site.WritePolicy(Policy(), false);
    Init();
    const std::string oldPolicy = ReadFileBytes(site.Policy());
    const std::string oldDb = ReadFileBytes(site.Database());
    cModeRun run;
    {
        // Every rename onto the database file is refused.
        class cDbStaysBackend : public cFaultFsBackend {
        public:
            explicit cDbStaysBackend(const TSTRING& db) : mDb(db) {}
            BOOL MoveFileExW(LPCWSTR from, LPCWSTR to, DWORD flags) override
            {
                if (to == mDb) {
                    SetLastError(ERROR_ACCESS_DENIED);
                    return FALSE;
                }
                return cFaultFsBackend::MoveFileExW(from, to, flags);
            }

        private:
            TSTRING mDb;
        } fs(W(site.Database()));
        run = UpdatePolicy();
    }
    EXPECT_EQ(run.exitCode, 8) << run.err;
    EXPECT_EQ(run.out, "Parsing policy file: " + site.Join("new.txt") + "\n"
                           "======== Policy Update: Processing section Windows NT File System.\n"
                           "======== Step 1: Gathering information for the new policy.\n"
                           "======== Step 2: Updating the database with new objects.\n"
                           "======== Step 3: Pruning unneeded objects from the database.\n");
    // The system's text follows the name.
    EXPECT_TRUE(Unwrapped(run.err).starts_with(
        Unwrapped("### Warning: Database is not encrypted.\n### Error: File could not be written.\n### Filename: "
                  + site.Database() + "\n### Access is denied.")))
        << run.err;
    EXPECT_TRUE(run.err.ends_with("\n### Exiting...\n")) << run.err;
    EXPECT_TRUE(ReadFileBytes(site.Policy()) == oldPolicy);
    EXPECT_TRUE(ReadFileBytes(site.Database()) == oldDb);
    EXPECT_EQ(Leftovers(site.Dir()), std::vector<std::string>{});
}

// The backups are made only once the passphrases were accepted: a wrong
// one leaves every file and every older backup as it was.
TEST_F(UpdateInProcess, AWrongPassphraseReplacesNothing)
{
    site.WritePolicy(Policy());
    Init(true);
    WriteFile(tree.Join("a.txt"), "a, changed\n");
    {
        cKVModeIC check;
        ASSERT_EQ(RunModeInProcess(check, site, {"--check", "-n"}).exitCode, 4);
    }
    WriteFile(site.Database() + ".bak", "an older backup\n");
    WriteFile(site.Policy() + ".bak", "an older policy backup\n");
    const std::string policy = ReadFileBytes(site.Policy());
    const std::string db = ReadFileBytes(site.Database());
    const auto unchanged = [&](const cModeRun& run) {
        EXPECT_EQ(run.exitCode, 8) << run.err;
        EXPECT_TRUE(ReadFileBytes(site.Policy()) == policy);
        EXPECT_TRUE(ReadFileBytes(site.Database()) == db);
        EXPECT_EQ(ReadFileBytes(site.Database() + ".bak"), "an older backup\n");
        EXPECT_EQ(ReadFileBytes(site.Policy() + ".bak"), "an older policy backup\n");
    };

    cFakeSystemBackend noSleep;
    cKVModeDbUpdate update;
    cErrorQueue queue;
    cModeRun run = RunModeInProcess(update, site, {"--update", "-a", "-P", "not the words"}, &queue);
    unchanged(run);
    EXPECT_EQ(run.err, "### Error: Incorrect local passphrase.\n### Exiting...\n");

    run = UpdatePolicy({"-P", kLocalPassphrase, "-Q", "not the words"});
    unchanged(run);
    EXPECT_TRUE(run.err.ends_with("### Error: Incorrect site passphrase.\n### Exiting...\n")) << run.err;

    // The right one: the old database is the backup, the new one signed.
    cKVModeDbUpdate again;
    run = RunModeInProcess(again, site, {"--update", "-a", "-P", kLocalPassphrase}, &queue);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(ReadFileBytes(site.Database() + ".bak") == db);
    cFileManip signedDb(W(site.Database()));
    EXPECT_EQ(signedDb.GetEncoding(), 2);
    EXPECT_EQ(noSleep.sleeps, (std::vector<DWORD>{2000, 2000, 2000, 2000}));
}

// A policy file that cannot be read counts as signed: the new one is
// signed, with the site passphrase.
TEST_F(UpdateInProcess, AnUnreadablePolicyFileIsReplacedSigned)
{
    site.WritePolicy(Policy(), false);
    Init();
    WriteFile(site.Policy(), "not a policy file\n");
    cFakeSystemBackend noSleep;
    const cModeRun run = UpdatePolicy({"-Q", kSitePassphrase});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    cFileManip policy(W(site.Policy()));
    EXPECT_EQ(policy.GetEncoding(), 2);
    std::string text;
    cKVUtil::LoadPolicyText(W(site.Policy()), text, KeyPair("site").file->GetPublicKey());
    EXPECT_EQ(text, NewPolicy());
    EXPECT_EQ(ReadFileBytes(site.Policy() + ".bak"), "not a policy file\n");
}

namespace {

// A database of the tree built in process, checked against the live tree
// under the same rules, and the report applied with the database updater.
class DbUpdaterTest : public UpdateInProcess {
protected:
    DbUpdaterTest()
    {
        specs = PlainPolicy(scratch, "@@section NTFS\nC:" + tree.Path() + " -> $(IgnoreNone) -&access;\n");
        db.AddGenre(cGenreSwitcher::GENRE_NTFS, &genre);
        cDbBuilder::Execute(specs, genre.GetDb(), nullptr, nullptr, false);
    }

    // The report of a check under the rules.
    void Check(const cFCOSpecList& rules, cFCOReport& report)
    {
        cCheckEngine engine(cGenreSwitcher::GENRE_NTFS, rules, genre.GetDb(), report, nullptr);
        engine.Execute(0);
    }

    tRefHolder<iFCO> Stored(const std::string& name)
    {
        cDbDataSourceIter it(genre.GetDb());
        it.SeekToFCO(cKVUtil::MakeObjectName(W("C:" + (name.empty() ? tree.Path() : tree.Join(name)))), false);
        return it.Done() || !it.HasFCOData() ? tRefHolder<iFCO>() : it.CreateFCO();
    }

    cTempDir scratch; // the policy texts
    cFCOSpecList specs;
    cFCODatabaseFile db;
    cDbFileGenreIter genre{db};
};

} // namespace

TEST_F(DbUpdaterTest, EachKindOfEntryAndWhatDoesNotFit)
{
    WriteFile(tree.Join("a.txt"), "a, changed\n");
    WriteFile(tree.Join("new.txt"), "new\n");
    unlink(tree.Join("b.txt").c_str());
    cFCOReport report;
    Check(specs, report);

    cCollectBucket bucket;
    EXPECT_TRUE(cDbUpdater(genre.GetDb(), report, &bucket).Execute(0)) << bucket.Text();
    EXPECT_TRUE(bucket.posted.empty());
    EXPECT_TRUE(Stored("new.txt"));
    EXPECT_FALSE(Stored("b.txt"));
    cFCOReport after;
    Check(specs, after);
    EXPECT_FALSE(ReportHasChanges(after));

    // The same report again: nothing fits, and each entry says why.
    EXPECT_FALSE(cDbUpdater(genre.GetDb(), report, &bucket).Execute(0));
    EXPECT_EQ(bucket.Count<eUpdateDbAddedFCO>(), 1);
    EXPECT_EQ(bucket.Count<eUpdateDbRemovedFCO>(), 1);
    cReportSpecIter rule(report, cGenreSwitcher::GENRE_NTFS);
    ASSERT_GE(rule.GetNumChanged(), 1); // a.txt, and the tree where its times changed
    EXPECT_EQ(bucket.Count<eUpdateDbChangedFCO>(), rule.GetNumChanged());
    for (const auto& posted : bucket.posted)
        EXPECT_EQ(posted.flags, static_cast<uint32_t>(eError::NO_CLOSING_LINE));
    EXPECT_EQ(bucket.posted[0].msg, W(cSite::DriveForm(tree.Join("new.txt"))));
}

TEST_F(DbUpdaterTest, ACheckOfFewerPropertiesKeepsTheStoredRest)
{
    const tRefHolder<iFCO> before = Stored("a.txt");
    ASSERT_TRUE(before);
    ASSERT_TRUE(before->GetPropSet()->GetValidVector().ContainsItem(cNTFSPropSet::PROP_MD5));
    WriteFile(tree.Join("a.txt"), "a, changed\n");
    // A check that computes the size alone.
    const cFCOSpecList sizeOnly = PlainPolicy(scratch, "@@section NTFS\nC:" + tree.Path() + " -> &size;\n");
    cFCOReport report;
    Check(sizeOnly, report);
    ASSERT_TRUE(ReportHasChanges(report));

    EXPECT_TRUE(cDbUpdater(genre.GetDb(), report, nullptr).Execute(0));
    const tRefHolder<iFCO> without = Stored("a.txt");
    EXPECT_NE(without->GetPropSet()->GetPropAt(cNTFSPropSet::PROP_SIZE)->AsString(),
              before->GetPropSet()->GetPropAt(cNTFSPropSet::PROP_SIZE)->AsString());
    EXPECT_EQ(without->GetPropSet()->GetPropAt(cNTFSPropSet::PROP_MD5)->AsString(),
              before->GetPropSet()->GetPropAt(cNTFSPropSet::PROP_MD5)->AsString());
}

TEST_F(DbUpdaterTest, PruningDropsWhatNoRuleCovers)
{
    // Only sub stays watched: the tree's other objects go, and the tree's
    // own entry stays as the path to sub.
    const cFCOSpecList subOnly = PlainPolicy(scratch, "@@section NTFS\nC:" + tree.Join("sub") + " -> &size;\n");
    cDbDataSourceIter it(genre.GetDb());
    PruneDatabase(it, subOnly, true);
    EXPECT_FALSE(Stored(""));
    EXPECT_FALSE(Stored("a.txt"));
    EXPECT_TRUE(Stored("sub"));
    EXPECT_TRUE(Stored("sub/c.txt"));

    // No rule at all: nothing is left, not even the entries on the way.
    cFCOSpecList none;
    PruneDatabase(it, none, true);
    cDbDataSourceIter top(genre.GetDb());
    top.SeekBegin();
    EXPECT_TRUE(top.Done());
}
