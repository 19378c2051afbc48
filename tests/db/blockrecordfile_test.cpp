/*
 * Pins down how records are laid out inside a 4096 byte block and which block a new record goes
 * to. Records fill a block from its end towards the front, while an index of end offsets grows
 * from its start, and a record's address is its block and index slot. The fixed tests compare
 * index and bytes after single steps, with the numbers worked out by hand. The random tests repeat
 * the block search as a plain linear scan and demand the same answer. Reopening works on a copy of
 * the archive's bytes, so Flush has to come first.
 */
#include "db/blockrecordfile.h"
#include "db/hierdberrors.h"
#include "tests/db/dbtestutil.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

using namespace kvtest;

namespace {

// SetUp opens an empty archive, so each test starts with a file of one formatted, empty block.
class RecordFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        archive = new cRecordingArchive;
        file.OpenArchive(archive, 5);
    }

    cRecordAddr Add(const std::string& bytes) { return file.AddItem(bytes.data(), static_cast<int>(bytes.size())); }
    // The length starts at -1 so that a GetItem that failed to set it could not pass for an empty
    // record.
    std::string Item(cRecordAddr addr)
    {
        int length = -1;
        const uint8_t* data = file.GetItem(addr.mBlock, addr.mIndex, &length);
        return Text(data, length);
    }
    // The result reads as {space, count, entries}, where an entry is an end offset and a flag, 1
    // for used and -1 for free, and {-1, -1} closes the list. End offsets count back from the
    // block's end: with ends 20 and 40, record 1 fills bytes 4056 to 4075.
    cBlockIndex Index(int block) { return IndexOf(file.GetBlockFile().GetBlock(block)->data); }
    std::string BlockBytes(int block)
    {
        return Text(file.GetBlockFile().GetBlock(block)->data, kBlock);
    }

    cRecordingArchive* archive; // owned by the file
    cBlockRecordFile file;
};

} // namespace

TEST_F(RecordFileTest, NewFileAndFirstRecordsLaidOutByteForByte)
{
    ASSERT_EQ(file.GetNumBlocks(), 1);
    EXPECT_EQ(Index(0), (cBlockIndex{4070, 0, {{-1, -1}}}));

    const std::string first(20, 'A'), second(20, 'B');
    EXPECT_EQ(Add(first), (cRecordAddr{0, 0}));
    // An empty block's 4070 less 20 for the record and 8 for its index entry.
    EXPECT_EQ(file.GetArray(0).GetSpaceAvailable(), 4042);
    EXPECT_EQ(Add(second), (cRecordAddr{0, 1}));
    EXPECT_EQ(Index(0), (cBlockIndex{4014, 2, {{20, 1}, {40, 1}, {-1, -1}}}));

    const std::string block = BlockBytes(0);
    EXPECT_EQ(block.substr(4096 - 20), first);
    EXPECT_EQ(block.substr(4096 - 40, 20), second);
    // The index takes 8 bytes of header, two entries of 8 and a terminator of 8, so the unused
    // middle starts at byte 32.
    EXPECT_EQ(block.substr(32, 4096 - 40 - 32), std::string(4096 - 40 - 32, '\0'));
    EXPECT_EQ(Item({0, 1}), second);
}

TEST_F(RecordFileTest, RemovedSlotIsReusedAndLaterRecordsKeepIndexAndBytes)
{
    Add(std::string(20, 'A'));
    Add(std::string(20, 'B'));
    Add(std::string(10, 'C'));
    file.RemoveItem(0, 0);
    // The freed slot keeps its 8 byte entry, hence 24 for three entries, but its end offset drops
    // to 0 because it holds no bytes. B and C moved 20 bytes towards the block's end to close the
    // gap.
    EXPECT_EQ(Index(0), (cBlockIndex{4070 - 24 - 30, 3, {{0, -1}, {20, 1}, {30, 1}, {-1, -1}}}));
    EXPECT_EQ(BlockBytes(0).substr(4096 - 30), std::string(10, 'C') + std::string(20, 'B'));

    EXPECT_EQ(Add(std::string(30, 'D')), (cRecordAddr{0, 0}));
    // Slot 0 comes first in the layout, so D goes to the very end of the block and B and C move 30
    // bytes down. Their end offsets rise from 20 and 30 to 50 and 60.
    EXPECT_EQ(Index(0), (cBlockIndex{4070 - 24 - 60, 3, {{30, 1}, {50, 1}, {60, 1}, {-1, -1}}}));
    EXPECT_EQ(BlockBytes(0).substr(4096 - 60), std::string(10, 'C') + std::string(20, 'B') + std::string(30, 'D'));
    EXPECT_EQ(Item({0, 1}), std::string(20, 'B'));
    EXPECT_EQ(Item({0, 2}), std::string(10, 'C'));
}

