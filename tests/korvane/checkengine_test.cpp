// The integrity-check engine over real trees in the NTFS genre: what it
// reports added, removed and changed, what it leaves alone, and what it does
// when objects change, vanish or cannot be read while it walks.
#include "tests/korvane/korvanetest.h"

#include "app/fcodatabasefile.h"
#include "core/errorqueue.h"
#include "db/dbdatasourceiter.h"
#include "fco/fco.h"
#include "fco/fcopropset.h"
#include "fco/genreswitcher.h"
#include "korvane/checkengine.h"
#include "korvane/dbbuilder.h"
#include "korvane/korvaneerrors.h"
#include "core/refcountobj.h"
#include "ntfs/ntfspropset.h"
#include "platform/drivemap.h"
#include "tests/support/faultbackend.h"
#include "tests/support/app/appstart.h"

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

using namespace kvtest;
using korvane::cCheckEngine;
using P = cNTFSPropSet;

namespace {

// Calls on the files of the tree that the test watches: a hook runs before
// the call goes to the system, and listings of a directory can be refused.
class cWalkBackends : public cFaultFsBackend {
public:
    std::function<void(const TSTRING&)> beforeAttributes;
    TSTRING refusedListing; // a directory's name whose listing is refused

    BOOL GetFileAttributesExW(LPCWSTR name, GET_FILEEX_INFO_LEVELS level, LPVOID information) override
    {
        if (beforeAttributes)
            beforeAttributes(name);
        return cFaultFsBackend::GetFileAttributesExW(name, level, information);
    }
    HANDLE FindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW data) override
    {
        const TSTRINGVIEW asked(pattern);
        if (!refusedListing.empty() && asked.starts_with(refusedListing) && asked.size() > refusedListing.size()
            && (asked[refusedListing.size()] == u'/' || asked[refusedListing.size()] == u'\\')) {
            SetLastError(ERROR_ACCESS_DENIED);
            return INVALID_HANDLE_VALUE;
        }
        return cFaultFsBackend::FindFirstFileW(pattern, data);
    }
};

class cOpenHook : public cFaultFileBackend {
public:
    std::function<void(const TSTRING&)> beforeOpen;
    HANDLE CreateFileW(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD disposition,
                       DWORD flags, HANDLE templateFile) override
    {
        if (beforeOpen)
            beforeOpen(name);
        return cFaultFileBackend::CreateFileW(name, access, share, security, disposition, flags, templateFile);
    }
};

bool EndsWith(const TSTRING& name, const std::string& leaf) { return name.ends_with(W("\\" + leaf)); }

class CheckEngineTest : public testing::Test {
protected:
    CheckEngineTest()
    {
        StartApp();
        cGenreSwitcher::GetInstance().SelectGenre(cGenreSwitcher::GENRE_NTFS);
    }

    std::string Root() const { return "C:" + tree.Path(); }
    std::string Shown(const std::string& name) const { return cSite::DriveForm(tree.Join(name)); }
    void MakeDir(const std::string& name) const { ASSERT_EQ(mkdir(tree.Join(name).c_str(), 0755), 0); }

    // Records the tree under the policy's rules.
    void Build(const std::string& policy)
    {
        specs = PlainPolicy(files, "@@section NTFS\n" + policy);
        dbFile.AddGenre(cGenreSwitcher::GENRE_NTFS, &genre);
        korvane::cDbBuilder::Execute(specs, genre.GetDb(), nullptr, &built, false);
    }
    // Checks the tree against the database, under the recorded rules or
    // others.
    cReportSummary Check(int flags = 0, const cFCOSpecList* rules = nullptr)
    {
        report = std::make_unique<cFCOReport>();
        cCheckEngine engine(cGenreSwitcher::GENRE_NTFS, rules ? *rules : specs, genre.GetDb(), *report, &posted);
        engine.Execute(flags);
        scanned = engine.GetObjectsScanned();
        return Summarize(*report, cGenreSwitcher::GENRE_NTFS);
    }

