/*
 * Runs a data source iterator over a database held in memory and checks that objects stored under
 * a path are found, rebuilt, replaced and removed correctly. A fixture opens the database, puts
 * the iterator on it and gives the iterator an error queue, so a test can tell a thrown error from
 * a posted one. Data goes in through AddFCO or SetFCOData as a serialized property set and comes
 * back through CreateFCO, which takes the name from the position in the tree. The last test builds
 * a database from a live tree and walks the two side by side.
 */
#include "core/errorqueue.h"
#include "core/serializerimpl.h"
#include "db/dbdatasourceiter.h"
#include "tests/db/dbtestutil.h"
#include "tests/support/serialtest.h"
#include "tests/support/testgenre.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace kvtest;

namespace {

// Member order matters here: the genre switch is declared first, so it is in force while the
// database is built and until it is destroyed, and the iterator is declared after the database it
// refers to.
class DbDataSourceTest : public ::testing::Test {
protected:
    DbDataSourceTest() : use(cGenreSwitcher::GENRE_NTFS), db(false, u'\\')
    {
        // The archive has to be open before the iterator is made, because the iterator works on
        // the records of an open database.
        db.OpenArchive(new cRecordingArchive, 5);
        iter = std::make_unique<cDbDataSourceIter>(db);
        iter->SetErrorBucket(&bucket);
    }
    void TearDown() override
    {
        // Test bodies have ended by now, so their local references are gone; dropping the iterator
        // as well releases whatever it still holds before live objects are counted. The tree
        // belongs to the shared genre and outlives the fixture, so it is emptied for the next
        // test.
        iter.reset();
        NtGenre().tree = {};
        EXPECT_EQ(cTestFCO::live, 0) << "objects leaked";
    }

    // A counted object of the test genre with a size and an owner.
    static tRefHolder<cTestFCO> Object(const TCHAR* name, int64_t size, const TSTRING& owner = u"root")
    {
        tRefHolder<cTestFCO> fco = AdoptRef((new cTestFCO(cFCOName(name)))->Counted());
        fco->Props().SetSize(size);
        fco->Props().SetOwner(owner);
        return fco;
    }
    // Collects the names on the current level and leaves the iterator done, so a caller that needs
    // a position must seek again afterwards.
    static std::vector<TSTRING> Peers(iFCODataSourceIter& it)
    {
        std::vector<TSTRING> names;
        for (it.SeekBegin(); !it.Done(); it.Next())
            names.push_back(it.GetShortName());
        return names;
    }
    int RecordCount() { return UsedRecords(db); }
    static TSTRING SizeOf(iFCO* fco) { return fco->GetPropSet()->GetPropAt(PROP_SIZE)->AsString(); }

    cUseGenre use;
    cHierDatabase db;
    cErrorQueue bucket;
    std::unique_ptr<cDbDataSourceIter> iter;
};

} // namespace

TEST_F(DbDataSourceTest, SeekToAMissingObjectEndsDoneAndCreateEntryPathMakesIt)
{
    // A reference to the iterator's own database iterator, so moves made through it also move the
    // object under test. The setup leaves r with a child array that holds a, while a has no child
    // array at all.
    cHierDatabaseIter& raw = iter->GetDbIter();
    raw.CreateEntry(u"r");
    raw.CreateChildArray();
    raw.Descend();
    raw.CreateEntry(u"a");
    raw.SeekToRoot();

    const cFCOName name(u"r\\a\\b");
    // The search gets as far as a and finds nothing below it; it must end done rather than stay on
    // the deepest entry reached.
    iter->SeekToFCO(name, false);
    EXPECT_TRUE(iter->Done());

    iter->CreateEntryPath(name);
    ASSERT_FALSE(iter->Done());
    EXPECT_EQ(TSTRING(iter->GetShortName()), u"b");
    EXPECT_EQ(iter->GetName().AsString(), u"r\\a\\b");
    EXPECT_EQ(iter->GetParentName().AsString(), u"r\\a");
    // An entry made for a path is a bare name without data. Asking it for an object throws, unlike
    // a damaged record, which is posted to the bucket.
    EXPECT_FALSE(iter->HasFCOData());
    KV_EXPECT_ERROR(iter->CreateFCO(), eHierDatabase, u"Attempt to get data from a node when HasData() is false");

    // Found from anywhere now, and a path made twice is the same path.
    iter->SeekToFCO(cFCOName(u"R\\A\\B"), true);
    ASSERT_FALSE(iter->Done());
    EXPECT_EQ(iter->GetName().AsString(), u"r\\a\\b");
    iter->CreateEntryPath(name);
    EXPECT_EQ(RecordCount(), 2 + 3 + 2); // root, top level, three entries, two child arrays
}

