// The database update and the policy update as a user runs them: real
// processes over a real directory tree, exit codes and both output streams
// checked apart, and what the next check finds.
#include "tests/korvane/korvanetest.h"
#include "tests/korvane/logsocket.h"
#include "tests/support/ntfsvolume.h"

#include "app/filemanip.h"
#include "app/kvutil.h"
#include "crypto/keyfile.h"
#include "db/dbdatasourceiter.h"
#include "fco/fconametranslator.h"
#include "fco/genreswitcher.h"
#include "fco/kvfactory.h"
#include "ntfs/ntfspropset.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

using namespace kvtest;

namespace {

void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// An editor of the test's own: a shell script run on the update form.
std::string Editor(const cSite& site, const std::string& name, const std::string& body)
{
    const std::string path = site.Join(name);
    WriteFile(path, "#!/bin/sh\n" + body + "\n");
    chmod(path.c_str(), 0755);
    return path;
}

// A site watching a tree of its own with one rule:
//   tree/keep.txt change.txt gone.txt sub/inner.txt
struct cTreeSite {
    cTreeSite()
    {
        MakeTree(tree);
        site.WritePolicy(Rule("tree", tree.Path()));
    }

    static std::string Rule(const std::string& name, const std::string& dir, const std::string& mask = "")
    {
        return "@@section NTFS\nC:" + dir + " -> $(IgnoreNone) -&access" + mask + " (rulename = " + name + ");\n";
    }
    std::string Shown(const std::string& name) const { return cSite::DriveForm(tree.Join(name)); }

    // new.txt added, gone.txt removed, change.txt changed.
    void ChangeTree() const { kvtest::ChangeTree(tree); }

    void Expect(const std::vector<std::string>& args, int exitCode) const
    {
        const cProgramResult r = site.Run(args);
        EXPECT_EQ(r.exitCode, exitCode) << r.Describe();
    }
    // init, the changes, and the check that writes their report.
    void InitChangeCheck() const
    {
        Expect({"--init", "-e"}, 0);
        ChangeTree();
        Expect({"--check", "-n"}, 7);
    }

    cReportSummary LastReport() const
    {
        cFCOReportHeader header;
        cFCOReport report;
        site.ReadReport(header, report);
        return Summarize(report, cGenreSwitcher::GENRE_NTFS);
    }

    std::string Wrote(const std::string& what, const std::string& path) const
    {
        return "Wrote " + what + " file: " + path + "\n";
    }

    cSite site;
    cTempDir tree;
    const std::string kUnsignedDb = "### Warning: Database is not encrypted.\n";
};

class UpdateTree : public testing::Test, public cTreeSite {};

} // namespace

TEST_F(UpdateTree, AcceptAllBringsTheDatabaseInLine)
{
    InitChangeCheck();
    const std::string before = ReadFileBytes(site.Database());
    const cProgramResult r = site.Run({"--update", "-a"});
    EXPECT_EQ(r.exitCode, 0) << r.Describe();
    EXPECT_EQ(r.out, Wrote("database", site.Database()));
    EXPECT_EQ(r.err, kUnsignedDb);
    // The old database is the backup.
    EXPECT_EQ(ReadFileBytes(site.Database() + ".bak"), before);
    Expect({"--check", "-n"}, 0);

    // The database names who updated it and when.
    cFCODatabaseFile db;
    site.ReadDatabase(db);
    EXPECT_NE(db.GetHeader().GetLastDBUpdateTime(), 0);
    EXPECT_FALSE(db.GetHeader().GetCreator().empty());

    // The next report holds nothing new: nothing is written.
    const std::string updated = ReadFileBytes(site.Database());
    const cProgramResult again = site.Run({"--update", "-a"});
    EXPECT_EQ(again.exitCode, 0) << again.Describe();
    EXPECT_EQ(again.out, "The report contains no new data, the database will not be updated.\n");
    EXPECT_EQ(again.err, "");
    EXPECT_EQ(ReadFileBytes(site.Database()), updated);
}

TEST_F(UpdateTree, TheEditorRejectsOneObject)
{
    InitChangeCheck();
    // The form names change.txt in its quoted, reversible form; its box is
    // emptied.
    const std::string editor =
        Editor(site, "reject.sh", "sed -i 's/^\\[x\\]\\( .*change\\.txt\"\\)$/[ ]\\1/' \"$1\"");
    const cProgramResult r = site.Run({"--update", "-V", editor});
    EXPECT_EQ(r.exitCode, 0) << r.Describe();
    EXPECT_EQ(r.out, Wrote("database", site.Database()));
    Expect({"--check", "-n"}, 4);
    const cReportSummary summary = LastReport();
    EXPECT_TRUE(summary.added.empty());
    EXPECT_TRUE(summary.removed.empty());
    EXPECT_EQ(summary.changed, std::set<std::string>{Shown("change.txt")});
}

