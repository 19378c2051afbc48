/*
 * Exercises the iterator that walks and edits a tree of named entries, where each level is an
 * array info record leading to a linked list of entries. Tests make changes through the iterator
 * and then check them twice over: by what it reports, and by reading the linked records or
 * counting the used ones. Several iterators may work on one database, so some tests let one change
 * a level that another has left and will return to. The last tests reopen a flushed database and
 * search it under other locales.
 */
#include "db/hierdatabaseiter.h"
#include "tests/db/dbtestutil.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <memory>

using namespace kvtest;

namespace {

class HierIterTest : public ::testing::Test {
protected:
    // Replaces any database opened before. The old one is destroyed together with its archive, so
    // no iterator over it may be used afterwards.
    void Open(bool caseSensitive)
    {
        archive = new cRecordingArchive;
        db = std::make_unique<cHierDatabase>(caseSensitive, u'/');
        db->OpenArchive(archive, 5);
    }
    void SetUp() override { Open(false); }

    // Walks the current level from its start and leaves the iterator done; tests seek again before
    // they go on.
    static std::vector<TSTRING> Names(cHierDatabaseIter& it)
    {
        std::vector<TSTRING> names;
        for (it.SeekBegin(); !it.Done(); it.Next())
            names.push_back(it.GetName());
        return names;
    }
    int RecordCount() { return UsedRecords(*db); }
    // Reads the entry straight from its record, so a test sees what is stored and not what an
    // iterator remembers.
    cHierEntry EntryAt(cRecordAddr addr)
    {
        cHierEntry entry;
        util_ReadObject(*db, entry, addr);
        return entry;
    }
    cHierArrayInfo InfoAt(cRecordAddr addr)
    {
        cHierArrayInfo info;
        util_ReadObject(*db, info, addr);
        return info;
    }

    cRecordingArchive* archive;
    std::unique_ptr<cHierDatabase> db;
};

} // namespace

TEST_F(HierIterTest, NewDatabaseHasAnEmptyTopLevel)
{
    cHierDatabaseIter it(*db);
    EXPECT_TRUE(it.Done());
    EXPECT_TRUE(it.AtRoot());
    EXPECT_EQ(it.GetCwd(), u"");
    EXPECT_FALSE(it.CanDescend());
    KV_EXPECT_ERROR(it.GetName(), eHierDatabase, u"Attempt to call iter::GetName() when done is true");
    // At the top level there is no parent array and, with no entry, no child array either. Both
    // moves therefore end at a null address and throw.
    KV_EXPECT_ERROR(it.Ascend(), eHierDatabase, u"Attempt to access null address in cHierDatabaseIter::LoadArrayAt");
    KV_EXPECT_ERROR(it.Descend(), eHierDatabase, u"Attempt to access null address in cHierDatabaseIter::LoadArrayAt");
    KV_EXPECT_ERROR(it.CreateChildArray(), eHierDatabase,
                    u"Attempt to call iter::CreateChildArray() when done is true");
}

TEST_F(HierIterTest, EntriesAreLinkedInNameOrder)
{
    cHierDatabaseIter it(*db);
    // The order of creation covers each way of linking: b enters an empty list, a goes in front
    // and changes the array info, c goes at the end and changes b. The iterator stands on the new
    // entry each time.
    for (const TCHAR* name : {u"b", u"a", u"c"}) {
        it.CreateEntry(name);
        EXPECT_EQ(it.GetName(), name);
    }
    EXPECT_EQ(Names(it), (std::vector<TSTRING>{u"a", u"b", u"c"}));

    // On disk: the array info leads to a, a to b, b to c.
    const cHierArrayInfo top = InfoAt(db->GetRootArrayAddr());
    cHierEntry entry = EntryAt(top.mArray);
    EXPECT_EQ(entry.mName, u"a");
    entry = EntryAt(entry.mNext);
    EXPECT_EQ(entry.mName, u"b");
    entry = EntryAt(entry.mNext);
    EXPECT_EQ(entry.mName, u"c");
    EXPECT_TRUE(entry.mNext.IsNull());

    // A second iterator reads the same list.
    cHierDatabaseIter other(*db);
    EXPECT_EQ(Names(other), (std::vector<TSTRING>{u"a", u"b", u"c"}));
}