// Going from one branch to another climbs to the directory above both and
// down again; every hop lands on the object named, whatever the case, also
// after the database changed between hops.
TEST_F(DbDataSourceTest, SeeksBetweenBranchesLandOnTheObjectNamed)
{
    for (const TCHAR* path : {u"r\\a\\x\\f", u"r\\a\\y\\g", u"r\\b\\z\\h", u"s\\k"})
        iter->CreateEntryPath(cFCOName(path));
    // Misses are mixed in on purpose: q does not exist under a, and g exists under y but not under
    // x. The hop after each miss starts from a done iterator and must still arrive.
    struct {
        const TCHAR* seek;
        const TCHAR* found; // null: done
    } const hops[] = {
        {u"r\\a\\x\\f", u"r\\a\\x\\f"}, {u"r\\a\\y\\g", u"r\\a\\y\\g"}, {u"R\\A\\X\\F", u"r\\a\\x\\f"},
        {u"r\\b\\z\\h", u"r\\b\\z\\h"}, {u"r\\a\\q\\f", nullptr},            {u"r\\a\\y\\g", u"r\\a\\y\\g"},
        {u"s\\k", u"s\\k"},               {u"r\\b\\z", u"r\\b\\z"},              {u"r\\a\\x\\g", nullptr},
        {u"r\\a\\x\\f", u"r\\a\\x\\f"},
    };
    // The second round repeats the hops after w and c were added next to entries on the path, so
    // levels remembered from the first round may no longer match the database. The additions at
    // the end of that round find their paths already there.
    for (int round = 0; round < 2; ++round) {
        for (const auto& hop : hops) {
            iter->SeekToFCO(cFCOName(hop.seek), false);
            if (!hop.found) {
                EXPECT_TRUE(iter->Done()) << testing::PrintToString(TSTRING(hop.seek));
                continue;
            }
            ASSERT_FALSE(iter->Done()) << testing::PrintToString(TSTRING(hop.seek));
            EXPECT_EQ(iter->GetName().AsString(), hop.found);
        }
        // Entries added beside the path between the rounds.
        iter->CreateEntryPath(cFCOName(u"r\\a\\w\\e"));
        iter->CreateEntryPath(cFCOName(u"r\\c"));
    }
}

TEST_F(DbDataSourceTest, StoredObjectsComeBackNamedByTheirPath)
{
    iter->CreateEntryPath(cFCOName(u"c:\\dir"));
    // CreateEntryPath gives the last component no child array. Passing true has one made, so file
    // can be added inside dir; with false, as for q\w in a later test, the call reports failure
    // instead.
    iter->SeekToDirectory(cFCOName(u"c:\\dir"), true);
    // Both objects are called x, so the name c:\dir\file seen later can only come from the entry's
    // place in the database.
    const auto first = Object(u"x", 10);
    const auto second = Object(u"x", 20, u"admin");
    iter->AddFCO(u"file", first.Get());
    // AddFCO leaves the iterator on the new entry, which is why the data can be replaced without a
    // seek.
    iter->SetFCOData(second.Get());
    const int records = RecordCount();
    // Storing again must free the record it replaces. A leaked one would raise the count of used
    // records.
    iter->SetFCOData(second.Get());
    EXPECT_EQ(RecordCount(), records);

    // The record: the property set in place, version and size marker first.
    int length = 0;
    const uint8_t* data = iter->GetDbIter().GetData(&length);
    const std::string stored = Text(data, length);
    cMemoryArchive expected;
    cSerializerImpl serializer(&expected, cSerializerImpl::S_WRITE);
    // The expected bytes are the property set alone, so equality also shows that neither the
    // object nor its name x is written into the record.
    serializer.WriteObjectInPlace(second.Get()->GetPropSet());
    EXPECT_EQ(stored, std::string(reinterpret_cast<const char*>(expected.GetBuffer()), expected.GetLength()));
    EXPECT_EQ(Get32(stored, 0), 0);
    EXPECT_EQ(Get32(stored, 4), 1);
    EXPECT_EQ(Get32(stored, 8), -1);

    // The stored spelling is lower case and must be what GetName returns, although the search uses
    // upper case.
    iter->SeekToFCO(cFCOName(u"C:\\DIR\\FILE"), true);
    const auto back = iter->CreateFCO();
    ASSERT_NE(back.Get(), nullptr);
    EXPECT_EQ(back.Get()->GetName().AsString(), u"c:\\dir\\file");
    EXPECT_EQ(SizeOf(back.Get()), u"20");
    EXPECT_EQ(back.Get()->GetPropSet()->GetValidVector(), second.Get()->GetPropSet()->GetValidVector());
    EXPECT_EQ(bucket.GetNumErrors(), 0);
}

