// The database builder and the object-level operations the engines share,
// over real trees in the NTFS genre.
#include "tests/korvane/korvanetest.h"

#include "app/fcodatabasefile.h"
#include "core/refcountobj.h"
#include "db/dbdatasourceiter.h"
#include "fco/fco.h"
#include "fco/fcodatasourceiter.h"
#include "fco/fcopropcalc.h"
#include "fco/fcopropset.h"
#include "fco/fcospec.h"
#include "fco/genreswitcher.h"
#include "fco/kvfactory.h"
#include "korvane/dbbuilder.h"
#include "korvane/objectops.h"
#include "ntfs/ntfspropset.h"
#include "platform/drivemap.h"
#include "tests/support/app/appstart.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace kvtest;
using namespace korvane;

namespace {

// Each test starts with a fresh tree (a.txt, d/x.txt, d/y.txt) and an empty database. Build fills
// the database from a policy text and Stored reads single entries back, so the tests assert what
// was recorded, not how the builder walked.
class DbBuilderTest : public testing::Test {
protected:
    DbBuilderTest()
    {
        StartApp();
        cGenreSwitcher::GetInstance().SelectGenre(cGenreSwitcher::GENRE_NTFS);
        dbFile.AddGenre(cGenreSwitcher::GENRE_NTFS, &genre);
        tree.WriteFile("a.txt", "a");
        mkdir(tree.Join("d").c_str(), 0755);
        tree.WriteFile("d/x.txt", "x");
        tree.WriteFile("d/y.txt", "y");
    }

    // Policy text names an object with the drive in front. Name below starts from the plain path
    // and leaves the conversion to PathToName, so both forms mean the same object.
    std::string Root() const { return "C:" + tree.Path(); }
    cFCOName Name(const std::string& leaf = "") const
    {
        return cFCOName(PathToName(leaf.empty() ? tree.Path() : tree.Join(leaf)));
    }

    void Build(const std::string& policy)
    {
        // The policy is handed `files`, a directory apart from `tree`, so nothing put there for it
        // can turn up among the watched objects.
        const cFCOSpecList specs = PlainPolicy(files, "@@section NTFS\n" + policy);
        cDbBuilder::Execute(specs, genre.GetDb(), nullptr, &posted, false);
    }

    // -1 no entry, 0 an entry without properties, 1 one with them.
    int Stored(const cFCOName& name)
    {
        // A new iterator for each call leaves the position of an iterator the test itself holds
        // alone.
        cDbDataSourceIter db(genre.GetDb());
        db.SeekToFCO(name, false);
        // The order of the questions matters: whether the entry has data is asked only once the
        // seek has found one.
        return db.Done() ? -1 : (db.HasFCOData() ? 1 : 0);
    }

    cTempDir tree, files;
    // Must stay above `genre`, which is built from it: members are constructed in this order and
    // destroyed in reverse.
    cFCODatabaseFile dbFile;
    cDbFileGenreIter genre{dbFile};
    cCollectBucket posted;
};

} // namespace

TEST_F(DbBuilderTest, RecordsEveryObjectUpToTheStopPoints)
{
    // The "!" line makes d/y.txt a stop point, so it gets no entry at all (-1), while its sibling
    // d/x.txt is recorded with properties.
    Build(Root() + " -> &size;\n!" + Root() + "/d/y.txt;\n");
    EXPECT_EQ(Stored(Name()), 1);
    EXPECT_EQ(Stored(Name("a.txt")), 1);
    EXPECT_EQ(Stored(Name("d")), 1);
    EXPECT_EQ(Stored(Name("d/x.txt")), 1);
    EXPECT_EQ(Stored(Name("d/y.txt")), -1);
    EXPECT_TRUE(posted.posted.empty());
}