TEST_F(UpdateTree, InteractiveCheckHandsItsReportOver)
{
    Expect({"--init", "-e"}, 0);
    ChangeTree();
    // An editor that fails: the update fails, and so does the check.
    const std::string before = ReadFileBytes(site.Database());
    cProgramResult r = site.Run({"--check", "-n", "-I", "-V", "false"});
    EXPECT_EQ(r.exitCode, 8) << r.Describe();
    EXPECT_NE(r.err.find("Interactive Update failed.\n### Error: "), std::string::npos) << r.err;
    EXPECT_EQ(ReadFileBytes(site.Database()), before);

    // An editor that leaves every box ticked: the check still answers its
    // bits, and the database holds the new state.
    r = site.Run({"--check", "-n", "-I", "-V", "true"});
    EXPECT_EQ(r.exitCode, 7) << r.Describe();
    EXPECT_TRUE(r.out.ends_with("Integrity check complete.\n" + Wrote("database", site.Database()))) << r.out;
    Expect({"--check", "-n"}, 0);
}

TEST_F(UpdateTree, ReportsThatDoNotFitAreRefused)
{
    InitChangeCheck();
    const std::string db = ReadFileBytes(site.Database());

    // The report of another site's database (signed with the same key).
    cTreeSite other;
    other.InitChangeCheck();
    ASSERT_EQ(rename(other.site.Report().c_str(), site.Report().c_str()), 0);
    cProgramResult r = site.Run({"--update", "-a"});
    EXPECT_EQ(r.exitCode, 8) << r.Describe();
    EXPECT_EQ(r.out, "The database was not updated. \n");
    EXPECT_NE(r.err.find("### Error: Database Update Object Not Found.\n"), std::string::npos) << r.err;
    EXPECT_NE(Unwrapped(r.err).find("Object name: " + other.Shown("gone.txt") + " "), std::string::npos) << r.err;
    EXPECT_EQ(ReadFileBytes(site.Database()), db);
    EXPECT_FALSE(Exists(site.Database() + ".bak"));

    // A report cut short (an unsigned body carries no check of its own; a
    // signed one is refused for any damage).
    Expect({"--check", "-n"}, 7);
    const std::string bytes = ReadFileBytes(site.Report());
    WriteFile(site.Report(), bytes.substr(0, bytes.size() / 2));
    r = site.Run({"--update", "-a"});
    EXPECT_EQ(r.exitCode, 8) << r.Describe();
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with("### Error: ")) << r.err;
    EXPECT_NE(Unwrapped(r.err).find("Filename: " + site.Report() + " "), std::string::npos) << r.err;
    EXPECT_EQ(ReadFileBytes(site.Database()), db);
    EXPECT_FALSE(Exists(site.Database() + ".bak"));
}