TEST_F(DbDataSourceTest, AddingAnExistingNameOrTooMuchDataStoresNothing)
{
    const auto object = Object(u"x", 1);
    // An owner of 3000 two-byte units takes 6000 bytes, more than the 4070 a single record can
    // hold.
    const auto huge = Object(u"x", 2, TSTRING(3000, u'o'));
    iter->AddFCO(u"a", object.Get());
    const int records = RecordCount();
    // A duplicate name is reported by exception and neither changes the existing entry nor adds a
    // record.
    KV_EXPECT_ERROR(iter->AddFCO(u"a", object.Get()), eHierDbDupeName, u"a");
    // The name b is acceptable and only its data is too large, so a failure must not leave a bare
    // entry behind. The unchanged record count and the single peer a check both halves of that.
    EXPECT_THROW(iter->AddFCO(u"b", huge.Get()), eHierDbRecordTooLarge);
    EXPECT_EQ(RecordCount(), records);
    EXPECT_EQ(Peers(*iter), (std::vector<TSTRING>{u"a"}));

    // Data too large for a record leaves the old data in place.
    iter->SeekTo(u"a");
    EXPECT_THROW(iter->SetFCOData(huge.Get()), eHierDbRecordTooLarge);
    const auto back = iter->CreateFCO();
    ASSERT_NE(back.Get(), nullptr);
    EXPECT_EQ(SizeOf(back.Get()), u"1");

    // Seeking a name that is absent leaves the iterator done, which gives SetFCOData no entry to
    // write to.
    iter->SeekTo(u"none");
    KV_EXPECT_ERROR(iter->SetFCOData(object.Get()), eHierDatabase, u"Attempt to set FCO data when the iterator is done.");
}

TEST_F(DbDataSourceTest, RemoveFCOSparesEntriesWithData)
{
    const auto object = Object(u"x", 1);
    iter->AddFCO(u"a", object.Get());
    // With data present the call does nothing and raises no error; the seek that follows proves
    // that the entry survived.
    iter->RemoveFCO();
    ASSERT_TRUE(iter->SeekTo(u"a"));
    iter->RemoveFCOData();
    EXPECT_FALSE(iter->HasFCOData());
    // Removing data that is already gone is harmless. The entry has neither data nor children now,
    // so the next RemoveFCO really deletes it, leaving just the root record and the top-level
    // array.
    iter->RemoveFCOData();
    iter->RemoveFCO();
    EXPECT_TRUE(iter->Done());
    EXPECT_EQ(RecordCount(), 2);

    iter->CreateEntryPath(cFCOName(u"d\\e"));
    iter->SeekToFCO(cFCOName(u"d"), true);
    // Children are treated differently from data: d has no data but holds e, and the attempt
    // throws instead of being passed over.
    KV_EXPECT_ERROR(iter->RemoveFCO(), eHierDatabase, u"Attempt to delete an entry that still has children.\n");
}