TEST_F(RecordFileTest, RemovingTheLastRecordDropsTheFreeSlotsBeforeIt)
{
    Add("one");
    Add("two");
    Add("three");
    file.RemoveItem(0, 1);
    file.RemoveItem(0, 0);
    // Slot 2 is still in use, and dropping the free slots before it would change its index and so
    // its address.
    EXPECT_EQ(Index(0).count, 3);
    file.RemoveItem(0, 2);
    EXPECT_EQ(Index(0), (cBlockIndex{4070, 0, {{-1, -1}}}));
    EXPECT_EQ(Add("four"), (cRecordAddr{0, 0}));
}

TEST_F(RecordFileTest, RecordOfExactlyTheSpaceFitsOneMoreByteGoesElsewhere)
{
    Add(std::string(100, 'a'));
    // This is 4070 - 8 - 100 = 3962. The entry for the next record is already set aside, so a
    // record of that many bytes fits exactly.
    const int space = file.GetArray(0).GetSpaceAvailable();
    EXPECT_EQ(Add(std::string(static_cast<size_t>(space), 'b')), (cRecordAddr{0, 1}));
    // The formula would give 4070 - 16 - 4062 = -8 here, and the space is held at 0 instead.
    EXPECT_EQ(file.GetArray(0).GetSpaceAvailable(), 0);
    EXPECT_EQ(Add("c"), (cRecordAddr{1, 0}));
    EXPECT_EQ(file.GetNumBlocks(), 2);

    // A whole block's worth fits only in a fresh block.
    EXPECT_EQ(Add(std::string(4070, 'd')), (cRecordAddr{2, 0}));
    EXPECT_EQ(Index(2), (cBlockIndex{0, 1, {{4070, 1}, {-1, -1}}}));
}

TEST_F(RecordFileTest, RecordLargerThanABlockIsRefusedWithoutTouchingTheFile)
{
    Add("x");
    file.Flush();
    const std::string before = archive->Bytes();
    // One byte above the 4070 that even an empty block can take, so no new block may be added for
    // it either.
    EXPECT_THROW(Add(std::string(4071, 'z')), eHierDbRecordTooLarge);
    file.Flush();
    EXPECT_EQ(archive->Bytes(), before);
    EXPECT_EQ(file.GetNumBlocks(), 1);
}

TEST_F(RecordFileTest, TinyRecordsNeverPushABlockPastItsEntryLimit)
{
    // One-byte records would fit 450 to a block by space alone.
    for (int i = 0; i < 400; ++i)
        Add("t");
    // At 9 bytes apiece with its entry, 400 records need 3600 of the 4070 bytes, so only the entry
    // limit can send some of them to block 1.
    EXPECT_EQ(Index(0).count, cBlockRecordArray::MAX_COUNT);
    EXPECT_EQ(Index(1).count, 400 - cBlockRecordArray::MAX_COUNT);
    EXPECT_EQ(file.AddItem("", 0).mBlock, 1); // an empty record needs an entry too
    file.Flush();
    cBlockRecordFile reopened;
    // Opening checks block 0, so this also shows that a block filled right up to the limit is
    // accepted.
    reopened.OpenArchive(new cRecordingArchive(archive->Bytes()), 5);
    EXPECT_EQ(reopened.GetArray(0).GetItemCount(), cBlockRecordArray::MAX_COUNT);
}

TEST_F(RecordFileTest, RoomSearchTriesTheLastBlockThenTheFirstWithRoom)
{
    // Blocks 0 and 1 full, block 2 taking records.
    std::vector<cRecordAddr> big;
    // Two records of 2000 leave 4070 - 16 - 4000 = 54 bytes, so each pair fills a block and the
    // fifth record starts block 2.
    for (int i = 0; i < 3; ++i)
        big.push_back(Add(std::string(2000, static_cast<char>('a' + i))));
    big.push_back(Add(std::string(2000, 'd')));
    big.push_back(Add(std::string(2000, 'e')));
    ASSERT_EQ(big[4].mBlock, 2);
    EXPECT_EQ(Add(std::string(1900, 'f')).mBlock, 2); // the last block has room
    file.RemoveItem(big[1]);                          // a hole in block 0
    file.RemoveItem(big[3]);                          // a hole in block 1
    // Block 2 is down to 4070 - 16 - 3900 = 154 bytes, while block 0 has 4070 - 8 - 2000 = 2062
    // again.
    EXPECT_EQ(Add(std::string(1500, 'g')).mBlock, 0); // block 2 lacks room: first fit
    // Block 0 was the last one added to and has 4070 - 16 - 3500 = 554 bytes left, so the search
    // starts over and finds 2062 in block 1.
    EXPECT_EQ(Add(std::string(1000, 'h')).mBlock, 1); // block 0 now lacks it too
    EXPECT_EQ(file.GetLastAddedTo(), 1);
}