    cTempDir tree, files;
    cFCOSpecList specs;
    cFCODatabaseFile dbFile;
    cDbFileGenreIter genre{dbFile};
    cCollectBucket built, posted;
    std::unique_ptr<cFCOReport> report;
    int scanned = 0;
};

} // namespace

TEST_F(CheckEngineTest, NothingChangedNothingReported)
{
    tree.WriteFile("a.txt", "a");
    MakeDir("d");
    tree.WriteFile("d/b.txt", "b");
    Build(Root() + " -> $(IgnoreNone) -&access;\n");
    const cReportSummary summary = Check();
    EXPECT_TRUE(summary.added.empty() && summary.removed.empty() && summary.changed.empty());
    EXPECT_EQ(scanned, 4);
    EXPECT_TRUE(posted.posted.empty());
}

TEST_F(CheckEngineTest, StartPointsMissingNewAndGone)
{
    MakeDir("old");
    tree.WriteFile("old/x.txt", "x");
    Build(Root() + "/none -> &size;\n" + Root() + "/later -> &size;\n!" + Root() + "/later/skip;\n" + Root()
          + "/old -> &size;\n");
    MakeDir("later");
    tree.WriteFile("later/y.txt", "y");
    MakeDir("later/skip");
    tree.WriteFile("later/skip/z.txt", "z");
    ASSERT_EQ(unlink(tree.Join("old/x.txt").c_str()), 0);
    ASSERT_EQ(rmdir(tree.Join("old").c_str()), 0);

    const cReportSummary summary = Check();
    EXPECT_EQ(summary.added, (std::set<std::string>{Shown("later"), Shown("later/y.txt")}));
    EXPECT_EQ(summary.removed, (std::set<std::string>{Shown("old"), Shown("old/x.txt")}));
    EXPECT_TRUE(summary.changed.empty());
    // Every rule has its entry, the missing start point's an empty one.
    int rules = 0;
    cReportGenreIter genres(*report);
    ASSERT_TRUE(genres.SeekToGenre(cGenreSwitcher::GENRE_NTFS));
    for (cReportSpecIter rule(genres); !rule.Done(); rule.Next())
        ++rules;
    EXPECT_EQ(rules, 3);
}

TEST_F(CheckEngineTest, OnlyTheRulesPropertiesCount)
{
    tree.WriteFile("same-size.txt", "aaaa");
    Build(Root() + " -> &size;\n");
    tree.WriteFile("same-size.txt", "bbbb");
    EXPECT_TRUE(Check().changed.empty());
}

TEST_F(CheckEngineTest, PropertyThatCannotBeComputedNow)
{
    tree.WriteFile("locked.txt", "data");
    Build(Root() + " -> &size&md5;\n");
    cOpenHook opens;
    opens.Fail("CreateFileW", ERROR_SHARING_VIOLATION, -1);
    cReportSummary summary = Check();
    EXPECT_EQ(summary.changed, std::set<std::string>{Shown("locked.txt")});
    EXPECT_EQ(summary.changedProps.at(Shown("locked.txt")), std::set<int>{P::PROP_MD5});
    EXPECT_GE(summary.errors, 1);
    // Compared only where both sides know the value, it is no change.
    summary = Check(cCheckEngine::FLAG_VALID_IN_BOTH);
    EXPECT_TRUE(summary.changed.empty());
}

TEST_F(CheckEngineTest, LooseDirectoriesLeaveOutTheirTimes)
{
    MakeDir("d");
    tree.WriteFile("d/f.txt", "f");
    Build(Root() + " -> &write&size;\n");
    const struct timeval past[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimes(tree.Join("d").c_str(), past), 0);
    ASSERT_EQ(utimes(tree.Join("d/f.txt").c_str(), past), 0);
    EXPECT_EQ(Check().changed, (std::set<std::string>{Shown("d"), Shown("d/f.txt")}));
    EXPECT_EQ(Check(cCheckEngine::FLAG_LOOSE_DIRECTORIES).changed, std::set<std::string>{Shown("d/f.txt")});
}

