/*
 * Runs the block cache mostly over in-memory archives, often with block i filled with one letter,
 * so that a wrong block shows in its first byte. The archive logs the offset of each write, and
 * the tests compare that log and the blocks held in the page slots with what least recently used
 * eviction must give. The block file owns the archive passed to Open, while a test keeps the raw
 * pointer to read the bytes or make writes fail. One test uses a real file on disk to cover
 * closing and reopening.
 */
#include "db/blockfile.h"
#include "tests/db/dbtestutil.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

using namespace kvtest;

namespace {

// A file of n blocks, block i filled with the byte 'a' + i.
std::string Blocks(int n)
{
    std::string bytes;
    for (int i = 0; i < n; ++i)
        bytes += std::string(kBlock, static_cast<char>('a' + i));
    return bytes;
}

// The order is that of the page slots, not of use, and -1 marks a slot that holds no block. No
// block is requested here, so the eviction order stays as it was.
std::vector<int32_t> HeldBlocks(const cBlockFile& file)
{
    std::vector<int32_t> held;
    for (const cBlockFile::cPage& page : file.GetPages())
        held.push_back(page.block);
    return held;
}

} // namespace

TEST(BlockFile, OpenGivesANewFileBlockZeroAndIgnoresAShortTail)
{
    // Only whole blocks count: 10000 bytes give 2 blocks, and the last 1808 bytes stay in the file
    // unused. The empty file is the one case that grows, to the 4096 bytes of its new block 0.
    struct {
        size_t length;
        int blocks;
        size_t lengthAfter;
    } cases[] = {{0, 1, 4096}, {10000, 2, 10000}, {4096, 1, 4096}, {8192, 2, 8192}};
    for (auto& c : cases) {
        auto* archive = new cRecordingArchive(std::string(c.length, 'x'));
        cBlockFile file;
        file.Open(archive, 5);
        EXPECT_EQ(file.GetNumBlocks(), c.blocks) << c.length;
        EXPECT_EQ(archive->GetLength(), static_cast<int64_t>(c.lengthAfter)) << c.length;
        EXPECT_EQ(file.WasEmpty(), c.length == 0);
        ASSERT_EQ(file.GetPages().size(), 5u);
        for (const cBlockFile::cPage& page : file.GetPages()) {
            EXPECT_EQ(page.block, -1);
            EXPECT_FALSE(page.dirty);
            EXPECT_EQ(page.stamp, 0u);
            EXPECT_EQ(page.frontGuard[0], 0xAB);
            EXPECT_EQ(page.rearGuard[7], 0xAB);
        }
    }
}