TEST_F(HierIterTest, DuplicateNamesUnderTheCaseRule)
{
    {
        // Without regard to case a name is found whatever its case, and
        // names that differ in case only are entries of their own, in
        // code-unit order; the same name twice is refused.
        cHierDatabaseIter it(*db);
        it.CreateEntry(u"a");
        it.CreateEntry(u"b");
        const int records = RecordCount();
        // The refusal leaves the iterator on the entry that already has the name and writes no
        // record.
        KV_EXPECT_ERROR(it.CreateEntry(u"a"), eHierDbDupeName, u"a");
        EXPECT_EQ(it.GetName(), u"a");
        EXPECT_EQ(RecordCount(), records);
        EXPECT_TRUE(it.SeekTo(u"B"));
        EXPECT_EQ(it.GetName(), u"b");
        it.CreateEntry(u"B");
        it.CreateEntry(u"A");
        EXPECT_EQ(Names(it), (std::vector<TSTRING>{u"A", u"a", u"B", u"b"}));
        // Both spellings are present now and B comes first in the list, yet b must find b: an
        // exact match wins over one that differs in case.
        EXPECT_TRUE(it.SeekTo(u"b"));
        EXPECT_EQ(it.GetName(), u"b");
        EXPECT_TRUE(it.SeekTo(u"B"));
        EXPECT_EQ(it.GetName(), u"B");
    }
    {
        cHierDatabaseIter it(*db);
        EXPECT_EQ(Names(it), (std::vector<TSTRING>{u"A", u"a", u"B", u"b"})) << "read back in that order";
    }
    // The iterators above live in blocks of their own because the database they refer to is
    // destroyed here.
    Open(true);
    cHierDatabaseIter it(*db);
    it.CreateEntry(u"a");
    it.CreateEntry(u"A");
    EXPECT_EQ(Names(it), (std::vector<TSTRING>{u"A", u"a"}));
    EXPECT_FALSE(it.SeekTo(u"B"));
}

TEST_F(HierIterTest, SeekToAnAbsentNameLeavesTheIteratorDone)
{
    cHierDatabaseIter it(*db);
    for (const TCHAR* name : {u"d", u"b", u"f"})
        it.CreateEntry(name);
    // The absent names fall before the first entry, between entries and after the last, and one is
    // empty. Seeking to the beginning each time makes sure that done is the result of this search
    // and not left over from the one before.
    for (const TCHAR* name : {u"a", u"c", u"e", u"g", u""}) {
        it.SeekBegin();
        EXPECT_FALSE(it.SeekTo(name));
        EXPECT_TRUE(it.Done());
    }
    EXPECT_TRUE(it.SeekTo(u"F"));
    EXPECT_EQ(it.GetName(), u"f");
}

TEST_F(HierIterTest, DeletingEntriesRelinksTheList)
{
    cHierDatabaseIter it(*db);
    for (const TCHAR* name : {u"a", u"b", u"c"})
        it.CreateEntry(name);
    const int records = RecordCount();
    ASSERT_TRUE(it.SeekTo(u"b"));
    // Deletion moves the iterator on to the following entry, c, and the entry before it must now
    // link to c on disk.
    it.DeleteEntry();
    EXPECT_EQ(it.GetName(), u"c");
    EXPECT_EQ(RecordCount(), records - 1);
    EXPECT_EQ(EntryAt(InfoAt(db->GetRootArrayAddr()).mArray).mNext, it.GetCurrentAddr());

    it.SeekBegin();
    // Now the head of the list goes, twice: first a, then c, onto which the iterator has moved.
    // Each time the array info itself must be updated, ending with a null address. Of the five
    // records, the root and the top level remain.
    it.DeleteEntry();
    it.DeleteEntry();
    EXPECT_TRUE(it.Done());
    EXPECT_TRUE(InfoAt(db->GetRootArrayAddr()).mArray.IsNull());
    it.DeleteEntry(); // done: nothing
    EXPECT_EQ(RecordCount(), records - 3);
}