TEST_F(CheckEngineTest, PathElementsAreNewObjectsWhoseChildrenAreCompared)
{
    MakeDir("deep");
    tree.WriteFile("deep/x.txt", "x");
    Build(Root() + "/deep/x.txt -> &size;\n");
    // The database holds the tree and "deep" only as the way to x.txt.
    const cFCOSpecList wider = PlainPolicy(files, "@@section NTFS\n" + Root() + " -> &size;\n");
    const cReportSummary summary = Check(0, &wider);
    EXPECT_EQ(summary.added, (std::set<std::string>{cSite::DriveForm(tree.Path()), Shown("deep")}));
    EXPECT_TRUE(summary.changed.empty() && summary.removed.empty());
}

TEST_F(CheckEngineTest, NamesDifferingInCaseAreOneObject)
{
    tree.WriteFile("Name.TXT", "n");
    Build(Root() + " -> &size;\n");
    ASSERT_EQ(rename(tree.Join("Name.TXT").c_str(), tree.Join("name.txt").c_str()), 0);
    const cReportSummary summary = Check();
    EXPECT_TRUE(summary.added.empty() && summary.removed.empty() && summary.changed.empty());
}

// Names that differ in case only are objects of their own: each is
// recorded, compared with itself, and reported removed, added or changed
// alone; the report lists objects in the order of the walk.
TEST_F(CheckEngineTest, NamesDifferingInCaseOnlyAreEachRecordedAndChecked)
{
    tree.WriteFile("odd", "1");
    tree.WriteFile("ODD", "22");
    MakeDir("Sub");
    tree.WriteFile("Sub/x", "x");
    tree.WriteFile("sub", "333");
    Build(Root() + " -> &size;\n");
    EXPECT_TRUE(built.posted.empty()) << built.Text();
    cReportSummary summary = Check();
    EXPECT_TRUE(summary.added.empty() && summary.removed.empty() && summary.changed.empty());
    EXPECT_EQ(scanned, 6);
    EXPECT_TRUE(posted.posted.empty()) << posted.Text();

    tree.WriteFile("ODD", "4444");
    ASSERT_EQ(unlink(tree.Join("odd").c_str()), 0);
    tree.WriteFile("oDD", "new");
    MakeDir("new");
    for (const char* name : {"b", "B", "a", "A"})
        tree.WriteFile(std::string("new/") + name, name);
    summary = Check();
    EXPECT_EQ(summary.changed, std::set<std::string>{Shown("ODD")});
    EXPECT_EQ(summary.removed, std::set<std::string>{Shown("odd")});
    EXPECT_EQ(summary.added,
              (std::set<std::string>{Shown("oDD"), Shown("new"), Shown("new/a"), Shown("new/A"), Shown("new/b"),
                                     Shown("new/B")}));
    EXPECT_TRUE(posted.posted.empty()) << posted.Text();

    std::vector<std::string> listed;
    cReportGenreIter genres(*report);
    ASSERT_TRUE(genres.SeekToGenre(cGenreSwitcher::GENRE_NTFS));
    cReportSpecIter rule(genres);
    const iFCOIter* it = rule.GetAddedSet()->GetIter();
    for (it->SeekBegin(); !it->Done(); it->Next())
        listed.push_back(Narrow(it->FCO()->GetName().GetShortName()));
    it->DestroyIter();
    EXPECT_EQ(listed, (std::vector<std::string>{"new", "A", "a", "B", "b", "oDD"}));
}