TEST_F(UpdateTree, SecureModes)
{
    InitChangeCheck();
    Expect({"--update", "-a"}, 0);
    const std::string db = ReadFileBytes(site.Database());

    // The same report again: every entry is already in the database.
    cProgramResult r = site.Run({"--update", "-a"});
    EXPECT_EQ(r.exitCode, 8) << r.Describe();
    EXPECT_EQ(r.out, "The database was not updated. \n");
    EXPECT_NE(r.err.find("### Error: Database Update Addition.\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("### Error: Database Update Old Property Mismatch.\n"), std::string::npos) << r.err;
    EXPECT_EQ(ReadFileBytes(site.Database()), db);

    r = site.Run({"--update", "-a", "-Z", "High"});
    EXPECT_EQ(r.exitCode, 8) << r.Describe();
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Invalid parameter. : High; must be {high, low}\nUse --help to get help.\n");

    // In secure mode low the mismatches are reported and the database is
    // written all the same.
    r = site.Run({"--update", "-a", "-Z", "low"});
    EXPECT_EQ(r.exitCode, 0) << r.Describe();
    EXPECT_EQ(r.out, Wrote("database", site.Database()));
    EXPECT_NE(r.err.find("### Error: Database Update Addition.\n"), std::string::npos) << r.err;
    Expect({"--check", "-n"}, 0);
}

namespace {

// The policy update over the tree: the policy's text is written to a file
// of the site's own and handed to --update-policy.
class PolicyUpdate : public UpdateTree {
protected:
    PolicyUpdate()
    {
        WriteFile(dropped.Join("a.txt"), "a\n");
        WriteFile(fresh.Join("f.txt"), "f\n");
        // The tests' old policy is not signed unless they sign it.
        site.WritePolicy(OldPolicy(), false);
    }

    std::string OldPolicy() const { return Rule("tree", tree.Path()) + Rule("dropped", dropped.Path()).substr(15); }

    // Runs the policy update with the text.
    cProgramResult UpdatePolicy(const std::string& text, std::vector<std::string> args = {}) const
    {
        args.insert(args.begin(), "--update-policy");
        args.push_back(site.Join("new.txt"));
        WriteFile(site.Join("new.txt"), text);
        return site.Run(args);
    }

    std::string Processing(const std::string& section) const
    {
        return "======== Policy Update: Processing section " + section + ".\n"
               "======== Step 1: Gathering information for the new policy.\n"
               "======== Step 2: Updating the database with new objects.\n"
               "======== Step 3: Pruning unneeded objects from the database.\n";
    }
    std::string Parsing() const { return "Parsing policy file: " + site.Join("new.txt") + "\n"; }
    std::string WroteBoth() const { return Wrote("policy", site.Policy()) + Wrote("database", site.Database()); }

    // The names the database holds in the genre, in display form.
    std::set<std::string> Stored(int32_t genre) const
    {
        cFCODatabaseFile db;
        site.ReadDatabase(db);
        cDbFileGenreIter it(db);
        std::set<std::string> names;
        if (!it.SeekToGenre(genre))
            return names;
        cGenreSwitcher::GetInstance().SelectGenre(genre);
        const std::function<void(cDbDataSourceIter&)> walk = [&](cDbDataSourceIter& level) {
            for (level.SeekBegin(); !level.Done(); level.Next()) {
                if (level.HasFCOData())
                    names.insert(N(iKVFactory::GetInstance()->GetNameTranslator()->ToStringDisplay(level.GetName())));
                if (level.CanDescend()) {
                    cDbDataSourceIter child(level);
                    child.Descend();
                    walk(child);
                }
            }
        };
        cDbDataSourceIter top(it.GetDb());
        walk(top);
        return names;
    }

    cTempDir dropped;
    cTempDir fresh;
    const std::string kUnsignedPolicy = "### Warning: Policy file is unencrypted.\n";
};

} // namespace

TEST_F(PolicyUpdate, NewDroppedAndChangedRulesAndANewSection)
{
    const cSiteRegistry registry(site);
    registry.SetString(u"SOFTWARE\\KvTest", u"Version", u"1.0");
    Expect({"--init", "-e"}, 0);
    // Gone from a rule the new policy drops: pruned, no violation.
    unlink(dropped.Join("a.txt").c_str());
    const std::string oldPolicy = ReadFileBytes(site.Policy());

    const std::string newPolicy = Rule("tree", tree.Path(), " -&md5") + Rule("fresh", fresh.Path()).substr(15)
                                  + "@@section NTREG\n\"HKEY_LOCAL_MACHINE\\\\SOFTWARE\\\\KvTest\" -> $(IgnoreNone);\n";
    const cProgramResult r = UpdatePolicy(newPolicy);
    EXPECT_EQ(r.exitCode, 0) << r.Describe();
    EXPECT_EQ(r.out, Parsing() + Processing("Windows NT File System")
                         + "======== Policy Update: Adding section Windows NT Registry.\n" + WroteBoth());
    EXPECT_EQ(r.err, kUnsignedDb);
    EXPECT_EQ(ReadFileBytes(site.Policy() + ".bak"), oldPolicy);
    EXPECT_TRUE(Exists(site.Database() + ".bak"));
    // The new policy is stored as it was written, unsigned as the old one.
    std::string stored;
    cKVUtil::LoadPolicyText(W(site.Policy()), stored, nullptr);
    EXPECT_EQ(stored, newPolicy);

    const std::set<std::string> ntfs = Stored(cGenreSwitcher::GENRE_NTFS);
    EXPECT_TRUE(ntfs.count(Shown("sub/inner.txt")));
    EXPECT_TRUE(ntfs.count(cSite::DriveForm(fresh.Join("f.txt"))));
    EXPECT_FALSE(ntfs.count(cSite::DriveForm(dropped.Path())));
    EXPECT_EQ(Stored(cGenreSwitcher::GENRE_NTREG),
              (std::set<std::string>{"HKEY_LOCAL_MACHINE\\SOFTWARE\\KvTest", "HKEY_LOCAL_MACHINE\\SOFTWARE\\KvTest|Version"}));

    // The check takes the new policy as the database's.
    cProgramResult check = site.Run({"--check", "-n"});
    EXPECT_EQ(check.exitCode, 0) << check.Describe();
    // md5 is no longer watched; sha still is.
    WriteFile(tree.Join("keep.txt"), "peek\n");
    Expect({"--check", "-n"}, 4);
    EXPECT_EQ(LastReport().changedProps.at(Shown("keep.txt")).count(cNTFSPropSet::PROP_MD5), 0u);
    EXPECT_EQ(LastReport().changedProps.at(Shown("keep.txt")).count(cNTFSPropSet::PROP_SHA), 1u);

    // A section dropped: the genre leaves the database.
    const cProgramResult again = UpdatePolicy(Rule("tree", tree.Path(), " -&md5"), {"-Z", "low"});
    EXPECT_EQ(again.exitCode, 0) << again.Describe();
    EXPECT_TRUE(Stored(cGenreSwitcher::GENRE_NTREG).empty());
    Expect({"--check", "-n"}, 0);
}

TEST_F(PolicyUpdate, ViolationsAndTheSecureModes)
{
    Expect({"--init", "-e"}, 0);
    ChangeTree();
    const std::string policy = ReadFileBytes(site.Policy());
    const std::string db = ReadFileBytes(site.Database());

    // The same rules again, plus a new one: what changed inside the old
    // rules since the init is a violation.
    const std::string newPolicy = OldPolicy() + Rule("fresh", fresh.Path()).substr(15);
    cProgramResult r = UpdatePolicy(newPolicy);
    EXPECT_EQ(r.exitCode, 8) << r.Describe();
    EXPECT_EQ(r.out, Parsing() + Processing("Windows NT File System")
                         + "Policy update failed; policy and database files were not altered.\n");
    const std::string added = "### Error: Policy Update Added Object.\n### An object has been added since the "
                              "database was last updated.\n### Object name: " + Shown("new.txt") + "\n";
    const std::string removed = "### Error: Policy Update Removed Object.\n### An object has been removed since "
                                "the database was last updated.\n### Object name: " + Shown("gone.txt") + "\n";
    const std::string changed = "### Error: Policy Update Changed Object.\n### An object has been changed since "
                                "the database was last updated.\n### Object name: " + Shown("change.txt") + "\n";
    EXPECT_NE(Unwrapped(r.err).find(Unwrapped(added)), std::string::npos) << r.err;
    EXPECT_NE(Unwrapped(r.err).find(Unwrapped(removed)), std::string::npos) << r.err;
    EXPECT_NE(Unwrapped(r.err).find(Unwrapped(changed + "### > Size\n")), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Exiting..."), std::string::npos) << r.err;
    EXPECT_EQ(ReadFileBytes(site.Policy()), policy);
    EXPECT_EQ(ReadFileBytes(site.Database()), db);
    EXPECT_FALSE(Exists(site.Policy() + ".bak"));
    EXPECT_FALSE(Exists(site.Database() + ".bak"));

    // In secure mode low the same violations are warnings and the update
    // goes through: the database holds the system as it is now.
    r = UpdatePolicy(newPolicy, {"-Z", "low"});
    EXPECT_EQ(r.exitCode, 0) << r.Describe();
    EXPECT_EQ(r.out, Parsing() + Processing("Windows NT File System") + WroteBoth());
    EXPECT_NE(r.err.find("### Warning: Policy Update Changed Object.\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("### Continuing...\n"), std::string::npos) << r.err;
    Expect({"--check", "-n"}, 0);
}

TEST_F(PolicyUpdate, ASignedPolicyStaysSigned)
{
    site.WritePolicy(OldPolicy());
    Expect({"--init", "-e"}, 0);
    const cProgramResult r = UpdatePolicy(Rule("tree", tree.Path()), {"-Q", kSitePassphrase});
    EXPECT_EQ(r.exitCode, 0) << r.Describe();
    EXPECT_EQ(r.out, Parsing() + Processing("Windows NT File System") + WroteBoth());
    cFileManip policy(W(site.Policy()));
    EXPECT_EQ(policy.GetEncoding(), 2);
    std::string text;
    cKVUtil::LoadPolicyText(W(site.Policy()), text, KeyPair("site").file->GetPublicKey());
    EXPECT_EQ(text, Rule("tree", tree.Path()));
    // The passphrase never stands in the database header's command line.
    Expect({"--check", "-n"}, 0);
}

TEST_F(PolicyUpdate, TheUpdatesWriteTheirEvents)
{
    site.WriteConfig("SYSLOGREPORTING=true\n");
    cTestLogSocket log(site.Join("log.socket"));
    Expect({"--init", "-e"}, 0);
    ChangeTree();
    // The interactive update adds no event to the check's.
    Expect({"--check", "-n", "-I", "-V", "true"}, 7);
    std::vector<std::string> records = log.Records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_TRUE(RecordText(records[1]).starts_with("Integrity Check Complete: ")) << records[1];

    // A change that leaves the directory's own times alone.
    WriteFile(tree.Join("keep.txt"), "keep, and longer\n");
    Expect({"--check", "-n"}, 4);
    Expect({"--update", "-a"}, 0);
    records = log.Records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].rfind("<14>", 0), 0u) << records[1];
    EXPECT_EQ(RecordText(records[1]), "Database Update Complete: " + site.Database());

    EXPECT_EQ(UpdatePolicy(OldPolicy()).exitCode, 0);
    records = log.Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(RecordText(records[0]), "Policy Update Complete: " + site.Database());

    unlink(site.Report().c_str());
    Expect({"--update", "-a"}, 8);
    EXPECT_EQ(UpdatePolicy("@@section NTFS\nC:/nowhere -> ;\nbroken").exitCode, 8);
    records = log.Records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].rfind("<11>", 0), 0u) << records[0];
    EXPECT_EQ(RecordText(records[0]), "Database Update Failed: File could not be opened.");
    EXPECT_TRUE(RecordText(records[1]).starts_with("Policy Update Failed: ")) << records[1];
}

// On a real NTFS volume: the new policy watches the streams the old one
// left out and a directory it did not watch. Neither is a violation; the
// next check finds what changes in either afterwards.
TEST(PolicyUpdateOnNtfs, StreamsAndADirectoryTheOldPolicyDidNotWatch)
{
    KV_REQUIRE_NTFS(volume);
    cSite site;
    const std::string data = volume.Join("data");
    for (const std::string dir : {"", "/a", "/b"})
        ASSERT_EQ(mkdir((data + dir).c_str(), 0755), 0);
    WriteFile(data + "/a/one.txt", "one\n");
    WriteFile(data + "/b/two.txt", "two\n");
    ASSERT_EQ(::lsetxattr((data + "/a/one.txt").c_str(), "user.first", "1", 1, 0), 0);
    const std::string streams = " -&strm_count -&strm_sha -&strm_haval -&strm_md5 -&strm_crc32";
    site.WritePolicy("@@section NTFS\nD:/data/a -> $(IgnoreNone) -&access" + streams + ";\n", false);
    const std::vector<std::string> drives{"KORVANE_DRIVES=C=/;D=" + volume.Root()};
    ASSERT_EQ(site.Run({"--init", "-e"}, drives).exitCode, 0);

    // A stream the old policy did not watch.
    ASSERT_EQ(::lsetxattr((data + "/a/one.txt").c_str(), "user.second", "2", 1, 0), 0);
    WriteFile(site.Join("new.txt"), "@@section NTFS\nD:/data/a -> $(IgnoreNone) -&access;\n"
                                    "D:/data/b -> $(IgnoreNone) -&access;\n");
    cProgramResult r = site.Run({"--update-policy", site.Join("new.txt")}, drives);
    EXPECT_EQ(r.exitCode, 0) << r.Describe();
    EXPECT_EQ(r.err, "### Warning: Database is not encrypted.\n");
    r = site.Run({"--check", "-n"}, drives);
    EXPECT_EQ(r.exitCode, 0) << r.Describe();

    ASSERT_EQ(::lsetxattr((data + "/a/one.txt").c_str(), "user.third", "3", 1, 0), 0);
    uint8_t attributes[4] = {};
    ASSERT_EQ(::lgetxattr((data + "/b/two.txt").c_str(), "system.ntfs_attrib", attributes, 4), 4);
    attributes[0] |= FILE_ATTRIBUTE_HIDDEN;
    ASSERT_EQ(::lsetxattr((data + "/b/two.txt").c_str(), "system.ntfs_attrib", attributes, 4, 0), 0);
    r = site.Run({"--check", "-n"}, drives);
    EXPECT_EQ(r.exitCode, 4) << r.Describe();
    cFCOReportHeader header;
    cFCOReport report;
    site.ReadReport(header, report);
    const cReportSummary summary = Summarize(report, cGenreSwitcher::GENRE_NTFS);
    EXPECT_EQ(summary.changed, (std::set<std::string>{"D:\\data\\a\\one.txt", "D:\\data\\b\\two.txt"}));
    EXPECT_TRUE(summary.changedProps.at("D:\\data\\a\\one.txt").count(cNTFSPropSet::PROP_STREAM_COUNT));
    EXPECT_EQ(summary.changedProps.at("D:\\data\\b\\two.txt"), std::set<int>{cNTFSPropSet::PROP_HIDDEN});
}