TEST_F(HierIterTest, ChildArraysAreMadeEnteredAndRemoved)
{
    cHierDatabaseIter it(*db);
    it.CreateEntry(u"usr");
    it.CreateEntry(u"etc");
    ASSERT_TRUE(it.SeekTo(u"usr"));
    it.CreateChildArray();
    KV_EXPECT_ERROR(it.CreateChildArray(), eHierDatabase,
                    u"Attempt to call iter::CreateChildArray() when child already exists");
    EXPECT_TRUE(it.ChildArrayEmpty());
    // The new array info points back to the array that contains usr. This stored link is what
    // leads upwards.
    EXPECT_EQ(InfoAt(EntryAt(it.GetCurrentAddr()).mChild).mParent, db->GetRootArrayAddr());

    it.Descend();
    EXPECT_FALSE(it.AtRoot());
    // One level down the path ends with a delimiter, but deeper paths such as usr/bin do not.
    EXPECT_EQ(it.GetCwd(), u"usr/");
    it.CreateEntry(u"bin");
    it.CreateChildArray();
    it.Descend();
    EXPECT_EQ(it.GetCwd(), u"usr/bin");
    it.Ascend();
    it.Ascend();
    EXPECT_TRUE(it.AtRoot());
    EXPECT_EQ(it.GetCwd(), u"");
    EXPECT_EQ(it.GetName(), u"etc"); // the first entry, not the one left

    ASSERT_TRUE(it.SeekTo(u"usr"));
    EXPECT_FALSE(it.ChildArrayEmpty());
    KV_EXPECT_ERROR(it.DeleteChildArray(), eHierDatabase, u"Attempt to delete a child array that still has entries");
    KV_EXPECT_ERROR(it.DeleteEntry(), eHierDatabase, u"Attempt to delete an entry that still has children.\n");
    // Removal has to go from the bottom up: the empty array below bin, then bin, and only then the
    // array below usr and usr itself. After Ascend the iterator is on etc, so usr must be sought
    // again.
    it.Descend();
    it.DeleteChildArray();
    it.DeleteEntry();
    it.Ascend();
    ASSERT_TRUE(it.SeekTo(u"usr"));
    it.DeleteChildArray();
    EXPECT_FALSE(it.CanDescend());
    it.DeleteChildArray(); // none: nothing
    it.DeleteEntry();
    EXPECT_EQ(Names(it), (std::vector<TSTRING>{u"etc"}));
    EXPECT_EQ(RecordCount(), 3); // root, top level, etc
}

TEST_F(HierIterTest, DataIsReplacedSafelyAndRemoved)
{
    cHierDatabaseIter it(*db);
    it.CreateEntry(u"f");
    EXPECT_FALSE(it.HasData());
    KV_EXPECT_ERROR(it.GetData(nullptr), eHierDatabase, u"Attempt to get data from a node when HasData() is false");
    it.SetData("first", 5);
    it.SetData("second", 6);
    // Root, top level, the entry f and one data record: the record holding the first data was
    // freed.
    EXPECT_EQ(RecordCount(), 4);
    int length = 0;
    const uint8_t* data = it.GetData(&length);
    EXPECT_EQ(Text(data, length), "second");

    // Too large: refused, and the entry keeps what it had.
    const std::string huge(5000, 'h');
    EXPECT_THROW(it.SetData(huge.data(), 5000), eHierDbRecordTooLarge);
    // A new iterator starts on the first entry, f, and reads it from the database, so this checks
    // the stored address and not just the state of the iterator whose call failed.
    cHierDatabaseIter fresh(*db);
    data = fresh.GetData(&length);
    EXPECT_EQ(Text(data, length), "second");

    it.RemoveData();
    EXPECT_FALSE(it.HasData());
    it.RemoveData();
    EXPECT_EQ(RecordCount(), 3);
    it.SeekTo(u"none");
    KV_EXPECT_ERROR(it.SetData("x", 1), eHierDatabase, u"Attempt to call iter::SetData() when done is true");
}

TEST_F(HierIterTest, NameTooLongForARecordIsRefusedWithoutAWrite)
{
    cHierDatabaseIter it(*db);
    // The sum is 4 for the type, 2 for the count, 2020 * 2 for the name and 24 for three
    // addresses, which makes 4070. One more letter needs 4072. The length 0x8000 also sets the top
    // bit of the two-byte count, and must be refused just as cleanly.
    it.CreateEntry(TSTRING(2020, u'n')); // 4070 bytes: the most a record holds
    const int records = RecordCount();
    for (size_t length : {size_t{2021}, size_t{0x8000}})
        EXPECT_THROW(it.CreateEntry(TSTRING(length, u'm')), eHierDbRecordTooLarge);
    EXPECT_EQ(RecordCount(), records);
    EXPECT_EQ(Names(it).size(), 1u);
}