TEST_F(DbBuilderTest, StartPointsThatStopOrAreMissing)
{
    // With recurse = false the walk ends at "d" itself, so d/x.txt has no entry. The second start
    // point does not exist on disk and leaves no entry either.
    Build(Root() + "/d -> &size (recurse = false);\n" + Root() + "/none -> &size;\n");
    EXPECT_EQ(Stored(Name("d")), 1);
    EXPECT_EQ(Stored(Name("d/x.txt")), -1);
    EXPECT_EQ(Stored(Name("none")), -1);
    // The way to the start point is made of entries without properties.
    EXPECT_EQ(Stored(Name()), 0);
}

TEST_F(DbBuilderTest, RuleRecordedBelowAnotherRulesPathElement)
{
    // The rule that does not recurse sorts first and makes "d" a path
    // element; the wider rule then records "d" itself.
    Build(Root() + " -> &size;\n" + Root() + "/d/x.txt -> &size (recurse = false);\n");
    EXPECT_EQ(Stored(Name("d")), 1);
    EXPECT_EQ(Stored(Name("d/x.txt")), 1);
    EXPECT_EQ(Stored(Name("d/y.txt")), 1);
}

TEST_F(DbBuilderTest, ObjectPropertiesAreWhatTheRuleSelects)
{
    const cFCOSpecList specs = PlainPolicy(files, "@@section NTFS\n" + Root() + " -> &size&md5;\n");
    cFCOSpecListSortedIter rule(specs);
    iKVFactory* factory = iKVFactory::GetInstance();
    const std::unique_ptr<iFCODataSourceIter> live = factory->CreateDataSourceIter();
    live->SeekToFCO(Name("a.txt"), false);
    ASSERT_FALSE(live->Done());
    const tRefHolder<iFCO> fco = live->CreateFCO();
    ASSERT_TRUE(fco);
    const std::unique_ptr<iFCOPropCalc> calc = factory->CreatePropCalc();
    CalcObjectProps(*fco, *rule.GetSpec(), *calc, nullptr);
    cFCOPropVector expected(32);
    // The object type is expected although the rule names only size and MD5; it is calculated for
    // each object whatever the rule selects.
    for (int prop : {cNTFSPropSet::PROP_OBJECT_TYPE, cNTFSPropSet::PROP_SIZE, cNTFSPropSet::PROP_MD5})
        expected.AddItem(prop);
    EXPECT_EQ(fco->GetPropSet()->GetValidVector(), expected);
}

TEST_F(DbBuilderTest, RemovingObjectsPrunesEmptyPathEntries)
{
    // Neither rule covers a directory, so the tree's root and "d" are in the database only as path
    // entries.
    Build(Root() + "/d/x.txt -> &size (recurse = false);\n" + Root() + "/a.txt -> &size (recurse = false);\n");
    cDbDataSourceIter db(genre.GetDb());
    // d/y.txt exists on disk but was never recorded, so there is nothing to remove and the result
    // is false.
    EXPECT_FALSE(RemoveObjectFromDb(Name("d/y.txt"), db));
    // The tree's path entry still leads to a.txt.
    EXPECT_TRUE(RemoveObjectFromDb(Name("d/x.txt"), db));
    // d/x.txt was the only entry below "d", so removing it took "d" along. Removing a.txt then
    // empties the root, which goes the same way.
    EXPECT_EQ(Stored(Name("d")), -1);
    EXPECT_EQ(Stored(Name()), 0);
    EXPECT_TRUE(RemoveObjectFromDb(Name("a.txt"), db));
    EXPECT_EQ(Stored(Name()), -1);
}

TEST_F(DbBuilderTest, RemovingAnObjectKeepsAParentWithProperties)
{
    Build(Root() + " -> &size;\n");
    cDbDataSourceIter db(genre.GetDb());
    EXPECT_TRUE(RemoveObjectFromDb(Name("d/x.txt"), db));
    EXPECT_TRUE(RemoveObjectFromDb(Name("d/y.txt"), db));
    EXPECT_EQ(Stored(Name("d/x.txt")), -1);
    // Both children are gone, yet "d" stays: it was recorded by the rule itself, and pruning takes
    // only entries without properties.
    EXPECT_EQ(Stored(Name("d")), 1);
    EXPECT_EQ(Stored(Name("a.txt")), 1);
}
