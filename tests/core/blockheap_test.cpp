#include "core/blockheap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace {

std::byte* At(void* p) { return static_cast<std::byte*>(p); }

} // namespace

TEST(BlockHeap, ChunksAreCutFromBlocks)
{
    cBlockHeap heap(4096, 4096, u"FCO Name");
    EXPECT_EQ(heap.GetName(), u"FCO Name");
    EXPECT_EQ(heap.GetTotalUsage(), 0);

    // 1, 8 and 9 bytes take 8, 8 and 16 bytes of the first block.
    std::byte* first = At(heap.Allocate(1));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(first) % 8, 0u);
    EXPECT_EQ(At(heap.Allocate(8)), first + 8);
    EXPECT_EQ(At(heap.Allocate(9)), first + 16);
    EXPECT_EQ(heap.GetTotalUsage(), 32);
    EXPECT_EQ(At(heap.Allocate(0)), first + 32);
    EXPECT_EQ(heap.GetTotalUsage(), 40);

    // Up to 4088 bytes fit; a chunk never takes the block's last bytes.
    EXPECT_EQ(At(heap.Allocate(4048)), first + 40);
    EXPECT_EQ(heap.GetTotalUsage(), 4088);
    std::byte* second = At(heap.Allocate(8));
    EXPECT_TRUE(second < first || second >= first + 4096);
    EXPECT_EQ(heap.GetTotalUsage(), 4096 + 8);
    EXPECT_EQ(At(heap.Allocate(8)), second + 8);

    EXPECT_EQ(heap.Allocate(-1), nullptr);
    heap.FreeAll();
    EXPECT_EQ(heap.GetTotalUsage(), 0);
    EXPECT_NE(heap.Allocate(8), nullptr);
    EXPECT_EQ(heap.GetTotalUsage(), 8);
}

TEST(BlockHeap, LargeRequestsGetBlocksOfTheirOwn)
{
    // A name component of 5000 characters needs 10002 bytes.
    cBlockHeap heap(4096, 4096, u"FCO Name");
    std::byte* small = At(heap.Allocate(16));
    for (int size : {4095, 4096, 10002, 1 << 20}) {
        std::byte* big = At(heap.Allocate(size));
        ASSERT_NE(big, nullptr) << size;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(big) % 8, 0u);
        std::memset(big, 0x5A, static_cast<size_t>(size)); // the sanitizer build checks the bounds
    }
    // The current block goes on where it was.
    EXPECT_EQ(At(heap.Allocate(8)), small + 16);
    EXPECT_EQ(heap.GetTotalUsage(), 24 + 4096 + 4096 + 10008 + (1 << 20));

    // A first block larger than the others serves what fits in it.
    cBlockHeap wide(65536, 4096, u"wide");
    std::byte* a = At(wide.Allocate(8));
    EXPECT_EQ(At(wide.Allocate(20000)), a + 8);
    // A first block too small for the request is skipped.
    cBlockHeap narrow(16, 4096, u"narrow");
    std::byte* b = At(narrow.Allocate(100));
    EXPECT_EQ(At(narrow.Allocate(8)), b + 104);
    EXPECT_EQ(narrow.GetTotalUsage(), 112);
}

TEST(BlockHeap, ChunksNeverOverlap)
{
    cBlockHeap heap(512, 4096, u"test");
    std::mt19937 random(11);
    std::vector<std::pair<unsigned char*, size_t>> chunks;
    for (int i = 0; i < 5000; ++i) {
        size_t size = random() % 40 == 0 ? 4000 + random() % 9000 : random() % 300;
        auto* p = static_cast<unsigned char*>(heap.Allocate(static_cast<int>(size)));
        ASSERT_NE(p, nullptr);
        std::memset(p, i & 0xFF, size);
        chunks.emplace_back(p, size);
    }
    for (size_t i = 0; i < chunks.size(); ++i)
        for (size_t k = 0; k < chunks[i].second; ++k)
            ASSERT_EQ(chunks[i].first[k], static_cast<unsigned char>(i & 0xFF)) << "chunk " << i;
}

TEST(BlockHeap, RoundUp)
{
    struct {
        int value, alignment, expected;
    } const cases[] = {{0, 8, 8}, {1, 8, 8}, {8, 8, 8}, {9, 8, 16}, {4095, 8, 4096}, {5, 1, 5}, {3, 4, 4}};
    for (const auto& c : cases)
        EXPECT_EQ(RoundUp(c.value, c.alignment), c.expected) << c.value << " to " << c.alignment;
}