TEST_F(DbDataSourceTest, SeekToDirectoryClimbsOnlyAsFarAsItMust)
{
    iter->CreateEntryPath(cFCOName(u"r\\x\\y\\z"));
    iter->CreateEntryPath(cFCOName(u"q\\w"));
    ASSERT_TRUE(iter->SeekToDirectory(cFCOName(u"r\\x\\y"), false));
    // Inside y three levels lie above: the top level, the children of r and the children of x.
    // Moving to r\x climbs one of them and leaves two.
    EXPECT_EQ(iter->GetDbIter().GetKeptLevels(), 3);
    EXPECT_EQ(Peers(*iter), (std::vector<TSTRING>{u"z"}));

    ASSERT_TRUE(iter->SeekToDirectory(cFCOName(u"r\\x"), false));
    EXPECT_EQ(iter->GetParentName().AsString(), u"r\\x");
    EXPECT_EQ(iter->GetDbIter().GetKeptLevels(), 2);
    EXPECT_EQ(Peers(*iter), (std::vector<TSTRING>{u"y"}));

    ASSERT_TRUE(iter->SeekToDirectory(cFCOName(u"q"), false));
    EXPECT_EQ(iter->GetParentName().AsString(), u"q\\");
    EXPECT_EQ(Peers(*iter), (std::vector<TSTRING>{u"w"}));

    // These two fail for different reasons: w exists but has no child array to enter, whereas
    // nowhere is not an entry at all. The empty name stands for the top level and succeeds.
    EXPECT_FALSE(iter->SeekToDirectory(cFCOName(u"q\\w"), false)); // no child array
    EXPECT_FALSE(iter->SeekToDirectory(cFCOName(u"nowhere\\deep"), false));
    ASSERT_TRUE(iter->SeekToDirectory(cFCOName(u""), false));
    EXPECT_TRUE(iter->AtRoot());
    // Siblings come in name order, not in order of creation: r was made before q.
    EXPECT_EQ(Peers(*iter), (std::vector<TSTRING>{u"q", u"r"}));
}

TEST_F(DbDataSourceTest, DamagedRecordIsPostedAndTheWalkGoesOn)
{
    const auto object = Object(u"x", 5);
    iter->AddFCO(u"bad", object.Get());
    iter->AddFCO(u"good", object.Get());
    // Adding good left the iterator there, so it has to go back before the record is overwritten.
    iter->SeekTo(u"bad");
    // The first twelve bytes equal those of a sound record, as checked for c:\dir\file, and only
    // three more follow. The length of 15 is given explicitly because a plain C string would end
    // at the first zero byte.
    const std::string garbage("\0\0\0\0\0\0\0\x01\xff\xff\xff\xff\0\0\x7f", 15); // a vector cut short
    iter->GetDbIter().SetData(garbage.data(), static_cast<int>(garbage.size()));

    std::vector<TSTRING> made;
    for (iter->SeekBegin(); !iter->Done(); iter->Next()) {
        // For a damaged record CreateFCO returns null and posts the error, so the loop needs no
        // exception handling and simply moves on to the next entry.
        const auto fco = iter->CreateFCO();
        if (fco.Get())
            made.push_back(fco.Get()->GetName().AsString());
    }
    EXPECT_EQ(made, (std::vector<TSTRING>{u"good\\"}));
    ASSERT_EQ(bucket.GetNumErrors(), 1);
    // The posted error keeps the identity of the original read failure, is marked as not fatal,
    // and names the object so that a reader can tell which record was bad.
    const ePoly& posted = cErrorQueueIter(bucket).GetError();
    EXPECT_EQ(posted.GetErrorId(), eArchiveEOF::ErrorId());
    EXPECT_FALSE(posted.IsFatal());
    EXPECT_NE(posted.GetMsg().find(u"bad\\"), TSTRING::npos);
}

