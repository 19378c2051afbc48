/*
 * Pins down the stored form of the hierarchy's nodes by comparing whole records with hex text.
 * Nodes are written with util_AddObject, read with util_ReadObject and changed with
 * util_RewriteObject, and the raw bytes are fetched past those functions by record address. The
 * remaining tests feed in records of the wrong type or length, null addresses and a rewrite that
 * changes the size, and check which exception results.
 */
#include "db/hierdatabase.h"
#include "tests/core/bytes_testutil.h"
#include "tests/db/dbtestutil.h"

#include <gtest/gtest.h>

using namespace kvtest;

namespace {

// Copies the record out as text. The length starts at -1 so that a call which fails to set it
// cannot pass for an empty record.
std::string Record(cHierDatabase& db, cRecordAddr addr)
{
    int length = -1;
    const uint8_t* data = db.GetItem(addr.mBlock, addr.mIndex, &length);
    return Text(data, length);
}

} // namespace

TEST(HierDatabase, NewDatabaseHoldsTheRootAndAnEmptyTopLevel)
{
    auto* archive = new cRecordingArchive;
    cHierDatabase db(true, u'|');
    db.OpenArchive(archive, 5);
    EXPECT_EQ(db.GetRootArrayAddr(), (cRecordAddr{0, 1}));
    EXPECT_EQ(db.GetArray(0).GetItemCount(), 2);
    // Type 1, the address {0, 1} of the top-level array, 1 for case-sensitive, then a string of
    // one unit, 007c, which is the delimiter. The second record is type 4 followed by two null
    // addresses, each stored as ffffffff twice.
    EXPECT_EQ(Record(db, {0, 0}), Hex("00000001 00000000 00000001 00000001 0001 007c"));
    EXPECT_EQ(Record(db, {0, 1}), Hex("00000004 ffffffff ffffffff ffffffff ffffffff"));
    // Changes have to be flushed before the archive's bytes are copied below. The first database
    // stays open meanwhile, which keeps the archive pointer valid.
    db.Flush();

    // The stored rule and delimiter win over the constructor's.
    cHierDatabase reopened(false, u'\\');
    reopened.OpenArchive(new cRecordingArchive(archive->Bytes()), 5);
    EXPECT_TRUE(reopened.IsCaseSensitive());
    EXPECT_EQ(reopened.GetDelimitingChar(), u'|');
    EXPECT_EQ(reopened.GetRootArrayAddr(), (cRecordAddr{0, 1}));
}

TEST(HierDatabase, EntryRecordLayout)
{
    cHierDatabase db(false, u'\\');
    db.OpenArchive(new cRecordingArchive, 5);
    cHierEntry entry;
    entry.mName = u"abc";
    entry.mChild = {0, 7};
    entry.mNext = {2, 3};
    const cRecordAddr addr = util_AddObject(db, entry);
    // Type 2, the name as a two-byte count and two-byte units, then the child, data and next
    // addresses. That is 4 + 2 + 6 + 3 * 8 = 36 bytes.
    EXPECT_EQ(Record(db, addr), Hex("00000002 0003 0061 0062 0063 00000000 00000007 ffffffff ffffffff 00000002 00000003"));
    EXPECT_EQ(Record(db, addr).size(), 36u);

    cHierEntry back;
    util_ReadObject(db, back, addr);
    EXPECT_EQ(back.mName, u"abc");
    EXPECT_EQ(back.mChild, entry.mChild);
    EXPECT_TRUE(back.mData.IsNull());
    EXPECT_EQ(back.mNext, entry.mNext);

    // Rewritten in place, same record.
    back.mData = {1, 1};
    util_RewriteObject(db, back, addr);
    cHierEntry again;
    util_ReadObject(db, again, addr);
    EXPECT_EQ(again.mData, (cRecordAddr{1, 1}));
    EXPECT_EQ(db.GetArray(0).GetItemCount(), 3);
}