// A backslash in a name hides nothing: the file is recorded, its change
// reported, and its name shown with the backslash escaped.
TEST_F(CheckEngineTest, ANameWithABackslashIsCheckedLikeAnyOther)
{
    tree.WriteFile("a\\b", "1");
    Build(Root() + " -> &size&md5;\n");
    EXPECT_TRUE(built.posted.empty()) << built.Text();
    tree.WriteFile("a\\b", "22");
    const cReportSummary summary = Check();
    ASSERT_EQ(summary.changed, std::set<std::string>{cSite::DriveForm(tree.Path()) + "\\a\\xe85cb"});
    EXPECT_EQ(summary.changedProps.begin()->second, (std::set<int>{P::PROP_SIZE, P::PROP_MD5}));
    EXPECT_TRUE(summary.added.empty() && summary.removed.empty());
    EXPECT_TRUE(posted.posted.empty()) << posted.Text();
}

TEST_F(CheckEngineTest, ObjectVanishingBeforeItsComparison)
{
    for (const char* name : {"a.txt", "b.txt", "c.txt"})
        tree.WriteFile(name, name);
    Build(Root() + " -> &size;\n");
    tree.WriteFile("c.txt", "longer than before");
    cWalkBackends walk;
    walk.beforeAttributes = [&](const TSTRING& name) {
        if (EndsWith(name, "b.txt"))
            unlink(tree.Join("b.txt").c_str());
    };
    const cReportSummary summary = Check();
    EXPECT_EQ(summary.removed, std::set<std::string>{Shown("b.txt")});
    EXPECT_EQ(summary.changed, std::set<std::string>{Shown("c.txt")});
    EXPECT_TRUE(summary.added.empty());
}

TEST_F(CheckEngineTest, FileChangingOrVanishingWhileItIsHashed)
{
    tree.WriteFile("grows.txt", "start");
    tree.WriteFile("goes.txt", "soon gone");
    tree.WriteFile("stays.txt", "stays");
    Build(Root() + " -> &size&sha&md5;\n");
    cOpenHook opens;
    opens.beforeOpen = [&](const TSTRING& name) {
        if (EndsWith(name, "grows.txt"))
            tree.WriteFile("grows.txt", "start and more");
        if (EndsWith(name, "goes.txt"))
            unlink(tree.Join("goes.txt").c_str());
    };
    const cReportSummary summary = Check();
    // The file that went after it was listed has values that could not be
    // computed, posted and kept with its rule; it was there when listed.
    EXPECT_TRUE(summary.removed.empty());
    EXPECT_TRUE(summary.added.empty());
    EXPECT_EQ(summary.changed, (std::set<std::string>{Shown("goes.txt"), Shown("grows.txt")}));
    EXPECT_GE(summary.errors, 1);
    EXPECT_EQ(static_cast<int>(posted.posted.size()), summary.errors);
}

TEST_F(CheckEngineTest, DirectoryThatCannotBeListedIsNoRemoval)
{
    MakeDir("sub");
    tree.WriteFile("sub/one.txt", "1");
    tree.WriteFile("sub/two.txt", "2");
    Build(Root() + " -> &size;\n");
    cWalkBackends walk;
    walk.refusedListing = W(Shown("sub"));
    const cReportSummary summary = Check();
    EXPECT_TRUE(summary.removed.empty());
    EXPECT_TRUE(summary.changed.empty());
    // The children were looked up one by one and compared.
    EXPECT_EQ(scanned, 4);
    EXPECT_EQ(summary.errors, 1);
    EXPECT_EQ(posted.posted.size(), 1u);
}

TEST_F(CheckEngineTest, ListingErrorsDoNotHideRemovals)
{
    tree.WriteFile("x.txt", "x");
    tree.WriteFile("y.txt", "y");
    Build(Root() + " -> &size;\n");
    // The listing of the directory fails part way and posts why; a file
    // that went is still reported.
    ASSERT_EQ(unlink(tree.Join("x.txt").c_str()), 0);
    cWalkBackends walk;
    walk.Fail("FindNextFileW", ERROR_READ_FAULT);
    const cReportSummary summary = Check();
    EXPECT_EQ(summary.removed, std::set<std::string>{Shown("x.txt")});
    EXPECT_EQ(summary.errors, 1);
}