// A database built from the test genre's live tree, then walked beside it:
// the same objects in the same order, level by level.
TEST_F(DbDataSourceTest, WalksLikeTheLiveTreeItWasBuiltFrom)
{
    cTestTree& tree = NtGenre().tree;
    tree.children[u"c:\\"] = {u"Windows", u"boot.ini", u"apps", u"Zeta"};
    // An underscore lies between the upper-case and lower-case letters in code order, so _tmp
    // sorts before system32 if names are folded to lower case and after it if folded to upper.
    // Both iterators must agree on one way.
    tree.children[u"c:\\Windows"] = {u"system32", u"Explorer.exe", u"_tmp"};
    tree.children[u"c:\\Windows\\system32"] = {u"ntdll.dll", u"Drivers"};
    // A container with no children: it must still be reported as one that can be entered, in the
    // live tree as well as in the database.
    tree.children[u"c:\\Windows\\system32\\Drivers"] = {};
    tree.children[u"c:\\apps"] = {u"\u00C4rger", u"\u00E4hnlich", u"b"};

    std::unique_ptr<iFCODataSourceIter> live(NtGenre().CreateDataSourceIter());
    live->SetErrorBucket(&bucket);
    const cFCOName start(u"c:");
    live->SeekToFCO(start, false);
    // The function build fills only what lies below the start point, so the entry c: gets its
    // path, data and child array by hand.
    iter->CreateEntryPath(start);
    {
        const auto fco = live->CreateFCO();
        iter->SetFCOData(fco.Get());
        iter->CreateChildArray();
    }

    // Builder-like: each level's objects added, then each container entered.
    std::function<void(iFCODataSourceIter&, cDbDataSourceIter&)> build = [&](iFCODataSourceIter& from,
                                                                              cDbDataSourceIter& to) {
        for (from.SeekBegin(); !from.Done(); from.Next()) {
            const auto fco = from.CreateFCO();
            to.AddFCO(from.GetShortName(), fco.Get());
            // Relies on AddFCO having left the target on the new entry: the child array is
            // attached to it, and the copy descends from there. Descending into copies keeps both
            // outer iterators at their places, so the loop can go on with Next.
            if (from.CanDescend()) {
                to.CreateChildArray();
                std::unique_ptr<iFCODataSourceIter> child(from.CreateCopy());
                std::unique_ptr<iFCODataSourceIter> dbChild(to.CreateCopy());
                child->Descend();
                dbChild->Descend();
                // CreateCopy returns the base interface, while AddFCO and CreateChildArray need
                // the database iterator. The cast holds because the copy was taken from one.
                build(*child, static_cast<cDbDataSourceIter&>(*dbChild));
            }
        }
    };
    ASSERT_TRUE(live->CanDescend());
    live->Descend();
    iter->SeekToFCO(start, true);
    iter->Descend();
    build(*live, *iter);

    // Walk both from the start point down with Descend and Ascend.
    std::function<void(iFCODataSourceIter&, iFCODataSourceIter&)> compare = [&](iFCODataSourceIter& a,
                                                                                iFCODataSourceIter& b) {
        // A failed ASSERT leaves only this call of the lambda, so the levels above carry on and
        // may report further differences.
        ASSERT_EQ(Peers(a), Peers(b));
        for (a.SeekBegin(), b.SeekBegin(); !a.Done(); a.Next(), b.Next()) {
            const auto x = a.CreateFCO();
            const auto y = b.CreateFCO();
            ASSERT_TRUE(x.Get() && y.Get());
            EXPECT_EQ(x.Get()->GetName().AsString(), y.Get()->GetName().AsString());
            EXPECT_EQ(x.Get()->GetPropSet()->GetPropAt(PROP_TYPE)->AsString(),
                      y.Get()->GetPropSet()->GetPropAt(PROP_TYPE)->AsString());
            ASSERT_EQ(a.CanDescend(), b.CanDescend());
            if (a.CanDescend()) {
                // The name is kept because the database iterator comes back from Ascend on the
                // first entry of the level, not on the one it left. Without the seek below, Next
                // would lead to the same container again and the loop would not end.
                const TSTRING name = a.GetShortName();
                a.Descend();
                b.Descend();
                compare(a, b);
                a.Ascend();
                b.Ascend();
                ASSERT_TRUE(a.SeekTo(name.c_str()));
                ASSERT_TRUE(b.SeekTo(name.c_str()));
            }
        }
    };
    live->SeekToFCO(start, false);
    iter->SeekToFCO(start, false);
    EXPECT_EQ(Peers(*live), Peers(*iter));
    // Peers ran both iterators to the end, so they must return to c: before they can descend.
    live->SeekBegin();
    iter->SeekBegin();
    live->Descend();
    iter->Descend();
    compare(*live, *iter);
    // Both iterators were given the same bucket, so this covers reading the live tree as well as
    // the database.
    EXPECT_EQ(bucket.GetNumErrors(), 0);
}