TEST(BlockFile, LeastRecentlyUsedPageGoesAndIsWrittenBackWhenDirty)
{
    auto* archive = new cRecordingArchive(Blocks(7));
    cBlockFile file;
    file.Open(archive, 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(file.GetBlock(i)->data[0], 'a' + i);
    EXPECT_EQ(HeldBlocks(file), (std::vector<int32_t>{0, 1, 2, 3, 4}));

    // Block 0 changed: its eviction writes it back first.
    cBlockFile::cPage* zero = file.GetBlock(0);
    zero->data[0] = 'Z';
    zero->SetDirty();
    // Block 1 is now the least recently used.
    EXPECT_EQ(file.GetBlock(5)->data[0], 'f');
    // Block 5 took slot 1 from block 1, which was clean and so caused no write.
    EXPECT_EQ(HeldBlocks(file), (std::vector<int32_t>{0, 5, 2, 3, 4}));
    EXPECT_TRUE(archive->writes.empty());

    // 2, 3 and 4 go next, then 0: its write-back lands at offset 0.
    file.GetBlock(6);
    file.GetBlock(1);
    file.GetBlock(2);
    EXPECT_TRUE(archive->writes.empty());
    file.GetBlock(3);
    // The order of use was 2, 3, 4, 0, 5, so blocks 6, 1, 2 and 3 went into slots 2, 3, 4 and 0.
    EXPECT_EQ(HeldBlocks(file), (std::vector<int32_t>{3, 5, 6, 1, 2}));
    EXPECT_EQ(archive->writes, (std::vector<int64_t>{0}));
    EXPECT_EQ(archive->Bytes()[0], 'Z');
    EXPECT_EQ(archive->Bytes()[1], 'a');
}

TEST(BlockFile, FlushWritesOnlyDirtyPagesInPageOrder)
{
    auto* archive = new cRecordingArchive(Blocks(4));
    cBlockFile file;
    file.Open(archive, 5);
    file.GetBlock(3)->SetDirty();
    file.GetBlock(1);
    file.GetBlock(0)->SetDirty();
    file.Flush();
    // Block 3 was fetched first and sits in slot 0, so its offset 12288 is written before offset 0
    // of block 0, held in slot 2. Clean block 1 in between is skipped.
    EXPECT_EQ(archive->writes, (std::vector<int64_t>{3 * kBlock, 0}));
    for (const cBlockFile::cPage& page : file.GetPages())
        EXPECT_FALSE(page.dirty);

    archive->writes.clear();
    file.Flush();
    EXPECT_TRUE(archive->writes.empty());
}

TEST(BlockFile, FailedWriteBackKeepsThePageDirty)
{
    auto* archive = new cRecordingArchive(Blocks(2));
    cBlockFile file;
    // With a single page, block 1 can only come in by evicting block 0.
    file.Open(archive, 1);
    cBlockFile::cPage* page = file.GetBlock(0);
    page->data[0] = 'Q';
    page->SetDirty();
    archive->failWrites = true;
    EXPECT_THROW(file.GetBlock(1), eArchiveWrite);
    // Had the failed call reassigned the slot or marked it clean, the 'Q' would be lost and the
    // retry below would have nothing to write.
    EXPECT_EQ(file.GetPages()[0].block, 0);
    EXPECT_TRUE(file.GetPages()[0].dirty);
    archive->failWrites = false;
    EXPECT_EQ(file.GetBlock(1)->data[0], 'b');
    EXPECT_EQ(archive->Bytes()[0], 'Q');
}

TEST(BlockFile, CreateBlockAppendsAZeroBlockAtOnce)
{
    auto* archive = new cRecordingArchive(Blocks(3));
    cBlockFile file;
    file.Open(archive, 5);
    cBlockFile::cPage* page = file.CreateBlock();
    EXPECT_EQ(file.GetNumBlocks(), 4);
    // The archive has grown without a Flush, which is why the new page can start clean.
    EXPECT_EQ(archive->GetLength(), 4 * kBlock);
    EXPECT_EQ(page->block, 3);
    EXPECT_FALSE(page->dirty);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(page->data), kBlock), std::string(kBlock, '\0'));
    EXPECT_EQ(archive->Bytes().substr(3 * kBlock), std::string(kBlock, '\0'));
}

TEST(BlockFile, CloseWritesBackAndReopenServesNoOldPage)
{
    cTempDir dir;
    const std::string path = dir.Join("blocks");
    const TSTRING name(path.begin(), path.end());
    {
        cBlockFile file;
        file.OpenFile(name.c_str(), 5, true);
        cBlockFile::cPage* page = file.CreateBlock();
        page->data[10] = 'k';
        page->SetDirty();
        file.Close();
        EXPECT_FALSE(file.IsOpen());
        file.Close(); // nothing happens
    }
    // Opening made block 0 and CreateBlock added block 1, so byte 10 of the new block lies at 4096
    // + 10 = 4106.
    EXPECT_EQ(ReadFileBytes(path).size(), 2u * kBlock);
    EXPECT_EQ(ReadFileBytes(path)[kBlock + 10], 'k');

    cBlockFile file;
    file.OpenFile(name.c_str(), 5, false);
    EXPECT_EQ(file.GetNumBlocks(), 2);
    EXPECT_EQ(HeldBlocks(file), (std::vector<int32_t>{-1, -1, -1, -1, -1}));
    EXPECT_EQ(file.GetBlock(1)->data[10], 'k');
}

TEST(BlockFile, BlockThatReadsShortRaisesAndIsNotCached)
{
    auto* archive = new cRecordingArchive(Blocks(2));
    cBlockFile file;
    file.Open(archive, 2);
    // The block count stays at the 2 found by Open, so block 1 is still in range and fails only
    // when the read ends after 100 bytes. Block 2 is out of range and raises a different error.
    archive->SetLength(kBlock + 100); // the file shrank under the block file
    EXPECT_THROW(file.GetBlock(1), eArchiveEOF);
    // A slot that already named block 1 would serve the partial data as a whole block on the next
    // request.
    EXPECT_EQ(HeldBlocks(file), (std::vector<int32_t>{-1, -1}));
    EXPECT_THROW(file.GetBlock(2), eInternal);
}