TEST(HierDatabase, NodeRecordsOfTheWrongShapeAreRefused)
{
    // A type can be wrong in two ways with different messages: 0 and 7 are no known type, while 2,
    // 3 and 4 are known but not what the reader expects. The first two rows have the right type,
    // but their delimiter strings hold two units and none, where exactly one is required.
    struct {
        const char* record;
        int node; // 0 root, 1 entry, 2 array info
        const TCHAR* message;
    } cases[] = {
        {"00000001 00000000 00000001 00000000 0002 002f 002f", 0,
         u"Read of the root node failed; invalid delimiting character."},
        {"00000001 00000000 00000001 00000000 0000", 0, u"Read of the root node failed; invalid delimiting character."},
        {"00000002 0001 0061 ffffffff ffffffff ffffffff ffffffff ffffffff ffffffff", 2,
         u"Invalid type encountered; expected TYPE_ARRAY_INFO node"},
        {"00000007 ffffffff ffffffff ffffffff ffffffff", 2, u"Invalid type encountered in cHierNode::Read"},
        {"00000003 ffffffff ffffffff ffffffff ffffffff", 1, u"Invalid type encountered; expected ENTRY node"},
        {"00000004 ffffffff ffffffff ffffffff ffffffff", 0, u"Invalid type encountered; expected ROOT node"},
        {"00000000", 1, u"Invalid type encountered in cHierNode::Read"},
    };
    cHierDatabase db(false, u'\\');
    db.OpenArchive(new cRecordingArchive, 5);
    for (auto& c : cases) {
        const std::string bytes = Hex(c.record);
        // AddItem stores raw bytes without looking at them, which is how a malformed node gets
        // into the file.
        const cRecordAddr addr = db.AddItem(bytes.data(), static_cast<int>(bytes.size()));
        cHierRoot root;
        cHierEntry entry;
        cHierArrayInfo info;
        cHierNode* nodes[] = {&root, &entry, &info};
        KV_EXPECT_ERROR(util_ReadObject(db, *nodes[c.node], addr), eArchiveFormat, c.message);
    }

    // A record cut short, and a string count past the record.
    const std::string cut = Hex("00000004 ffffffff");
    cHierArrayInfo info;
    EXPECT_THROW(util_ReadObject(db, info, db.AddItem(cut.data(), 8)), eArchiveEOF);
    // The count claims 0x7000, or 28672, units but only one follows. Reading must stop at the end
    // of the record and not run on into neighbouring data.
    const std::string longName = Hex("00000002 7000 0061");
    cHierEntry entry;
    EXPECT_THROW(util_ReadObject(db, entry, db.AddItem(longName.data(), 8)), eArchiveEOF);
}

TEST(HierDatabase, NullAddressesAreRefusedBeforeTheFileIsTouched)
{
    cHierDatabase db(false, u'\\');
    db.OpenArchive(new cRecordingArchive, 5);
    cHierArrayInfo info;
    KV_EXPECT_ERROR(util_ReadObject(db, info, cRecordAddr()), eHierDatabase,
                    u"Attempt to access null address in util_ReadObject");
    KV_EXPECT_ERROR(util_RewriteObject(db, info, cRecordAddr()), eHierDatabase,
                    u"Attempt to access null address in util_RewriteObject");
}

TEST(HierDatabase, RewriteOfADifferentLengthLeavesTheRecordAlone)
{
    cHierDatabase db(false, u'\\');
    db.OpenArchive(new cRecordingArchive, 5);
    cHierEntry entry;
    entry.mName = u"abc";
    const cRecordAddr addr = util_AddObject(db, entry);
    const std::string before = Record(db, addr);
    // One more letter makes the record 38 bytes instead of 36. Records do not grow in place, so
    // the call throws, and the old bytes must be untouched afterwards.
    entry.mName = u"abcd";
    EXPECT_THROW(util_RewriteObject(db, entry, addr), eArchiveFormat);
    EXPECT_EQ(Record(db, addr), before);
}