TEST_F(CheckEngineTest, ObjectList)
{
    tree.WriteFile("a.txt", "a");
    tree.WriteFile("b.txt", "b");
    Build(Root() + " -> &size;\n");
    tree.WriteFile("a.txt", "aaaa");
    ASSERT_EQ(unlink(tree.Join("b.txt").c_str()), 0);
    tree.WriteFile("new.txt", "new");
    std::vector<cFCOName> names;
    for (const char* name : {"b.txt", "a.txt", "new.txt"})
        names.push_back(cFCOName(PathToName(tree.Join(name))));
    names.push_back(cFCOName(PathToName(files.Join("outside.txt"))));

    cFCOReport result;
    cCheckEngine engine(cGenreSwitcher::GENRE_NTFS, specs, genre.GetDb(), result, &posted);
    engine.ExecuteOnObjectList(names, 0);
    const cReportSummary summary = Summarize(result, cGenreSwitcher::GENRE_NTFS);
    // A stored object gone from the system is passed over, and one new on
    // it is not in the database.
    EXPECT_EQ(summary.changed, std::set<std::string>{Shown("a.txt")});
    EXPECT_TRUE(summary.removed.empty() && summary.added.empty());
    EXPECT_EQ(posted.Count<eICFCONotInDb>(), 1);
    EXPECT_EQ(posted.Count<eICFCONotInSpec>(), 1);
    EXPECT_EQ(result.GetErrorQueue()->GetNumErrors(), 1);
    // The rule's queue holds what was posted under it: the name missing
    // from the database, and the genre's word that b.txt is gone; not the
    // name outside every rule, posted after the rule was done.
    cReportGenreIter genres(result);
    ASSERT_TRUE(genres.SeekToGenre(cGenreSwitcher::GENRE_NTFS));
    const cReportSpecIter rule(genres);
    ASSERT_FALSE(rule.Done());
    std::vector<uint32_t> kept;
    for (cErrorQueueIter it(*rule.GetErrorQueue()); !it.IsDone(); it.Next())
        kept.push_back(it.GetError().GetErrorId());
    EXPECT_EQ(kept.size(), 2u);
    EXPECT_EQ(std::count(kept.begin(), kept.end(), eICFCONotInDb::ErrorId()), 1);
    EXPECT_EQ(std::count(kept.begin(), kept.end(), eICFCONotInSpec::ErrorId()), 0);
    EXPECT_EQ(engine.GetObjectsScanned(), 1);
}

TEST_F(CheckEngineTest, PolicyUpdateFlagsBringStoredObjectsUpToDate)
{
    tree.WriteFile("f.txt", "f");
    Build(Root() + " -> &size&md5;\n");
    const cFCOSpecList updated = PlainPolicy(files, "@@section NTFS\n" + Root() + " -> &size&sha;\n");
    const cReportSummary summary = Check(cCheckEngine::FLAG_VALID_IN_BOTH | cCheckEngine::FLAG_PRUNE_STORED_PROPS
                                             | cCheckEngine::FLAG_ADD_STORED_PROPS,
                                         &updated);
    EXPECT_TRUE(summary.changed.empty());
    cDbDataSourceIter db(genre.GetDb());
    db.SeekToFCO(cFCOName(PathToName(tree.Join("f.txt"))), false);
    ASSERT_FALSE(db.Done());
    const tRefHolder<iFCO> stored = db.CreateFCO();
    ASSERT_TRUE(stored);
    const cFCOPropVector valid = stored->GetPropSet()->GetValidVector();
    EXPECT_TRUE(valid.ContainsItem(P::PROP_SHA));
    EXPECT_FALSE(valid.ContainsItem(P::PROP_MD5));
    EXPECT_TRUE(valid.ContainsItem(P::PROP_SIZE));
}