TEST_F(RecordFileTest, WritableItemChangesInPlaceAndSurvivesReopening)
{
    const cRecordAddr addr = Add("hello");
    int length = 0;
    uint8_t* data = file.GetItemForWrite(addr.mBlock, addr.mIndex, &length);
    ASSERT_EQ(length, 5);
    data[0] = 'j';
    file.Flush();
    cBlockRecordFile reopened;
    reopened.OpenArchive(new cRecordingArchive(archive->Bytes()), 5);
    EXPECT_EQ(Text(reopened.GetItem(0, 0, &length), length), "jello");
}

// Random adds and removes against a model of the records: contents, the
// room search's choice and every block's soundness stay right, also across
// a reopen.
TEST(RecordFileRandom, MatchesAModelAndTheFirstFitSearch)
{
    // The fixed seed makes a failing run repeatable.
    std::mt19937 random(7);
    auto* archive = new cRecordingArchive;
    auto file = std::make_unique<cBlockRecordFile>();
    // Three pages are soon fewer than the blocks in the file, so records also have to survive
    // eviction and reloading.
    file->OpenArchive(archive, 3);
    std::map<std::pair<int, int>, std::string> model;
    int lastAdded = 0;

    auto check = [&](cBlockRecordFile& f) {
        for (auto& [addr, bytes] : model) {
            int length = -1;
            const uint8_t* data = f.GetItem(addr.first, addr.second, &length);
            ASSERT_EQ(Text(data, length), bytes);
        }
        // GetItem looks only at blocks that hold model records, so this loop also covers blocks
        // that have been emptied.
        for (int b = 0; b < f.GetNumBlocks(); ++b)
            ASSERT_TRUE(cBlockRecordArray::IsBlockSound(f.GetBlockFile().GetBlock(b)->data)) << b;
    };

    for (int step = 0; step < 4000; ++step) {
        if (model.empty() || random() % 3 != 0) {
            // Lengths run from 0 to 4070, the largest record allowed. Mostly short ones share
            // blocks, and the occasional long one forces new blocks and leaves holes.
            const int length = static_cast<int>(random() % 7 == 0 ? random() % 4071 : random() % 120);
            std::string bytes(static_cast<size_t>(length), '\0');
            for (char& c : bytes)
                c = static_cast<char>(random());
            // The block the search must pick.
            int expected = -1;
            // The choice has to be worked out before AddItem, which changes the space it depends
            // on.
            if (file->GetArray(lastAdded).GetSpaceAvailable() >= length)
                expected = lastAdded;
            for (int b = 0; expected < 0 && b < file->GetNumBlocks(); ++b)
                if (file->GetArray(b).GetSpaceAvailable() >= length)
                    expected = b;
            // With no room anywhere, a new block is appended, and its number equals the old block
            // count.
            if (expected < 0)
                expected = file->GetNumBlocks();
            const cRecordAddr addr = file->AddItem(bytes.data(), length);
            ASSERT_EQ(addr.mBlock, expected);
            // A removed record's address may be handed out again, but not one that the model still
            // holds.
            ASSERT_EQ(model.count({addr.mBlock, addr.mIndex}), 0u);
            model[{addr.mBlock, addr.mIndex}] = bytes;
            lastAdded = addr.mBlock;
        } else {
            auto it = model.begin();
            std::advance(it, static_cast<long>(random() % model.size()));
            file->RemoveItem(it->first.first, it->first.second);
            model.erase(it);
        }
        if (step % 500 == 0)
            check(*file);
    }
    check(*file);

    file->Flush();
    const std::string image = archive->Bytes();
    cBlockRecordFile reopened;
    reopened.OpenArchive(new cRecordingArchive(image), 5);
    check(reopened);
}

// The index answers as a linear scan over the same numbers would, with -1 when no block has enough
// room.
TEST(BlockSpaceIndex, FindsTheFirstBlockWithRoom)
{
    std::mt19937 random(3);
    cBlockSpaceIndex index;
    std::vector<int32_t> spaces;
    for (int step = 0; step < 3000; ++step) {
        if (spaces.empty() || random() % 10 == 0) {
            const int count = static_cast<int>(spaces.size() + 1 + random() % 5);
            index.Resize(count);
            // Blocks not yet given a space hold the same UNKNOWN value as in the index, so both
            // sides treat them alike in the comparison.
            spaces.resize(static_cast<size_t>(count), cBlockSpaceIndex::UNKNOWN);
        }
        const int block = static_cast<int>(random() % spaces.size());
        spaces[static_cast<size_t>(block)] = static_cast<int32_t>(random() % 4071);
        index.Set(block, spaces[static_cast<size_t>(block)]);

        const int32_t wanted = static_cast<int32_t>(random() % 4071);
        int expected = -1;
        for (size_t b = 0; b < spaces.size() && expected < 0; ++b)
            if (spaces[b] >= wanted)
                expected = static_cast<int>(b);
        ASSERT_EQ(index.FindFirst(wanted), expected) << step;
    }
}