TEST_F(HierIterTest, AscendSeesWhatAnotherIteratorChanged)
{
    cHierDatabaseIter it(*db);
    it.CreateEntry(u"m");
    it.CreateChildArray();
    it.Descend();
    it.CreateEntry(u"inner"); // own changes keep the top level as it was kept
    EXPECT_EQ(it.GetKeptLevels(), 1);
    it.Ascend();
    EXPECT_EQ(Names(it), (std::vector<TSTRING>{u"m"}));

    it.SeekTo(u"m");
    it.Descend();
    cHierDatabaseIter other(*db);
    other.CreateEntry(u"a");
    // The entries lie on both sides of m, so the level that the first iterator kept when it
    // descended is out of date. Ascending must read it again; the kept copy would show m alone.
    other.CreateEntry(u"z");
    it.Ascend();
    EXPECT_EQ(Names(it), (std::vector<TSTRING>{u"a", u"m", u"z"}));

    // A copy is an iterator of its own: its changes are foreign to the first.
    it.SeekTo(u"m");
    it.Descend();
    // The copy starts inside m, climbs on its own and deletes a, while the original stays below
    // and has to notice on its way up.
    cHierDatabaseIter copy(it);
    copy.Ascend();
    copy.SeekTo(u"a");
    copy.DeleteEntry();
    it.Ascend();
    EXPECT_EQ(Names(it), (std::vector<TSTRING>{u"m", u"z"}));
}

TEST_F(HierIterTest, ChangesSurviveClosingAndReopening)
{
    {
        cHierDatabaseIter it(*db);
        it.CreateEntry(u"dir");
        it.CreateChildArray();
        it.Descend();
        it.CreateEntry(u"file");
        it.SetData("payload", 7);
    }
    // Without the flush the bytes copied from the archive could lack changes still held in memory.
    // The new database gets its own archive, so nothing is shared with the first.
    db->Flush();
    cHierDatabase reopened(false, u'/');
    reopened.OpenArchive(new cRecordingArchive(archive->Bytes()), 5);
    cHierDatabaseIter it(reopened);
    ASSERT_TRUE(it.SeekTo(u"DIR"));
    it.Descend();
    ASSERT_TRUE(it.SeekTo(u"file"));
    int length = 0;
    const uint8_t* data = it.GetData(&length);
    EXPECT_EQ(Text(data, length), "payload");
}

// The stored sibling order follows the one case fold, so a database written
// in one locale is searched correctly in another.
TEST_F(HierIterTest, SiblingOrderDoesNotDependOnTheLocale)
{
    const std::vector<TSTRING> names = {u"\u00C4pfel", u"apfel", u"Zebra", u"\u00FCber", u"\u0130stanbul",
                                        u"\u03A3\u03BF\u03C6\u03AF\u03B1", u"\u017Dluna"};
    {
        KV_USE_LOCALE(writing, "de_DE.ISO-8859-1");
        cHierDatabaseIter it(*db);
        for (const TSTRING& name : names)
            it.CreateEntry(name);
    }
    // Read after the writing locale has gone out of scope, this order is the reference for each
    // locale below.
    const std::vector<TSTRING> written = [&] {
        cHierDatabaseIter it(*db);
        return Names(it);
    }();
    for (const char* locale : {"C", "en_US.UTF-8", "zh_CN.GBK"}) {
        if (!HaveLocale(locale) && std::string(locale) != "C")
            continue;
        cScopedLocale reading(locale);
        cHierDatabaseIter it(*db);
        EXPECT_EQ(Names(it), written) << locale;
        for (const TSTRING& upper : {TSTRING(u"\u00E4PFEL"), TSTRING(u"\u00DCBER"), TSTRING(u"\u03C3\u039F\u03A6\u038A\u0391"),
                                     TSTRING(u"\u017ELUNA")}) {
            // The spellings differ from the stored ones in the case of non-ASCII letters, so a hit
            // proves that folding works whatever the locale. The check on the name rules out an
            // exact match.
            EXPECT_TRUE(it.SeekTo(upper.c_str())) << locale;
            EXPECT_NE(it.GetName(), upper) << locale << ": the stored name differs in case";
        }
        // Adding a stored name again must run into the existing entry. If the order were judged
        // differently in this locale, the search could miss it and a second entry would be
        // created.
        for (const TSTRING& name : names)
            EXPECT_THROW(it.CreateEntry(name), eHierDbDupeName) << locale;
    }
}
